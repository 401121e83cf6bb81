import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './harness.mjs';
import { openScope, setValues, pixelColumn } from './scope-fixture.mjs';

async function withScope(opts, fn) {
  const panel = await openScope(opts);
  try {
    await fn(panel.page, panel);
    assert.deepEqual(panel.consoleErrors, []);
  } finally {
    await panel.close();
  }
}

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

const lastReadout = (page) => page.evaluate(() => window.__texts.filter((t) => t.canvas === 'scopeLfoCanvas').at(-1)?.text);
const history = (page) => page.evaluate(() => window.SweepScope.snapshot().history);

// Plot geometry of the response pane, in box units.
const plot = (w, h) => ({ pw: w - 8, ph: h - 18, yOfDb: (db) => 4 + (18 - Math.max(-36, Math.min(18, db))) / 54 * (h - 18) });
const xOfFreq = (f, pw) => 4 + (Math.log(f) - Math.log(20)) / (Math.log(20000) - Math.log(20)) * pw;

test('response and axis helpers match hand-computed values', async () => {
  await withScope({}, async (page) => {
    const gains = [
      // [f, fc, Q, type, expected]
      [1000, 1000, 2, 0, 2], // lowpass at the cutoff: Q
      [2000, 1000, 1, 0, 1 / Math.sqrt(13)], // D = 9 + 4
      [1000, 1000, 4, 1, 1], // bandpass peak is unity
      [2000, 1000, 1, 1, 2 / Math.sqrt(13)],
      [500, 1000, 1, 2, 0.25 / Math.sqrt(0.8125)], // highpass an octave below
      [1000, 1000, 10, 3, 0], // notch: silence at the cutoff
      [2000, 1000, 1, 3, 3 / Math.sqrt(13)],
      [1000, 1000, 4, 4, 4], // peak: Q at the cutoff
      [2000, 1000, 4, 4, 1 + 3 * 0.5 / Math.sqrt(9.25)],
      [2000, 1000, 4, 7, 1], // unknown type is flat
    ];
    const got = await page.evaluate((rows) => rows.map(([f, fc, q, t]) => window.SweepScope.svfGain(f, fc, q, t)), gains);
    gains.forEach((row, i) => near(got[i], row[4], 1e-9, `svfGain(${row.slice(0, 4)})`));

    const axis = await page.evaluate(() => {
      const S = window.SweepScope;
      return {
        x20: S.freqToX(20, 300), x20k: S.freqToX(20000, 300), x200: S.freqToX(200, 300),
        xMid: S.freqToX(Math.sqrt(20 * 20000), 300), f100: S.xToFreq(100, 300), f0: S.xToFreq(0, 374),
        roundTrip: [37, 440, 1234.5, 17000].map((f) => S.xToFreq(S.freqToX(f, 374), 374)),
      };
    });
    near(axis.x20, 0, 1e-9, 'freqToX(20)');
    near(axis.x20k, 300, 1e-9, 'freqToX(20000)');
    near(axis.x200, 100, 1e-9, 'freqToX(200): one decade of three');
    near(axis.xMid, 150, 1e-9, 'freqToX(geometric middle)');
    near(axis.f100, 200, 1e-9, 'xToFreq(100)');
    near(axis.f0, 20, 1e-9, 'xToFreq(0)');
    [37, 440, 1234.5, 17000].forEach((f, i) => near(axis.roundTrip[i], f, f * 1e-12, `round trip ${f}`));
  });
});

