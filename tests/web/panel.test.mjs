import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './harness.mjs';
import { withPanel, discrete, center, knob, setValues, readout, value, shape, setValuesOf } from './panel-rig.mjs';

test('start-up builds the panel, shows the built-in defaults and announces itself last with "uiReady"', async () => {
  const panel = await openPanel();
  try {
    const { page } = panel;
    assert.deepEqual(await panel.events(), [{ id: 'uiReady', payload: {} }]);
    assert.equal(await page.title(), 'OSTREL Wendle');
    assert.equal(await page.locator('#chassis').getAttribute('role'), 'application');
    assert.equal(await page.locator('#chassis').getAttribute('aria-label'), 'Ostrel Wendle');

    const readouts = {
      range: '500 Hz', depth: '2.0 oct', speed: '1.0 Hz', resonance: 'Q 0.7',
      sensitivity: '6.0x', attack: '1.5 ms', mix: '50%', output: '0.0 dB',
    };
    for (const [id, text] of Object.entries(readouts)) assert.equal(await readout(page, id), text, id);
    assert.equal(await page.locator('.knob').count(), 8);
    assert.equal(await page.locator('#knobUnit-sensitivity .knob-label').textContent(), 'Sense');

    const chips = { filterTypeBtn: 'LP', lfoWaveformBtn: 'Tri', tempoSyncBtn: 'Free', qualityBtn: 'Std', cabinetBtn: 'Direct', otaBtn: 'Auth' };
    for (const [id, text] of Object.entries(chips)) assert.equal(await page.locator('#' + id).textContent(), text, id);
    assert.equal(await page.locator('#bypassBtn').getAttribute('aria-checked'), 'true');
    assert.equal(await page.locator('#modeSelector .mode-btn.active').textContent(), 'Filter');
    assert.equal(await page.locator('#presetName').textContent(), 'Default');
    assert.deepEqual(await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]), [1100, 510]);
  } finally {
    await panel.close();
  }
});

test('standalone, without the native channel, the controls still work on local values', async () => {
  await withPanel(async ({ page }) => {
    assert.equal(await page.evaluate(() => typeof window.__JUCE__), 'undefined');
    await page.click('#bypassBtn');
    assert.equal(await value(page, 'bypass'), 1);
    await page.click('#modeSelector [data-mode="2"]');
    assert.equal(await value(page, 'mode'), 2);
    await page.focus(knob('mix'));
    await page.keyboard.press('ArrowUp');
    assert.equal(await readout(page, 'mix'), '55%');
  }, { withBackend: false });
});

test('updateFromNative takes known numeric keys only and repaints', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setValues(page, { range: 1250, filterType: 3, bogus: 7, mode: 'x', _effectiveLfoHz: 4 });
    assert.equal(await readout(page, 'range'), '1.25 kHz');
    assert.equal(await page.locator('#filterTypeBtn').textContent(), 'Notch');
    assert.equal(await page.evaluate(() => 'bogus' in OstrelParams.values), false);
    assert.equal(await value(page, 'mode'), 0);
    assert.equal(await value(page, '_effectiveLfoHz'), 4);
    const angle = await page.locator(knob('range')).getAttribute('data-angle');
    const n = (Math.log(1250) - Math.log(80)) / (Math.log(3000) - Math.log(80));
    assert.equal(angle, (-135 + 270 * n).toFixed(2));
    assert.deepEqual(await panel.events(), [], 'native pushes are not echoed');
  });
});

test('a native push writes to the page only what it changes', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // Mutations of one push, taken before any frame runs; each as the id of
    // the nearest element with an id around the changed node.
    const push = (v) => page.evaluate((params) => {
      const mo = new MutationObserver(() => {});
      mo.observe(document, { subtree: true, attributes: true, characterData: true, childList: true });
      OstrelParams.updateFromNative(params);
      const records = mo.takeRecords();
      mo.disconnect();
      return records.map((r) => {
        const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
        return (el.closest('[id]') || el).id + (r.attributeName ? '@' + r.attributeName : '');
      });
    }, v);
    await setValues(page, { mode: 0, range: 700, tempoSync: 0, cabinet: 1, _abSlot: 0 });

    assert.deepEqual(await push({ _envelopeLevel: 0.2 }), [], 'the envelope level alone');
    assert.deepEqual(await push({ _envelopeLevel: 0.05, range: 700, mode: 0, cabinet: 1, cabinetRate: 6.8 }), [], 'values already shown');
    const all = await page.evaluate(() => Object.assign({}, OstrelParams.values));
    assert.deepEqual(await push(all), [], 'every value, unchanged');

    const range = await push({ range: 900 });
    assert.ok(range.length > 0);
    assert.deepEqual([...new Set(range.map((m) => m.split('@')[0]))].sort(), ['knobUnit-range', 'readout-range'].sort(), range.join(' '));
    assert.equal(await readout(page, 'range'), '900 Hz');

    const type = await push({ filterType: 2 });
    assert.deepEqual([...new Set(type.map((m) => m.split('@')[0]))], ['filterTypeBtn'], type.join(' '));
    assert.equal(await page.locator('#filterTypeBtn').textContent(), 'HP');
  });
});

