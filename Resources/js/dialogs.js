// Choice dialogs and the cabinet dialog.
'use strict';

Object.assign(OstrelParams, {
  // ---------- Selection dialogs and cabinet dialog ----------

  _selectModalConfig: {
    'filterType-modal': { paramId: 'filterType', repaint: 'updateFilterTypeUI' },
    'lfoWaveform-modal': { paramId: 'lfoWaveform', repaint: 'updateLfoWaveformUI' },
    'tempoSync-modal': { paramId: 'tempoSync', repaint: 'updateTempoSyncUI' },
    'quality-modal': { paramId: 'quality', repaint: 'updateQualityUI' },
    'otaModel-modal': { paramId: 'otaModel', repaint: 'updateOtaModelUI' },
  },
  _openSelectModalId: null,
  _selectModalCloseTimer: null,
  _modalReturnFocus: null,
  _cabinetRateInGesture: false,
  _cabinetMicSpacingInGesture: false,
  _cabinetMicAngleInGesture: false,

  // A data-value attribute as a number; an empty or missing one is not 0.
  _attrNumber(text) {
    return text == null || String(text).trim() === '' ? NaN : Number(text);
  },

  _finiteOr(v, fallback) {
    const n = Number(v);
    return typeof v === 'number' && Number.isFinite(n) ? n : fallback;
  },

  _selectOptions(modal) { return modal ? Array.from(modal.querySelectorAll('.select-option')) : []; },

  // Marks the option of that value selected and the others not; returns it, or null.
  _markSelectedOption(options, value) {
    let found = null;
    for (const opt of options) {
      const on = this._attrNumber(opt.dataset.value) === value;
      opt.classList.toggle('selected', on);
      opt.setAttribute('aria-selected', on ? 'true' : 'false');
      if (on) found = opt;
    }
    return found;
  },

  _moveOptionTabStop(options, stop) {
    for (const opt of options) opt.tabIndex = opt === stop ? 0 : -1;
  },

  // Close button, backdrop and encyclopedia links, shared by the choice dialogs and the cabinet dialog.
  _wireDialogChrome(modal) {
    // Only a press that also started on the backdrop closes, so a slider drag released outside the box does not.
    let pressedBackdrop = false;
    modal.addEventListener('pointerdown', (e) => { pressedBackdrop = e.target === modal; });
    modal.addEventListener('click', (e) => {
      if (e.target === modal && pressedBackdrop) this.closeSelectModal();
      pressedBackdrop = false;
    });
    const closeBtn = modal.querySelector('.modal-close');
    if (closeBtn) closeBtn.addEventListener('click', () => this.closeSelectModal());
    for (const link of modal.querySelectorAll('[data-wiki]')) {
      // Subtitle links join the tab order; a link inside an option row stays reachable by pointer only.
      if (!link.closest('.select-option')) {
        link.tabIndex = 0;
        link.setAttribute('role', 'link');
      }
      const follow = (e) => {
        e.preventDefault();
        e.stopPropagation();
        this._callOptional('_openAlmanexEntry', link.getAttribute('data-wiki') || 'home');
      };
      link.addEventListener('click', follow);
      link.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') follow(e); });
    }
  },

  setupSelectModals() {
    for (const modalId of Object.keys(this._selectModalConfig)) {
      const modal = document.getElementById(modalId);
      const list = modal ? modal.querySelector('.select-options') : null;
      if (!list) continue;
      this._wireDialogChrome(modal);
      const title = modal.querySelector('.select-title');
      list.setAttribute('role', 'listbox');
      if (title && title.id) list.setAttribute('aria-labelledby', title.id);
      for (const opt of this._selectOptions(modal)) {
        opt.setAttribute('role', 'option');
        opt.setAttribute('aria-selected', 'false');
        opt.tabIndex = -1;
        opt.addEventListener('click', () => this.handleSelectOption(modalId, this._attrNumber(opt.dataset.value)));
        opt.addEventListener('keydown', (e) => this._onSelectOptionKey(e, modalId, opt));
      }
    }
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || !this._openSelectModalId || e.defaultPrevented) return;
      // The value entry and the context menu sit above the dialogs and take their own Escape first.
      if (this._valueInputAbort || this._callOptional('_isContextMenuOpen')) return;
      e.preventDefault();
      this.closeSelectModal();
    });
  },

  _onSelectOptionKey(e, modalId, opt) {
    const options = this._selectOptions(document.getElementById(modalId));
    const i = options.indexOf(opt);
    const target = groupKeyTarget(e.key, i, options.length, true);
    if (target === null) return;
    e.preventDefault();
    e.stopPropagation();
    if (target === i && (e.key === 'Enter' || e.key === ' ' || e.key === 'Spacebar')) {
      this.handleSelectOption(modalId, this._attrNumber(opt.dataset.value));
      return;
    }
    const next = options[target];
    if (!next) return;
    this._moveOptionTabStop(options, next);
    next.focus();
  },

  _showSelectModal(modal, modalId) {
    modal.classList.add('active');
    modal.setAttribute('aria-hidden', 'false');
    this._openSelectModalId = modalId;
  },

  _hideSelectModal(modalId) {
    const modal = document.getElementById(modalId);
    if (modal) {
      modal.classList.remove('active');
      modal.setAttribute('aria-hidden', 'true');
      // A tooltip over a control that just disappeared would otherwise wait for the next pointer move.
      const tt = this._tooltip;
      if (tt && tt.target && modal.contains(tt.target)) this._callOptional('tooltipHide');
    }
    if (this._openSelectModalId === modalId) this._openSelectModalId = null;
  },

  openSelectModal(modalId) {
    const modal = document.getElementById(modalId);
    const isCabinet = modalId === 'cabinet-modal';
    const cfg = this._selectModalConfig[modalId];
    if (!modal || (!cfg && !isCabinet)) return;
    const focused = document.activeElement;
    // Reopening while a pick is closing keeps the element remembered the first time.
    if (focused && focused !== document.body && !modal.contains(focused)) this._modalReturnFocus = focused;
    clearTimeout(this._selectModalCloseTimer);
    this._selectModalCloseTimer = null;
    if (this._openSelectModalId && this._openSelectModalId !== modalId) this._hideSelectModal(this._openSelectModalId);
    this._callOptional('tooltipHide');

    if (isCabinet) {
      this._refreshCabinetModalState();
      this._showSelectModal(modal, modalId);
      // No control takes the focus, but the keyboard moves into the box so Tab and Escape stay in the dialog.
      const box = modal.querySelector('.modal-box');
      if (box && !modal.contains(document.activeElement)) box.focus({ preventScroll: true });
      return;
    }

    const current = Math.round(Number(this.values[cfg.paramId]));
    const value = Number.isFinite(current) ? current : 0;
    const options = this._selectOptions(modal);
    const stop = this._markSelectedOption(options, value) || options[0] || null;
    this._moveOptionTabStop(options, stop);
    this._showSelectModal(modal, modalId);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (stop && this._openSelectModalId === modalId) stop.focus();
    }));
  },

  handleSelectOption(modalId, value) {
    const cfg = this._selectModalConfig[modalId];
    const modal = document.getElementById(modalId);
    const v = Number(value);
    if (!cfg || !modal || value === null || value === '' || !Number.isFinite(v)) return;
    this._applyDiscreteValue(cfg.paramId, v, cfg.repaint);
    const options = this._selectOptions(modal);
    const picked = this._markSelectedOption(options, v);
    if (picked) this._moveOptionTabStop(options, picked);
    clearTimeout(this._selectModalCloseTimer);
    // The pick shows for a moment before the dialog goes.
    this._selectModalCloseTimer = setTimeout(() => {
      this._selectModalCloseTimer = null;
      if (this._openSelectModalId === modalId) this.closeSelectModal();
    }, 130);
  },

  closeSelectModal() {
    clearTimeout(this._selectModalCloseTimer);
    this._selectModalCloseTimer = null;
    const modalId = this._openSelectModalId;
    if (!modalId) return;
    const modal = document.getElementById(modalId);
    this._hideSelectModal(modalId);
    requestAnimationFrame(() => {
      if (this._openSelectModalId) return;
      const back = this._modalReturnFocus;
      this._modalReturnFocus = null;
      const active = document.activeElement;
      // A layer opened meanwhile (the encyclopedia) keeps the focus it took.
      const free = !active || active === document.body || (modal && modal.contains(active));
      if (back && back.isConnected && free && typeof back.focus === 'function') back.focus({ preventScroll: true });
    });
  },

  // ---- cabinet dialog ----

  _cabinetSliderTable() {
    return [
      { id: 'cabinetRateSlider', paramId: 'cabinetRate', flag: '_cabinetRateInGesture', readout: 'cabinetRateValue', def: 6.8,
        toValue: (pos) => this._cabinetRateNormToHz(pos), toPosition: (hz) => this._cabinetRateHzToNorm(hz),
        format: (hz) => this._formatCabinetRate(hz) },
      { id: 'cabinetMicSpacingSlider', paramId: 'cabinetMicSpacing', flag: '_cabinetMicSpacingInGesture', readout: 'cabinetMicSpacingValue', def: 180,
        toValue: (pos) => pos, toPosition: (deg) => clamp(deg, 0, 180), format: (deg) => this._formatDegrees(deg) },
      { id: 'cabinetMicAngleSlider', paramId: 'cabinetMicAngle', flag: '_cabinetMicAngleInGesture', readout: 'cabinetMicAngleValue', def: 0,
        toValue: (pos) => pos, toPosition: (deg) => clamp(deg, 0, 360), format: (deg) => this._formatDegrees(deg) },
    ];
  },

  // The parameter's own curve (skew 0.4), so the slider spends its travel where the rotor is slow.
  _cabinetRateNormToHz(n) {
    const t = clamp(Number.isFinite(Number(n)) ? Number(n) : 0, 0, 1);
    return 0.1 + 9.9 * Math.pow(t, 1 / 0.4);
  },

  _cabinetRateHzToNorm(hz) {
    const r = clamp(Number.isFinite(Number(hz)) ? Number(hz) : 0.1, 0.1, 10);
    return Math.pow((r - 0.1) / 9.9, 0.4);
  },

  _formatCabinetRate(hz) {
    const v = Number(hz);
    return (v >= 10 ? fixedStr(v, 1) : v >= 1 ? fixedStr(v, 2) : fixedStr(v, 3)) + ' Hz';
  },

  _formatDegrees(v) { return fixedStr(Number(v), 1) + '\u00B0'; },

  _setupCabinetModal() {
    const modal = document.getElementById('cabinet-modal');
    if (!modal) return;
    this._wireDialogChrome(modal);
    const wireCard = (card, pick) => {
      if (!card) return;
      card.addEventListener('click', pick);
      card.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' && e.key !== ' ' && e.key !== 'Spacebar') return;
        e.preventDefault();
        e.stopPropagation();
        pick();
      });
    };
    wireCard(document.getElementById('cabinetCardDirect'), () => this._commitCabinetValue(0));
    wireCard(document.getElementById('cabinetCardRotating'), () => this._pickRotatingCard());
    for (const group of modal.querySelectorAll('.cab-radios')) this._wireCabinetRadios(group);
    for (const row of this._cabinetSliderTable()) this._wireCabinetSlider(row);
  },

  _pickRotatingCard() {
    const c = Math.round(Number(this.values.cabinet));
    if (c === 1 || c === 2) {
      this._commitCabinetValue(c);
      return;
    }
    this._commitCabinetValue(1);
    requestAnimationFrame(() => {
      const subtle = document.querySelector('#cabinet-modal .cab-radio[data-param="cabinet"][data-value="1"]');
      if (subtle && this._openSelectModalId === 'cabinet-modal') subtle.focus();
    });
  },

  _wireCabinetRadios(group) {
    const radios = Array.from(group.querySelectorAll('.cab-radio'));
    const commit = (radio) => {
      const v = this._attrNumber(radio.dataset.value);
      if (!Number.isFinite(v)) return;
      if (radio.dataset.param === 'cabinet2mic') this._commitCabinet2micValue(v);
      else this._commitCabinetValue(v);
    };
    radios.forEach((radio, i) => {
      radio.addEventListener('click', () => commit(radio));
      radio.addEventListener('keydown', (e) => {
        const target = groupKeyTarget(e.key, i, radios.length);
        if (target === null) return;
        // Default prevented, so the button's own activation does not commit a second time.
        e.preventDefault();
        e.stopPropagation();
        commit(radios[target]);
        radios[target].focus();
      });
      radio.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        e.stopPropagation();
        this._callOptional('openParamContextMenu', radio.dataset.param, e.clientX, e.clientY);
      });
    });
  },

  _wireCabinetSlider(row) {
    const slider = document.getElementById(row.id);
    if (!slider) return;
    const { paramId, flag } = row;
    const begin = () => {
      if (this[flag]) return;
      this[flag] = true;
      this._emit('beginGesture', { paramId });
    };
    const end = () => {
      if (!this[flag]) return;
      this[flag] = false;
      this._emit('endGesture', { paramId });
    };
    const stepKeys = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown'];
    // The release can land anywhere in the window, so it is watched there for the length of the press.
    let release = null;
    slider.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      begin();
      if (release) return;
      release = () => {
        window.removeEventListener('pointerup', release, true);
        window.removeEventListener('pointercancel', release, true);
        release = null;
        end();
      };
      window.addEventListener('pointerup', release, true);
      window.addEventListener('pointercancel', release, true);
    });
    slider.addEventListener('blur', end);
    slider.addEventListener('keydown', (e) => {
      if (!stepKeys.includes(e.key)) return;
      e.stopPropagation();
      begin();
    });
    slider.addEventListener('keyup', (e) => { if (stepKeys.includes(e.key)) end(); });
    slider.addEventListener('input', () => {
      const value = row.toValue(Number(slider.value));
      // A change that arrives without a press or key (assistive technology) is still one host edit.
      const alone = !this[flag];
      if (alone) this._emit('beginGesture', { paramId });
      this.setParameter(paramId, value);
      if (alone) this._emit('endGesture', { paramId });
      this._paintCabinetReadout(row, slider, value);
      this._callOptional('tooltipUpdateLive', paramId);
    });
    slider.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      e.stopPropagation();
      this._callOptional('openParamContextMenu', paramId, e.clientX, e.clientY);
    });
    if (paramId === 'cabinetRate') {
      slider.addEventListener('dblclick', (e) => {
        e.preventDefault();
        this._openCabinetRateInput();
      });
    }
  },

  _paintCabinetReadout(row, slider, value) {
    const text = row.format(value);
    const readout = document.getElementById(row.readout);
    if (readout) setText(readout, text);
    if (!slider) return;
    setAttr(slider, 'aria-valuetext', text);
    const span = Number(slider.max) - Number(slider.min);
    const fill = span > 0 ? clamp((Number(slider.value) - Number(slider.min)) / span, 0, 1) : 0;
    slider.style.setProperty('--fill', (fill * 100).toFixed(2) + '%');
  },

  _commitCabinetValue(value) {
    const v = Number(value);
    if (value === null || value === '' || !Number.isFinite(v)) return;
    this._applyDiscreteValue('cabinet', v, 'updateCabinetUI');
  },

  _commitCabinet2micValue(value) {
    const v = Number(value);
    if (value === null || value === '' || !Number.isFinite(v)) return;
    this._applyDiscreteValue('cabinet2mic', v, '_refreshCabinetModalState');
  },

  _refreshCabinetModalState() {
    const modal = document.getElementById('cabinet-modal');
    if (!modal) return;
    const c = Math.round(Number(this.values.cabinet));
    const cabinet = Number.isFinite(c) ? c : 0;
    const mics = Math.round(Number(this.values.cabinet2mic)) > 0 ? 1 : 0;

    const direct = document.getElementById('cabinetCardDirect');
    const rotating = document.getElementById('cabinetCardRotating');
    if (direct) {
      direct.classList.toggle('selected', cabinet === 0);
      setAttr(direct, 'aria-pressed', cabinet === 0 ? 'true' : 'false');
    }
    if (rotating) {
      rotating.classList.toggle('selected', cabinet !== 0);
      setAttr(rotating, 'aria-pressed', cabinet !== 0 ? 'true' : 'false');
    }
    const strip = document.getElementById('cabinetSubstrip');
    if (strip) strip.classList.toggle('disabled', cabinet === 0);

    for (const group of modal.querySelectorAll('.cab-radios')) {
      for (const radio of group.querySelectorAll('.cab-radio')) {
        const current = radio.dataset.param === 'cabinet2mic' ? mics : cabinet;
        const on = this._attrNumber(radio.dataset.value) === current;
        radio.classList.toggle('selected', on);
        setAttr(radio, 'aria-checked', on ? 'true' : 'false');
        setTabIndex(radio, on ? 0 : -1);
      }
    }

    for (const row of this._cabinetSliderTable()) {
      const slider = document.getElementById(row.id);
      const value = this._finiteOr(this.values[row.paramId], row.def);
      // A slider under the user's hand is not moved by host automation.
      if (slider && !this[row.flag]) {
        const position = String(row.toPosition(value));
        if (slider.value !== position) slider.value = position;
      }
      this._paintCabinetReadout(row, slider, value);
    }
    for (const id of ['cabinetMicSpacingRow', 'cabinetMicAngleRow']) {
      const el = document.getElementById(id);
      if (el) el.classList.toggle('disabled', mics === 0);
    }
  },

  _openCabinetRateInput() {
    this._callOptional('tooltipHide');
    if (typeof this._valueInputAbort === 'function') this._valueInputAbort();
    const digits = (hz) => fixedStr(hz, hz < 1 ? 3 : hz < 10 ? 2 : 1);
    const current = this._finiteOr(this.values.cabinetRate, 6.8);
    const shown = digits(current);
    this._openValueEntry({
      heading: 'Cabinet Rate',
      hint: 'Range  0.1 Hz  \u2013  10 Hz',
      unit: 'Hz',
      text: shown,
      paramId: 'cabinetRate',
      commit: (text) => {
        // Untouched text keeps the exact rate rather than its rounded digits.
        const typed = text.trim() === shown ? current : leadingNumber(text);
        if (typed === null) return null;
        const hz = clamp(typed, 0.1, 10);
        this.setParameter('cabinetRate', hz);
        this._refreshCabinetModalState();
        return hz !== typed ? digits(hz) : '';
      },
    });
  },
});
