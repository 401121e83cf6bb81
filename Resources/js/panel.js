// Repaint of the panel, the rate LED, panel-wide keys and start-up.
'use strict';

// Brightness steps of the blinking rate LED. Each step is a repaint of its
// own between the scope's frames, at a fixed cost however small the LED;
// four steps each way still read as a glow rising and falling.
const LED_LEVELS = 4;
// The brightest step stops short of fully opaque: the engine takes the LED's
// glow from a translucent layer to an opaque one as a change of the panel's
// layers and repaints all of it, twice per blink.
const LED_FULL = 0.999;
// Shortest time between two texts of one readout while values stream in.
const READOUT_MS = 120;
// A knob the host keeps turning is shown at most this often, so its frames
// leave room for the scope's; and the scope keeps its slower pace this long
// after the last one.
const KNOB_FRAME_MS = 1000 / 15;
const STREAM_HOLD_MS = 300;

Object.assign(OstrelParams, {
  // ---------- Repaint ----------

  updateAllUI() {
    this._updateControlsUI();
    this.updateAllKnobs();
  },

  // Everything but the knobs.
  _updateControlsUI() {
    this.updateCompareUI();
    this.updateModeUI();
    this.updateBypassUI();
    this.updateTempoSyncUI();
    this.updateFilterTypeUI();
    this.updateLfoWaveformUI();
    this.updateQualityUI();
    this.updateCabinetUI();
    this.updateOtaModelUI();
    this.updateEnvelopeKeyUI();
    this.updateLEDRate();
  },

  _modeButtons() { return Array.from(document.querySelectorAll('#modeSelector .mode-btn')); },

  updateModeUI() {
    const m = Math.round(this.values.mode);
    for (const btn of this._modeButtons()) {
      const on = Number(btn.dataset.mode) === m;
      btn.classList.toggle('active', on);
      setAttr(btn, 'aria-checked', on ? 'true' : 'false');
      setTabIndex(btn, on ? 0 : -1);
    }
    const speedKnob = this._knobElement('speed');
    if (speedKnob) this.updateKnobVisual(speedKnob, this._knobValue('speed'));
    this._updateSpeedLock();
    const chassis = document.getElementById('chassis');
    if (chassis) chassis.classList.toggle('envelope-active', m === 2);
    const waveUnit = document.getElementById('lfoWaveformUnit');
    const waveBtn = document.getElementById('lfoWaveformBtn');
    if (waveUnit) waveUnit.classList.toggle('dimmed', m === 2);
    if (waveUnit) waveUnit.classList.toggle('no-pointer', m === 2);
    if (waveBtn) setAttr(waveBtn, 'aria-disabled', m === 2 ? 'true' : 'false');
    const syncUnit = document.getElementById('tempoSyncUnit');
    const syncBtn = document.getElementById('tempoSyncBtn');
    if (syncUnit) syncUnit.classList.toggle('dimmed', m === 2);
    if (syncBtn) setAttr(syncBtn, 'aria-disabled', m === 2 ? 'true' : 'false');
    const label = document.getElementById('scopeLfoLabel');
    if (label) setText(label, m === 2 ? 'ENV' : (m === 1 ? 'S/H' : 'LFO'));
  },

  updateBypassUI() {
    const btn = document.getElementById('bypassBtn');
    if (!btn) return;
    const on = !(this.values.bypass > 0.5);
    btn.classList.toggle('active', on);
    setAttr(btn, 'aria-checked', on ? 'true' : 'false');
  },

  _knobElement(paramId) { return document.querySelector('.knob[data-param="' + paramId + '"]'); },

  _knobValue(paramId) {
    const v = this.values[paramId];
    const cfg = KNOB_CONFIG[paramId] || FALLBACK_KNOB;
    return typeof v === 'number' && Number.isFinite(v) ? v : cfg.def;
  },

  _knobReadout(paramId, value) {
    const cfg = KNOB_CONFIG[paramId];
    if (!cfg || !cfg.format) return '';
    const text = cfg.format(value);
    return paramId === 'speed' && this._isSpeedLocked() ? '\u21BB ' + text : text;
  },

  updateKnobVisual(knobEl, value) {
    if (!knobEl) return;
    const paramId = knobEl.dataset.param;
    const ctrl = this.knobControllers[paramId];
    const cfg = KNOB_CONFIG[paramId] || FALLBACK_KNOB;
    const v = typeof value === 'number' && Number.isFinite(value) ? value : cfg.def;
    const n = ctrl ? ctrl.valueToNormalized(v) : 0;
    const angle = (-135 + 270 * n).toFixed(2);
    setAttr(knobEl, 'data-angle', angle);
    if (!(window.KnobFaces && KnobFaces.turn(knobEl, Number(angle)))) {
      const rotor = knobEl.querySelector('.knob-rotor');
      if (rotor) rotor.style.transform = 'rotate(' + angle + 'deg)';
    }
    knobEl._shownValue = value;
    const text = this._knobReadout(paramId, v);
    const readout = document.getElementById('readout-' + paramId);
    if (readout) this._showReadout(readout, text);
    setAttr(knobEl, 'aria-valuenow', String(v));
    setAttr(knobEl, 'aria-valuetext', text || String(v));
  },

  // ---------- Frames ----------
  // While the scope runs, what the native side pushes is shown in the display
  // frames between the scope's. The engine sends each frame's changes as one
  // picture spanning all of them: the scope with a knob, or a knob on the left
  // with one on the right, makes it nearly the width of the panel, and its
  // cost grows with its size. So a frame shows the knobs of one side of the
  // scope, and with knobs moving on both sides the sides take turns.

  _framesRun: false,
  _pushedPending: false,
  _controlsPending: false,
  _readoutWritten: false,
  _lastSide: 1,
  _sideShownAt: [-Infinity, -Infinity],
  _knobShownAt: -Infinity,
  _pendingReadouts: new Map(),

  // `controls`: the push changed more than knob values.
  _showPushed(controls = true) {
    if (!this._framesRun) {
      this.updateAllUI();
      return;
    }
    this._pushedPending = true;
    this._controlsPending = this._controlsPending || controls;
  },

  // 0 left of the scope, 1 right of it, fixed by the markup.
  _sideOf(el) {
    if (el._side === undefined) {
      const scope = document.querySelector('.section-scope');
      el._side = scope && (scope.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING) ? 0 : 1;
    }
    return el._side;
  },

  // A new readout text lays out its knob unit, and two units laid out in one
  // frame make the engine lay out and repaint the whole row of sections. So
  // while the frames run, each writes one readout and the others wait; and a
  // readout the host keeps changing is written a few times a second, which is
  // as fast as its digits can be read, and always ends on the last value.
  _showReadout(el, text) {
    const now = performance.now();
    if (this._framesRun && (this._readoutWritten || now - (el._writtenAt || -Infinity) < READOUT_MS)) {
      if (el.textContent !== text) this._pendingReadouts.set(el, text);
      else this._pendingReadouts.delete(el);
      return;
    }
    this._pendingReadouts.delete(el);
    if (el.textContent === text) return;
    el.textContent = text;
    el._writtenAt = now;
    this._readoutWritten = this._framesRun;
  },

  // The knobs whose pushed values are not shown yet, by side.
  _knobsBehind() {
    const behind = [[], []];
    for (const el of document.querySelectorAll('.knob[data-param]')) {
      const id = el.dataset.param;
      if (!Object.prototype.hasOwnProperty.call(this.values, id)) continue;
      if (el._shownValue !== this.values[id]) behind[this._sideOf(el)].push(el);
    }
    return behind;
  },

  _onFrame(dt) {
    this._readoutWritten = false;
    let side = -1;
    const now = performance.now();
    if (this._pushedPending) {
      // A host automating knobs pushes every frame; the switches and chips
      // are looked at only when something else came with it.
      if (this._controlsPending) {
        this._controlsPending = false;
        this._updateControlsUI();
      }
      const behind = this._knobsBehind();
      const due = (s) => behind[s].length > 0 && now - this._sideShownAt[s] >= KNOB_FRAME_MS - 2;
      side = due(1 - this._lastSide) ? 1 - this._lastSide : (due(this._lastSide) ? this._lastSide : -1);
      if (side >= 0) {
        this._lastSide = side;
        this._sideShownAt[side] = now;
        this._knobShownAt = now;
        for (const el of behind[side]) this.updateKnobVisual(el, this.values[el.dataset.param]);
      }
      if (behind[0].length + behind[1].length > 0 && window.SweepScope && SweepScope.busyFor) SweepScope.busyFor(STREAM_HOLD_MS);
      this._pushedPending = behind[0].length + behind[1].length > (side >= 0 ? behind[side].length : 0);
    }
    // While knobs stream, a frame that shows none of them makes no picture:
    // a readout or the LED waits for a frame of its own side.
    const streaming = now - this._knobShownAt < 1.5 * KNOB_FRAME_MS;
    // A readout still waiting is written when due, in a frame of its own side.
    for (const [el, text] of this._pendingReadouts) {
      if (this._readoutWritten) break;
      if ((side < 0 ? !streaming : this._sideOf(el) === side) && now - (el._writtenAt || -Infinity) >= READOUT_MS) {
        this._showReadout(el, text);
        side = this._sideOf(el);
      }
    }
    this.stepLed(dt, streaming && side < 0 ? null : side);
  },

  updateAllKnobs() {
    for (const el of document.querySelectorAll('.knob[data-param]')) {
      const id = el.dataset.param;
      if (Object.prototype.hasOwnProperty.call(this.values, id)) this.updateKnobVisual(el, this.values[id]);
    }
  },

  _isSpeedLocked() {
    return Math.round(this.values.tempoSync) > 0 && Math.round(this.values.mode) !== 2;
  },

  _updateSpeedLock() {
    const unit = document.getElementById('knobUnit-speed');
    const knob = this._knobElement('speed');
    if (!unit || !knob) return;
    const locked = this._isSpeedLocked();
    const was = unit.classList.contains('locked');
    unit.classList.toggle('locked', locked);
    setAttr(knob, 'aria-disabled', locked ? 'true' : 'false');
    setTabIndex(knob, locked ? -1 : 0);
    if (locked && document.activeElement === knob) knob.blur();
    if (locked !== was) this.updateKnobVisual(knob, this._knobValue('speed'));
  },

  _chip(id, value, table, lit, ariaText, fallback) {
    const btn = document.getElementById(id);
    if (!btn) return;
    setText(btn, labelAt(table, value, fallback));
    btn.classList.toggle('lit', lit);
    setAttr(btn, 'aria-label', ariaText);
  },

  updateFilterTypeUI() {
    const v = this.values.filterType;
    this._chip('filterTypeBtn', v, FILTER_TYPE_OPTIONS, Math.round(v) !== 0,
      'Filter type, currently ' + labelAt(FILTER_TYPE_LONG, v) + '. Click to cycle');
  },

  updateLfoWaveformUI() {
    const v = this.values.lfoWaveform;
    this._chip('lfoWaveformBtn', v, LFO_WAVEFORM_OPTIONS, Math.round(v) !== 0,
      'LFO waveform, currently ' + labelAt(LFO_WAVEFORM_LONG, v) + '. Click to choose');
  },

  updateTempoSyncUI() {
    const v = this.values.tempoSync;
    this._chip('tempoSyncBtn', v, TEMPO_SYNC_OPTIONS, Math.round(v) > 0,
      'Tempo sync division, currently ' + labelAt(TEMPO_SYNC_OPTIONS, v) + '. Click to cycle');
    this._updateSpeedLock();
  },

  updateQualityUI() {
    const v = this.values.quality;
    this._chip('qualityBtn', v, QUALITY_OPTIONS, Math.round(v) > 0,
      'Quality (oversampling depth), currently ' + labelAt(QUALITY_OPTIONS, v, 'Std') + '. Click to choose.', 'Std');
  },

  updateCabinetUI() {
    const v = this.values.cabinet;
    this._chip('cabinetBtn', v, CABINET_OPTIONS, Math.round(v) !== 0,
      'Cabinet (output stage), currently ' + labelAt(CABINET_LONG, v) + '. Click to choose.');
    this._callOptional('_refreshCabinetModalState');
  },

  updateOtaModelUI() {
    const v = this.values.otaModel;
    this._chip('otaBtn', v, OTA_OPTIONS, Math.round(v) !== 0,
      'OTA model, currently ' + labelAt(OTA_LONG, v) + '. Click to choose.');
  },

  // Dim when the host routes nothing to the sidechain: then the input keys the
  // envelope whatever the chip says.
  updateEnvelopeKeyUI() {
    const v = this.values.envelopeKey;
    const routed = Math.round(this.values._keyRouted) !== 0;
    this._chip('envelopeKeyBtn', v, ENVELOPE_KEY_OPTIONS, Math.round(v) === 1,
      'Envelope key, currently ' + labelAt(ENVELOPE_KEY_LONG, v)
      + (routed ? '' : '; no sidechain is routed, so the input keys the envelope') + '. Click to switch.');
    const unit = document.getElementById('envelopeKeyUnit');
    if (unit) unit.classList.toggle('dimmed', !routed);
  },

  // ---------- Rate LED ----------

  updateLEDRate() {
    const led = document.getElementById('rateLed');
    if (!led) return;
    if (Math.round(this.values.mode) === 2) {
      led.classList.remove('blink');
      this._ledPeriod = null;
      return;
    }
    const hz = this.values._effectiveLfoHz;
    const rate = typeof hz === 'number' && Number.isFinite(hz) ? hz : this.values.speed;
    const period = Math.max(0.05, Math.min(10, 1 / rate));
    const p = Number.isFinite(period) ? period : 10;
    if (led.classList.contains('pulse')) led.classList.remove('pulse');
    if (p !== this._ledPeriod) {
      this._ledPeriod = p;
      led.style.setProperty('--led-period', p + 's');
      led.dataset.period = String(p);
    }
    if (!led.classList.contains('blink')) led.classList.add('blink');
  },

  // The blink follows the scope's frame clock rather than a CSS animation:
  // the LED repaints only when its level visibly changes, and stops with the
  // scope while the window is hidden. `side` is the side of the scope whose
  // knobs this frame shows (none when omitted; null when the frame must make
  // no picture): the LED joins only a frame of its own side, as one on the far
  // side would make a picture spanning the panel; its level then waits for
  // the next frame it may join.
  stepLed(dt, side = -1) {
    const led = document.getElementById('rateLed');
    if (!led || !this._ledPeriod || !led.classList.contains('blink')) return;
    this._ledPhase = ((this._ledPhase || 0) + dt / this._ledPeriod) % 1;
    if (side === null || (side >= 0 && side !== this._sideOf(led))) return;
    const p = this._ledPhase;
    const level = Math.min(LED_FULL, Math.round((p < 0.5 ? 2 * p : 2 - 2 * p) * LED_LEVELS) / LED_LEVELS);
    if (level !== this._ledLevel) {
      this._ledLevel = level;
      led.style.setProperty('--led-level', String(level));
    }
  },

  _pulseLed() {
    const led = document.getElementById('rateLed');
    if (!led) return;
    led.classList.remove('blink');
    led.classList.remove('pulse');
    void led.offsetWidth; // restart the flash from its start
    led.classList.add('pulse');
  },

  // ---------- Panel-wide keys ----------

  _isTextField(el) {
    if (!el) return false;
    const tag = el.tagName;
    return tag === 'TEXTAREA' || (tag === 'INPUT' && !/^(button|checkbox|radio|range|submit|reset)$/i.test(el.type)) || el.isContentEditable;
  },

  _anyDialogOpen() {
    if (this._valueInputAbort) return true;
    if (this._openSelectModalId) return true;
    if (document.getElementById('preset-load-modal')) return true;
    const open = document.querySelector('#saveModal.active, #almanex-modal.active, #contextMenu.open');
    return !!open;
  },

  _onPanelKey(e) {
    if (e.defaultPrevented) return;
    if (this._isTextField(e.target)) return;
    const active = document.activeElement;
    if ((e.metaKey || e.ctrlKey) && (e.key === 's' || e.key === 'S')) {
      e.preventDefault();
      this._callOptional('openSaveDialog');
      return;
    }
    if ((e.metaKey || e.ctrlKey) && !e.altKey && (e.key === 'z' || e.key === 'Z' || e.key === 'y' || e.key === 'Y')) {
      // Ctrl+Shift+Z and Ctrl+Y redo; a text field keeps its own undo (returned above).
      e.preventDefault();
      const redo = e.key === 'y' || e.key === 'Y' || e.shiftKey;
      this._emit(redo ? 'redo' : 'undo', {});
      return;
    }
    if (e.key === 'Escape') {
      if (typeof this._valueInputAbort === 'function') { this._valueInputAbort(); return; }
      if (this._callOptional('closeSaveDialog') === true) return;
      if (this._callOptional('closePresetModal') === true) return;
      if (active && active !== document.body && typeof active.blur === 'function') active.blur();
      return;
    }
    if (e.key === ' ' || e.key === 'Spacebar') {
      // A focused control (button, knob, option, radio, link) owns its Space; so does any open dialog.
      if (this._anyDialogOpen()) return;
      if (active && active !== document.body && active.id !== 'chassis' &&
          active.matches('button, [role="slider"], [role="button"], [role="option"], [role="radio"], [role="switch"], a, input, select, [tabindex]')) return;
      e.preventDefault();
      this.toggleBypass();
      return;
    }
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
      // An open dialog (the preset browser steps by itself) keeps the arrows.
      if (this._anyDialogOpen()) return;
      if (active && active.matches && active.matches('[role="slider"], input[type="range"]')) return;
      e.preventDefault();
      this._emit('loadPreset', { action: e.key === 'ArrowLeft' ? 'prev' : 'next' });
    }
  },

  // ---------- Start-up ----------

  _buildKnobs() {
    for (const stack of document.querySelectorAll('.knob-stack[data-knobs]')) {
      for (const id of stack.dataset.knobs.split(/\s+/)) {
        const cfg = KNOB_CONFIG[id];
        const unit = document.createElement('div');
        unit.className = 'knob-unit';
        unit.id = 'knobUnit-' + id;
        const dots = [];
        for (let i = 0; i <= 10; i++) {
          const a = (-135 + 27 * i) * Math.PI / 180;
          const x = 37 + 33 * Math.sin(a);
          const y = 35 - 33 * Math.cos(a);
          dots.push('<span class="knob-dot' + (i % 5 === 0 ? ' major' : '') + '" style="left:' + x.toFixed(2) + 'px;top:' + y.toFixed(2) + 'px"></span>');
        }
        unit.innerHTML =
          '<div class="knob-label">' + cfg.label + '</div>' +
          '<div class="knob-wrap">' + dots.join('') +
            '<span class="scale-cap scale-min">' + cfg.scale[0] + '</span><span class="scale-cap scale-max">' + cfg.scale[1] + '</span>' +
            '<div class="knob" data-param="' + id + '" role="slider" tabindex="0" aria-label="' + cfg.label + '"' +
              ' aria-valuemin="' + cfg.min + '" aria-valuemax="' + cfg.max + '">' +
              '<div class="knob-rotor"><div class="knob-skirt"></div><div class="knob-cap"></div><div class="knob-pointer"></div></div>' +
              '<div class="knob-light"></div>' +
            '</div>' +
          '</div>' +
          '<div class="knob-readout" id="readout-' + id + '"></div>';
        stack.appendChild(unit);
      }
    }
  },

  _wireModeSelector() {
    const buttons = this._modeButtons();
    buttons.forEach((btn, i) => {
      const mode = Number(btn.dataset.mode);
      btn.addEventListener('click', () => this.setMode(mode));
      btn.addEventListener('keydown', (e) => {
        const target = groupKeyTarget(e.key, i, buttons.length);
        if (target === null) return;
        e.preventDefault();
        e.stopPropagation();
        const next = buttons[target];
        this.setMode(Number(next.dataset.mode));
        next.focus();
      });
      btn.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        e.stopPropagation();
        this._callOptional('openParamContextMenu', 'mode', e.clientX, e.clientY);
      });
    });
  },

  // Switches act on a click; every one opens its parameter's menu on a right-click.
  _wirePowerAndChips() {
    const wire = (el, paramId, onClick) => {
      if (!el) return;
      el.addEventListener('click', onClick);
      el.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        e.stopPropagation();
        this._callOptional('openParamContextMenu', paramId, e.clientX, e.clientY);
      });
    };
    wire(document.getElementById('bypassBtn'), 'bypass', () => this.toggleBypass());
    wire(document.getElementById('envelopeKeyBtn'), 'envelopeKey', () => this.toggleEnvelopeKey());
    for (const chip of document.querySelectorAll('#chipRow .chip')) {
      wire(chip, chip.dataset.param, () => {
        if (chip.id === 'lfoWaveformBtn' && Math.round(this.values.mode) === 2) return;
        this._callOptional('openSelectModal', chip.dataset.modal);
      });
    }
  },

  // The live slot lights; the copy button copies the live slot into the other.
  updateCompareUI() {
    const live = Math.round(this.values._abSlot) === 1 ? 1 : 0;
    for (const [id, slot] of [['abBtnA', 0], ['abBtnB', 1]]) {
      const btn = document.getElementById(id);
      if (btn) setAttr(btn, 'aria-pressed', String(slot === live));
    }
    const copy = document.getElementById('abCopyBtn');
    if (copy) {
      const text = live === 0 ? 'A\u2009\u203A\u2009B' : 'B\u2009\u203A\u2009A';
      setText(copy, text);
      const label = live === 0 ? 'Copy A to B' : 'Copy B to A';
      setAttr(copy, 'data-tt-value', label);
      setAttr(copy, 'aria-label', label);
    }
  },

  _wirePresetStrip() {
    for (const [id, slot] of [['abBtnA', 0], ['abBtnB', 1]]) {
      const btn = document.getElementById(id);
      if (btn) btn.addEventListener('click', () => this._emit('compare', { action: 'switch', slot }));
    }
    const copy = document.getElementById('abCopyBtn');
    if (copy) copy.addEventListener('click', () => {
      const live = Math.round(this.values._abSlot) === 1 ? 1 : 0;
      this._emit('compare', { action: 'copy', from: live, to: 1 - live });
    });
    const selector = document.getElementById('presetSelector');
    if (selector) selector.addEventListener('click', () => this._callOptional('showPresetModal'));
    const save = document.getElementById('savePresetBtn');
    if (save) save.addEventListener('click', () => this._callOptional('openSaveDialog'));
    const alma = document.getElementById('almanexBtn');
    if (alma) alma.addEventListener('click', () => this._callOptional('_openAlmanex', 'home'));
    // The history lives in the plug-in, so it outlasts the page; the page only asks.
    for (const [id, action] of [['undoBtn', 'undo'], ['redoBtn', 'redo']]) {
      const btn = document.getElementById(id);
      if (btn) btn.addEventListener('click', () => this._emit(action, {}));
    }
  },

  init() {
    document.addEventListener('contextmenu', (e) => e.preventDefault());

    this._buildKnobs();
    for (const el of document.querySelectorAll('.knob[data-param]')) {
      this.knobControllers[el.dataset.param] = new KnobController(el);
    }

    this._wireModeSelector();
    this._wirePowerAndChips();
    if (window.SweepScope) {
      this._framesRun = true;
      window.SweepScope.addFrameListener((dt) => this._onFrame(dt));
    }

    this._callOptional('_setupCabinetModal');
    this._wirePresetStrip();
    this._callOptional('_setupSaveDialog');

    if (typeof this.trapFocusIn === 'function') {
      const ids = ['saveModal', 'valueInputModal', 'filterType-modal', 'lfoWaveform-modal', 'tempoSync-modal',
        'quality-modal', 'otaModel-modal', 'cabinet-modal', 'almanex-modal'];
      for (const id of ids) {
        const el = document.getElementById(id);
        if (el) this.trapFocusIn(el);
      }
    }

    this._callOptional('initTooltips');
    this._callOptional('setupSelectModals');

    this.updateAllUI();

    document.addEventListener('keydown', (e) => this._onPanelKey(e));

    this._emit('uiReady', {});
  },
});
