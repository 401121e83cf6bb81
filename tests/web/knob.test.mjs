import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, begin, end, center, knob, setValues, readout, value, setValuesOf, shape, close } from './panel-rig.mjs';

const logValue = (min, max, n) => Math.exp(Math.log(min) + n * (Math.log(max) - Math.log(min)));

test('knob readouts format every unit as the panel shows it', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // pushed values, knob, readout
    const cases = [
      [{ range: 500 }, 'range', '500 Hz'],
      [{ range: 1250 }, 'range', '1.25 kHz'],
      [{ range: 999.7 }, 'range', '1000 Hz'],
      [{ range: 1000 }, 'range', '1.00 kHz'],
      [{ resonance: 0.707 }, 'resonance', 'Q 0.7'],
      [{ depth: 2 }, 'depth', '2.0 oct'],
      [{ mode: 0, speed: 1 }, 'speed', '1.0 Hz'],
      [{ speed: 0.25 }, 'speed', '0.25 Hz'],
      [{ mode: 2, speed: 1 }, 'speed', '250 ms'],
      [{ speed: 0.1 }, 'speed', '500 ms'],
      [{ speed: 15 }, 'speed', '17 ms'],
      [{ mode: 1, speed: 15 }, 'speed', '15.0 Hz'],
      [{ mix: 50 }, 'mix', '50%'],
      [{ mix: 49.5 }, 'mix', '50%'],
      [{ output: 50 }, 'output', '0.0 dB'],
      [{ output: 100 }, 'output', '+12.0 dB'],
      [{ output: 25 }, 'output', '-12.0 dB'],
      [{ output: 49.99 }, 'output', '0.0 dB'],
      [{ output: 0.5 }, 'output', '\u2212\u221E dB'],
      [{ output: 0 }, 'output', '\u2212\u221E dB'],
      [{ sensitivity: 6 }, 'sensitivity', '6.0x'],
      [{ attack: 1.5 }, 'attack', '1.5 ms'],
      [{ attack: 12.4 }, 'attack', '12 ms'],
      [{ attack: 4.99 }, 'attack', '5.0 ms'],
    ];
    for (const [values, id, text] of cases) {
      await setValues(page, values);
      assert.equal(await readout(page, id), text, JSON.stringify(values));
      assert.equal(await page.locator(knob(id)).getAttribute('aria-valuetext'), text, JSON.stringify(values));
    }
    assert.deepEqual(await panel.events(), []);
  });
});

/** Drags a knob straight up by `pixels`, pressing the keys once the drag runs (Ctrl at press time would reset). */
async function drag(page, paramId, pixels, { keys = [], steps = 10 } = {}) {
  const c = await center(page, knob(paramId));
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  for (const k of keys) await page.keyboard.down(k);
  for (let i = 1; i <= steps; i++) await page.mouse.move(c.x, c.y - pixels * (i / steps));
  await page.mouse.up();
  for (const k of keys.slice().reverse()) await page.keyboard.up(k);
}

test('dragging: 0.005 per pixel, 0.0005 with Shift, 0.00005 with Shift and Ctrl, one gesture around the moves', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // keys held, pixels dragged up from Range's minimum, expected normalised position
    const cases = [
      [[], 100, 0.5],
      [[], 200, 1],
      [['Shift'], 200, 0.1],
      [['Shift', 'Control'], 400, 0.02],
      [['Control'], 100, 0.5], // Ctrl alone keeps the plain rate
    ];
    for (const [keys, pixels, n] of cases) {
      await setValues(page, { range: 80 });
      await panel.clearEvents();
      await drag(page, 'range', pixels, { keys });
      const events = await panel.events();
      const label = `${keys.join('+') || 'plain'} ${pixels}px`;
      assert.deepEqual(events[0], begin('range'), label);
      assert.deepEqual(events.at(-1), end('range'), label);
      assert.equal(events.filter((e) => e.id === 'beginGesture').length, 1, label);
      assert.equal(events.filter((e) => e.id === 'endGesture').length, 1, label);
      const sets = setValuesOf(events, 'range');
      assert.ok(sets.length >= 2, label);
      assert.ok(close(sets.at(-1), logValue(80, 3000, n), 1e-9), `${label}: ${sets.at(-1)}`);
      assert.ok(close(await value(page, 'range'), logValue(80, 3000, n), 1e-9), label);
    }
  });
});

