import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, discrete, set, center, knob, setValues, readout, value, shape, close } from './panel-rig.mjs';

const menuOpen = (page) => page.locator('#contextMenu').evaluate((m) => m.classList.contains('open'));
const menuItem = (page, label) => page.locator('#contextMenu .ctx-item', { hasText: label });

const cabinetSelectors = {
  cabinet: '#cabinet-modal .cab-radio[data-param="cabinet"][data-value="2"]',
  cabinet2mic: '#cabinet-modal .cab-radio[data-param="cabinet2mic"][data-value="1"]',
  cabinetRate: '#cabinetRateSlider',
  cabinetMicSpacing: '#cabinetMicSpacingSlider',
  cabinetMicAngle: '#cabinetMicAngleSlider',
};
const panelSelectors = {
  range: knob('range'), speed: knob('speed'), output: knob('output'), mix: knob('mix'),
  mode: '#modeSelector [data-mode="0"]', bypass: '#bypassBtn',
  filterType: '#filterTypeBtn', tempoSync: '#tempoSyncBtn', quality: '#qualityBtn', otaModel: '#otaBtn',
  lfoWaveform: '#lfoWaveformBtn', cabinetChip: '#cabinetBtn',
};

async function openCabinetDialog(page) {
  await setValues(page, { cabinet: 1, cabinet2mic: 1 });
  await page.click('#cabinetBtn');
  await page.waitForFunction(() => {
    const m = document.getElementById('cabinet-modal');
    return m.classList.contains('active') && [m, m.querySelector('.modal-box')].every((el) => el.getAnimations().length === 0);
  });
}

// By position, as a user does: aria-disabled chips still take a right-click.
async function rightClick(page, selector) {
  const c = await center(page, selector);
  await page.mouse.click(c.x, c.y, { button: 'right' });
  await page.waitForFunction(() => document.getElementById('contextMenu').classList.contains('open'));
}

/** Puts text on the clipboard, right-clicks the control and chooses Paste; waits for the paste to land. */
async function paste(page, selector, text) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await rightClick(page, selector);
  await menuItem(page, 'Paste Value').click();
  // The read is asynchronous; one round trip through the clipboard settles it.
  await page.evaluate(() => navigator.clipboard.readText());
}

test('every control opens the same four-item menu; elsewhere the web view menu stays suppressed', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const expectMenu = async (label) => {
      const rows = await page.locator('#contextMenu > *').evaluateAll((els) => els.map((el) => el.className === 'ctx-divider' ? '---'
        : el.querySelector('.ctx-label').textContent + (el.querySelector('.ctx-shortcut') ? ' [' + el.querySelector('.ctx-shortcut').textContent + ']' : '')));
      assert.deepEqual(rows, ['Reset to Default [\u2318 Click]', 'Copy Value', 'Paste Value', '---', 'What is this?'], label);
      const box = await page.locator('#contextMenu').boundingBox();
      assert.ok(box.width >= 180, label);
      assert.equal(await page.locator('#contextMenu').getAttribute('role'), 'menu');
      await page.keyboard.press('Escape');
      assert.equal(await menuOpen(page), false, label);
    };
    for (const [label, selector] of Object.entries(panelSelectors)) {
      await rightClick(page, selector);
      await expectMenu(label);
    }
    await openCabinetDialog(page);
    for (const [label, selector] of Object.entries(cabinetSelectors)) {
      await rightClick(page, selector);
      await expectMenu(label);
    }
    assert.equal(await page.locator('#cabinet-modal').evaluate((m) => m.classList.contains('active')), true, 'Escape on the menu leaves the dialog open');
    await page.keyboard.press('Escape');

    // A right-click on bare chassis: no menu of ours, and the web view's own is cancelled.
    const prevented = await page.evaluate(() => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 300 });
      document.getElementById('chassis').dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(prevented, true);
    assert.equal(await menuOpen(page), false);
    assert.equal(await page.evaluate(() => OstrelParams._getParamStrategy('nonsense')), null);
    assert.deepEqual(await panel.events(), [], 'opening menus changes nothing');
  });
});