test('preset receivers store the lists and the current name, and tell factory from user', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const state = await page.evaluate(() => {
      OstrelParams.setFactoryPresets([{ name: 'Funk Wah', category: 'Classic' }, 'Plain Name']);
      OstrelParams.setUserPresets(['Mine']);
      const out = [];
      for (const name of ['Funk Wah', 'Plain Name', 'Mine']) {
        OstrelParams.setCurrentPreset(name);
        out.push([OstrelParams.currentPreset, OstrelParams.currentPresetType, document.getElementById('presetName').textContent]);
      }
      OstrelParams.setFactoryPresets(undefined);
      OstrelParams.setUserPresets(null);
      out.push([OstrelParams.factoryPresets.length, OstrelParams.userPresets.length]);
      return out;
    });
    assert.deepEqual(state, [
      ['Funk Wah', 'factory', 'Funk Wah'],
      ['Plain Name', 'factory', 'Plain Name'],
      ['Mine', 'user', 'Mine'],
      [0, 0],
    ]);
    assert.deepEqual(await panel.events(), []);
  });
});

test('mode selector: visual order Filter/Envelope/Sample-Hold maps to 0/2/1, clicks and keys commit as one edit each', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const labels = await page.locator('#modeSelector .mode-btn').evaluateAll((bs) => bs.map((b) => [b.textContent, b.dataset.mode, b.getAttribute('aria-label')]));
    assert.deepEqual(labels, [['Filter', '0', 'Filter mode'], ['Envelope', '2', 'Envelope follower mode'], ['Sample/Hold', '1', 'Sample and Hold mode']]);
    assert.equal(await page.locator('#modeSelector').getAttribute('role'), 'radiogroup');
    assert.equal(await page.locator('#modeSelector').getAttribute('aria-label'), 'Modulation mode');

    await page.click('#modeSelector [data-mode="1"]');
    assert.deepEqual(await panel.events(), discrete('mode', 1));
    await panel.clearEvents();

    await page.focus('#modeSelector [data-mode="0"]');
    await page.evaluate(() => OstrelParams.setMode(0));
    await panel.clearEvents();
    // key, expected mode afterwards, expected focused label
    const steps = [
      ['ArrowRight', 2, 'Envelope'], ['ArrowRight', 1, 'Sample/Hold'], ['ArrowRight', 0, 'Filter'],
      ['ArrowLeft', 1, 'Sample/Hold'], ['ArrowUp', 2, 'Envelope'], ['ArrowDown', 1, 'Sample/Hold'],
      ['Home', 0, 'Filter'], ['End', 1, 'Sample/Hold'], ['Enter', 1, 'Sample/Hold'], [' ', 1, 'Sample/Hold'],
    ];
    for (const [key, mode, focused] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual(await panel.events(), discrete('mode', mode), key);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), focused, key);
      const radios = await page.locator('#modeSelector .mode-btn').evaluateAll((bs) => bs.map((b) => [b.getAttribute('aria-checked'), b.tabIndex]));
      assert.deepEqual(radios.filter(([c, t]) => c === 'true' && t === 0).length, 1, key);
      await panel.clearEvents();
    }
    assert.equal(await value(page, 'bypass'), 0, 'Space on a mode button leaves the power alone');
    assert.equal(await page.locator('#scopeLfoLabel').textContent(), 'S/H');
  });
});