test('dragging past an end: the pointer must come back by the overshoot before the value moves', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setValues(page, { mix: 50 });
    const c = await center(page, knob('mix'));
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 100); // reaches 100 %
    await page.mouse.move(c.x, c.y - 200); // 100 px past the end
    await page.mouse.move(c.x, c.y - 150); // back 50 px: still pinned
    assert.equal(await value(page, 'mix'), 100);
    assert.equal(await readout(page, 'mix'), '100%');
    await page.mouse.move(c.x, c.y - 80); // 20 px below the end point
    assert.ok(close(await value(page, 'mix'), 90), String(await value(page, 'mix')));
    await page.mouse.up();
    const events = await panel.events();
    assert.deepEqual(setValuesOf(events, 'mix').map((v) => Math.round(v * 1000) / 1000), [100, 100, 100, 90]);
    assert.deepEqual(shape(events), ['beginGesture:mix', ...Array(4).fill('setParameter:mix'), 'endGesture:mix']);
  });
});

test('a drag starts from the current value, and the unit is marked active only while it lasts', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setValues(page, { mix: 0 });
    const c = await center(page, knob('mix'));
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 10);
    assert.equal(await page.locator('#knobUnit-mix').evaluate((u) => u.classList.contains('active')), true);
    assert.equal(await page.locator(knob('mix')).evaluate((k) => getComputedStyle(k).cursor), 'grabbing');
    await page.mouse.up();
    assert.equal(await page.locator('#knobUnit-mix').evaluate((u) => u.classList.contains('active')), false);
    assert.ok(close(await value(page, 'mix'), 5));
  });
});

test('wheel: a burst is one host edit (one begin, a set per notch, one end 100 ms after the last)', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setValues(page, { mix: 50 });
    // Notches 60 ms apart: each one restarts the 100 ms timer, which can only fire after the next notch is due.
    const during = await page.locator(knob('mix')).evaluate(async (k) => {
      const notch = () => k.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: -100 }));
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      notch(); await sleep(60); notch(); await sleep(60); notch();
      return { ids: window.__events.map((e) => e.id), active: document.getElementById('knobUnit-mix').classList.contains('active') };
    });
    assert.deepEqual(during, { ids: ['beginGesture', 'setParameter', 'setParameter', 'setParameter'], active: true });
    await page.waitForFunction(() => window.__events.length === 5);
    const events = await panel.events();
    assert.deepEqual(events.at(-1), end('mix'));
    assert.equal(events.length, 5);
    assert.deepEqual(setValuesOf(events, 'mix').map((v) => Math.round(v * 1e6) / 1e6), [55, 60, 65]);
    assert.equal(await page.locator('#knobUnit-mix').evaluate((u) => u.classList.contains('active')), false);
    // The end comes about 100 ms after the last notch, not after the first.
    const times = await page.evaluate(() => window.__events.map((e) => e.t));
    assert.ok(times[4] - times[3] >= 95, `end after ${times[4] - times[3]} ms`);
    // A real wheel notch over the knob goes the same way and never scrolls the page.
    await panel.clearEvents();
    const c = await center(page, knob('mix'));
    await page.mouse.move(c.x, c.y);
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => window.__events.length === 3);
    assert.deepEqual(shape(await panel.events()), ['beginGesture:mix', 'setParameter:mix', 'endGesture:mix']);
    assert.ok(close(await value(page, 'mix'), 60));
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });
});

test('wheel steps: 0.05, 0.01 with Shift, 0.001 with Shift and Ctrl; down lowers; sideways scrolling is ignored', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // deltaY, deltaX, modifiers, expected Mix after one event from 50
    const cases = [
      [-100, 0, {}, 55], [100, 0, {}, 45], [-100, 0, { shiftKey: true }, 51],
      [-3, 0, { shiftKey: true, ctrlKey: true }, 50.1], [0, 100, {}, 50],
    ];
    for (const [deltaY, deltaX, mods, expected] of cases) {
      await setValues(page, { mix: 50 });
      await panel.clearEvents();
      await page.locator(knob('mix')).evaluate((k, a) => k.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: a.deltaY, deltaX: a.deltaX, ...a.mods })), { deltaY, deltaX, mods });
      await page.waitForTimeout(130);
      const label = JSON.stringify({ deltaY, deltaX, mods });
      assert.ok(close(await value(page, 'mix'), expected), label + ' ' + await value(page, 'mix'));
      const events = await panel.events();
      assert.deepEqual(shape(events), expected === 50 ? [] : ['beginGesture:mix', 'setParameter:mix', 'endGesture:mix'], label);
    }
  });
});

