import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, knob, setValues, difference } from './panel-rig.mjs';

test('a knob painted into its canvas looks like the CSS knob at every angle, and paints only when it turns', async () => {
  await withPanel(async ({ page }) => {
    const knobs = ['range', 'depth', 'speed', 'mix'];
    const clip = async (id) => {
      const b = await page.locator(knob(id)).boundingBox();
      return { x: b.x - 2, y: b.y - 2, width: b.width + 4, height: b.height + 4 };
    };
    // Minimum, maximum, on and off the knurl's 6 degree period, and one between.
    await setValues(page, { range: 80, depth: 4, speed: 0.37, mix: 61.3 });
    // Turned soon after the first paint, a knob shows its rotor's picture until it rests.
    await page.waitForFunction(() => KnobFaces.moving() === 0);
    const state = await page.evaluate((ids) => ids.map((id) => {
      const k = document.querySelector(`.knob[data-param="${id}"]`);
      return [k.classList.contains('has-face'), k.querySelector('canvas.knob-face') !== null,
        getComputedStyle(k.querySelector('.knob-rotor')).display, k.dataset.angle];
    }), knobs);
    assert.deepEqual(state.map((s) => s.slice(0, 3)), knobs.map(() => [true, true, 'none']));
    assert.deepEqual(state.map((s) => s[3]).slice(0, 2), ['-135.00', '135.00']);

    const painted = {};
    for (const id of knobs) painted[id] = await page.screenshot({ clip: await clip(id) });

    // Pushing the same values again paints nothing.
    const draws = await page.evaluate(() => {
      let n = 0;
      const f = CanvasRenderingContext2D.prototype.drawImage;
      CanvasRenderingContext2D.prototype.drawImage = function (...a) { n++; return f.apply(this, a); };
      OstrelParams.updateAllKnobs();
      CanvasRenderingContext2D.prototype.drawImage = f;
      return n;
    });
    assert.equal(draws, 0);

    // Without the canvases the CSS knob draws the same look.
    await page.evaluate(() => {
      delete window.KnobFaces;
      for (const k of document.querySelectorAll('.knob.has-face')) {
        k.classList.remove('has-face');
        k.querySelector('canvas.knob-face').remove();
      }
      OstrelParams.updateAllKnobs();
    });
    for (const id of knobs) {
      const css = await page.screenshot({ clip: await clip(id) });
      const d = await difference(page, painted[id], css);
      assert.ok(d.mean < 1.5, `${id}: mean difference ${d.mean.toFixed(2)} levels`);
      assert.ok(d.over40 < 0.02, `${id}: ${(100 * d.over40).toFixed(1)} % of the pixels differ by more than 40 levels`);
    }
  });
});

test('a knob that keeps turning turns a picture of its rotor, and is painted exactly once it rests', async () => {
  await withPanel(async ({ page }) => {
    const result = await page.evaluate(async () => {
      const knob = document.querySelector('.knob[data-param="range"]');
      const canvas = knob.querySelector('canvas.knob-face');
      const pixels = () => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const rest = () => new Promise((resolve) => {
        const check = () => (KnobFaces.moving() === 0 ? resolve() : setTimeout(check, 20));
        check();
      });
      await rest();
      // Longer than the settling time since the last turn.
      await new Promise((resolve) => setTimeout(resolve, 400));
      // Gradients are what the exact painting costs; a turn of the picture makes none.
      const proto = CanvasRenderingContext2D.prototype;
      const made = { gradients: 0 };
      const wrapped = ['createConicGradient', 'createRadialGradient', 'createLinearGradient'].map((m) => {
        const f = proto[m];
        proto[m] = function (...a) { made.gradients++; return f.apply(this, a); };
        return [m, f];
      });
      const gradientsAt = [];
      for (const angle of [10, 20, 33.3]) {
        made.gradients = 0;
        KnobFaces.turn(knob, angle);
        gradientsAt.push(made.gradients);
      }
      for (const [m, f] of wrapped) proto[m] = f;
      const moving = KnobFaces.moving();
      const picture = pixels();
      await rest();
      const settled = pixels();
      // The same angle painted afresh, the way a density change repaints.
      KnobFaces.paintAll();
      const exact = pixels();
      let same = true;
      let sum = 0;
      let max = 0;
      for (let i = 0; i < exact.length; i++) {
        if (settled[i] !== exact[i]) same = false;
        // Colours weighed by their cover: at the rim a pixel all but clear may carry any colour.
        const p = i % 4 === 3 ? picture[i] : picture[i] * picture[i - (i % 4) + 3] / 255;
        const e = i % 4 === 3 ? exact[i] : exact[i] * exact[i - (i % 4) + 3] / 255;
        const d = Math.abs(p - e);
        sum += d;
        if (d > max) max = d;
      }
      return { gradientsAt, moving, same, mean: sum / exact.length, max, angle: knob._faceAngle };
    });
    // The first turn after a rest is painted exactly; the ones that follow it within the settling time are not.
    assert.ok(result.gradientsAt[0] > 0, 'a turn after a rest paints exactly');
    assert.deepEqual(result.gradientsAt.slice(1), [0, 0]);
    assert.equal(result.moving, 1);
    assert.equal(result.angle, 33.3);
    assert.ok(result.same, 'a rested knob is painted exactly');
    // Resampled, the picture is close to the exact painting but not the same:
    // the knurl's stripes, a pixel or two wide, come out softer.
    assert.ok(result.mean > 0 && result.mean < 4, `mean difference ${result.mean.toFixed(2)} levels`);
    assert.ok(result.max < 128, `largest difference ${result.max.toFixed(0)} levels`);
  });
});

