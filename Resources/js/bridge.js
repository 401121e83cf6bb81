// The page object the native side calls (updateFromNative, the preset setters) and the edits it sends back.
// The other files add their parts to it, so every method keeps reaching the others through `this`.
'use strict';

const OstrelParams = {
  values: {
    mode: 0, bypass: 0, range: 500, resonance: 0.707, depth: 2, speed: 1, mix: 50,
    tempoSync: 0, filterType: 0, output: 50, sensitivity: 6, attack: 1.5,
    quality: 2, lfoWaveform: 0, cabinet: 0, cabinet2mic: 0, cabinetRate: 6.8,
    cabinetMicSpacing: 180, cabinetMicAngle: 0, otaModel: 0, envelopeKey: 0,
    _effectiveLfoHz: 1, _envelopeLevel: 0, _abSlot: 0, _keyRouted: 1,
  },

  factoryPresets: [],
  userPresets: [],
  currentPreset: '',
  currentPresetType: 'factory',

  knobControllers: {},
  _valueInputAbort: null,
  _ledPeriod: null,

  // ---------- Native bridge ----------

  _emit(eventId, payload) {
    const juce = window.__JUCE__;
    if (!juce || !juce.backend || typeof juce.backend.emitEvent !== 'function') return;
    try { juce.backend.emitEvent(eventId, payload || {}); } catch (_) { /* the page keeps working locally */ }
  },

  // Calls a page method that another part of the page may not have provided yet.
  _callOptional(name, ...args) {
    const fn = this[name];
    return typeof fn === 'function' ? fn.apply(this, args) : undefined;
  },

  updateFromNative(params) {
    if (!params || typeof params !== 'object') return;
    const previousLevel = this.values._envelopeLevel;
    // The envelope level arrives with nearly every push while audio plays and
    // only ever flashes the LED: it alone is no reason to refresh the panel.
    let shown = false;
    let controls = false;
    for (const key of Object.keys(params)) {
      if (!Object.prototype.hasOwnProperty.call(this.values, key)) continue;
      const v = params[key];
      if (typeof v !== 'number' || !Number.isFinite(v)) continue;
      if (key !== '_envelopeLevel') shown = true;
      // A knob's own value shows on the knob alone (Speed also sets the LED's
      // pace when the engine gives none); anything else may change the
      // switches, chips and LED.
      if (key !== '_envelopeLevel' && (key === 'speed' || !KNOB_CONFIG[key]) && this.values[key] !== v) controls = true;
      this.values[key] = v;
    }
    if (shown) this._showPushed(controls);
    if (Math.round(this.values.mode) === 2 && this.values._envelopeLevel > 0.30 && !(previousLevel > 0.30)) {
      this._pulseLed();
    }
  },

  setFactoryPresets(presets) { this.factoryPresets = Array.isArray(presets) ? presets : []; },

  setUserPresets(presets) { this.userPresets = Array.isArray(presets) ? presets : []; },

  setCurrentPreset(name) {
    this.currentPreset = typeof name === 'string' ? name : (typeof name === 'number' && Number.isFinite(name) ? String(name) : '');
    if (typeof this._setPresetDisplay === 'function') {
      this._setPresetDisplay(this.currentPreset);
    } else {
      const el = document.getElementById('presetName');
      if (el) el.textContent = this.currentPreset;
      const btn = document.getElementById('presetSelector');
      if (btn) btn.setAttribute('aria-label', 'Preset browser, currently ' + this.currentPreset);
    }
    this._showPresetModified();
    const isFactory = this.factoryPresets.some((p) => (p && typeof p === 'object' ? p.name : p) === this.currentPreset && this.currentPreset !== '');
    this.currentPresetType = isFactory ? 'factory' : 'user';
  },

  // The plug-in decides whether the values still match the preset; the page only shows it.
  presetModified: false,

  setPresetModified(flag) {
    this.presetModified = flag === true;
    this._showPresetModified();
    this._callOptional('_updateRevertButton');
  },

  _showPresetModified() {
    const btn = document.getElementById('presetSelector');
    if (!btn) return;
    btn.classList.toggle('modified', this.presetModified);
    btn.setAttribute('aria-label', 'Preset browser, currently ' + this.currentPreset + (this.presetModified ? ' (modified)' : ''));
  },

  // ---------- Edits ----------

  setParameter(paramId, value) {
    this.values[paramId] = value;
    this._emit('setParameter', { paramId, value });
    if (paramId === 'speed') this.updateLEDRate();
  },

  setMode(mode) {
    this._emit('beginGesture', { paramId: 'mode' });
    this.values.mode = mode;
    this.updateModeUI();
    this.setParameter('mode', mode);
    this._emit('endGesture', { paramId: 'mode' });
    this._callOptional('tooltipUpdateLive', 'mode');
  },

  // Two sources only: the chip switches rather than opening a dialog.
  toggleEnvelopeKey() {
    this._emit('beginGesture', { paramId: 'envelopeKey' });
    this.values.envelopeKey = Math.round(this.values.envelopeKey) === 1 ? 0 : 1;
    this.updateEnvelopeKeyUI();
    this.setParameter('envelopeKey', this.values.envelopeKey);
    this._emit('endGesture', { paramId: 'envelopeKey' });
    this._callOptional('tooltipUpdateLive', 'envelopeKey');
  },

  toggleBypass() {
    this._emit('beginGesture', { paramId: 'bypass' });
    this.values.bypass = this.values.bypass > 0.5 ? 0 : 1;
    this.updateBypassUI();
    this.setParameter('bypass', this.values.bypass);
    this._emit('endGesture', { paramId: 'bypass' });
    this._callOptional('tooltipUpdateLive', 'bypass');
  },
};
