// Context menu with copy and paste, tooltips and the focus trap of the dialogs.
'use strict';

Object.assign(OstrelParams, {
  // ---------- Context menu, tooltips and focus ----------

  _ctxOutsideHandler: null,
  _ctxKeyHandler: null,
  _ctxArmTimer: null,
  _ctxReturnFocus: null,
  _tooltip: null,

  // Choice parameters: the labels the menu copies, the default, the repaint, and the other names a
  // paste may carry (chip labels, long names), so pasting "4 Bars" is not read as the number 4.
  _paramEnums: {
    mode: { labels: MODE_NAMES, def: 0, repaint: 'updateModeUI',
      aliases: [['', 'S/H', 'Env'], ['', 'Sample and Hold', ''], ['', 'Sample & Hold', '']] },
    filterType: { labels: FILTER_TYPE_OPTIONS, def: 0, repaint: 'updateFilterTypeUI',
      aliases: [FILTER_TYPE_LONG, ['Lowpass', 'Bandpass', 'Highpass', '', '']] },
    tempoSync: { labels: TEMPO_SYNC_OPTIONS, def: 0, repaint: 'updateTempoSyncUI',
      aliases: [['Off', '4 Bars', '2 Bars', '', 'Half Note', 'Quarter Note', 'Eighth Note', 'Sixteenth Note']] },
    lfoWaveform: { labels: LFO_WAVEFORM_LONG, def: 0, repaint: 'updateLfoWaveformUI', aliases: [LFO_WAVEFORM_OPTIONS] },
    cabinet: { labels: CABINET_LONG, def: 0, repaint: 'updateCabinetUI', aliases: [CABINET_OPTIONS, ['', 'Subtle', 'Full']] },
    otaModel: { labels: OTA_LONG, def: 0, repaint: 'updateOtaModelUI', aliases: [OTA_OPTIONS] },
    quality: { labels: ['Off', 'Eco', 'Standard', 'High'], def: 2, repaint: 'updateQualityUI', aliases: [QUALITY_OPTIONS] },
    envelopeKey: { labels: ENVELOPE_KEY_LONG, def: 0, repaint: 'updateEnvelopeKeyUI',
      aliases: [['In', 'SC'], ENVELOPE_KEY_OPTIONS, ['', 'Side Chain'], ['', 'Key']] },
  },

  _isContextMenuOpen() {
    const menu = document.getElementById('contextMenu');
    return !!(menu && menu.classList.contains('open'));
  },

  openContextMenu(items, x, y) {
    const menu = document.getElementById('contextMenu');
    if (!menu) return;
    this.closeContextMenu();
    this._callOptional('tooltipHide');
    menu.textContent = '';
    for (const item of Array.isArray(items) ? items : []) {
      if (!item) continue;
      if (item.divider) {
        const line = document.createElement('div');
        line.className = 'ctx-divider';
        line.setAttribute('role', 'separator');
        menu.appendChild(line);
        continue;
      }
      const row = document.createElement('div');
      row.className = 'ctx-item' + (item.disabled ? ' disabled' : '');
      row.setAttribute('role', 'menuitem');
      row.tabIndex = -1;
      const label = document.createElement('span');
      label.className = 'ctx-label';
      label.textContent = item.label == null ? '' : String(item.label);
      row.appendChild(label);
      if (item.shortcut) {
        const shortcut = document.createElement('span');
        shortcut.className = 'ctx-shortcut';
        shortcut.textContent = String(item.shortcut);
        row.appendChild(shortcut);
      }
      if (item.disabled) {
        row.setAttribute('aria-disabled', 'true');
      } else {
        row.addEventListener('click', (e) => {
          e.preventDefault();
          this.closeContextMenu();
          if (typeof item.action === 'function') item.action();
        });
      }
      menu.appendChild(row);
    }
    const focused = document.activeElement;
    this._ctxReturnFocus = focused && focused !== document.body ? focused : null;
    menu.style.left = '0px';
    menu.style.top = '0px';
    menu.classList.add('open');
    menu.setAttribute('aria-hidden', 'false');
    // The menu lives in the scaled panel: the click's window position and the menu's box in panel units.
    const size = this.pageRect(menu);
    const w = size.width;
    const h = size.height;
    const left = Math.max(4, Math.min(this.toPageX(x), this.pageWidth - w - 4));
    const top = Math.max(4, Math.min(this.toPageY(y), this.pageHeight - h - 4));
    menu.style.left = left + 'px';
    menu.style.top = top + 'px';
    // Capture, so the menu's keys never reach the focused control or the panel-wide shortcuts. Keys are
    // taken at once (no key belongs to the opening right-click); an Escape pressed right away still closes.
    this._ctxKeyHandler = (e) => this._onContextMenuKey(e, menu);
    document.addEventListener('keydown', this._ctxKeyHandler, true);
    // The outside press is armed after the opening right-click has finished, so that press does not close it.
    this._ctxArmTimer = setTimeout(() => {
      this._ctxArmTimer = null;
      this._ctxOutsideHandler = (e) => { if (!menu.contains(e.target)) this.closeContextMenu(); };
      document.addEventListener('pointerdown', this._ctxOutsideHandler, true);
    }, 0);
  },

  _onContextMenuKey(e, menu) {
    const rows = Array.from(menu.querySelectorAll('.ctx-item:not(.disabled)'));
    const at = rows.indexOf(document.activeElement);
    switch (e.key) {
      case 'Escape':
        break;
      case 'Tab':
        this.closeContextMenu();
        return;
      case 'ArrowDown': case 'ArrowUp': {
        if (rows.length === 0) break;
        const step = e.key === 'ArrowDown' ? 1 : -1;
        const next = at < 0 ? (step > 0 ? 0 : rows.length - 1) : (at + step + rows.length) % rows.length;
        rows[next].focus();
        e.preventDefault();
        e.stopPropagation();
        return;
      }
      case 'Enter': case ' ':
        if (at < 0) return;
        e.preventDefault();
        e.stopPropagation();
        rows[at].click();
        return;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
    this.closeContextMenu();
  },

  closeContextMenu() {
    clearTimeout(this._ctxArmTimer);
    this._ctxArmTimer = null;
    if (this._ctxOutsideHandler) document.removeEventListener('pointerdown', this._ctxOutsideHandler, true);
    if (this._ctxKeyHandler) document.removeEventListener('keydown', this._ctxKeyHandler, true);
    this._ctxOutsideHandler = null;
    this._ctxKeyHandler = null;
    const menu = document.getElementById('contextMenu');
    const back = this._ctxReturnFocus;
    this._ctxReturnFocus = null;
    if (!menu) return;
    const hadFocus = menu.contains(document.activeElement);
    menu.classList.remove('open');
    menu.setAttribute('aria-hidden', 'true');
    if (hadFocus && back && back.isConnected && typeof back.focus === 'function') back.focus({ preventScroll: true });
  },

  openParamContextMenu(paramId, x, y) {
    const strategy = this._getParamStrategy(paramId);
    if (!strategy) return;
    const text = strategy.format(this.values[paramId]);
    this.openContextMenu([
      { label: 'Reset to Default', shortcut: '\u2318 Click', action: () => strategy.apply(strategy.def) },
      { label: 'Copy Value', action: () => this._copyText(text) },
      { label: 'Paste Value', action: () => this._pasteWith(strategy) },
      { divider: true },
      { label: 'What is this?', action: () => this._openAlmanex(paramId) },
    ], x, y);
  },

  _copyText(text) {
    try {
      const clip = navigator.clipboard;
      if (clip && typeof clip.writeText === 'function') clip.writeText(text).catch(() => {});
    } catch (_) { /* no clipboard: nothing to do */ }
  },

  _pasteWith(strategy) {
    try {
      const clip = navigator.clipboard;
      if (!clip || typeof clip.readText !== 'function') return;
      clip.readText().then((text) => {
        const v = strategy.parse(typeof text === 'string' ? text : '');
        if (typeof v === 'number' && Number.isFinite(v)) strategy.apply(v);
      }, () => {});
    } catch (_) { /* refused: nothing to do */ }
  },

  // First number in a text, or null; "-∞" and other non-finite readings count as none.
  _firstNumber(text) {
    const found = firstNumberWithUnit(text);
    return found && Number.isFinite(found.value) ? found.value : null;
  },

  // A knob value from text. A bare number is in the parameter's own unit; a number followed by
  // the unit a readout shows (kHz, ms, dB) is converted, so copying a readout and pasting it back
  // gives the same value.
  _parseKnobText(paramId, text) {
    const cfg = KNOB_CONFIG[paramId];
    const found = firstNumberWithUnit(text);
    if (!cfg || !found) return null;
    let v = found.value;
    const unit = found.unit;
    if (paramId === 'output' && (unit === 'db' || v === -Infinity)) {
      v = v === -Infinity ? cfg.min : 50 * Math.pow(10, v / 40);
    } else if (paramId === 'range' && (unit === 'khz' || unit === 'k')) {
      v *= 1000;
    } else if (paramId === 'speed' && unit === 'ms') {
      // Release time back to a rate; the release itself stops at 500 ms.
      v = 1000 / (4 * clamp(v, 1000 / (4 * cfg.max), 500));
    }
    return Number.isFinite(v) ? clamp(v, cfg.min, cfg.max) : null;
  },

  _parseEnum(labels, aliases, text) {
    const t = String(text == null ? '' : text).trim().toLowerCase();
    for (const list of [labels].concat(aliases || [])) {
      const i = list.findIndex((label) => label !== '' && label.toLowerCase() === t);
      if (i >= 0) return i;
    }
    const n = this._firstNumber(t);
    return n === null ? null : clamp(Math.round(n), 0, labels.length - 1);
  },

  _parseSwitch(text, ones, zeros) {
    const t = String(text == null ? '' : text).trim().toLowerCase();
    if (ones.includes(t)) return 1;
    if (zeros.includes(t)) return 0;
    const n = this._firstNumber(t);
    return n === null ? null : (n > 0.5 ? 1 : 0);
  },

  _getParamStrategy(paramId) {
    const knobCfg = KNOB_CONFIG[paramId];
    if (knobCfg) {
      return {
        format: () => (knobCfg.format ? knobCfg.format(this._knobValue(paramId)) : String(this._knobValue(paramId))),
        parse: (text) => this._parseKnobText(paramId, text),
        def: knobCfg.def,
        apply: (v) => this._applyKnobValue(paramId, v),
      };
    }
    const en = Object.prototype.hasOwnProperty.call(this._paramEnums, paramId) ? this._paramEnums[paramId] : null;
    if (en) {
      return {
        format: (v) => labelAt(en.labels, v),
        parse: (text) => this._parseEnum(en.labels, en.aliases, text),
        def: en.def,
        apply: (v) => this._applyDiscreteValue(paramId, v, en.repaint),
      };
    }
    const cabinetSlider = (min, max, def, read, fit) => ({
      format: (v) => read(this._finiteOr(v, def)),
      parse: (text) => { const n = this._firstNumber(text); return n === null ? null : fit(n); },
      def,
      apply: (v) => this._applyDiscreteValue(paramId, v, '_refreshCabinetModalState'),
    });
    switch (paramId) {
      case 'bypass':
        return {
          format: (v) => (v > 0.5 ? 'Bypassed' : 'Active'),
          parse: (text) => this._parseSwitch(text, ['bypass', 'bypassed', 'on', 'true', '1'], ['active', 'off', 'false', '0']),
          def: 0,
          apply: (v) => this._applyDiscreteValue('bypass', v > 0.5 ? 1 : 0, 'updateBypassUI'),
        };
      case 'cabinet2mic':
        return {
          format: (v) => (v > 0.5 ? 'Stereo' : 'Single'),
          parse: (text) => this._parseSwitch(text, ['stereo', '2-mic', '2mic', 'two', 'on', 'true', '1'], ['single', 'mono', 'one', 'off', 'false', '0']),
          def: 0,
          apply: (v) => {
            this.setParameter('cabinet2mic', v > 0.5 ? 1 : 0);
            this._refreshCabinetModalState();
            this._callOptional('tooltipUpdateLive', 'cabinet2mic');
          },
        };
      case 'cabinetRate':
        return cabinetSlider(0.1, 10, 6.8, (v) => this._formatCabinetRate(v), (n) => clamp(n, 0.1, 10));
      case 'cabinetMicSpacing':
        return cabinetSlider(0, 180, 180, (v) => this._formatDegrees(v), (n) => clamp(n, 0, 180));
      case 'cabinetMicAngle':
        return cabinetSlider(0, 360, 0, (v) => this._formatDegrees(v), (n) => { const r = n % 360; return r < 0 ? r + 360 : r; });
      default:
        return null;
    }
  },

  _applyKnobValue(paramId, value) {
    const ctrl = this.knobControllers[paramId];
    if (ctrl) { ctrl.applyValueWithGesture(value); return; }
    const cfg = KNOB_CONFIG[paramId] || FALLBACK_KNOB;
    const v = clamp(value, cfg.min, cfg.max);
    this._emit('beginGesture', { paramId });
    this.setParameter(paramId, v);
    this._emit('endGesture', { paramId });
  },

  // updateFn: a repaint method's name or a function.
  _applyDiscreteValue(paramId, value, updateFn) {
    this._emit('beginGesture', { paramId });
    this.values[paramId] = value;
    this.setParameter(paramId, value);
    if (typeof updateFn === 'function') updateFn.call(this);
    else if (typeof updateFn === 'string') this._callOptional(updateFn);
    // The LED stops blinking in Envelope mode and starts again outside it.
    if (paramId === 'mode') this.updateLEDRate();
    this._emit('endGesture', { paramId });
    this._callOptional('tooltipUpdateLive', paramId);
  },

  _paramToAlmanex(paramId) {
    const index = (key) => { const i = Math.round(Number(this.values[key])); return Number.isFinite(i) ? i : 0; };
    switch (paramId) {
      case 'home': return 'home';
      case 'range': case 'resonance': case 'speed': case 'depth': case 'sensitivity':
      case 'attack': case 'mix': case 'output': case 'quality':
        return 'control-' + paramId;
      case 'bypass': return 'control-power';
      case 'tempoSync': return 'tempo-sync';
      case 'mode': { const m = index('mode'); return m === 2 ? 'mode-envelope' : m === 1 ? 'mode-sample-hold' : 'mode-filter'; }
      case 'filterType': return ['filter-lp', 'filter-bp', 'filter-hp', 'filter-notch', 'filter-peak'][index('filterType')] || 'filter-lp';
      case 'lfoWaveform': return 'lfo-waveform';
      case 'cabinet': return index('cabinet') === 0 ? 'cabinet-direct' : 'cabinet-rotating';
      case 'cabinet2mic': return 'cabinet-2mic';
      case 'cabinetRate': return 'cabinet-rotor-rate';
      case 'cabinetMicSpacing': return 'cabinet-mic-spacing';
      case 'cabinetMicAngle': return 'cabinet-mic-angle';
      case 'otaModel': return 'ota-model';
      case 'envelopeKey': return 'envelope-key';
      default: return paramId;
    }
  },

  _openAlmanex(paramId) {
    this._openAlmanexEntry(this._paramToAlmanex(paramId));
  },

  // Links name entries, not parameters: the "cabinet" link means the cabinet article, not the current cabinet's.
  _openAlmanexEntry(entryId) {
    const viewer = window.Almanex;
    if (viewer && typeof viewer.open === 'function') viewer.open(entryId);
  },

  // ---- tooltips ----

  initTooltips() {
    if (this._tooltip) return;
    const el = document.createElement('div');
    el.className = 'ostrel-tooltip';
    el.setAttribute('role', 'tooltip');
    el.setAttribute('aria-hidden', 'true');
    for (const part of ['tt-name', 'tt-value', 'tt-range', 'tt-arrow']) {
      const line = document.createElement('div');
      line.className = part;
      el.appendChild(line);
    }
    document.body.appendChild(el);
    this._tooltip = { el, timer: null, target: null, paramId: null };
    // The tooltip and the dialogs use body-font weights the panel may not have drawn yet; loading them
    // now keeps the first tooltip from being measured, and placed, in the fallback font.
    if (document.fonts && typeof document.fonts.load === 'function') {
      for (const weight of [300, 400, 500, 600]) document.fonts.load(weight + ' 12px "Barlow Condensed"').catch(() => {});
    }
    for (const target of document.querySelectorAll('[data-param], [data-tt-name]')) {
      target.addEventListener('pointerenter', () => this._tooltipEnter(target));
      target.addEventListener('pointerleave', () => this.tooltipHide());
    }
  },

  _tooltipEnter(target) {
    const tt = this._tooltip;
    if (!tt) return;
    clearTimeout(tt.timer);
    tt.target = target;
    // A static tooltip (cards, cabinet radios) describes the choice itself, not the parameter's value.
    tt.paramId = target.dataset.ttName ? null : (target.dataset.param || null);
    tt.timer = setTimeout(() => {
      tt.timer = null;
      this._tooltipShow();
    }, 500);
  },

  tooltipHide() {
    const tt = this._tooltip;
    if (!tt) return;
    clearTimeout(tt.timer);
    tt.timer = null;
    tt.target = null;
    tt.paramId = null;
    tt.el.classList.remove('visible');
  },

  tooltipUpdateLive(paramId) {
    const tt = this._tooltip;
    if (!tt || !tt.el.classList.contains('visible') || !tt.target || tt.paramId !== paramId) return;
    this._fillTooltip(tt.target, paramId);
    this._placeTooltip(tt.target);
  },

  _tooltipShow() {
    const tt = this._tooltip;
    if (!tt || !tt.target || !tt.target.isConnected) return;
    this._fillTooltip(tt.target, tt.paramId);
    this._placeTooltip(tt.target);
    tt.el.classList.add('visible');
  },

  _fillTooltip(target, paramId) {
    const lines = paramId ? this._tooltipLines(paramId, target)
      : [target.dataset.ttName || '', target.dataset.ttValue || '', target.dataset.ttRange || ''];
    if (!lines) return;
    const el = this._tooltip.el;
    el.querySelector('.tt-name').textContent = lines[0];
    el.querySelector('.tt-value').textContent = lines[1];
    el.querySelector('.tt-range').textContent = lines[2];
  },

  _tooltipLines(paramId, target) {
    const v = this.values[paramId];
    const knobCfg = KNOB_CONFIG[paramId];
    if (knobCfg) {
      const fmt = knobCfg.format || String;
      return [paramId.charAt(0).toUpperCase() + paramId.slice(1), fmt(this._knobValue(paramId)), fmt(knobCfg.min) + ' \u2013 ' + fmt(knobCfg.max)];
    }
    switch (paramId) {
      case 'filterType': return ['Filter Type', labelAt(FILTER_TYPE_LONG, v), FILTER_TYPE_LONG.length + ' types'];
      case 'tempoSync': return ['Tempo Sync', labelAt(TEMPO_SYNC_OPTIONS, v), TEMPO_SYNC_OPTIONS.length + ' divisions'];
      case 'lfoWaveform': return ['LFO Waveform', labelAt(LFO_WAVEFORM_LONG, v), LFO_WAVEFORM_LONG.length + ' shapes'];
      case 'quality': {
        const levels = ['Off', 'Eco (2\u00D7)', 'Std (4\u00D7)', 'High (8\u00D7)'];
        return ['Quality', labelAt(levels, v, 'Std (4\u00D7)'), levels.length + ' levels \u2014 session-wide'];
      }
      case 'cabinet': return ['Cabinet', labelAt(CABINET_LONG, v), CABINET_LONG.length + ' options'];
      case 'otaModel': return ['OTA Model', labelAt(OTA_LONG, v), OTA_LONG.length + ' models'];
      case 'envelopeKey':
        return ['Envelope Key', labelAt(ENVELOPE_KEY_LONG, v)
          + (Math.round(Number(this.values._keyRouted)) !== 0 ? '' : ' (no sidechain routed)'), 'Input / Sidechain'];
      case 'cabinetRate': return ['Rotor Rate', this._formatCabinetRate(this._finiteOr(v, 6.8)), '0.1 Hz  \u2013  10 Hz'];
      case 'cabinetMicSpacing': return ['Mic Spread', this._formatDegrees(this._finiteOr(v, 180)), '0\u00B0  \u2013  180\u00B0  (180\u00B0 = original)'];
      case 'cabinetMicAngle': return ['Mic Angle', this._formatDegrees(this._finiteOr(v, 0)), '0\u00B0  \u2013  360\u00B0  (wraps)'];
      case 'mode': {
        const shown = Math.round(this._attrNumber(target && target.dataset.mode));
        const name = labelAt(MODE_NAMES, shown);
        return ['Mode', name + (shown === Math.round(Number(v)) ? ' (current)' : ''), MODE_NAMES.length + ' modes'];
      }
      case 'bypass': return ['Power', v > 0.5 ? 'Bypassed' : 'Active', 'Active / Bypassed'];
      default: return null;
    }
  },

  // Centred above the control, kept 10 px inside the window; flipped below when there is no room on top.
  _placeTooltip(target) {
    const el = this._tooltip.el;
    const r = this.pageRect(target);
    const size = this.pageRect(el);
    const w = size.width;
    const h = size.height;
    const centre = r.left + r.width / 2;
    const left = Math.max(10, Math.min(centre - w / 2, this.pageWidth - w - 10));
    let top = r.top - 12 - h;
    const below = top < 10;
    if (below) top = r.bottom + 12;
    el.classList.toggle('below', below);
    el.style.left = left + 'px';
    el.style.top = top + 'px';
    // The arrow keeps pointing at the control when the box is pushed in from an edge.
    const arrow = el.querySelector('.tt-arrow');
    if (arrow) arrow.style.left = clamp(centre - left, 8, w - 8) + 'px';
  },

  // ---- focus ----

  _focusableIn(modalEl) {
    return Array.from(modalEl.querySelectorAll('input, button, select, textarea, [tabindex]')).filter((el) => {
      if (el.disabled || el.tabIndex < 0) return false;
      if (el.closest('[aria-hidden="true"]')) return false;
      if (el.getClientRects().length === 0) return false;
      return getComputedStyle(el).visibility !== 'hidden';
    });
  },

  trapFocusIn(modalEl) {
    if (!modalEl) return;
    modalEl.addEventListener('keydown', (e) => {
      if (e.key !== 'Tab') return;
      const items = this._focusableIn(modalEl);
      if (items.length === 0) { e.preventDefault(); return; }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      // From the dialog's own box (nothing chosen yet) Tab enters at either end rather than leaving.
      const inList = items.includes(active);
      if (e.shiftKey && (active === first || !inList)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !inList)) {
        e.preventDefault();
        first.focus();
      }
    });
  },
});