test('power button toggles bypass as one edit and reports its switch state', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const btn = page.locator('#bypassBtn');
    assert.equal(await btn.getAttribute('role'), 'switch');
    assert.equal(await btn.getAttribute('aria-label'), 'Power');
    assert.equal(await btn.textContent().then((t) => t.includes('\u23FB')), true);
    await btn.click();
    assert.deepEqual(await panel.events(), discrete('bypass', 1));
    assert.deepEqual([await btn.getAttribute('aria-checked'), await btn.evaluate((b) => b.classList.contains('active'))], ['false', false]);
    await panel.clearEvents();
    await btn.click();
    assert.deepEqual(await panel.events(), discrete('bypass', 0));
    assert.equal(await btn.getAttribute('aria-checked'), 'true');
    await setValues(page, { bypass: 0.8 });
    assert.equal(await btn.getAttribute('aria-checked'), 'false');
  });
});

test('chips show their labels, light up and keep their accessibility labels in step', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // values pushed, chip, label, lit, accessibility label
    const cases = [
      [{ filterType: 0 }, 'filterTypeBtn', 'LP', false, 'Filter type, currently Low Pass. Click to cycle'],
      [{ filterType: 2 }, 'filterTypeBtn', 'HP', true, 'Filter type, currently High Pass. Click to cycle'],
      [{ filterType: 9 }, 'filterTypeBtn', 'LP', true, 'Filter type, currently Low Pass. Click to cycle'],
      [{ lfoWaveform: 3 }, 'lfoWaveformBtn', 'Saw', true, 'LFO waveform, currently Sawtooth. Click to choose'],
      [{ tempoSync: 0 }, 'tempoSyncBtn', 'Free', false, 'Tempo sync division, currently Free. Click to cycle'],
      [{ tempoSync: 6.2 }, 'tempoSyncBtn', '1/8', true, 'Tempo sync division, currently 1/8. Click to cycle'],
      [{ quality: 2 }, 'qualityBtn', 'Std', true, 'Quality (oversampling depth), currently Std. Click to choose.'],
      [{ quality: 0 }, 'qualityBtn', 'Off', false, 'Quality (oversampling depth), currently Off. Click to choose.'],
      [{ quality: 7 }, 'qualityBtn', 'Std', true, 'Quality (oversampling depth), currently Std. Click to choose.'],
      [{ cabinet: 2 }, 'cabinetBtn', 'Rot.F', true, 'Cabinet (output stage), currently Rotating (Full). Click to choose.'],
      [{ otaModel: 1 }, 'otaBtn', 'Smooth', true, 'OTA model, currently Smooth. Click to choose.'],
      [{ otaModel: 0 }, 'otaBtn', 'Auth', false, 'OTA model, currently Authentic. Click to choose.'],
    ];
    for (const [values, id, label, lit, aria] of cases) {
      await setValues(page, values);
      const got = await page.locator('#' + id).evaluate((b) => [b.textContent, b.classList.contains('lit'), b.getAttribute('aria-label')]);
      assert.deepEqual(got, [label, lit, aria], JSON.stringify(values));
    }
    assert.deepEqual(await panel.events(), []);
  });
});

test('chip clicks open their dialogs; in Envelope mode Wave ignores clicks while Sync still opens', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.evaluate(() => {
      window.__opened = [];
      OstrelParams.openSelectModal = (id) => window.__opened.push(id);
    });
    for (const id of ['filterTypeBtn', 'lfoWaveformBtn', 'tempoSyncBtn', 'qualityBtn', 'cabinetBtn', 'otaBtn']) await page.click('#' + id);
    assert.deepEqual(await page.evaluate(() => window.__opened),
      ['filterType-modal', 'lfoWaveform-modal', 'tempoSync-modal', 'quality-modal', 'cabinet-modal', 'otaModel-modal']);

    await setValues(page, { mode: 2 });
    await page.evaluate(() => { window.__opened = []; });
    const wave = await center(page, '#lfoWaveformBtn');
    await page.mouse.click(wave.x, wave.y);
    await page.evaluate(() => document.getElementById('lfoWaveformBtn').click());
    const sync = await center(page, '#tempoSyncBtn');
    await page.mouse.click(sync.x, sync.y);
    assert.deepEqual(await page.evaluate(() => window.__opened), ['tempoSync-modal']);
    assert.equal(await page.locator('#tempoSyncBtn').getAttribute('aria-disabled'), 'true');
    assert.equal(await page.locator('#lfoWaveformBtn').getAttribute('aria-disabled'), 'true');
    assert.deepEqual(await panel.events(), []);
  });
});

