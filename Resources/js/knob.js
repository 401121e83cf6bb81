// One knob: drag, wheel, keys and double-click.
'use strict';

class KnobController {
  constructor(element) {
    this.element = element;
    this.paramId = element.dataset.param;
    this.config = KNOB_CONFIG[this.paramId] || FALLBACK_KNOB;
    this.unit = document.getElementById('knobUnit-' + this.paramId);
    this.isDragging = false;
    this.activePointerId = null;
    this.lastY = 0;
    this.accumulatedNorm = 0;
    this.startValue = 0;
    this._wheelGestureActive = false;
    this._wheelGestureTimer = null;

    element.addEventListener('pointerdown', (e) => this.onPointerDown(e));
    element.addEventListener('pointermove', (e) => this.onPointerMove(e));
    element.addEventListener('pointerup', (e) => this.onPointerUp(e));
    element.addEventListener('pointercancel', (e) => this.onPointerUp(e));
    element.addEventListener('lostpointercapture', (e) => this.onPointerUp(e));
    element.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    element.addEventListener('keydown', (e) => this.onKeyDown(e));
    element.addEventListener('dblclick', (e) => { e.preventDefault(); this.openValueInput(); });
    element.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      e.stopPropagation();
      OstrelParams._callOptional('openParamContextMenu', this.paramId, e.clientX, e.clientY);
    });
  }

  valueToNormalized(v) {
    const { min, max, curve } = this.config;
    const n = curve === 'log' ? (Math.log(v) - Math.log(min)) / (Math.log(max) - Math.log(min)) : (v - min) / (max - min);
    return Number.isFinite(n) ? clamp(n, 0, 1) : (v > min ? 1 : 0);
  }

  normalizedToValue(n) {
    const { min, max, curve } = this.config;
    const t = clamp(n, 0, 1);
    const v = curve === 'log' ? Math.exp(Math.log(min) + t * (Math.log(max) - Math.log(min))) : min + t * (max - min);
    return clamp(v, min, max);
  }

  getCurrentNormalized() {
    const v = OstrelParams.values[this.paramId];
    return this.valueToNormalized(typeof v === 'number' && Number.isFinite(v) ? v : this.config.def);
  }

  isLocked() { return this.unit ? this.unit.classList.contains('locked') : false; }

  _store(value) {
    OstrelParams.values[this.paramId] = value;
    OstrelParams.updateKnobVisual(this.element, value);
    OstrelParams.setParameter(this.paramId, value);
  }

  applyValueWithGesture(value) {
    const v = clamp(value, this.config.min, this.config.max);
    OstrelParams._emit('beginGesture', { paramId: this.paramId });
    OstrelParams.values[this.paramId] = v;
    OstrelParams.updateKnobVisual(this.element, v);
    OstrelParams.setParameter(this.paramId, v);
    OstrelParams._emit('endGesture', { paramId: this.paramId });
    OstrelParams._callOptional('tooltipUpdateLive', this.paramId);
  }

  onPointerDown(e) {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    if (this.activePointerId !== null) return;
    if (this.isLocked()) return;
    try { this.element.setPointerCapture(e.pointerId); } catch (_) { /* capture is a nicety */ }
    this.activePointerId = e.pointerId;
    e.preventDefault();
    this.element.focus({ preventScroll: true });
    if (e.metaKey || e.ctrlKey) {
      this.applyValueWithGesture(this.config.def);
      return;
    }
    if (e.altKey) {
      const { min, max, curve } = this.config;
      this.applyValueWithGesture(curve === 'log' ? Math.sqrt(min * max) : (min + max) / 2);
      return;
    }
    this.startDrag(e.clientY);
  }

  startDrag(y) {
    this.lastY = y;
    this.accumulatedNorm = 0;
    this.startValue = this.getCurrentNormalized();
    OstrelParams._emit('beginGesture', { paramId: this.paramId });
    this.isDragging = true;
    this.element.classList.add('dragging');
    if (this.unit) this.unit.classList.add('active');
  }

  onPointerMove(e) {
    if (!this.isDragging || e.pointerId !== this.activePointerId) return;
    this.updateFromDrag(e.clientY, e.shiftKey, e.metaKey || e.ctrlKey);
  }

  updateFromDrag(y, shift, cmd) {
    const sensitivity = shift ? (cmd ? 0.00005 : 0.0005) : 0.005;
    this.accumulatedNorm += (this.lastY - y) * sensitivity;
    this.lastY = y;
    // The accumulator stays unclamped so an overshoot has to be wound back first.
    const value = this.normalizedToValue(clamp(this.startValue + this.accumulatedNorm, 0, 1));
    this._store(value);
    OstrelParams._callOptional('tooltipUpdateLive', this.paramId);
  }

  onPointerUp(e) {
    if (this.activePointerId === null || e.pointerId !== this.activePointerId) return;
    try {
      if (this.element.hasPointerCapture(e.pointerId)) this.element.releasePointerCapture(e.pointerId);
    } catch (_) { /* already released */ }
    this.activePointerId = null;
    if (this.isDragging) this.stopDrag();
  }

  stopDrag() {
    this.isDragging = false;
    OstrelParams._emit('endGesture', { paramId: this.paramId });
    this.element.classList.remove('dragging');
    if (this.unit && !this._wheelGestureActive) this.unit.classList.remove('active');
  }

  onKeyDown(e) {
    const step = e.shiftKey ? 0.01 : 0.05;
    const n = this.getCurrentNormalized();
    let target = null;
    switch (e.key) {
      case 'ArrowUp': case 'ArrowRight': target = Math.min(1, n + step); break;
      case 'ArrowDown': case 'ArrowLeft': target = Math.max(0, n - step); break;
      case 'Home': target = 0; break;
      case 'End': target = 1; break;
      case 'Escape':
        e.preventDefault(); e.stopPropagation();
        this.element.blur();
        return;
      default: return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (this.isLocked()) return;
    this.applyValueWithGesture(this.normalizedToValue(target));
  }

  onWheel(e) {
    e.preventDefault();
    if (!e.deltaY || this.isLocked()) return;
    const step = e.shiftKey ? ((e.metaKey || e.ctrlKey) ? 0.001 : 0.01) : 0.05;
    if (!this._wheelGestureActive) {
      this._wheelGestureActive = true;
      OstrelParams._emit('beginGesture', { paramId: this.paramId });
      if (this.unit) this.unit.classList.add('active');
    }
    const n = clamp(this.getCurrentNormalized() + (e.deltaY < 0 ? step : -step), 0, 1);
    this._store(this.normalizedToValue(n));
    OstrelParams._callOptional('tooltipUpdateLive', this.paramId);
    clearTimeout(this._wheelGestureTimer);
    this._wheelGestureTimer = setTimeout(() => {
      this._wheelGestureTimer = null;
      this._wheelGestureActive = false;
      OstrelParams._emit('endGesture', { paramId: this.paramId });
      if (this.unit && !this.isDragging) this.unit.classList.remove('active');
    }, 100);
  }

  // The field speaks the unit the readout shows (kHz, ms, dB) so the digits match what the user reads.
  _entryUnit() {
    const id = this.paramId;
    const v = OstrelParams.values[id];
    const value = typeof v === 'number' && Number.isFinite(v) ? v : this.config.def;
    const { min, max } = this.config;
    if (id === 'range') {
      if (value >= 1000) {
        return {
          unit: 'kHz', text: fixedStr(value / 1000, 2), hintLo: formatFrequency(min), hintHi: formatFrequency(max),
          // A number that cannot be kilohertz here (80 and up) was meant as hertz.
          toValue: (n, u) => (u === 'hz' || (u === '' && n >= 80)) ? n : n * 1000,
          show: (x) => shortestDecimal(Number((x / 1000).toFixed(3))),
        };
      }
      return { unit: 'Hz', text: String(Math.round(value)), hintLo: formatFrequency(min), hintHi: formatFrequency(max),
        toValue: (n, u) => (u === 'khz' || u === 'k') ? n * 1000 : n, show: shortestDecimal };
    }
    if (id === 'speed' && Math.round(OstrelParams.values.mode) === 2) {
      return {
        unit: 'ms', text: String(Math.round(envelopeReleaseMs(value))),
        hintLo: Math.round(1000 / (4 * max)) + ' ms', hintHi: Math.round(1000 / (4 * min) > 500 ? 500 : 1000 / (4 * min)) + ' ms',
        // The release itself stops at 500 ms, so longer times are clamped here, in the unit typed.
        toValue: (n, u) => (u === 'hz') ? n : 1000 / (4 * clamp(n, 1000 / (4 * max), 500)),
        outOfRange: (n, u) => u !== 'hz' && (n < 1000 / (4 * max) || n > 500),
        show: (x) => String(Math.round(envelopeReleaseMs(x))),
      };
    }
    if (id === 'output') {
      return {
        unit: 'dB', text: value <= 0.5 ? MINUS + '\u221E' : fixedStr(outputDb(value), 1), hintLo: formatOutputDb(min), hintHi: formatOutputDb(max),
        toValue: (n, u) => (u === '%') ? n : (n === -Infinity ? 0 : 50 * Math.pow(10, n / 40)),
        show: (x) => x <= 0.5 ? MINUS + '\u221E' : fixedStr(outputDb(x), 1),
      };
    }
    const fmt = this.config.format;
    const readout = fmt ? fmt(value) : String(value);
    const unitMatch = /[a-z%]+$/i.exec(readout.replace(/\s+$/, ''));
    return {
      unit: id === 'resonance' ? 'Q' : (unitMatch ? unitMatch[0] : ''),
      text: readout.replace(/[^0-9.\-]/g, ''),
      hintLo: fmt ? fmt(min) : String(min), hintHi: fmt ? fmt(max) : String(max),
      toValue: (n) => n, show: shortestDecimal,
    };
  }

  openValueInput() {
    const self = this;
    OstrelParams._callOptional('tooltipHide');
    if (typeof OstrelParams._valueInputAbort === 'function') OstrelParams._valueInputAbort();
    const id = this.paramId;
    const { min, max } = this.config;
    const originalValue = (() => { const v = OstrelParams.values[id]; return typeof v === 'number' && Number.isFinite(v) ? v : this.config.def; })();
    const entry = this._entryUnit();
    const labelEl = this.unit ? this.unit.querySelector('.knob-label') : null;
    const heading = (labelEl && labelEl.textContent) || (id.charAt(0).toUpperCase() + id.slice(1));
    OstrelParams._openValueEntry({
      heading,
      hint: 'Range  ' + entry.hintLo + '  \u2013  ' + entry.hintHi,
      unit: entry.unit,
      text: entry.text,
      paramId: id,
      commit(fieldText) {
        let value;
        let typed;
        if (fieldText.trim() === entry.text) {
          // Untouched text keeps the exact value rather than its rounded readout.
          value = originalValue;
          typed = value;
        } else {
          const parsed = firstNumberWithUnit(fieldText);
          if (!parsed || leadingNumber(fieldText.replace(/^\s*[-\u2212]\s*(\u221E|inf)/i, '-0')) === null) return null;
          typed = entry.toValue(parsed.value, parsed.unit);
          if (!Number.isFinite(typed)) typed = typed > 0 ? max : min;
          value = typed;
          if (entry.outOfRange && entry.outOfRange(parsed.value, parsed.unit)) typed = NaN;
        }
        const clamped = clamp(value, min, max);
        OstrelParams.values[id] = clamped;
        OstrelParams.updateKnobVisual(self.element, clamped);
        OstrelParams.setParameter(id, clamped);
        return clamped !== typed ? entry.show(clamped) : '';
      },
    });
  }
}