// Frame times of every animation-frame callback, whether the scope drew in
// that frame, and the knob and readout changes each frame made.
const frameLog = `
(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.__log = { frames: [], outside: [] };
  let observer = null;
  const changes = (records) => records.map((r) => (r.target.nodeType === 1 ? r.target : r.target.parentElement))
    .map((el) => (el.classList.contains('knob') ? 'turn:' + el.dataset.param : 'text:' + el.id));
  window.__watch = () => {
    observer = new MutationObserver((records) => window.__log.outside.push(...changes(records)));
    for (const el of document.querySelectorAll('.knob, .knob-readout')) {
      observer.observe(el, { attributes: true, attributeFilter: ['data-angle'], childList: true, characterData: true, subtree: true });
    }
  };
  window.requestAnimationFrame = (cb) => raf((t) => {
    const before = window.SweepScope ? SweepScope.snapshot().frames : 0;
    const clock = performance.now();
    cb(t);
    const end = performance.now();
    const drew = window.SweepScope ? SweepScope.snapshot().frames !== before : false;
    const made = observer ? changes(observer.takeRecords()) : [];
    let frame = window.__log.frames.at(-1);
    if (!frame || frame.t !== t) window.__log.frames.push(frame = { t, clock, scope: false, made: [] });
    frame.scope ||= drew;
    frame.made.push(...made);
    // The page paces knobs and readouts on the clock it reads inside the
    // callback, which under load can run well after the frame's own time.
    if (made.length) frame.span = [clock, end];
  });
})();
`;