test('Envelope column dimming and the Speed lock follow every mode and sync combination', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // mode, tempoSync, envelope column active, speed locked, speed readout
    const cases = [
      [0, 0, false, false, '1.0 Hz'],
      [0, 5, false, true, '\u21BB 1.0 Hz'],
      [1, 5, false, true, '\u21BB 1.0 Hz'],
      [2, 5, true, false, '250 ms'],
      [2, 0, true, false, '250 ms'],
      [1, 0, false, false, '1.0 Hz'],
      [0, 5, false, true, '\u21BB 1.0 Hz'],
    ];
    for (const [mode, tempoSync, envActive, locked, text] of cases) {
      await setValues(page, { mode, tempoSync });
      const state = await page.evaluate(() => {
        const k = document.querySelector('.knob[data-param="speed"]');
        const env = document.querySelector('.section-envelope');
        return {
          envActive: document.getElementById('chassis').classList.contains('envelope-active'),
          envPointer: getComputedStyle(env).pointerEvents,
          locked: document.getElementById('knobUnit-speed').classList.contains('locked'),
          ariaDisabled: k.getAttribute('aria-disabled'),
          tabIndex: k.tabIndex,
          speedPointer: getComputedStyle(document.getElementById('knobUnit-speed')).pointerEvents,
        };
      });
      const label = `mode ${mode}, sync ${tempoSync}`;
      assert.equal(state.envActive, envActive, label);
      assert.equal(state.envPointer === 'none', !envActive, label);
      assert.equal(state.locked, locked, label);
      assert.equal(state.ariaDisabled, String(locked), label);
      assert.equal(state.tabIndex, locked ? -1 : 0, label);
      assert.equal(state.speedPointer === 'none', locked, label);
      assert.equal(await readout(page, 'speed'), text, label);
    }

    // In Filter mode with sync the locked Speed knob and the dimmed Envelope knobs take no drag.
    await page.waitForTimeout(250);
    await panel.clearEvents();
    for (const id of ['speed', 'sensitivity']) {
      const c = await center(page, knob(id));
      await page.mouse.move(c.x, c.y);
      await page.mouse.down();
      await page.mouse.move(c.x, c.y - 40);
      await page.mouse.up();
    }
    assert.deepEqual(await panel.events(), []);
    // The Envelope knobs stay reachable from the keyboard while dimmed.
    await page.focus(knob('attack'));
    await page.keyboard.press('End');
    assert.deepEqual(shape(await panel.events()), ['beginGesture:attack', 'setParameter:attack', 'endGesture:attack']);
  });
});