test('Paste Value parses each parameter its own way and commits one edit', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const t = (paramId, before, text, expected, events) => ({ paramId, before, text, expected, events });
    const D = 'discrete';
    // parameter, value before, clipboard text, value after (null: unchanged), events ('discrete', 'bare' or 'none')
    const panelCases = [
      t('range', 500, '1200 Hz', 1200, D),
      t('range', 500, '1.25 kHz', 1250, D),
      t('range', 500, '5000', 3000, D),
      t('range', 500, '-20', 80, D),
      t('mix', 50, 'abc', null, 'none'),
      t('mix', 50, 'about 75% wet', 75, D),
      t('speed', 1, '250 ms', 1, D),
      t('speed', 2, '0.5', 0.5, D),
      t('output', 50, '-12.0 dB', 50 * Math.pow(10, -12 / 40), D),
      t('output', 50, '\u2212\u221E dB', 0, D),
      // Text carries the readout's precision: "+12.0 dB" is 99.76 %, which reads "+12.0 dB" again.
      t('output', 50, '+12.0 dB', 50 * Math.pow(10, 12 / 40), D),
      t('mode', 1, '9', 2, D),
      t('mode', 0, '  ENVELOPE ', 2, D),
      // Last: out of Envelope mode the Wave chip takes the pointer again.
      t('mode', 0, 'sample/hold', 1, D),
      t('filterType', 0, '7', 4, D),
      t('filterType', 0, 'notch', 3, D),
      t('filterType', 0, 'High Pass', 2, D),
      t('filterType', 2, 'wobble', null, 'none'),
      t('tempoSync', 0, '1/16', 7, D),
      t('tempoSync', 0, '4 Bars', 1, D),
      t('tempoSync', 0, '2.6', 3, D),
      t('quality', 2, 'high', 3, D),
      t('quality', 3, 'Std', 2, D),
      t('otaModel', 0, 'smooth', 1, D),
      t('lfoWaveform', 0, 'Sawtooth', 3, D),
      t('cabinetChip', 0, 'rotating (full)', 2, D),
      t('bypass', 0, ' Bypassed ', 1, D),
      t('bypass', 1, 'ACTIVE', 0, D),
      t('bypass', 0, '0.7', 1, D),
      t('bypass', 1, 'maybe', null, 'none'),
    ];
    const cabinetCases = [
      t('cabinetMicAngle', 10, '-30', 330, D),
      t('cabinetMicAngle', 10, '720', 0, D),
      t('cabinetMicAngle', 10, '45.5\u00B0', 45.5, D),
      t('cabinetMicSpacing', 90, '200', 180, D),
      t('cabinetRate', 6.8, '0.05 Hz', 0.1, D),
      t('cabinetRate', 6.8, 'fast', null, 'none'),
      t('cabinetRate', 6.8, '3.25', 3.25, D),
      t('cabinet', 1, 'Full', 2, D),
      // Last: Single disables the Spread and Angle rows.
      t('cabinet2mic', 1, 'mono', 0, 'bare'),
      t('cabinet2mic', 0, '2-mic', 1, 'bare'),
      t('cabinet2mic', 0, ' Stereo', 1, 'bare'),
      t('cabinet2mic', 1, '0.2', 0, 'bare'),
    ];
    const run = async (cases, selectors) => {
      for (const c of cases) {
        const paramId = c.paramId === 'cabinetChip' ? 'cabinet' : c.paramId;
        await setValues(page, { [paramId]: c.before });
        await panel.clearEvents();
        await paste(page, selectors[c.paramId], c.text);
        const label = `${c.paramId} <- ${JSON.stringify(c.text)}`;
        const got = await value(page, paramId);
        const want = c.expected === null ? c.before : c.expected;
        assert.ok(close(got, want, 1e-9), `${label}: ${got}`);
        const events = await panel.events();
        if (c.events === 'none') assert.deepEqual(events, [], label);
        else if (c.events === 'bare') assert.deepEqual(events, [set(paramId, c.expected)], label);
        else assert.deepEqual(shape(events), shape(discrete(paramId, c.expected)), label);
        assert.equal(await menuOpen(page), false, label);
      }
    };
    await run(panelCases, panelSelectors);
    assert.equal(await readout(page, 'output'), '+12.0 dB', 'the knob repaints after a paste');
    assert.equal(await page.locator('#filterTypeBtn').textContent(), 'HP', 'the chip repaints after a paste');
    await openCabinetDialog(page);
    await run(cabinetCases, cabinetSelectors);
    assert.equal(await page.locator('#cabinetRateValue').textContent(), '3.25 Hz', 'the dialog repaints after a paste');
    assert.equal(await page.locator('#cabinet-modal').evaluate((m) => m.classList.contains('active')), true);
  });
});

