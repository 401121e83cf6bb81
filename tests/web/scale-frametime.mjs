// Measures what the window size costs the open panel per frame in Chromium:
// the scope's script time per animation frame and the browser's style, layout
// and task time per second, at each size of the size menu.
//   node tests/web/scale-frametime.mjs [seconds-per-size]
// Headless Chromium paints in software, so the figures are an upper bound for
// a composited web view; what matters is how they change with the size.
import { openPanel } from './harness.mjs';

const seconds = Number(process.argv[2] || 4);

// Times every animation-frame callback named "tick" (the scope's loop).
const timing = `
(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.__scopeFrameMs = [];
  window.requestAnimationFrame = (cb) => raf((t) => {
    if (cb.name !== 'tick') return cb(t);
    const a = performance.now();
    cb(t);
    window.__scopeFrameMs.push(performance.now() - a);
  });
})();
`;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };

const panel = await openPanel({
  init: timing,
});
try {
  const { page } = panel;
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => OstrelParams.updateFromNative({ mode: 0, range: 700, resonance: 4, depth: 2, _effectiveLfoHz: 0.8 }));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));

  for (const percent of [100, 75, 125, 150, 200]) {
    await page.setViewportSize({ width: Math.round(11 * percent), height: Math.round(5.1 * percent) });
    await page.waitForTimeout(500);
    await page.evaluate(() => { window.__scopeFrameMs = []; });
    const a = await metrics();
    await page.waitForTimeout(seconds * 1000);
    const b = await metrics();
    const ms = await page.evaluate(() => window.__scopeFrameMs);
    const perSecond = (k) => ((b[k] - a[k]) * 1000 / seconds).toFixed(2);
    console.log(`${String(percent).padStart(3)} %  scale ${(await page.evaluate(() => OstrelParams.uiScale)).toFixed(3)}  `
      + `scope frames ${ms.length}  median ${median(ms).toFixed(3)} ms  |  per second: style ${perSecond('RecalcStyleDuration')} ms  `
      + `layout ${perSecond('LayoutDuration')} ms  script ${perSecond('ScriptDuration')} ms  tasks ${perSecond('TaskDuration')} ms  `
      + `layouts ${((b.LayoutCount - a.LayoutCount) / seconds).toFixed(1)}`);
  }
  if (panel.consoleErrors.length) console.log('page errors:', panel.consoleErrors);
} finally {
  await panel.close();
}