test('the readout names the mode and shows the rate or the release', async () => {
  const cases = [
    { values: { mode: 0, speed: 1, _effectiveLfoHz: 1 }, text: 'TRI  1.0 Hz' },
    // one bar at 120 BPM: the engine's rate wins over the Speed knob
    { values: { mode: 0, speed: 3, _effectiveLfoHz: 0.5 }, text: 'TRI  0.50 Hz' },
    { values: { mode: 0, lfoWaveform: 1, _effectiveLfoHz: 2.345 }, text: 'TRI  2.3 Hz' },
    { values: { mode: 0, _effectiveLfoHz: 40 }, text: 'TRI  15.0 Hz' },
    { values: { mode: 0, _effectiveLfoHz: 0.01 }, text: 'TRI  0.05 Hz' },
    { values: { mode: 1, _effectiveLfoHz: 0.5 }, text: 'S/H  0.50 Hz' },
    { values: { mode: 0.6, _effectiveLfoHz: 0.5 }, text: 'S/H  0.50 Hz' },
    { values: { mode: 2, speed: 1, _effectiveLfoHz: 7 }, text: 'ENV  250 ms' },
    { values: { mode: 2, speed: 0.05 }, text: 'ENV  500 ms' },
    { values: { mode: 2, speed: 15 }, text: 'ENV  17 ms' },
    { values: { mode: 7, speed: 2, _effectiveLfoHz: 2 }, text: 'TRI  2.0 Hz' },
    // a missing engine rate falls back to Speed, a non-number Speed to 1 Hz
    { values: { mode: 0, speed: 4, _effectiveLfoHz: null }, text: 'TRI  4.0 Hz' },
    { values: { mode: 0, speed: 'fast', _effectiveLfoHz: null }, text: 'TRI  1.0 Hz' },
    { values: { mode: 0, speed: 2, _effectiveLfoHz: NaN }, text: 'TRI  2.0 Hz' },
  ];
  await withScope({}, async (page) => {
    for (const c of cases) {
      await setValues(page, c.values);
      await page.evaluate(() => window.__advance(34));
      assert.equal(await lastReadout(page), c.text, JSON.stringify(c.values));
    }
    // Without the page's value model the scope keeps drawing with its defaults.
    await page.evaluate(() => { window.__saved = window.OstrelParams; delete window.OstrelParams; window.__advance(34); });
    assert.equal(await lastReadout(page), 'TRI  1.0 Hz');
    await page.evaluate(() => { window.OstrelParams = { values: null }; window.__advance(34); });
    assert.equal(await lastReadout(page), 'TRI  1.0 Hz');
  });
});

test('envelope mode simulates one hit per 1.5 s peaking at tanh(0.3 * sensitivity)', async () => {
  for (const [sensitivity, peak] of [[1, 0.2913126], [6, 0.9468060], [12, 0.9985079]]) {
    // History steps of 1/240 s land on an attack of one step; 60 frames of 34 ms
    // write 489 entries (2.04 s), holding two hits.
    await withScope({ values: JSON.stringify({ mode: 2, sensitivity, attack: 1000 / 240, speed: 1 }) }, async (page) => {
      await page.evaluate(() => window.__advance(34, 60));
      const h = await history(page);
      const max = Math.max(...h);
      near(max, peak, 1e-5, `peak at sensitivity ${sensitivity}`);
      assert.ok(Math.min(...h) >= 0, 'the envelope is unipolar');
      const peaks = h.map((v, i) => [v, i]).filter(([v]) => v > peak - 1e-4).map(([, i]) => i);
      assert.equal(peaks.length, 2, `two hits in 2.04 s, got ${peaks}`);
      near(peaks[1] - peaks[0], 360, 1, 'hits 1.5 s apart (360 steps)');
      // 250 ms release: 100 ms (24 steps) after the peak the value is peak * e^-0.4
      near(h[peaks[0] + 24], peak * Math.exp(-0.4), 1e-5, 'release decay');
      near(await page.evaluate(() => window.SweepScope.snapshot().cutoff), 500 * 2 ** (h.at(-1) * 2), 0.01, 'cutoff rises only');
    });
  }
});