test('while the scope runs, pushed values turn the knobs in the frames between its own, one side of the scope per frame, and readouts a few times a second', async () => {
  await withPanel(async ({ page }) => {
    await page.waitForFunction(() => window.SweepScope && SweepScope.snapshot().frames > 5);
    const pushes = 30;
    await page.evaluate((pushes) => new Promise((resolve) => {
      window.__watch();
      let n = 0;
      // Two knobs automated at the editor's 33 ms pace, as the plug-in pushes them.
      const timer = setInterval(() => {
        n++;
        OstrelParams.updateFromNative({ range: 200 + 50 * n, mix: 10 + 2 * n });
        if (n === pushes) { clearInterval(timer); setTimeout(resolve, 300); }
      }, 33);
    }), pushes);
    const log = await page.evaluate(() => window.__log);
    const frameMs = await page.evaluate(() => SweepScope.FRAME_MS);

    assert.deepEqual(log.outside, [], 'nothing pushed is shown outside a frame');
    const made = log.frames.filter((f) => f.made.length);
    // Only when display frames come too slowly for any to fall between the
    // scope's (2.5 of its frame periods without one) does a push join its frame.
    const late = made.filter((f) => f.scope).filter((f) => log.frames.some((g) => !g.scope && g.t < f.t && g.t > f.t - 2.5 * frameMs + 1));
    assert.deepEqual(late.map((f) => f.made), [], 'nothing is shown in a frame the scope draws while frames fall between its own');
    // Range sits left of the scope and Mix right of it: one picture spanning
    // both would be nearly the panel's width, so they never share a frame.
    const sideOf = (m) => (/range$/.test(m) ? 'left' : 'right');
    for (const f of made) {
      assert.ok(f.made.filter((m) => m.startsWith('text:')).length <= 1, 'one readout per frame: ' + f.made.join(' '));
      assert.ok(new Set(f.made.map(sideOf)).size === 1, 'one side per frame: ' + f.made.join(' '));
    }
    // While they stream, the scope draws at its slower pace, and neither knob
    // is shown more often than its own pace: fewer pictures in all.
    const [busyMs, knobMs] = await page.evaluate(() => [SweepScope.BUSY_FRAME_MS, KNOB_FRAME_MS]);
    const turnTimes = made.filter((f) => f.made.some((m) => m.startsWith('turn:'))).map((f) => f.t);
    const scopeTimes = log.frames.filter((f) => f.scope && f.t > turnTimes[0] && f.t < turnTimes.at(-1)).map((f) => f.t);
    const scopeGaps = scopeTimes.slice(1).map((t, i) => t - scopeTimes[i]);
    assert.ok(scopeGaps.length >= 5, `${scopeGaps.length + 1} scope frames while the knobs streamed`);
    assert.ok(scopeGaps.every((g) => g >= busyMs - 2.5), `scope frames ${scopeGaps.map(Math.round).join(', ')} ms apart while knobs stream`);
    // A readout joins a frame that turns a knob of its side: while the knobs
    // stream it makes no picture of its own. The page counts a stream as over
    // one and a half knob periods after the last turn; the check stays well
    // inside that, on the clock the page reads.
    const turnClock = made.filter((f) => f.made.some((m) => m.startsWith('turn:'))).map((f) => f.clock);
    const streaming = (c) => turnClock.some((u) => u < c && c - u < knobMs);
    const alone = made.filter((f) => streaming(f.clock) && !f.made.some((m) => m.startsWith('turn:')));
    assert.deepEqual(alone.map((f) => f.made), [], 'readouts written in frames that turned no knob');
    // The longest a gap can have been on the page's clock: from the start of
    // the earlier callback to the end of the later one.
    const longest = (frames) => frames.slice(1).map((f, i) => f.span[1] - frames[i].span[0]);
    for (const id of ['range', 'mix']) {
      const gaps = longest(made.filter((f) => f.made.includes('turn:' + id)));
      assert.ok(gaps.every((g) => g >= knobMs - 2.5), `${id} shown at most ${gaps.map(Math.round).join(', ')} ms apart`);
    }
    // Both pointers move with the pushes, not once at the end, and each readout
    // follows at its own pace.
    const readoutMs = await page.evaluate(() => READOUT_MS);
    for (const id of ['range', 'mix']) {
      const turns = made.filter((f) => f.made.includes('turn:' + id)).length;
      assert.ok(turns >= pushes / 4, `${id} turned in ${turns} frames for ${pushes} pushes`);
      const texts = made.filter((f) => f.made.includes('text:readout-' + id));
      assert.ok(texts.length >= 4, `${id}: ${texts.length} readouts`);
      const gaps = longest(texts);
      assert.ok(gaps.every((g) => g >= readoutMs - 0.5), `${id}: readouts at most ${gaps.map(Math.round).join(', ')} ms apart`);
    }
    // And everything settles on the last values.
    const shown = await page.evaluate(() => ['range', 'mix'].map((id) => [
      document.querySelector(`.knob[data-param="${id}"]`).getAttribute('aria-valuenow'),
      document.getElementById('readout-' + id).textContent]));
    assert.deepEqual(shown, [['1700', '1.70 kHz'], ['70', '70%']]);
  }, { scope: true, init: frameLog });
});

test('while the scope runs, pushes of knob values alone leave the switches and chips alone, and a switch pushed with them still shows', async () => {
  await withPanel(async ({ page }) => {
    await page.waitForFunction(() => window.SweepScope && SweepScope.snapshot().frames > 5);
    const framesLater = (n) => page.evaluate((n) => new Promise((resolve) => {
      const start = SweepScope.snapshot().frames;
      const wait = () => (SweepScope.snapshot().frames >= start + n ? resolve() : requestAnimationFrame(wait));
      wait();
    }), n);
    await page.evaluate(() => {
      window.__controls = 0;
      const original = OstrelParams._updateControlsUI;
      OstrelParams._updateControlsUI = function () { window.__controls++; return original.call(this); };
    });
    // A host automating two knobs, the envelope level moving with the audio.
    for (let n = 1; n <= 6; n++) await setValues(page, { range: 300 + 100 * n, mix: 20 + 5 * n, _envelopeLevel: n / 10 });
    await framesLater(3);
    assert.equal(await page.evaluate(() => window.__controls), 0, 'knob values alone refreshed the controls');
    assert.equal(await page.evaluate(() => document.querySelector('.knob[data-param="range"]').getAttribute('aria-valuenow')), '900');

    // A switch or the engine's rate arriving in the same push as the knobs shows in the next frames.
    const cases = [
      [{ filterType: 2 }, () => document.getElementById('filterTypeBtn').textContent, 'HP'],
      [{ mode: 2 }, () => document.getElementById('scopeLfoLabel').textContent, 'ENV'],
      [{ tempoSync: 3, mode: 0 }, () => document.getElementById('tempoSyncBtn').textContent, '1 Bar'],
      [{ _effectiveLfoHz: 4 }, () => document.getElementById('rateLed').dataset.period, '0.25'],
      [{ tempoSync: 0 }, () => document.getElementById('knobUnit-speed').classList.contains('locked'), false],
    ];
    for (const [values, read, expected] of cases) {
      await setValues(page, { range: 1000, mix: 50, ...values });
      await framesLater(2);
      assert.deepEqual(await page.evaluate(read), expected, JSON.stringify(values));
    }
  }, { scope: true });
});