test('Copy Value writes the readout and pasting it back gives the value again; a refused clipboard does nothing', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    // parameter, value, copied text
    const cases = [
      ['range', 1250, '1.25 kHz'], ['range', 640, '640 Hz'], ['speed', 0.25, '0.25 Hz'], ['output', 25, '-12.0 dB'],
      ['mode', 2, 'Envelope'], ['quality', 1, 'Eco'], ['tempoSync', 5, '1/4'], ['bypass', 1, 'Bypassed'],
    ];
    for (const [paramId, v, text] of cases) {
      await setValues(page, { [paramId]: v });
      await rightClick(page, panelSelectors[paramId]);
      await menuItem(page, 'Copy Value').click();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text, paramId);
      await setValues(page, { [paramId]: paramId === 'range' ? 80 : 0 });
      await paste(page, panelSelectors[paramId], text);
      // Back to the same value as far as the copied text can say it.
      await rightClick(page, panelSelectors[paramId]);
      assert.equal(await page.evaluate((id) => OstrelParams._getParamStrategy(id).format(OstrelParams.values[id]), paramId), text, paramId);
      await page.keyboard.press('Escape');
      assert.ok(close(await value(page, paramId), v, 0.005), `${paramId} round trip: ${await value(page, paramId)}`);
    }
    // The Envelope-mode Speed readout is a release time, and pastes back as the same rate.
    await setValues(page, { mode: 2, speed: 2 });
    await rightClick(page, panelSelectors.speed);
    await menuItem(page, 'Copy Value').click();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '125 ms');
    await setValues(page, { speed: 7 });
    await paste(page, panelSelectors.speed, '125 ms');
    assert.ok(close(await value(page, 'speed'), 2, 1e-9));

    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
        readText: () => Promise.reject(new DOMException('denied', 'NotAllowedError')),
        writeText: () => Promise.reject(new DOMException('denied', 'NotAllowedError')),
      } });
    });
    await panel.clearEvents();
    await rightClick(page, panelSelectors.mix);
    await menuItem(page, 'Copy Value').click();
    await rightClick(page, panelSelectors.mix);
    await menuItem(page, 'Paste Value').click();
    await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined }));
    await rightClick(page, panelSelectors.mix);
    await menuItem(page, 'Paste Value').click();
    await page.waitForTimeout(50);
    assert.deepEqual(await panel.events(), []);
  });
});