test('random steps come once per cycle, from the seeded generator', async () => {
  const firstDraw = -0.4414939026910565; // xorshift32 from 0xDEADBEEF, by hand
  const cases = [
    { name: 'Filter mode, Random waveform', values: { mode: 0, lfoWaveform: 4, _effectiveLfoHz: 1.9 } },
    { name: 'Sample/Hold with the triangle', values: { mode: 1, lfoWaveform: 0, _effectiveLfoHz: 1.9 } },
    { name: 'Sample/Hold with the sine', values: { mode: 1, lfoWaveform: 1, _effectiveLfoHz: 1.9 } },
    { name: 'Sample/Hold with the square', values: { mode: 1, lfoWaveform: 2, _effectiveLfoHz: 1.9 } },
  ];
  for (const c of cases) {
    await withScope({ values: JSON.stringify(c.values) }, async (page) => {
      // 64 frames of 34 ms write 522 entries; the 512 kept span 2.13 s, four cycles at 1.9 Hz.
      await page.evaluate(() => window.__advance(34, 64));
      const h = await history(page);
      const changes = [];
      for (let i = 1; i < h.length; i++) if (h[i] !== h[i - 1]) changes.push(i);
      assert.equal(changes.length, 4, `${c.name}: steps at ${changes}`);
      for (let k = 1; k < changes.length; k++) near(changes[k] - changes[k - 1], 240 / 1.9, 1, `${c.name}: one step per cycle`);
      near(h[changes[0]], firstDraw, 1e-6, `${c.name}: first draw`);
      assert.ok(h.every((v) => v >= -1 && v <= 1), `${c.name}: values stay in -1..1`);
    });
  }
});

test('the cutoff follows the modulation by depth in octaves and stays inside 20 Hz..20 kHz', async () => {
  await withScope({ values: JSON.stringify({ mode: 0, lfoWaveform: 2, range: 3000, depth: 4, _effectiveLfoHz: 1 }) }, async (page) => {
    await page.evaluate(() => window.__advance(100)); // capped at 50 ms: p = 0.05, square low
    near(await page.evaluate(() => window.SweepScope.snapshot().cutoff), 3000 / 16, 1e-6, 'square low: range / 2^4');
    await page.evaluate(() => window.__advance(50, 10)); // p = 0.55, square high
    near(await page.evaluate(() => window.SweepScope.snapshot().cutoff), 20000, 1e-6, 'square high: clamped to 20 kHz');
    await setValues(page, { lfoWaveform: 0, range: 100 });
    for (let i = 0; i < 5; i++) {
      await page.evaluate(() => window.__advance(37));
      const s = await page.evaluate(() => window.SweepScope.snapshot());
      near(s.cutoff, Math.max(20, 100 * 2 ** (s.history.at(-1) * 4)), 1e-3 * s.cutoff, 'triangle sweep');
    }
  });
});

test('the response curve is drawn where a lowpass at 1 kHz puts it', async () => {
  await withScope({ values: JSON.stringify({ mode: 0, range: 1000, depth: 0, resonance: 0.707, filterType: 0 }) }, async (page) => {
    await page.evaluate(() => window.__advance(34));
    const [w, h] = await page.evaluate(() => window.SweepScope.snapshot().filterSize);
    const { pw, ph, yOfDb } = plot(w, h);
    // Hand values: 100 Hz ~ 0 dB; 3 kHz D = 64 + 9/0.707^2 -> -19.1 dB; 10 kHz is far below the floor.
    const cases = [[100, 0], [3000, 20 * Math.log10(1 / Math.sqrt(64 + 9 / 0.707 ** 2))], [10000, -36]];
    for (const [f, db] of cases) {
      const { rows } = await pixelColumn(page, 'scopeFilterCanvas', xOfFreq(f, pw));
      // the curve's bright stroke is the reddest pixel of the column
      let best = 0;
      rows.forEach((p, y) => { if (p[3] > 0 && p[0] * p[3] > rows[best][0] * rows[best][3]) best = y; });
      near(best + 0.5, yOfDb(db), 1.5, `curve row at ${f} Hz`);
    }
    // Above the curve in the passband there is no fill; below it the gradient is faint but present.
    const { rows } = await pixelColumn(page, 'scopeFilterCanvas', xOfFreq(70, pw));
    assert.ok(rows[Math.round(yOfDb(8))][3] < 30, 'nothing but grid above the curve');
    assert.ok(rows[Math.round(yOfDb(-20))][3] > 0, 'fill under the curve');
    assert.ok(ph > 50);
  });
});