test('keyboard steps on a focused knob: one gesture per key, consumed so the panel keys never see them', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setValues(page, { mix: 0 });
    await page.focus(knob('mix'));
    // key, expected Mix afterwards
    const steps = [
      ['ArrowUp', 5], ['ArrowRight', 10], ['Shift+ArrowUp', 11], ['ArrowDown', 6], ['Shift+ArrowLeft', 5],
      ['End', 100], ['ArrowUp', 100], ['Home', 0], ['ArrowDown', 0],
    ];
    for (const [key, expected] of steps) {
      await panel.clearEvents();
      await page.keyboard.press(key);
      const events = await panel.events();
      assert.equal(events.length, 3, key);
      assert.deepEqual([events[0], events[2]], [begin('mix'), end('mix')], key);
      assert.ok(close(events[1].payload.value, expected, 1e-9), `${key}: ${events[1].payload.value}`);
    }
    // Log knobs step in normalised position, not in plain units.
    await setValues(page, { range: 80 });
    await page.focus(knob('range'));
    await panel.clearEvents();
    await page.keyboard.press('ArrowUp');
    assert.ok(close(setValuesOf(await panel.events(), 'range')[0], logValue(80, 3000, 0.05), 1e-9));

    await panel.clearEvents();
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    await page.keyboard.press('Tab');
    assert.deepEqual(await panel.events(), []);
  });
});

test('modifier clicks: Ctrl resets to the default, Alt sets the midpoint, each one edit with no stray end', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // knob, modifier, expected value, readout
    const cases = [
      ['resonance', 'Control', 0.707, 'Q 0.7'],
      ['attack', 'Alt', 5, '5 ms'],
      ['range', 'Alt', Math.sqrt(80 * 3000), '490 Hz'],
      ['mix', 'Alt', 50, '50%'],
      ['output', 'Control', 50, '0.0 dB'],
    ];
    // Envelope mode, so the Attack knob takes the pointer.
    await setValues(page, { mode: 2, resonance: 8, attack: 40, range: 2000, mix: 3, output: 90 });
    for (const [id, mod, expected, text] of cases) {
      await panel.clearEvents();
      const c = await center(page, knob(id));
      await page.mouse.move(c.x, c.y);
      await page.keyboard.down(mod);
      await page.mouse.down();
      await page.mouse.move(c.x, c.y - 30);
      await page.mouse.up();
      await page.keyboard.up(mod);
      const events = await panel.events();
      assert.equal(events.length, 3, id);
      assert.deepEqual([events[0], events[2]], [begin(id), end(id)], id);
      assert.ok(close(events[1].payload.value, expected, 1e-9), `${id}: ${events[1].payload.value}`);
      assert.equal(await readout(page, id), text, id);
    }
    // A secondary button does nothing at all.
    await panel.clearEvents();
    const c = await center(page, knob('mix'));
    await page.mouse.move(c.x, c.y);
    await page.mouse.down({ button: 'middle' });
    await page.mouse.move(c.x, c.y - 40);
    await page.mouse.up({ button: 'middle' });
    assert.deepEqual(await panel.events(), []);
  });
});

test('knob markup: slider role, range, label and focusability for assistive technology', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const attrs = await page.locator(knob('range')).evaluate((k) => ({
      role: k.getAttribute('role'), min: k.getAttribute('aria-valuemin'), max: k.getAttribute('aria-valuemax'),
      now: k.getAttribute('aria-valuenow'), label: k.getAttribute('aria-label'), tab: k.tabIndex,
      unit: k.closest('.knob-unit').id, size: [k.offsetWidth, k.offsetHeight],
    }));
    assert.deepEqual(attrs, { role: 'slider', min: '80', max: '3000', now: '500', label: 'Range', tab: 0, unit: 'knobUnit-range', size: [54, 54] });
    assert.equal(await page.locator('.knob-dot').count(), 8 * 11);
    // Minimum and maximum point the cap at -135 and +135 degrees.
    await setValues(page, { range: 80, mix: 100 });
    const angle = (id) => page.locator(knob(id)).evaluate((k) => parseFloat(k.dataset.angle));
    assert.equal(await angle('range'), -135);
    assert.equal(await angle('mix'), 135);
    await setValues(page, { mix: 25 });
    assert.equal(await angle('mix'), -67.5);
    assert.deepEqual(await panel.events(), []);
  });
});