test('Reset to Default applies each default as one edit (the 2-mic switch as a bare set)', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // parameter, value before, default
    const cases = [['quality', 0, 2], ['range', 1800, 500], ['resonance', 4, 0.707], ['mode', 2, 0], ['bypass', 1, 0], ['tempoSync', 4, 0], ['output', 90, 50]];
    for (const [paramId, before, def] of cases) {
      await setValues(page, { [paramId]: before });
      await panel.clearEvents();
      await rightClick(page, panelSelectors[paramId] || knob(paramId));
      await menuItem(page, 'Reset to Default').click();
      assert.equal(await value(page, paramId), def, paramId);
      assert.deepEqual(shape(await panel.events()), shape(discrete(paramId, def)), paramId);
    }
    assert.equal(await page.locator('#qualityBtn').textContent(), 'Std');
    assert.equal(await readout(page, 'resonance'), 'Q 0.7');

    await openCabinetDialog(page);
    const cabinetCases = [['cabinetMicSpacing', 90, 180, '180.0\u00B0'], ['cabinetMicAngle', 200, 0, '0.0\u00B0'], ['cabinetRate', 1, 6.8, '6.80 Hz']];
    for (const [paramId, before, def, text] of cabinetCases) {
      await setValues(page, { [paramId]: before });
      await panel.clearEvents();
      await rightClick(page, cabinetSelectors[paramId]);
      await menuItem(page, 'Reset to Default').click();
      assert.deepEqual(await panel.events(), discrete(paramId, def), paramId);
      assert.equal(await page.locator('#' + paramId + 'Value').textContent(), text);
    }
    await panel.clearEvents();
    await rightClick(page, cabinetSelectors.cabinet2mic);
    await menuItem(page, 'Reset to Default').click();
    assert.deepEqual(await panel.events(), [set('cabinet2mic', 0)]);
    assert.equal(await page.locator('#cabinetMicSpacingRow').evaluate((r) => r.classList.contains('disabled')), true);
  });
});

test('menu placement stays 4 px inside the window; it closes on a row, outside press, Escape or a new menu, and not on its own right-click', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const placeAt = async (x, y) => {
      await page.evaluate(([px, py]) => OstrelParams.openParamContextMenu('output', px, py), [x, y]);
      return page.locator('#contextMenu').boundingBox();
    };
    // pointer position, expected left/top as a function of the menu's size
    let box = await placeAt(1099, 509);
    assert.ok(close(box.x, 1100 - box.width - 4, 1e-6) && close(box.y, 510 - box.height - 4, 1e-6), JSON.stringify(box));
    box = await placeAt(-30, 2);
    assert.deepEqual([box.x, box.y], [4, 4]);
    box = await placeAt(300, 120);
    assert.deepEqual([box.x, box.y], [300, 120], 'placed at the pointer when it fits');
    await page.keyboard.press('Escape');

    // A real right-click near the bottom-right corner.
    const out = await center(page, knob('output'));
    await page.mouse.click(out.x, out.y, { button: 'right' });
    await page.waitForTimeout(30);
    assert.equal(await menuOpen(page), true, 'the opening right-click does not close the menu');
    box = await page.locator('#contextMenu').boundingBox();
    assert.ok(box.x + box.width <= 1096 && box.y + box.height <= 506);
    await panel.screenshot('context-menu.png');

    await page.mouse.click(40, 300);
    assert.equal(await menuOpen(page), false, 'a press outside closes');
    await rightClick(page, '#qualityBtn');
    await page.click('#contextMenu .ctx-divider');
    assert.equal(await menuOpen(page), true, 'a press inside the menu keeps it');
    await rightClick(page, knob('mix'));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#contextMenu .ctx-item').length), 4, 'a second right-click refills the one menu');

    await page.keyboard.press('Escape');
    // Keyboard: arrows walk the enabled rows, Enter runs one, and none of it reaches the focused knob.
    await page.focus(knob('mix'));
    await setValues(page, { mix: 80 });
    await panel.clearEvents();
    await rightClick(page, knob('mix'));
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Reset to Default\u2318 Click');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'What is this?');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await menuOpen(page), false);
    assert.deepEqual(shape(await panel.events()), shape(discrete('mix', 50)), 'only the reset, no knob steps');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.param), 'mix', 'focus returns to the control');

    // Disabled rows carry no action.
    await page.evaluate(() => {
      window.__ran = 0;
      OstrelParams.openContextMenu([{ label: 'Off', disabled: true, action: () => window.__ran++ }, { divider: true }, { label: 'On', action: () => window.__ran++ }], 200, 200);
    });
    await page.click('#contextMenu .ctx-item.disabled', { force: true });
    assert.equal(await page.evaluate(() => window.__ran), 0);
    assert.equal(await page.locator('#contextMenu .ctx-item.disabled').getAttribute('aria-disabled'), 'true');
    await page.click('#contextMenu .ctx-item:not(.disabled)');
    assert.deepEqual([await page.evaluate(() => window.__ran), await menuOpen(page)], [1, false]);
  });
});

