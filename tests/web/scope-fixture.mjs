// A bare page around the two scope canvases, with a clock and an animation
// frame queue the tests drive by hand, so every frame's dt is known.
import { openPanel } from './harness.mjs';

export const fixturePage = ({ canvases = true, values = '{}' } = {}) => `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>scope fixture</title>
<style>
  @font-face { font-family: 'Barlow Condensed'; src: url('/fonts/BarlowCondensed-Regular.woff2') format('woff2'); }
  html, body { margin: 0; background: #050608; }
  #bezel { position: absolute; left: 20px; top: 20px; width: var(--w, 382px); height: var(--h, 182px); }
  #filterPane { height: 60%; position: relative; }
  #divider { height: 1px; background: #1a3a3a; }
  #lfoPane { height: calc(40% - 1px); position: relative; }
  canvas { display: block; }
</style></head>
<body>
<div id="bezel">
  <div id="filterPane">${canvases ? '<canvas id="scopeFilterCanvas"></canvas>' : ''}</div>
  <div id="divider"></div>
  <div id="lfoPane">${canvases ? '<canvas id="scopeLfoCanvas"></canvas>' : ''}</div>
</div>
<script>window.OstrelParams = { values: Object.assign({
  mode: 0, range: 500, resonance: 0.707, depth: 2, speed: 1, filterType: 0, lfoWaveform: 0,
  sensitivity: 6, attack: 1.5, _effectiveLfoHz: 1 }, ${values}) };</script>
<script src="/js/sweep-scope.js"></script>
</body></html>`;

// Installed before any page script. performance.now and requestAnimationFrame
// are replaced; __advance(ms, frames) moves the clock and runs queued frames.
export const manualClock = `
(() => {
  let now = 1000;
  let queue = [];
  const realNow = performance.now.bind(performance);
  window.__realNow = realNow;
  performance.now = () => now;
  window.requestAnimationFrame = (cb) => { queue.push(cb); return queue.length; };
  window.cancelAnimationFrame = () => {};
  window.__rafPending = () => queue.length;
  window.__setNow = (t) => { now = t; };
  window.__advance = (ms, frames = 1) => {
    for (let i = 0; i < frames; i++) {
      now += ms;
      const q = queue; queue = [];
      for (const cb of q) cb(now);
    }
  };
  window.__texts = [];
  const fillText = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
    window.__texts.push({ canvas: this.canvas.id, text: String(text), x, y });
    return fillText.apply(this, arguments);
  };
})();
`;

export async function openScope(opts = {}) {
  const html = fixturePage(opts);
  const panel = await openPanel({ overrides: { '/scope.html': html }, path: '/scope.html', init: manualClock });
  await panel.page.evaluate(() => document.fonts.ready);
  return panel;
}

/** Sets OstrelParams.values entries (null deletes a key). */
export async function setValues(page, values) {
  await page.evaluate((v) => {
    for (const [k, x] of Object.entries(v)) {
      if (x === null) delete window.OstrelParams.values[k]; else window.OstrelParams.values[k] = x;
    }
  }, values);
}

/** The pixel at box coordinates (x, y) of a canvas, as [r, g, b, a]. */
export async function pixelColumn(page, canvasId, x) {
  return page.evaluate(({ canvasId, x }) => {
    const c = document.getElementById(canvasId);
    const dpr = c.width / parseFloat(c.style.width);
    const px = Math.round(x * dpr);
    const data = c.getContext('2d').getImageData(px, 0, 1, c.height).data;
    const rows = [];
    for (let y = 0; y < c.height; y++) rows.push([data[y * 4], data[y * 4 + 1], data[y * 4 + 2], data[y * 4 + 3]]);
    return { dpr, rows };
  }, { canvasId, x });
}