test('a notch at Q 10 reaches the -36 dB floor at the cutoff, with the marker dot on the floor', async () => {
  await withScope({ values: JSON.stringify({ mode: 0, range: 1000, depth: 0, resonance: 25, filterType: 3 }) }, async (page) => {
    await page.evaluate(() => window.__advance(34));
    const [w, h] = await page.evaluate(() => window.SweepScope.snapshot().filterSize);
    const { pw, yOfDb } = plot(w, h);
    const { rows } = await pixelColumn(page, 'scopeFilterCanvas', xOfFreq(1000, pw));
    const bright = (y) => rows[Math.round(y)][0] > 100 && rows[Math.round(y)][3] > 150;
    // the dip's vertex: the stroke passes through -18 and -30 dB in the cutoff's column
    assert.ok(bright(yOfDb(-18)), 'the curve passes -18 dB at the cutoff');
    assert.ok(bright(yOfDb(-30)), 'the curve passes -30 dB at the cutoff');
    assert.ok(bright(yOfDb(-36)), 'the dot sits on the floor');
    // Q is clamped to 10: one octave away the notch is already back near 0 dB
    const side = await pixelColumn(page, 'scopeFilterCanvas', xOfFreq(2000, pw));
    const want = yOfDb(20 * Math.log10(3 / Math.sqrt(9 + 4 / 100)));
    assert.ok(side.rows[Math.round(want)][0] > 100, 'Q clamped to 10 shapes the skirts');
  });
});

test('simplified lines keep every turn and stay within the tolerance', async () => {
  await withScope({}, async (page) => {
    const rows = await page.evaluate(() => {
      const S = window.SweepScope;
      const run = (ys, tol) => {
        const n = ys.length;
        const xs = Float32Array.from({ length: n }, (_, i) => 4 + i * 0.73);
        const ox = new Float32Array(n); const oy = new Float32Array(n);
        const m = S.simplifyPolyline(xs, Float32Array.from(ys), n, tol, ox, oy);
        // Worst vertical distance of an input point from the kept polyline.
        let worst = 0; let k = 0;
        for (let i = 0; m > 1 && i < n; i++) {
          while (k < m - 2 && ox[k + 1] < xs[i]) k++;
          const t = (xs[i] - ox[k]) / (ox[k + 1] - ox[k] || 1);
          worst = Math.max(worst, Math.abs(oy[k] + t * (oy[k + 1] - oy[k]) - ys[i]));
        }
        return { m, kept: Array.from(ox.slice(0, m), (x) => Math.round((x - 4) / 0.73)), worst };
      };
      const tri = (i) => { const p = (i / 128) % 1; return 30 - 25 * (p < 0.5 ? 4 * p - 1 : 3 - 4 * p); };
      return {
        flat: run(Array.from({ length: 512 }, () => 12), 0.05),
        ramp: run(Array.from({ length: 512 }, (_, i) => 40 - i * 0.07), 0.05),
        triangle: run(Array.from({ length: 512 }, (_, i) => tri(i)), 0.05),
        square: run(Array.from({ length: 512 }, (_, i) => (i % 100 < 50 ? 10 : 50)), 0.05),
        sine: run(Array.from({ length: 512 }, (_, i) => 30 + 25 * Math.sin(i / 40)), 0.05),
        single: run([7], 0.05),
        pair: run([7, 9], 0.05),
      };
    });
    assert.deepEqual(rows.flat.kept, [0, 511]);
    assert.deepEqual(rows.ramp.kept, [0, 511]);
    // the corners of the triangle (every 64 samples) and nothing else
    assert.deepEqual(rows.triangle.kept, [0, 64, 128, 192, 256, 320, 384, 448, 511]);
    // both samples of every step of the square
    assert.deepEqual(rows.square.kept, [0, 49, 50, 99, 100, 149, 150, 199, 200, 249, 250, 299, 300, 349, 350, 399, 400, 449, 450, 499, 500, 511]);
    assert.ok(rows.sine.m < 200, `a gentle sine keeps ${rows.sine.m} of 512 points`);
    for (const [name, r] of Object.entries(rows)) assert.ok(r.worst <= 0.05 + 1e-4, `${name}: a dropped point is ${r.worst} away`);
    assert.deepEqual([rows.single.m, rows.pair.m], [1, 2]);
  });
});