test('rate LED: blink period clamps to 0.05..10 s and follows the engine rate; Envelope mode pulses on a rise through 0.30', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const period = () => page.evaluate(() => getComputedStyle(document.getElementById('rateLed')).getPropertyValue('--led-period').trim());
    // pushed values, expected period
    const cases = [
      [{ _effectiveLfoHz: 40 }, '0.05s'], [{ _effectiveLfoHz: 0.05 }, '10s'], [{ _effectiveLfoHz: 0.01 }, '10s'],
      [{ _effectiveLfoHz: 2 }, '0.5s'], [{ _effectiveLfoHz: 100 }, '0.05s'],
    ];
    for (const [values, expected] of cases) {
      await setValues(page, values);
      assert.equal(await period(), expected, JSON.stringify(values));
    }
    // Without an engine rate, the Speed value sets the period.
    assert.equal(await page.evaluate(() => {
      OstrelParams.values._effectiveLfoHz = undefined;
      OstrelParams.values.speed = 4;
      OstrelParams.updateLEDRate();
      return getComputedStyle(document.getElementById('rateLed')).getPropertyValue('--led-period').trim();
    }), '0.25s');

    // The scope's frames step the blink: a triangle over one period, in a few
    // brightness steps, and only a changed step touches the page.
    const levels = await page.evaluate(() => {
      const led = document.getElementById('rateLed');
      OstrelParams.values._effectiveLfoHz = 1;
      OstrelParams.updateLEDRate();
      OstrelParams._ledPhase = 0;
      const seen = [];
      const watch = new MutationObserver(() => {});
      watch.observe(led, { attributes: true, attributeFilter: ['style'] });
      const opacity = () => Number(getComputedStyle(led, '::after').opacity);
      for (const dt of [0.25, 0.25, 0.25, 0.25, 0.07, 0.001]) {
        OstrelParams.stepLed(dt);
        seen.push(opacity());
      }
      const writes = watch.takeRecords().length;
      // A frame showing the knobs right of the scope leaves the LED (left of
      // it) as it is; the blink keeps time and catches up in a frame of its own side.
      const sides = [];
      OstrelParams._ledPhase = 0;
      for (const [dt, side] of [[0.25, 1], [0.25, 1], [0, 0], [0.25, -1]]) {
        OstrelParams.stepLed(dt, side);
        sides.push([opacity(), watch.takeRecords().length]);
      }
      watch.disconnect();
      return { seen, writes, sides };
    });
    assert.deepEqual(levels.seen.slice(0, 4), [0.5, 0.999, 0.5, 0], 'the brightest step stays just short of opaque');
    assert.equal(levels.seen[4], 0.25, 'a small step gives the faintest glow, one of four steps');
    assert.equal(levels.seen[5], levels.seen[4], 'too small a step to reach the next level');
    assert.equal(levels.writes, 5, 'the unchanged level is not written again');
    assert.deepEqual(levels.sides, [[0.25, 0], [0.25, 0], [0.999, 1], [0.5, 1]]);

    await page.evaluate(() => {
      window.__pulses = 0;
      const led = document.getElementById('rateLed');
      // Count every moment the class list gains "pulse", even when it is removed and re-added in one go.
      new MutationObserver((records) => {
        records.forEach((r, i) => {
          const after = i + 1 < records.length ? records[i + 1].oldValue : led.className;
          if (!/\bpulse\b/.test(r.oldValue || '') && /\bpulse\b/.test(after || '')) window.__pulses++;
        });
      }).observe(led, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
    });
    const pulsesAfter = async (levels) => {
      for (const l of levels) await setValues(page, { _envelopeLevel: l });
      return page.evaluate(() => window.__pulses);
    };
    assert.equal(await pulsesAfter([0.2, 0.35, 0.33, 0.5]), 0, 'Filter mode never pulses');
    await setValues(page, { mode: 2, _envelopeLevel: 0 });
    assert.equal(await page.locator('#rateLed').evaluate((l) => l.classList.contains('blink')), false, 'no blinking in Envelope mode');
    assert.equal(await pulsesAfter([0.2, 0.35, 0.33, 0.5]), 1);
    assert.equal(await pulsesAfter([0.30, 0.31]), 2, 'a fall to exactly 0.30 re-arms the pulse');
    assert.equal(await page.locator('#rateLed').evaluate((l) => l.classList.contains('pulse')), true);
    assert.deepEqual(await panel.events(), []);
  });
});

test('panel-wide keys: Ctrl+S, Escape, Space and the arrows, and who consumes them', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.evaluate(() => {
      window.__saves = 0;
      OstrelParams.openSaveDialog = () => { window.__saves++; };
    });
    await page.keyboard.press('Control+s');
    assert.equal(await page.evaluate(() => window.__saves), 1);

    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await panel.events(), [
      { id: 'loadPreset', payload: { action: 'prev' } }, { id: 'loadPreset', payload: { action: 'next' } },
    ]);
    await panel.clearEvents();

    await page.keyboard.press(' ');
    assert.deepEqual(await panel.events(), discrete('bypass', 1), 'Space with nothing focused toggles the power');
    await panel.clearEvents();

    // A focused knob keeps Space and the arrows to itself.
    await page.focus(knob('mix'));
    await page.keyboard.press(' ');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(shape(await panel.events()), ['beginGesture:mix', 'setParameter:mix', 'endGesture:mix']);
    await panel.clearEvents();

    // A focused chip's own Space activates it and does not also toggle the power.
    await page.evaluate(() => { window.__opened = []; OstrelParams.openSelectModal = (id) => window.__opened.push(id); });
    await page.focus('#qualityBtn');
    await page.keyboard.press(' ');
    assert.deepEqual(await page.evaluate(() => window.__opened), ['quality-modal']);
    assert.deepEqual(await panel.events(), []);

    // A focused power button toggles once.
    await page.focus('#bypassBtn');
    await page.keyboard.press(' ');
    assert.deepEqual(await panel.events(), discrete('bypass', 0));
    await panel.clearEvents();

    // Escape with no dialog open drops the focus.
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    assert.deepEqual(await panel.events(), []);

    // Keys typed into a text field are left alone.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'probeField';
      document.body.appendChild(input);
    });
    await page.focus('#probeField');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press(' ');
    await page.keyboard.press('Control+s');
    assert.deepEqual(await panel.events(), []);
    assert.equal(await page.evaluate(() => window.__saves), 1);
  });
});

