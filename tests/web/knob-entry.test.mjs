import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, begin, end, knob, setValues, readout, value, setValuesOf, shape, close } from './panel-rig.mjs';

const isOpen = (page) => page.locator('#valueInputModal').evaluate((m) => m.classList.contains('active'));

async function openEntry(page, paramId) {
  await page.dblclick(knob(paramId));
  await page.waitForFunction(() => document.getElementById('valueInputModal').classList.contains('active')
    && document.activeElement && document.activeElement.id === 'valueInputField');
}

// Notes, on the page, what the field looked like when it turned amber and when the dialog closed.
async function recordFlash(page) {
  await page.evaluate(() => {
    window.__flash = { flash: null, closedAt: null };
    const field = document.getElementById('valueInputField');
    const modal = document.getElementById('valueInputModal');
    const fieldObserver = new MutationObserver(() => {
      if (!window.__flash.flash && field.classList.contains('clamped')) {
        window.__flash.flash = { t: performance.now(), value: field.value, disabled: field.disabled,
          color: getComputedStyle(field).color, open: modal.classList.contains('active') };
      }
    });
    fieldObserver.observe(field, { attributes: true });
    const modalObserver = new MutationObserver(() => {
      if (!modal.classList.contains('active') && window.__flash.closedAt === null) {
        window.__flash.closedAt = performance.now();
        fieldObserver.disconnect();
        modalObserver.disconnect();
      }
    });
    modalObserver.observe(modal, { attributes: true, attributeFilter: ['class'] });
  });
}

async function dialogState(page) {
  return page.evaluate(() => ({
    heading: document.getElementById('valueInputLabel').textContent,
    hint: document.getElementById('valueInputHint').textContent,
    unit: document.getElementById('valueInputUnit').textContent,
    field: document.getElementById('valueInputField').value,
    selected: (() => { const f = document.getElementById('valueInputField'); return f.value.slice(f.selectionStart, f.selectionEnd); })(),
  }));
}

test('double-click opens the entry with heading, hint, unit and the readout digits, as one open gesture', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // pushed values, knob, heading, hint, unit, pre-filled field
    const cases = [
      [{ range: 500 }, 'range', 'Range', 'Range  80 Hz  \u2013  3.00 kHz', 'Hz', '500'],
      [{ range: 1250 }, 'range', 'Range', 'Range  80 Hz  \u2013  3.00 kHz', 'kHz', '1.25'],
      [{ mix: 50 }, 'mix', 'Mix', 'Range  0%  \u2013  100%', '%', '50'],
      [{ output: 25 }, 'output', 'Output', 'Range  \u2212\u221E dB  \u2013  +12.0 dB', 'dB', '-12.0'],
      [{ mode: 2, speed: 1 }, 'speed', 'Speed', 'Range  17 ms  \u2013  500 ms', 'ms', '250'],
      [{ mode: 2, sensitivity: 6 }, 'sensitivity', 'Sense', 'Range  1.0x  \u2013  12.0x', 'x', '6.0'],
      [{ mode: 0, speed: 0.25 }, 'speed', 'Speed', 'Range  0.05 Hz  \u2013  15.0 Hz', 'Hz', '0.25'],
    ];
    for (const [values, id, heading, hint, unit, field] of cases) {
      await setValues(page, values);
      await panel.clearEvents();
      await openEntry(page, id);
      const label = JSON.stringify(values);
      assert.deepEqual(await dialogState(page), { heading, hint, unit, field, selected: field }, label);
      // The two presses of the double-click are empty drags; the entry itself opens one gesture.
      assert.deepEqual(shape(await panel.events()), Array(5).fill(0).map((_, i) => (i % 2 ? 'endGesture:' : 'beginGesture:') + id), label);
      await page.keyboard.press('Escape');
      assert.equal(await isOpen(page), false, label);
    }
  });
});