test('the trace drawn from the kept points lies where the trace through every sample lies', async () => {
  await withScope({}, async (page) => {
    const worst = await page.evaluate(() => {
      const S = window.SweepScope;
      const shapes = {
        sine: (p) => Math.sin(2 * Math.PI * p),
        triangle: (p) => (p < 0.5 ? 4 * p - 1 : 3 - 4 * p),
        envelope: (p) => Math.exp(-p * 7),
      };
      const out = {};
      for (const dpr of [1, 2]) {
        for (const [name, f] of Object.entries(shapes)) {
          const W = 382; const H = 72; const n = S.HISTORY_LEN;
          const xs = new Float32Array(n); const ys = new Float32Array(n);
          for (let i = 0; i < n; i++) { xs[i] = 4 + i / (n - 1) * (W - 8); ys[i] = H / 2 - f((i / 200) % 1) * 0.45 * (H - 8); }
          const ox = new Float32Array(n); const oy = new Float32Array(n);
          const m = S.simplifyPolyline(xs, ys, n, S.SIMPLIFY_PX / dpr, ox, oy);
          const draw = (px, py, k) => {
            const c = document.createElement('canvas'); c.width = W * dpr; c.height = H * dpr;
            const ctx = c.getContext('2d');
            ctx.fillStyle = '#040909'; ctx.fillRect(0, 0, c.width, c.height);
            ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
            ctx.beginPath(); ctx.moveTo(px[0], py[0]);
            for (let i = 1; i < k; i++) ctx.lineTo(px[i], py[i]);
            ctx.lineJoin = 'round';
            ctx.lineWidth = 4; ctx.strokeStyle = 'rgba(64,160,160,0.18)'; ctx.stroke();
            ctx.lineWidth = 1.3; ctx.strokeStyle = 'rgba(128,208,208,0.85)'; ctx.stroke();
            // Per device column: where the light sits (weighted mean row) and how much there is.
            const data = ctx.getImageData(0, 0, c.width, c.height).data;
            const cols = [];
            for (let x = 0; x < c.width; x++) {
              let sum = 0; let at = 0;
              for (let y = 0; y < c.height; y++) { const g = data[(y * c.width + x) * 4 + 1] - 9; sum += g; at += g * y; }
              cols.push([sum, sum > 0 ? at / sum : 0]);
            }
            return cols;
          };
          const a = draw(xs, ys, n); const b = draw(ox, oy, m);
          let shift = 0; let light = 0;
          // the round caps at both ends are the same in both
          for (let x = 8 * dpr; x < a.length - 8 * dpr; x++) {
            shift = Math.max(shift, Math.abs(a[x][1] - b[x][1]));
            light = Math.max(light, Math.abs(a[x][0] - b[x][0]) / a[x][0]);
          }
          out[`${name} at ${dpr}x (${m} of ${n} points)`] = { shift, light };
        }
      }
      return out;
    });
    // The stroker's anti-aliasing differs along the line even where only
    // collinear points went (the triangle moves its light by ~0.1 px); a lost
    // turn or a run off by a pixel moves it several times that.
    for (const [what, d] of Object.entries(worst)) {
      assert.ok(d.shift <= 0.25, `${what}: the line moved by ${d.shift} px`);
      assert.ok(d.light <= 0.3, `${what}: a column's light changed by ${(d.light * 100).toFixed(1)} %`);
    }
  });
});