test('panel-wide arrows and Space yield while a dialog is open, and Escape cancels the value entry first', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.dblclick(knob('depth'));
    await page.waitForFunction(() => document.activeElement.id === 'valueInputField');
    await panel.clearEvents();
    // Escape arriving at the document (not from the field) cancels the entry as well.
    await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    assert.deepEqual(shape(await panel.events()), ['endGesture:depth']);
    assert.equal(await page.locator('#valueInputModal').evaluate((m) => m.classList.contains('active')), false);

    // A stand-in for the preset browser: the arrows must not step twice.
    await page.evaluate(() => { const d = document.createElement('div'); d.id = 'preset-load-modal'; document.body.appendChild(d); document.activeElement.blur(); });
    await panel.clearEvents();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press(' ');
    assert.deepEqual(await panel.events(), []);
  });
});

test('the key chip switches between Input and Sidechain as one gesture and dims while no sidechain is routed', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const chip = () => page.locator('#envelopeKeyBtn').evaluate((b) =>
      [b.textContent, b.classList.contains('lit'), b.parentElement.classList.contains('dimmed'), b.getAttribute('aria-label')]);
    // values pushed, label, lit, dimmed, accessibility label
    const cases = [
      [{ envelopeKey: 0, _keyRouted: 1 }, 'KEY  IN', false, false, 'Envelope key, currently Input. Click to switch.'],
      [{ envelopeKey: 1 }, 'KEY  SC', true, false, 'Envelope key, currently Sidechain. Click to switch.'],
      [{ _keyRouted: 0 }, 'KEY  SC', true, true,
        'Envelope key, currently Sidechain; no sidechain is routed, so the input keys the envelope. Click to switch.'],
      [{ envelopeKey: 0 }, 'KEY  IN', false, true,
        'Envelope key, currently Input; no sidechain is routed, so the input keys the envelope. Click to switch.'],
    ];
    for (const [values, label, lit, dimmed, aria] of cases) {
      await setValues(page, values);
      assert.deepEqual(await chip(), [label, lit, dimmed, aria], JSON.stringify(values));
    }
    // Two spaces, as printed: the label is laid out as written, not collapsed.
    assert.equal(await page.locator('#envelopeKeyBtn').evaluate((b) => getComputedStyle(b).whiteSpace), 'pre');
    assert.deepEqual(await panel.events(), []);

    // The chip sits in the Envelope column, which takes clicks in Envelope mode.
    await setValues(page, { mode: 2, _keyRouted: 1 });
    const oneEdit = ['beginGesture:envelopeKey', 'setParameter:envelopeKey', 'endGesture:envelopeKey'];
    for (const expected of [1, 0]) {
      const c = await center(page, '#envelopeKeyBtn');
      await page.mouse.click(c.x, c.y);
      assert.equal(await value(page, 'envelopeKey'), expected);
    }
    assert.deepEqual(shape(await panel.events()), [...oneEdit, ...oneEdit]);
    assert.deepEqual(setValuesOf(await panel.events(), 'envelopeKey'), [1, 0]);
    // The keyboard reaches it after the Envelope column's knobs, and Space switches it.
    await page.locator(knob('attack')).focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'envelopeKeyBtn');
    await page.keyboard.press('Space');
    assert.equal(await value(page, 'envelopeKey'), 1);

    // Right-click opens its menu, whose "What is this?" is the keyed-envelope article.
    const c = await center(page, '#envelopeKeyBtn');
    await page.mouse.click(c.x, c.y, { button: 'right' });
    await page.waitForFunction(() => document.getElementById('contextMenu').classList.contains('open'));
    assert.equal(await page.evaluate(() => OstrelParams._paramToAlmanex('envelopeKey')), 'envelope-key');
    assert.deepEqual(await page.evaluate(() => OstrelParams._tooltipLines('envelopeKey')),
      ['Envelope Key', 'Sidechain', 'Input / Sidechain']);
  });
});