test('commit converts from the unit shown, clamps into range and flashes the clamped value in amber', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // pushed values, knob, typed text, value sent (null: none), amber text ('' : no flash)
    const cases = [
      [{ range: 500 }, 'range', '1200', 1200, ''],
      [{ range: 500 }, 'range', '5000', 3000, '3000'],
      [{ range: 500 }, 'range', '10', 80, '80'],
      [{ range: 500 }, 'range', '2.5k', 2500, ''],
      [{ range: 500 }, 'range', 'abc', null, ''],
      [{ range: 500 }, 'range', '', null, ''],
      [{ range: 1250 }, 'range', '2', 2000, ''],
      [{ range: 1250 }, 'range', '900', 900, ''],
      [{ range: 1250 }, 'range', '900 Hz', 900, ''],
      [{ range: 1250 }, 'range', '5', 3000, '3'],
      [{ output: 50 }, 'output', '6', 50 * Math.pow(10, 6 / 40), ''],
      [{ output: 50 }, 'output', '-12', 50 * Math.pow(10, -12 / 40), ''],
      [{ output: 50 }, 'output', '20', 100, '12.0'],
      [{ output: 50 }, 'output', '-inf', 0, ''],
      [{ mode: 2, speed: 1 }, 'speed', '500', 0.5, ''],
      [{ mode: 2, speed: 1 }, 'speed', '100 ms', 2.5, ''],
      [{ mode: 2, speed: 1 }, 'speed', '1000', 0.5, '500'],
      [{ mode: 2, speed: 1 }, 'speed', '5', 15, '17'],
      [{ mode: 2, speed: 1 }, 'speed', '2 Hz', 2, ''],
      [{ mode: 2, mix: 50 }, 'mix', '150', 100, '100'],
      [{ mode: 0, speed: 1 }, 'speed', '-3', 0.05, '0.05'],
      [{ mode: 2, attack: 1.5 }, 'attack', '12.5ms', 12.5, ''],
    ];
    for (const [values, id, typed, sent, amber] of cases) {
      await setValues(page, values);
      const before = await value(page, id);
      await openEntry(page, id);
      await panel.clearEvents();
      await page.fill('#valueInputField', typed);
      await recordFlash(page);
      await page.keyboard.press('Enter');
      const label = `${JSON.stringify(values)} ${id} "${typed}"`;
      if (amber) {
        await page.waitForFunction(() => !document.getElementById('valueInputModal').classList.contains('active'));
        const { flash, closedAt } = await page.evaluate(() => window.__flash);
        assert.deepEqual(flash && [flash.value, flash.disabled, flash.color, flash.open], [amber, true, 'rgb(255, 184, 74)', true], label);
        const held = closedAt - flash.t;
        assert.ok(held >= 290 && held < 1000, `${label}: amber held ${held} ms`);
      }
      assert.equal(await isOpen(page), false, label);
      const events = await panel.events();
      if (sent === null) {
        assert.deepEqual(events, [end(id)], label);
        assert.equal(await value(page, id), before, label);
      } else {
        assert.equal(events.length, 2, label);
        assert.ok(close(events[0].payload.value, sent, 1e-9), `${label}: sent ${events[0].payload.value}`);
        assert.deepEqual(events[1], end(id), label);
        assert.ok(close(await value(page, id), sent, 1e-9), label);
      }
      assert.equal(await page.locator('#valueInputField').evaluate((f) => [f.disabled, f.classList.contains('clamped')].join()), 'false,false', label);
    }
  });
});

test('Enter on untouched text keeps the exact value even where the readout rounds it', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setValues(page, { mode: 2, speed: 0.1, range: 1234.5 });
    for (const [id, v] of [['speed', 0.1], ['range', 1234.5]]) {
      await openEntry(page, id);
      await panel.clearEvents();
      await page.keyboard.press('Enter');
      assert.deepEqual(await panel.events(), [{ id: 'setParameter', payload: { paramId: id, value: v } }, end(id)], id);
    }
    assert.equal(await readout(page, 'speed'), '500 ms');
  });
});

test('cancel paths close without a change and end the gesture exactly once', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const cancels = {
      'Escape in the field': async () => page.keyboard.press('Escape'),
      'press on the backdrop': async () => { await page.mouse.move(20, 20); await page.mouse.down(); await page.mouse.up(); },
      'panel-wide Escape': async () => page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))),
    };
    for (const [name, cancel] of Object.entries(cancels)) {
      await setValues(page, { depth: 2 });
      await openEntry(page, 'depth');
      await page.fill('#valueInputField', '3.5');
      await panel.clearEvents();
      await cancel();
      assert.equal(await isOpen(page), false, name);
      assert.deepEqual(await panel.events(), [end('depth')], name);
      assert.equal(await value(page, 'depth'), 2, name);
    }
    // A press inside the box does not cancel.
    await openEntry(page, 'depth');
    await panel.clearEvents();
    await page.click('#valueInputLabel');
    assert.equal(await isOpen(page), true);
    assert.deepEqual(await panel.events(), []);
  });
});

test('cancelling during the amber flash closes at once, still with a single end', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openEntry(page, 'range');
    await page.fill('#valueInputField', '9999');
    await panel.clearEvents();
    // Commit and cancel in one turn of the page, well inside the 300 ms flash.
    const openAfter = await page.evaluate(() => {
      const field = document.getElementById('valueInputField');
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      const flashing = field.classList.contains('clamped') && document.getElementById('valueInputModal').classList.contains('active');
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      return [flashing, document.getElementById('valueInputModal').classList.contains('active')];
    });
    assert.deepEqual(openAfter, [true, false]);
    await page.waitForTimeout(400);
    assert.deepEqual(await panel.events(), [{ id: 'setParameter', payload: { paramId: 'range', value: 3000 } }, end('range')]);
    assert.equal(await readout(page, 'range'), '3.00 kHz');
  });
});

test('double-clicking a second knob cancels the first entry and opens its own', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openEntry(page, 'range');
    await page.fill('#valueInputField', '2000');
    await panel.clearEvents();
    // The open dialog covers the panel, so the second double-click arrives from script.
    await page.locator(knob('mix')).dispatchEvent('dblclick');
    await page.waitForFunction(() => document.getElementById('valueInputLabel').textContent === 'Mix');
    assert.deepEqual(await panel.events(), [end('range'), begin('mix')]);
    assert.equal(await value(page, 'range'), 500, 'the first entry was cancelled, not committed');
    assert.equal(await page.inputValue('#valueInputField'), '50');
    await page.fill('#valueInputField', '70');
    await page.keyboard.press('Enter');
    assert.deepEqual(setValuesOf(await panel.events(), 'mix'), [70]);
    assert.deepEqual(shape(await panel.events()), ['endGesture:range', 'beginGesture:mix', 'setParameter:mix', 'endGesture:mix']);
  });
});