test('a straight sweep is stroked with few joins, on the samples it shows', async () => {
  await withScope({ values: JSON.stringify({ mode: 0, lfoWaveform: 0, depth: 2, _effectiveLfoHz: 1 }) }, async (page) => {
    // Fill the whole history with the triangle, then count one frame's vertices.
    await page.evaluate(() => window.__advance(34, 80));
    await page.evaluate(() => {
      window.__vertices = {};
      const count = (name) => {
        const orig = CanvasRenderingContext2D.prototype[name];
        CanvasRenderingContext2D.prototype[name] = function (...a) {
          window.__vertices[this.canvas.id] = (window.__vertices[this.canvas.id] || 0) + 1;
          return orig.apply(this, a);
        };
      };
      count('lineTo');
    });
    await page.evaluate(() => window.__advance(34));
    const v = await page.evaluate(() => window.__vertices);
    // two and a bit cycles of corners, the playhead; the response curve's flat passband is one line
    assert.ok(v.scopeLfoCanvas > 3 && v.scopeLfoCanvas < 20, `trace vertices: ${v.scopeLfoCanvas}`);
    assert.ok(v.scopeFilterCanvas > 3 && v.scopeFilterCanvas < 301, `response vertices: ${v.scopeFilterCanvas}`);

    // The bright line still passes through the samples: check columns across the pane.
    const s = await page.evaluate(() => window.SweepScope.snapshot());
    const [w, h] = s.lfoSize;
    for (const frac of [0.1, 0.3, 0.5, 0.7, 0.9]) {
      const i = Math.round(frac * (s.history.length - 1));
      const x = 4 + i / (s.history.length - 1) * (w - 8);
      const { rows, dpr } = await pixelColumn(page, 'scopeLfoCanvas', x);
      let best = 0;
      rows.forEach((p, y) => { if (p[0] * p[3] > rows[best][0] * rows[best][3]) best = y; });
      near((best + 0.5) / dpr, h / 2 - s.history[i] * 0.45 * (h - 8), 1.5, `trace row at sample ${i}`);
    }
  });
});

test('resizing redraws both panes at the new box size and pixel density on the next frame', async () => {
  await withScope({}, async (page, panel) => {
    await page.evaluate(() => window.__advance(34));
    const sizes = () => page.evaluate(() => ['scopeFilterCanvas', 'scopeLfoCanvas'].map((id) => {
      const c = document.getElementById(id); const r = c.parentElement.getBoundingClientRect();
      return { w: c.width, h: c.height, cssW: c.style.width, box: [r.width, r.height] };
    }));
    const before = await sizes();
    assert.deepEqual(before.map((s) => [s.w, s.h]), before.map((s) => s.box.map(Math.round)));

    await page.evaluate(() => { document.getElementById('bezel').style.setProperty('--w', '50vw'); document.getElementById('bezel').style.setProperty('--h', '60vh'); });
    const resized = () => page.evaluate(() => { window.__resized = new Promise((r) => addEventListener('resize', r, { once: true })); });
    await resized();
    await page.setViewportSize({ width: 900, height: 400 });
    await page.evaluate(() => window.__resized);
    await page.evaluate(() => window.__advance(34));
    const after = await sizes();
    assert.deepEqual(after.map((s) => [s.w, s.h]), after.map((s) => s.box.map(Math.round)));
    assert.equal(after[0].w, 450);
    assert.deepEqual(await page.evaluate(() => window.SweepScope.snapshot().filterSize), after[0].box);

    const cdp = await panel.page.context().newCDPSession(page);
    await resized();
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 400, deviceScaleFactor: 2, mobile: false });
    await page.evaluate(() => window.__resized);
    await page.evaluate(() => window.__advance(34));
    const hiDpi = await sizes();
    assert.deepEqual(hiDpi.map((s) => [s.w, s.h]), hiDpi.map((s) => s.box.map((v) => Math.round(v * 2))));
    assert.equal(hiDpi[0].cssW, '400px');
    // Drawn in box units: the 20 kHz label still lands inside the right edge at 2x.
    const labels = await page.evaluate(() => window.__texts.filter((t) => t.canvas === 'scopeFilterCanvasLayer').slice(-14));
    const k20 = labels.find((t) => t.text === '20k');
    assert.ok(k20.x < 400 && k20.x > 380, `20k label at ${k20.x}`);
    await cdp.detach();
  });
});

