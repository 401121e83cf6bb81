// Typed value entry, shared by the knobs and the rotor rate.
'use strict';

Object.assign(OstrelParams, {
  // ---------- Value entry (shared by the knobs and the rotor rate) ----------

  // entry: { heading, hint, unit, text, paramId, commit(text) -> null (no number) | '' (done) | clamped text }
  _openValueEntry(entry) {
    const modal = document.getElementById('valueInputModal');
    const field = document.getElementById('valueInputField');
    if (!modal || !field) return;
    const label = document.getElementById('valueInputLabel');
    const hint = document.getElementById('valueInputHint');
    const unit = document.getElementById('valueInputUnit');
    if (label) label.textContent = entry.heading;
    if (hint) hint.textContent = entry.hint;
    if (unit) unit.textContent = entry.unit || '';
    field.value = entry.text;
    field.disabled = false;
    field.classList.remove('clamped');

    let committed = false;
    let closed = false;
    let flashTimer = null;
    const returnFocus = document.activeElement;
    const close = () => {
      if (closed) return;
      closed = true;
      clearTimeout(flashTimer);
      flashTimer = null;
      field.classList.remove('clamped');
      field.disabled = false;
      if (document.activeElement === field || document.activeElement === document.body) {
        if (returnFocus && returnFocus !== document.body && returnFocus.isConnected && returnFocus.tabIndex >= 0) returnFocus.focus({ preventScroll: true });
        else field.blur();
      }
      modal.classList.remove('active');
      modal.setAttribute('aria-hidden', 'true');
      field.removeEventListener('keydown', onKey);
      modal.removeEventListener('pointerdown', onBackdrop);
      this._emit('endGesture', { paramId: entry.paramId });
      if (this._valueInputAbort === cancel) this._valueInputAbort = null;
    };
    const commit = () => {
      if (committed || closed) return;
      committed = true;
      const result = entry.commit(field.value);
      if (result) {
        field.value = result;
        field.disabled = true;
        field.classList.add('clamped');
        flashTimer = setTimeout(close, 300);
      } else {
        close();
      }
      this._callOptional('tooltipUpdateLive', entry.paramId);
    };
    const cancel = () => close();
    const onKey = (e) => {
      if (e.key === 'Enter') { e.preventDefault(); e.stopPropagation(); commit(); }
      else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); cancel(); }
    };
    const onBackdrop = (e) => { if (e.target === modal) { e.preventDefault(); cancel(); } };

    field.addEventListener('keydown', onKey);
    modal.addEventListener('pointerdown', onBackdrop);
    this._valueInputAbort = cancel;
    modal.classList.add('active');
    modal.setAttribute('aria-hidden', 'false');
    requestAnimationFrame(() => { if (!closed) { field.focus(); field.select(); } });
    this._emit('beginGesture', { paramId: entry.paramId });
  },
});
