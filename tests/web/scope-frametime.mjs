// Measures the sweep scope's script time per animation frame on the panel page
// in Chromium, in each mode, and saves a picture of the scope per mode.
//   node tests/web/scope-frametime.mjs [seconds-per-mode]
// Headless Chromium draws the canvas in software, so the figures are an upper
// bound for a composited web view rather than a prediction for one.
import fs from 'node:fs';
import path from 'node:path';
import { openPanel, artifactsDir } from './harness.mjs';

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

const modes = [
  { name: 'filter', values: { mode: 0, lfoWaveform: 0, filterType: 0, range: 700, resonance: 4, depth: 2, _effectiveLfoHz: 0.8 } },
  { name: 'samplehold', values: { mode: 1, filterType: 1, range: 900, resonance: 6, depth: 2.5, _effectiveLfoHz: 3 } },
  { name: 'envelope', values: { mode: 2, filterType: 0, range: 400, resonance: 7, depth: 3, speed: 1.6, sensitivity: 8 } },
];

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { frames: s.length, median: q(0.5), p95: q(0.95), max: s.at(-1), mean: s.reduce((a, b) => a + b, 0) / s.length };
};

const panel = await openPanel({
  init: timing,
});
try {
  const { page } = panel;
  await page.evaluate(() => document.fonts.ready);
  fs.mkdirSync(artifactsDir, { recursive: true });
  for (const m of modes) {
    await page.evaluate((v) => OstrelParams.updateFromNative(v), m.values);
    await page.evaluate(() => { window.__scopeFrameMs = []; });
    await page.waitForTimeout(seconds * 1000);
    const ms = await page.evaluate(() => window.__scopeFrameMs);
    const s = stats(ms);
    console.log(`${m.name.padEnd(11)} frames ${s.frames}  median ${s.median.toFixed(3)} ms  mean ${s.mean.toFixed(3)} ms  p95 ${s.p95.toFixed(3)} ms  max ${s.max.toFixed(3)} ms`);
    await page.locator('.scope-bezel').screenshot({ path: path.join(artifactsDir, `scope-${m.name}.png`) });
    await panel.screenshot(`panel-scope-${m.name}.png`);
  }
  if (panel.consoleErrors.length) console.log('page errors:', panel.consoleErrors);
} finally {
  await panel.close();
}