test('frames stop while the page is hidden and resume without a jump; a long gap advances at most 50 ms', async () => {
  await withScope({ values: JSON.stringify({ mode: 0, lfoWaveform: 3, _effectiveLfoHz: 1 }) }, async (page) => {
    // Sawtooth at 1 Hz rises by 2 per second, so a frame's rise tells its dt.
    const rise = async (ms) => {
      const before = (await history(page)).at(-1);
      await page.evaluate((m) => window.__advance(m), ms);
      return (await history(page)).at(-1) - before;
    };
    await page.evaluate(() => window.__advance(34, 3));
    // The trace advances in steps of 1/240 s: within one step of the frame's time.
    near(await rise(34), 0.068, 2 / 240 + 1e-9, '34 ms frame');
    near(await rise(400), 0.1, 2 / 240 + 1e-9, 'a 400 ms gap counts as 50 ms');

    await page.evaluate(() => {
      window.__hidden = true;
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => window.__hidden });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await page.evaluate(() => window.__advance(34));
    assert.equal(await page.evaluate(() => window.__rafPending()), 0, 'no frame requested while hidden');
    assert.equal(await page.evaluate(() => window.SweepScope.snapshot().running), false);
    const frozen = await history(page);
    await page.evaluate(() => window.__setNow(performance.now() + 10000));

    await page.evaluate(() => { window.__hidden = false; document.dispatchEvent(new Event('visibilitychange')); });
    assert.equal(await page.evaluate(() => window.__rafPending()), 1, 'one frame requested on return');
    await page.evaluate(() => { document.dispatchEvent(new Event('visibilitychange')); });
    assert.equal(await page.evaluate(() => window.__rafPending()), 1, 'a second visible event does not start a second loop');
    assert.deepEqual(await history(page), frozen);
    near(await rise(34), 0.068, 2 / 240 + 1e-9, 'first frame after the pause covers only its own 34 ms');
  });
});

test('the scope draws 30 frames a second whatever the display rate, and skips what would look the same', async () => {
  // A slow square wave: the trace turns into one flat line once its low half fills the history.
  await withScope({ values: JSON.stringify({ mode: 0, lfoWaveform: 2, depth: 2, _effectiveLfoHz: 0.05 }) }, async (page) => {
    const counts = () => page.evaluate(() => {
      const s = window.SweepScope.snapshot();
      return { frames: s.frames, filter: s.filterDraws, lfo: s.lfoDraws };
    });
    for (const [hz, what] of [[60, '60 Hz display'], [120, '120 Hz display'], [144, '144 Hz display']]) {
      const before = await counts();
      await page.evaluate((h) => window.__advance(1000 / h, h), hz);
      const after = await counts();
      near(after.frames - before.frames, 30, 1, `${what}: scope frames in one second`);
    }

    // The square has stood still since the start; once the whole trace is that
    // one level, no frame draws anything.
    await page.evaluate(() => window.__advance(1000 / 60, 60));
    const still = await counts();
    await page.evaluate(() => window.__advance(1000 / 60, 60));
    const later = await counts();
    near(later.frames - still.frames, 30, 1, 'frames still run');
    assert.equal(later.filter, still.filter, 'an unchanged response is not drawn again');
    assert.equal(later.lfo, still.lfo, 'a flat trace is not drawn again');

    // A setting that moves the response redraws it once; the trace stays as it was.
    await setValues(page, { range: 900 });
    await page.evaluate(() => window.__advance(1000 / 60, 60));
    const moved = await counts();
    assert.equal(moved.filter, later.filter + 1, 'one redraw for a new range');
    assert.equal(moved.lfo, later.lfo);
    // A new rate changes the readout: the trace pane is drawn again.
    await setValues(page, { _effectiveLfoHz: 0.06 });
    await page.evaluate(() => window.__advance(34));
    assert.equal((await counts()).lfo, moved.lfo + 1, 'the readout is redrawn');
    assert.equal(await lastReadout(page), 'TRI  0.06 Hz');
  });
});