test('"What is this?" opens the article for the control and its current state; without the viewer it does nothing', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.evaluate(() => Almanex.ready);
    // pushed values, control, entry
    const cases = [
      [{ filterType: 3 }, panelSelectors.filterType, 'filter-notch'],
      [{ filterType: 0 }, panelSelectors.filterType, 'filter-lp'],
      [{ mode: 2 }, '#modeSelector [data-mode="1"]', 'mode-envelope'],
      [{ mode: 1 }, panelSelectors.mode, 'mode-sample-hold'],
      [{ cabinet: 2 }, panelSelectors.cabinetChip, 'cabinet-rotating'],
      [{ cabinet: 0 }, panelSelectors.cabinetChip, 'cabinet-direct'],
      [{}, panelSelectors.bypass, 'control-power'],
      [{ mode: 2 }, knob('sensitivity'), 'control-sensitivity'],
      [{ mode: 0 }, panelSelectors.tempoSync, 'tempo-sync'],
      [{}, panelSelectors.quality, 'control-quality'],
      [{}, panelSelectors.otaModel, 'ota-model'],
      [{ mode: 0 }, panelSelectors.lfoWaveform, 'lfo-waveform'],
    ];
    await setValues(page, { mode: 2 });
    for (const [values, selector, entry] of cases) {
      await setValues(page, values);
      await rightClick(page, selector);
      await menuItem(page, 'What is this?').click();
      const state = await page.evaluate(() => [Almanex.isOpen, Almanex.currentEntry, document.getElementById('contextMenu').classList.contains('open')]);
      assert.deepEqual(state, [true, entry, false], selector);
      await page.keyboard.press('Escape');
    }
    await openCabinetDialog(page);
    for (const [paramId, entry] of [['cabinetRate', 'cabinet-rotor-rate'], ['cabinetMicSpacing', 'cabinet-mic-spacing'], ['cabinetMicAngle', 'cabinet-mic-angle'], ['cabinet2mic', 'cabinet-2mic']]) {
      await rightClick(page, cabinetSelectors[paramId]);
      await menuItem(page, 'What is this?').click();
      assert.equal(await page.evaluate(() => Almanex.currentEntry), entry);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('#cabinet-modal').evaluate((m) => m.classList.contains('active')), true, 'the dialog waits underneath');
    }
    const mapped = await page.evaluate(() => ['home', 'range', 'depth', 'speed', 'mix', 'output', 'attack', 'resonance', 'some-entry']
      .map((id) => OstrelParams._paramToAlmanex(id)));
    assert.deepEqual(mapped, ['home', 'control-range', 'control-depth', 'control-speed', 'control-mix', 'control-output', 'control-attack', 'control-resonance', 'some-entry']);
    assert.deepEqual(await panel.events(), []);
  }, { viewer: true });

  await withPanel(async (panel) => {
    const { page } = panel;
    assert.equal(await page.evaluate(() => typeof window.Almanex), 'undefined');
    await rightClick(page, panelSelectors.quality);
    await menuItem(page, 'What is this?').click();
    assert.equal(await menuOpen(page), false);
    await page.click('#almanexBtn');
    assert.deepEqual(await panel.events(), []);
  });
});

// Two static-tooltip probes present at start-up: one in the top-right corner, one at the left edge lower down.
const probes = {
  init: `document.addEventListener('DOMContentLoaded', () => {
    for (const [id, css] of [['ttProbeRight', 'top:14px;right:2px'], ['ttProbeLeft', 'top:200px;left:0']]) {
      const el = document.createElement('div');
      el.id = id;
      el.style.cssText = 'position:fixed;width:24px;height:18px;z-index:50;' + css;
      el.dataset.ttName = 'Probe';
      el.dataset.ttValue = 'Static value';
      el.dataset.ttRange = 'static range';
      document.body.appendChild(el);
    }
  });`,
};

