// Window size: the panel always lays out at 1100 × 510 and is scaled as a whole to the window the
// plug-in gives it, so nothing reflows or clips; the size menu and keys only ask the plug-in for a
// new window size.
'use strict';

Object.assign(OstrelParams, {
  pageWidth: 1100,
  pageHeight: 510,
  uiSizes: [75, 100, 125, 150, 200],
  uiScale: 1,

  // The plug-in keeps the window at the panel's aspect, so both ratios agree; the smaller one is
  // taken so a host that rounds differently never pushes the panel past an edge. Runs on load and on
  // resize only: the transform costs nothing per frame.
  _fitToWindow() {
    const w = window.innerWidth;
    const h = window.innerHeight;
    let s = w > 0 && h > 0 ? Math.min(w / this.pageWidth, h / this.pageHeight) : 1;
    if (!Number.isFinite(s) || Math.abs(s - 1) < 0.002) s = 1;
    const changed = s !== this.uiScale;
    this.uiScale = s;
    document.body.style.transform = s === 1 ? '' : 'scale(' + s + ')';
    // The painted chassis and glass are redrawn at the new density, once per size.
    if (changed && window.StaticLayers) window.StaticLayers.paintAll();
    if (changed && window.KnobFaces) window.KnobFaces.paintAll();
  },

  // Window (client) coordinates and boxes in the panel's own 1100 × 510 units.
  toPageX(x) { return (Number(x) || 0) / this.uiScale; },
  toPageY(y) { return (Number(y) || 0) / this.uiScale; },
  pageRect(el) {
    const r = el.getBoundingClientRect();
    const s = this.uiScale;
    return { left: r.left / s, top: r.top / s, right: r.right / s, bottom: r.bottom / s, width: r.width / s, height: r.height / s };
  },

  uiSizePercent() { return Math.round(this.uiScale * 100); },

  setUiSize(percent) {
    const p = Math.round(Number(percent));
    if (!this.uiSizes.includes(p)) return;
    this._emit('setUiSize', { percent: p });
  },

  // The next listed size up or down from the current one (which a host's handle may have left between two).
  stepUiSize(direction) {
    const now = this.uiScale * 100;
    const next = direction > 0 ? this.uiSizes.find((p) => p > now + 0.5)
      : this.uiSizes.slice().reverse().find((p) => p < now - 0.5);
    if (next !== undefined) this.setUiSize(next);
  },

  openSizeMenu(x, y) {
    const current = this.uiSizePercent();
    const items = [{ label: 'Window Size', disabled: true }];
    for (const p of this.uiSizes) {
      items.push({ label: p + ' %', shortcut: p === current ? '\u2713' : '', action: () => this.setUiSize(p) });
    }
    items.push({ divider: true });
    items.push({ label: 'Larger', shortcut: 'Ctrl+=', disabled: current >= this.uiSizes[this.uiSizes.length - 1], action: () => this.stepUiSize(1) });
    items.push({ label: 'Smaller', shortcut: 'Ctrl+\u2212', disabled: current <= this.uiSizes[0], action: () => this.stepUiSize(-1) });
    const appItems = this._callOptional('appMenuItems') || [];
    if (appItems.length > 0) items.push({ divider: true }, ...appItems);
    this._callOptional('openContextMenu', items, x, y);
    const menu = document.getElementById('contextMenu');
    if (menu) menu.setAttribute('aria-label', 'Window size');
  },

  // Ctrl+= (or Ctrl++) and Ctrl+- step through the sizes, Ctrl+0 returns to 100 %; text fields included,
  // as none of them has a use for these keys.
  _onSizeKey(e) {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.defaultPrevented) return;
    let step = 0;
    if (e.key === '=' || e.key === '+' || e.code === 'NumpadAdd') step = 1;
    else if (e.key === '-' || e.key === '_' || e.key === '\u2212' || e.code === 'NumpadSubtract') step = -1;
    else if (e.key === '0' || e.code === 'Numpad0') step = 0;
    else return;
    e.preventDefault();
    if (step === 0) this.setUiSize(100); else this.stepUiSize(step);
  },

  _setupScaling() {
    this._fitToWindow();
    window.addEventListener('resize', () => this._fitToWindow());
    document.addEventListener('keydown', (e) => this._onSizeKey(e));
    const brand = document.getElementById('brandMark');
    if (!brand) return;
    const open = () => {
      const r = this.pageRect(brand);
      // Under the mark, in window coordinates as a click would give them.
      this.openSizeMenu(r.left * this.uiScale, (r.bottom + 4) * this.uiScale);
    };
    brand.addEventListener('click', open);
    brand.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ' && e.key !== 'ArrowDown') return;
      e.preventDefault();
      open();
      const first = document.querySelector('#contextMenu .ctx-item:not(.disabled)');
      if (first) first.focus();
    });
  },
});

OstrelParams._setupScaling();