test('while knob values stream the scope draws every fifth display frame, and 30 a second again once they stop', async () => {
  await withScope({ values: JSON.stringify({ mode: 0, lfoWaveform: 3, depth: 2, _effectiveLfoHz: 1 }) }, async (page) => {
    const frames = () => page.evaluate(() => window.SweepScope.snapshot().frames);
    const second = async (hz) => {
      const before = await frames();
      await page.evaluate((h) => window.__advance(1000 / h, h), hz);
      return (await frames()) - before;
    };
    await page.evaluate(() => window.__advance(1000 / 60, 6));
    near(await second(60), 30, 1, 'at rest');
    // Renewed the way the panel renews it while pushes keep coming.
    for (const [hz, expected] of [[60, 12], [144, 1000 / (12 * 1000 / 144)]]) {
      await page.evaluate(() => window.SweepScope.busyFor(1200));
      near(await second(hz), expected, 1, `${hz} Hz display while busy`);
    }
    // The hold runs out 200 ms into this second.
    const after = await second(60);
    assert.ok(after > 12 && after < 30, `${after} frames in the second the hold ends`);
    near(await second(60), 30, 1, 'after the hold');
    // A shorter renewal never cuts a longer hold short.
    await page.evaluate(() => { window.SweepScope.busyFor(1000); window.SweepScope.busyFor(10); });
    near(await second(60), 12, 1, 'the longer hold stands');
  });
});

test('without its canvases the scope stays inert', async () => {
  await withScope({ canvases: false }, async (page) => {
    await page.evaluate(() => window.__advance(34, 3));
    assert.equal(await page.evaluate(() => window.__rafPending()), 0);
    const s = await page.evaluate(() => window.SweepScope.snapshot());
    assert.equal(s.running, false);
    assert.deepEqual(await page.evaluate(() => window.__texts.length), 0);
  });
});

test('on the panel page the scope fills its panes and follows native updates', async () => {
  const spy = `(() => {
    window.__texts = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text) {
      window.__texts.push({ canvas: this.canvas.id, text: String(text) });
      return fillText.apply(this, arguments);
    };
  })();`;
  const panel = await openPanel({ init: spy });
  try {
    const { page } = panel;
    await page.waitForFunction(() => window.SweepScope && window.SweepScope.snapshot().running);
    const measure = () => ['scopeFilterCanvas', 'scopeLfoCanvas'].map((id) => {
      const c = document.getElementById(id); const r = c.parentElement.getBoundingClientRect();
      return [c.width, c.height, Math.round(r.width * devicePixelRatio), Math.round(r.height * devicePixelRatio)];
    });
    // The panes are sized on the first layout after start; a loaded machine may
    // report running a frame before that. Give it a few seconds, then compare.
    await page.waitForFunction(`(${measure})().every(([w, h, bw, bh]) => w === bw && h === bh)`, null, { timeout: 5000 })
      .catch(() => {});
    const sizes = await page.evaluate(measure);
    for (const [w, h, bw, bh] of sizes) {
      assert.deepEqual([w, h], [bw, bh]);
      assert.ok(w > 300 && h > 50, `pane ${w}x${h}`);
    }
    await page.evaluate(() => OstrelParams.updateFromNative({ mode: 2, speed: 1 }));
    await page.waitForFunction(() => window.__texts.filter((t) => t.canvas === 'scopeLfoCanvas').at(-1)?.text === 'ENV  250 ms');
    await page.evaluate(() => OstrelParams.updateFromNative({ mode: 0, tempoSync: 3, speed: 4, _effectiveLfoHz: 0.5 }));
    await page.waitForFunction(() => window.__texts.filter((t) => t.canvas === 'scopeLfoCanvas').at(-1)?.text === 'TRI  0.50 Hz');
    assert.deepEqual(panel.consoleErrors, []);
  } finally {
    await panel.close();
  }
});