test('tooltips: 500 ms delay, the lines of each control, live update while dragging, and leave cancels', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const tip = () => page.evaluate(() => {
      const el = document.querySelector('.ostrel-tooltip');
      return { visible: el.classList.contains('visible'), lines: ['.tt-name', '.tt-value', '.tt-range'].map((s) => el.querySelector(s).textContent) };
    });
    const hover = async (selector) => {
      await page.mouse.move(1090, 250);
      const c = await center(page, selector);
      await page.mouse.move(c.x, c.y);
      await page.waitForFunction(() => document.querySelector('.ostrel-tooltip').classList.contains('visible'));
      return (await tip()).lines;
    };

    // The delay, on a fake clock.
    await page.clock.install();
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const q = await center(page, '#qualityBtn');
    await page.mouse.move(q.x, q.y);
    await page.clock.runFor(499);
    assert.equal((await tip()).visible, false, 'not before 500 ms');
    await page.clock.runFor(2);
    assert.deepEqual(await tip(), { visible: true, lines: ['Quality', 'Std (4\u00D7)', '4 levels \u2014 session-wide'] });
    await page.mouse.move(1090, 250);
    assert.equal((await tip()).visible, false, 'leaving hides');
    await page.mouse.move(q.x, q.y);
    await page.clock.runFor(300);
    await page.mouse.move(1090, 250);
    await page.clock.runFor(600);
    assert.equal((await tip()).visible, false, 'leaving before 500 ms cancels the show');
    await page.clock.resume();

    await setValues(page, { filterType: 3, tempoSync: 6, lfoWaveform: 1, cabinet: 1, otaModel: 0, bypass: 1 });
    // control, lines
    const cases = [
      ['#filterTypeBtn', ['Filter Type', 'Notch', '5 types']],
      ['#tempoSyncBtn', ['Tempo Sync', '1/8', '8 divisions']],
      ['#lfoWaveformBtn', ['LFO Waveform', 'Sine', '5 shapes']],
      ['#cabinetBtn', ['Cabinet', 'Rotating (Subtle)', '3 options']],
      ['#otaBtn', ['OTA Model', 'Authentic', '2 models']],
      ['#bypassBtn', ['Power', 'Bypassed', 'Active / Bypassed']],
      ['#modeSelector [data-mode="2"]', ['Mode', 'Envelope', '3 modes']],
      ['#modeSelector [data-mode="0"]', ['Mode', 'Filter (current)', '3 modes']],
      [knob('range'), ['Range', '500 Hz', '80 Hz \u2013 3.00 kHz']],
      [knob('output'), ['Output', '0.0 dB', '\u2212\u221E dB \u2013 +12.0 dB']],
      ['#ttProbeRight', ['Probe', 'Static value', 'static range']],
    ];
    for (const [selector, lines] of cases) assert.deepEqual(await hover(selector), lines, selector);
    await hover('#tempoSyncBtn');
    await panel.screenshot('tooltip-chip.png');

    // Clicking a mode button under the pointer moves "(current)" at once.
    await hover('#modeSelector [data-mode="2"]');
    await page.mouse.down();
    await page.mouse.up();
    assert.equal((await tip()).lines[1], 'Envelope (current)');
    // The Envelope column takes the pointer, and so shows tooltips, only in Envelope mode.
    assert.deepEqual(await hover(knob('sensitivity')), ['Sensitivity', '6.0x', '1.0x \u2013 12.0x']);

    // Live while dragging a knob.
    await hover(knob('range'));
    const r = await center(page, knob('range'));
    await page.mouse.down();
    await page.mouse.move(r.x, r.y - 60, { steps: 4 });
    assert.equal((await tip()).lines[1], await readout(page, 'range'));
    assert.notEqual(await readout(page, 'range'), '500 Hz');
    await page.mouse.up();

    // Cabinet dialog: static lines for cards and radios, live lines for the sliders.
    await setValues(page, { cabinet2mic: 1 });
    await page.click('#cabinetBtn');
    await page.waitForFunction(() => document.getElementById('cabinet-modal').querySelector('.modal-box').getAnimations().length === 0);
    assert.deepEqual(await hover('#cabinetCardRotating'), ['Cabinet', 'Rotating', 'Leslie 122 \u2014 Doppler / AM / dynamic LP']);
    assert.deepEqual(await hover('#cabinet-modal .cab-radio[data-value="2"][data-param="cabinet"]'), ['Cabinet Mode', 'Full', 'Bandpass + 65% AM + Doppler pitch wobble']);
    assert.deepEqual(await hover('#cabinet-modal .cab-radio[data-value="0"][data-param="cabinet2mic"]'), ['Cabinet Mics', 'Single', 'One mic on the rotor \u2014 L = R']);
    assert.deepEqual(await hover('#cabinetMicSpacingSlider'), ['Mic Spread', '180.0\u00B0', '0\u00B0  \u2013  180\u00B0  (180\u00B0 = original)']);
    assert.deepEqual(await hover('#cabinetMicAngleSlider'), ['Mic Angle', '0.0\u00B0', '0\u00B0  \u2013  360\u00B0  (wraps)']);
    assert.deepEqual(await hover('#cabinetRateSlider'), ['Rotor Rate', '6.80 Hz', '0.1 Hz  \u2013  10 Hz']);
    await page.focus('#cabinetRateSlider');
    await page.keyboard.press('End');
    assert.equal((await tip()).lines[1], '10.0 Hz', 'slider input refreshes the tooltip');
    await panel.screenshot('tooltip-cabinet-rate.png');
    await page.keyboard.press('Escape');
    assert.equal((await tip()).visible, false, 'closing the dialog takes its tooltip with it');
  }, probes);
});

test('tooltip placement: centred 12 px above, clamped 10 px from the sides, flipped below near the top', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const place = async (selector) => {
      await page.mouse.move(550, 250);
      const c = await center(page, selector);
      await page.mouse.move(c.x, c.y);
      await page.waitForFunction(() => document.querySelector('.ostrel-tooltip').classList.contains('visible'));
      return page.evaluate((sel) => {
        const el = document.querySelector('.ostrel-tooltip');
        const t = el.getBoundingClientRect();
        const r = document.querySelector(sel).getBoundingClientRect();
        const a = el.querySelector('.tt-arrow').getBoundingClientRect();
        return { t, r, below: el.classList.contains('below'), arrowCentre: a.left + a.width / 2, z: Number(getComputedStyle(el).zIndex), pointer: getComputedStyle(el).pointerEvents };
      }, selector);
    };
    let p = await place('#qualityBtn');
    assert.equal(p.below, false);
    assert.ok(close(p.t.bottom, p.r.top - 12, 1e-6), 'sits 12 px above');
    assert.ok(Math.abs((p.t.left + p.t.width / 2) - (p.r.left + p.r.width / 2)) < 0.6, 'centred');
    assert.ok(p.t.width >= 110);
    assert.equal(p.pointer, 'none');
    assert.ok(Math.abs(p.arrowCentre - (p.r.left + p.r.width / 2)) < 1, 'the arrow points at the control');

    p = await place('#ttProbeRight');
    assert.equal(p.below, true, 'no room above: flipped below');
    assert.ok(close(p.t.top, p.r.bottom + 12, 1e-6));
    assert.ok(close(p.t.right, 1090, 1e-6), 'pushed in to 10 px from the right edge: ' + p.t.right);
    assert.ok(p.arrowCentre > p.r.left && p.arrowCentre < p.r.right, 'the arrow still points at the control');
    p = await place('#ttProbeLeft');
    assert.equal(p.below, false, 'room above: stays above');
    assert.ok(close(p.t.left, 10, 1e-6), 'pushed in to 10 px from the left edge: ' + p.t.left);

    // Above every overlay, the encyclopedia included.
    const zs = await page.evaluate(() => ['almanex-modal', 'valueInputModal', 'contextMenu', 'cabinet-modal'].map((id) => Number(getComputedStyle(document.getElementById(id)).zIndex)));
    assert.ok(zs.every((z) => z < p.z), JSON.stringify(zs));
    assert.deepEqual(zs, [...zs].sort((a, b) => b - a), 'encyclopedia > value entry > menu > dialogs');
  }, probes);
});
