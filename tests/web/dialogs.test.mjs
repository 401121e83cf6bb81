import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, end, discrete, center, setValues, value, setValuesOf, shape, close } from './panel-rig.mjs';

const CHOICE_DIALOGS = [
  // chip, dialog, parameter, title, option codes in order
  ['filterTypeBtn', 'filterType-modal', 'filterType', 'Filter Type', ['LP', 'BP', 'HP', 'NOTCH', 'PEAK']],
  ['lfoWaveformBtn', 'lfoWaveform-modal', 'lfoWaveform', 'LFO Waveform', ['TRI', 'SIN', 'SQR', 'SAW', 'RND']],
  ['tempoSyncBtn', 'tempoSync-modal', 'tempoSync', 'Tempo Sync', ['FREE', '4 BAR', '2 BAR', '1 BAR', '1/2', '1/4', '1/8', '1/16']],
  ['qualityBtn', 'quality-modal', 'quality', 'Quality', ['Off', 'Eco', 'Standard', 'High']],
  ['otaBtn', 'otaModel-modal', 'otaModel', 'OTA Model', ['Authentic', 'Smooth']],
];

const isOpen = (page, id) => page.locator('#' + id).evaluate((m) => m.classList.contains('active'));
const focusedText = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a ? (a.querySelector('.opt-code') || a).textContent.trim() : null;
});

/** Clicks a chip and waits until its dialog is shown and holds the keyboard focus. */
async function openFromChip(page, chipId, modalId) {
  await page.click('#' + chipId);
  await page.waitForFunction((id) => {
    const m = document.getElementById(id);
    const settled = [m, m.querySelector('.modal-box')].every((el) => el.getAnimations().length === 0);
    return m.classList.contains('active') && m.contains(document.activeElement) && settled;
  }, modalId);
}

async function openCabinet(page, values) {
  if (values) await setValues(page, values);
  await openFromChip(page, 'cabinetBtn', 'cabinet-modal');
}

/** Notes on the page when a dialog's class list loses "active". */
async function watchClose(page, modalId) {
  await page.evaluate((id) => {
    const m = document.getElementById(id);
    window.__closedAt = null;
    new MutationObserver((recs, obs) => {
      if (!m.classList.contains('active')) { window.__closedAt = performance.now(); obs.disconnect(); }
    }).observe(m, { attributes: true, attributeFilter: ['class'] });
  }, modalId);
}

test('each chip opens its dialog: title, list box, codes, the current value selected and focused; Escape returns the focus', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setValues(page, { filterType: 3, lfoWaveform: 4, tempoSync: 6, quality: 2, otaModel: 1 });
    const current = { filterType: 'NOTCH', lfoWaveform: 'RND', tempoSync: '1/8', quality: 'Standard', otaModel: 'Smooth' };
    for (const [chip, modalId, paramId, title, codes] of CHOICE_DIALOGS) {
      await openFromChip(page, chip, modalId);
      const state = await page.evaluate((id) => {
        const m = document.getElementById(id);
        const list = m.querySelector('.select-options');
        const opts = Array.from(m.querySelectorAll('.select-option'));
        return {
          hidden: m.getAttribute('aria-hidden'),
          title: m.querySelector('.select-title').textContent,
          listRole: list.getAttribute('role'),
          labelledBy: document.getElementById(list.getAttribute('aria-labelledby')).textContent,
          codes: opts.map((o) => o.querySelector('.opt-code').textContent),
          roles: opts.map((o) => o.getAttribute('role')),
          selected: opts.filter((o) => o.getAttribute('aria-selected') === 'true').map((o) => o.querySelector('.opt-code').textContent),
          tabStops: opts.filter((o) => o.tabIndex === 0).length,
          boxWidth: m.querySelector('.modal-box').offsetWidth,
          nameWidth: opts[0].querySelector('.opt-name').getBoundingClientRect().width,
          openId: OstrelParams._openSelectModalId,
        };
      }, modalId);
      assert.equal(state.hidden, 'false', modalId);
      assert.equal(state.title, title);
      assert.equal(state.listRole, 'listbox');
      assert.equal(state.labelledBy, title);
      assert.deepEqual(state.codes, codes);
      assert.ok(state.roles.every((r) => r === 'option'));
      assert.deepEqual(state.selected, [current[paramId]], modalId);
      assert.equal(state.tabStops, 1, modalId);
      assert.equal(await focusedText(page), current[paramId], modalId);
      assert.equal(state.boxWidth, 480);
      assert.equal(state.nameWidth, modalId === 'otaModel-modal' ? 140 : 76);
      assert.equal(state.openId, modalId);
      await panel.screenshot(`dialog-${paramId}.png`);

      await page.keyboard.press('Escape');
      assert.equal(await isOpen(page, modalId), false);
      await page.waitForFunction((c) => document.activeElement && document.activeElement.id === c, chip);
      assert.equal(await page.evaluate(() => OstrelParams._openSelectModalId), null);
    }
    const groups = await page.locator('#tempoSync-modal .select-group').allTextContents();
    assert.deepEqual(groups, ['Free', 'Bars', 'Notes']);
    assert.deepEqual(await panel.events(), [], 'opening and closing sends nothing');
  });
});

test('picking sends one begin/set/end, repaints the chip and closes 130 ms later; reopening in between cancels the close', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // Every dialog picks the same way.
    for (const [chip, modalId, paramId, , codes] of CHOICE_DIALOGS) {
      await panel.clearEvents();
      const last = codes.length - 1;
      await openFromChip(page, chip, modalId);
      await page.click(`#${modalId} .select-option[data-value="${last}"] .opt-code`);
      assert.deepEqual(await panel.events(), discrete(paramId, last), modalId);
      await page.waitForFunction((id) => !document.getElementById(id).classList.contains('active'), modalId);
    }

    // The delay, on a fake clock so a busy machine cannot blur it.
    await openFromChip(page, 'tempoSyncBtn', 'tempoSync-modal');
    await panel.clearEvents();
    await page.clock.install();
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('#tempoSync-modal .select-option[data-value="6"] .opt-code');
    assert.deepEqual(await panel.events(), discrete('tempoSync', 6));
    assert.equal(await page.locator('#tempoSyncBtn').textContent(), '1/8');
    assert.equal(await page.locator('#tempoSync-modal .select-option[data-value="6"]').getAttribute('aria-selected'), 'true');
    await page.clock.runFor(129);
    assert.equal(await isOpen(page, 'tempoSync-modal'), true, 'still open at 129 ms');
    await page.clock.runFor(2);
    assert.equal(await isOpen(page, 'tempoSync-modal'), false, 'closed at 130 ms');
    assert.equal(await value(page, 'tempoSync'), 6);

    await page.evaluate(() => OstrelParams.openSelectModal('filterType-modal'));
    await page.clock.runFor(50);
    await page.click('#filterType-modal .select-option[data-value="1"] .opt-code');
    await page.clock.runFor(60);
    await page.evaluate(() => OstrelParams.openSelectModal('filterType-modal'));
    await page.clock.runFor(500);
    assert.equal(await isOpen(page, 'filterType-modal'), true, 'reopened dialog stays open');
    assert.equal(await page.locator('#filterTypeBtn').textContent(), 'BP');
  });
});

test('option keys: arrows and Home/End move the focus without picking, Enter and Space pick once and stay off the panel shortcuts', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openFromChip(page, 'qualityBtn', 'quality-modal');
    assert.equal(await focusedText(page), 'Standard');
    // key, focused code afterwards
    const moves = [['ArrowDown', 'High'], ['ArrowDown', 'Off'], ['ArrowUp', 'High'], ['Home', 'Off'], ['End', 'High'], ['ArrowUp', 'Standard'], ['ArrowDown', 'High']];
    for (const [key, focused] of moves) {
      await page.keyboard.press(key);
      assert.equal(await focusedText(page), focused, key);
      const stops = await page.locator('#quality-modal .select-option').evaluateAll((os) => os.filter((o) => o.tabIndex === 0).map((o) => o.querySelector('.opt-code').textContent));
      assert.deepEqual(stops, [focused], key + ' moves the single tab stop');
    }
    assert.deepEqual(await panel.events(), [], 'moving the focus picks nothing');
    await panel.screenshot('dialog-quality-keyboard.png');
    assert.equal(await page.locator('#quality-modal .select-option.selected .opt-code').textContent(), 'Standard');
    await page.keyboard.press('Enter');
    assert.deepEqual(await panel.events(), discrete('quality', 3));
    assert.equal(await page.locator('#qualityBtn').textContent(), 'High');
    await page.waitForFunction(() => !document.getElementById('quality-modal').classList.contains('active'));

    await panel.clearEvents();
    await openFromChip(page, 'otaBtn', 'otaModel-modal');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press(' ');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await panel.events(), discrete('otaModel', 1), 'Space picks; no power toggle, no preset step');
  });
});

test('Escape, the close button and a click on the backdrop close; clicks in the box and drags that end outside do not', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openFromChip(page, 'lfoWaveformBtn', 'lfoWaveform-modal');
    await page.mouse.click(60, 60);
    assert.equal(await isOpen(page, 'lfoWaveform-modal'), false, 'backdrop click');
    await page.waitForFunction(() => document.activeElement.id === 'lfoWaveformBtn');

    await openFromChip(page, 'lfoWaveformBtn', 'lfoWaveform-modal');
    await page.click('#lfoWaveform-modal .select-title');
    assert.equal(await isOpen(page, 'lfoWaveform-modal'), true, 'a click inside the box keeps it open');
    await page.click('#lfoWaveform-modal .modal-close');
    assert.equal(await isOpen(page, 'lfoWaveform-modal'), false, 'close button');

    await openCabinet(page, { cabinet: 1, cabinet2mic: 1 });
    const s = await center(page, '#cabinetMicSpacingSlider');
    await page.mouse.move(s.x, s.y);
    await page.mouse.down();
    await page.mouse.move(s.x - 200, s.y + 200, { steps: 4 });
    await page.mouse.up();
    assert.equal(await isOpen(page, 'cabinet-modal'), true, 'a slider drag released over the backdrop keeps the dialog');
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'cabinet-modal'), false, 'Escape closes the cabinet dialog');
    await page.waitForFunction(() => document.activeElement.id === 'cabinetBtn');
  });
});

test('links open the encyclopedia at their entry without picking, and the dialog stays open underneath', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.evaluate(() => Almanex.ready);
    // chip, dialog, link selector, entry
    const links = [
      ['filterTypeBtn', 'filterType-modal', '.select-subtitle [data-wiki]', 'state-variable-filter'],
      ['lfoWaveformBtn', 'lfoWaveform-modal', '.select-subtitle [data-wiki]', 'lfo-modulation'],
      ['lfoWaveformBtn', 'lfoWaveform-modal', '.select-option [data-wiki]', 'mode-sample-hold'],
      ['qualityBtn', 'quality-modal', '.select-subtitle [data-wiki]', 'control-quality'],
      ['otaBtn', 'otaModel-modal', '.select-subtitle [data-wiki]', 'ota-model'],
      // An entry that shares its name with a parameter still opens the entry itself.
      ['cabinetBtn', 'cabinet-modal', '[data-wiki="cabinet"]', 'cabinet'],
      ['cabinetBtn', 'cabinet-modal', '[data-wiki="leslie-122"]', 'leslie-122'],
    ];
    for (const [chip, modalId, selector, entry] of links) {
      await openFromChip(page, chip, modalId);
      await page.click(`#${modalId} ${selector}`);
      const state = await page.evaluate((id) => ({ open: Almanex.isOpen, entry: Almanex.currentEntry, dialog: document.getElementById(id).classList.contains('active') }), modalId);
      assert.deepEqual(state, { open: true, entry, dialog: true }, selector);
      assert.deepEqual(await panel.events(), [], 'a link picks nothing');
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => Almanex.isOpen), false, 'the first Escape closes only the encyclopedia');
      assert.equal(await isOpen(page, modalId), true);
      await page.keyboard.press('Escape');
      assert.equal(await isOpen(page, modalId), false);
    }

    // Subtitle links are in the tab order and follow on Enter.
    await openFromChip(page, 'filterTypeBtn', 'filterType-modal');
    await page.focus('#filterType-modal .select-subtitle [data-wiki]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => Almanex.currentEntry), 'state-variable-filter');
    assert.deepEqual(await panel.events(), []);
  }, { viewer: true });
});

test('Tab and Shift+Tab wrap inside every dialog and never reach the panel behind', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.evaluate(() => Almanex.ready);
    const openers = [
      ...CHOICE_DIALOGS.map(([chip, id]) => [id, () => openFromChip(page, chip, id)]),
      ['cabinet-modal', () => openCabinet(page, { cabinet: 1, cabinet2mic: 1 })],
      ['cabinet-modal', () => openCabinet(page, { cabinet: 0, cabinet2mic: 0 })],
      ['valueInputModal', async () => {
        await page.dblclick('.knob[data-param="mix"]');
        await page.waitForFunction(() => document.activeElement.id === 'valueInputField');
      }],
      ['saveModal', () => page.evaluate(() => OstrelParams.openSaveDialog())],
      ['almanex-modal', () => page.evaluate(() => Almanex.open('home'))],
    ];
    const step = (key, id) => page.keyboard.press(key).then(() => page.evaluate((mid) => {
      const a = document.activeElement;
      if (!a.dataset.walkKey) a.dataset.walkKey = String(++window.__walkKeys);
      return { inside: document.getElementById(mid).contains(a), key: a.dataset.walkKey, label: a.tagName + '|' + (a.textContent || '').trim().slice(0, 20) };
    }, id));
    await page.evaluate(() => { window.__walkKeys = 0; });
    for (const [id, open] of openers) {
      await open();
      // Tab until a stop comes round again: every stop on the way is inside, and the round is closed.
      const forward = [];
      for (let i = 0; i < 80; i++) {
        const s = await step('Tab', id);
        assert.ok(s.inside, id + ': Tab left the dialog after ' + JSON.stringify(forward.map((f) => f.label)));
        if (forward.length && s.key === forward[0].key) break;
        forward.push(s);
      }
      assert.ok(forward.length >= 1 && forward.length < 80, id);
      // Shift+Tab walks the same round backwards.
      const backward = [];
      for (let i = 0; i < forward.length; i++) {
        const s = await step('Shift+Tab', id);
        assert.ok(s.inside, id + ': Shift+Tab left the dialog');
        backward.push(s.key);
      }
      assert.deepEqual(backward, forward.map((f) => f.key).reverse(), id + ' walks back the same round');
      await page.keyboard.press('Escape');
    }

    // In a choice dialog the close button is the first stop and the selected option the last.
    await openFromChip(page, 'filterTypeBtn', 'filterType-modal');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('modal-close')), true, 'Tab on the last goes to the first');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedText(page), 'LP', 'Shift+Tab on the first goes to the last');
  }, { viewer: true });
});

test('cabinet cards: Direct commits 0; Rotating from Direct picks Subtle and focuses it, from Full keeps Full', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openCabinet(page);
    const cardState = () => page.evaluate(() => ['cabinetCardDirect', 'cabinetCardRotating'].map((id) => document.getElementById(id).getAttribute('aria-pressed')));
    assert.deepEqual(await cardState(), ['true', 'false']);
    assert.equal(await page.evaluate(() => document.activeElement.closest('.cabinet-card, .cab-radio, .cab-slider')), null, 'no control is focused on opening');
    await panel.screenshot('dialog-cabinet-direct.png');

    await page.click('#cabinetCardRotating');
    assert.deepEqual(await panel.events(), discrete('cabinet', 1));
    await page.waitForFunction(() => document.activeElement.textContent === 'Subtle');
    assert.deepEqual(await cardState(), ['false', 'true']);
    assert.equal(await page.locator('#cabinetBtn').textContent(), 'Rot.S');
    assert.equal(await page.locator('#cabinetSubstrip').evaluate((s) => s.classList.contains('disabled')), false);

    await setValues(page, { cabinet: 2 });
    await panel.clearEvents();
    await page.click('#cabinetCardRotating');
    assert.deepEqual(await panel.events(), discrete('cabinet', 2), 'Full stays Full');

    await panel.clearEvents();
    await page.focus('#cabinetCardDirect');
    await page.keyboard.press('Enter');
    assert.deepEqual(await panel.events(), discrete('cabinet', 0));
    assert.equal(await page.locator('#cabinetSubstrip').evaluate((s) => s.classList.contains('disabled')), true);
    await panel.clearEvents();
    await page.focus('#cabinetCardRotating');
    await page.keyboard.press(' ');
    assert.deepEqual(await panel.events(), discrete('cabinet', 1), 'Space on a card picks, and does not toggle the power');
    assert.equal(await isOpen(page, 'cabinet-modal'), true, 'the cabinet dialog stays open while used');

    // Host automation while the dialog is open repaints it.
    await setValues(page, { cabinet: 0 });
    assert.deepEqual(await cardState(), ['true', 'false']);
    const stops = await page.locator('#cabinet-modal .cab-radio[data-param="cabinet"]').evaluateAll((rs) => rs.map((r) => r.tabIndex));
    assert.deepEqual(stops, [-1, -1], 'Direct leaves the Mode group without a tab stop');
  });
});

test('cabinet radios: clicks and keys commit, arrows wrap, one edit per key, nothing reaches the panel shortcuts', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openCabinet(page, { cabinet: 1, cabinet2mic: 0 });
    const mode = (v) => `#cabinet-modal .cab-radio[data-param="cabinet"][data-value="${v}"]`;
    const mics = (v) => `#cabinet-modal .cab-radio[data-param="cabinet2mic"][data-value="${v}"]`;
    await page.click(mics(1));
    assert.deepEqual(await panel.events(), discrete('cabinet2mic', 1));
    await panel.clearEvents();

    await page.focus(mode(1));
    // key, parameter committed, value, focused label
    const steps = [
      ['ArrowRight', 'cabinet', 2, 'Full'], ['ArrowRight', 'cabinet', 1, 'Subtle'], ['ArrowLeft', 'cabinet', 2, 'Full'],
      ['ArrowUp', 'cabinet', 1, 'Subtle'], ['End', 'cabinet', 2, 'Full'], ['Home', 'cabinet', 1, 'Subtle'],
      ['Enter', 'cabinet', 1, 'Subtle'], [' ', 'cabinet', 1, 'Subtle'],
    ];
    for (const [key, paramId, v, label] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual(await panel.events(), discrete(paramId, v), key);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), label, key);
      await panel.clearEvents();
    }
    await page.focus(mics(1));
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await panel.events(), discrete('cabinet2mic', 0));
    const radios = await page.locator('#cabinet-modal .cab-radio').evaluateAll((rs) => rs.map((r) => [r.textContent, r.getAttribute('aria-checked'), r.tabIndex]));
    assert.deepEqual(radios, [['Subtle', 'true', 0], ['Full', 'false', -1], ['Single', 'true', 0], ['Stereo', 'false', -1]]);
    assert.equal(await page.locator('#cabinetMicSpacingRow').evaluate((r) => r.classList.contains('disabled')), true);
  });
});

test('disabled parts of the cabinet strip ignore the pointer; Stereo enables Spread and Angle', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const drag = async (selector, dx) => {
      const c = await center(page, selector);
      await page.mouse.move(c.x, c.y);
      await page.mouse.down();
      await page.mouse.move(c.x + dx, c.y, { steps: 3 });
      await page.mouse.up();
    };
    await openCabinet(page, { cabinet: 0, cabinet2mic: 0 });
    assert.equal(await page.locator('#cabinetSubstrip').evaluate((s) => getComputedStyle(s).opacity), '0.35');
    await page.mouse.click(...Object.values(await center(page, '#cabinet-modal .cab-radio[data-value="2"]')));
    await drag('#cabinetRateSlider', -60);
    assert.deepEqual(await panel.events(), [], 'Direct: the strip takes no pointer');

    await setValues(page, { cabinet: 1 });
    await drag('#cabinetMicSpacingSlider', -60);
    await drag('#cabinetMicAngleSlider', 60);
    assert.deepEqual(await panel.events(), [], 'Single: Spread and Angle take no pointer');
    assert.equal(await page.locator('#cabinetMicAngleRow').evaluate((r) => getComputedStyle(r).opacity), '0.4');

    await page.click('#cabinet-modal .cab-radio[data-param="cabinet2mic"][data-value="1"]');
    await panel.clearEvents();
    await drag('#cabinetMicSpacingSlider', -60);
    const events = await panel.events();
    assert.deepEqual(shape([events[0], events.at(-1)]), ['beginGesture:cabinetMicSpacing', 'endGesture:cabinetMicSpacing']);
    assert.ok(setValuesOf(events, 'cabinetMicSpacing').length >= 1);
    assert.ok(await value(page, 'cabinetMicSpacing') < 180);
  });
});

test('slider gestures pair begin and end for pointer drags, held keys and focus loss', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openCabinet(page, { cabinet: 1, cabinet2mic: 1, cabinetMicAngle: 90 });
    const c = await center(page, '#cabinetRateSlider');
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x - 40, c.y, { steps: 4 });
    await page.mouse.move(c.x - 80, c.y, { steps: 4 });
    await page.mouse.up();
    let events = await panel.events();
    const kinds = shape(events);
    assert.equal(kinds[0], 'beginGesture:cabinetRate');
    assert.equal(kinds.at(-1), 'endGesture:cabinetRate');
    assert.equal(kinds.filter((k) => k.startsWith('beginGesture')).length, 1);
    assert.equal(kinds.filter((k) => k.startsWith('endGesture')).length, 1);
    const rates = setValuesOf(events, 'cabinetRate');
    assert.ok(rates.length >= 2 && rates.at(-1) < 6.8, 'the drag moved the rate down: ' + rates);
    assert.equal(await page.locator('#cabinetRateValue').textContent(), await page.evaluate(() => OstrelParams._formatCabinetRate(OstrelParams.values.cabinetRate)));
    assert.equal(await page.locator('#cabinetRateSlider').getAttribute('aria-valuetext'), await page.locator('#cabinetRateValue').textContent());

    // A held arrow key: one begin before the first set, the end only at release.
    await panel.clearEvents();
    await page.focus('#cabinetMicAngleSlider');
    await page.keyboard.down('ArrowRight');
    await page.keyboard.down('ArrowRight');
    await page.keyboard.down('ArrowRight');
    events = await panel.events();
    assert.deepEqual(shape(events), ['beginGesture:cabinetMicAngle', 'setParameter:cabinetMicAngle', 'setParameter:cabinetMicAngle', 'setParameter:cabinetMicAngle']);
    assert.ok(close(setValuesOf(events, 'cabinetMicAngle').at(-1), 90.3, 1e-9));
    await page.keyboard.up('ArrowRight');
    assert.deepEqual((await panel.events()).at(-1), end('cabinetMicAngle'));
    assert.equal(await page.locator('#cabinetMicAngleValue').textContent(), '90.3\u00B0');
    assert.equal(await page.evaluate(() => window.__events.some((e) => e.id === 'loadPreset')), false, 'arrows on a slider never step presets');

    // Focus leaving mid-gesture ends it.
    await panel.clearEvents();
    await page.keyboard.down('ArrowLeft');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.up('ArrowLeft');
    assert.deepEqual(shape(await panel.events()), ['beginGesture:cabinetMicAngle', 'setParameter:cabinetMicAngle', 'endGesture:cabinetMicAngle']);
  });
});

test('rotor-rate mapping and readouts, and host automation does not move a slider under the hand', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    // position, Hz, readout
    const table = [[0, 0.1, '0.100 Hz'], [0.5, 0.1 + 9.9 * Math.pow(0.5, 2.5), '1.85 Hz'], [1, 10, '10.0 Hz'], [0.2, 0.1 + 9.9 * Math.pow(0.2, 2.5), '0.277 Hz']];
    for (const [n, hz, text] of table) {
      const [gotHz, gotText, back] = await page.evaluate(([pos]) => {
        const r = OstrelParams._cabinetRateNormToHz(pos);
        return [r, OstrelParams._formatCabinetRate(r), OstrelParams._cabinetRateHzToNorm(r)];
      }, [n]);
      assert.ok(close(gotHz, hz, 1e-12), String(n));
      assert.equal(gotText, text);
      assert.ok(close(back, n, 1e-12));
    }
    assert.equal((await page.evaluate(() => OstrelParams._cabinetRateHzToNorm(6.8))).toFixed(4), '0.8554');
    assert.deepEqual(await page.evaluate(() => [OstrelParams._cabinetRateHzToNorm(50), OstrelParams._cabinetRateNormToHz(-3)]), [1, 0.1], 'both ends clamp');

    await openCabinet(page, { cabinet: 2, cabinet2mic: 1, cabinetRate: 6.8, cabinetMicSpacing: 120, cabinetMicAngle: 45 });
    const readouts = () => page.evaluate(() => ['cabinetRateValue', 'cabinetMicSpacingValue', 'cabinetMicAngleValue'].map((id) => document.getElementById(id).textContent));
    assert.deepEqual(await readouts(), ['6.80 Hz', '120.0\u00B0', '45.0\u00B0']);
    await panel.screenshot('dialog-cabinet-full-stereo.png');
    assert.equal(await page.locator('#cabinetRateSlider').inputValue(), '0.855');
    await page.locator('#cabinetRateSlider').fill('0.5');
    assert.deepEqual(shape(await panel.events()), ['beginGesture:cabinetRate', 'setParameter:cabinetRate', 'endGesture:cabinetRate']);
    assert.ok(close(setValuesOf(await panel.events(), 'cabinetRate')[0], 0.1 + 9.9 * Math.pow(0.5, 2.5), 1e-6));
    assert.equal((await readouts())[0], '1.85 Hz');

    // Spread under the pointer: host pushes change the readout but leave the thumb where the hand is.
    const s = await center(page, '#cabinetMicSpacingSlider');
    await page.mouse.move(s.x, s.y);
    await page.mouse.down();
    await page.mouse.move(s.x + 30, s.y, { steps: 3 });
    const held = await page.locator('#cabinetMicSpacingSlider').inputValue();
    await setValues(page, { cabinetMicSpacing: 20, cabinetMicAngle: 300 });
    assert.equal(await page.locator('#cabinetMicSpacingSlider').inputValue(), held, 'the dragged thumb does not jump');
    assert.equal(await page.locator('#cabinetMicAngleSlider').inputValue(), '300', 'an untouched slider follows the host');
    await page.mouse.up();
    await setValues(page, { cabinetMicSpacing: 20 });
    assert.equal(await page.locator('#cabinetMicSpacingSlider').inputValue(), '20', 'after release the host moves it again');
  });
});

test('rotor-rate value entry: opened by double-click above the dialog, clamps in amber, ignores text without a number', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await openCabinet(page, { cabinet: 1, cabinetRate: 0.5 });
    const openEntry = async () => {
      await page.evaluate(() => OstrelParams._openCabinetRateInput());
      await page.waitForFunction(() => document.activeElement.id === 'valueInputField');
    };
    await page.dblclick('#cabinetRateSlider');
    await page.waitForFunction(() => document.activeElement.id === 'valueInputField');
    const state = await page.evaluate(() => ({
      heading: document.getElementById('valueInputLabel').textContent,
      hint: document.getElementById('valueInputHint').textContent,
      field: document.getElementById('valueInputField').value,
      onTop: document.elementFromPoint(550, 255).closest('#valueInputModal') !== null,
    }));
    assert.equal(state.heading, 'Cabinet Rate');
    assert.equal(state.hint, 'Range  0.1 Hz  \u2013  10 Hz');
    assert.equal(state.onTop, true, 'the entry sits above the cabinet dialog');
    // The double-click's own presses may have moved the thumb; the entry shows the rate as it is now.
    assert.equal(state.field, await page.evaluate(() => { const r = OstrelParams.values.cabinetRate; return r.toFixed(r < 1 ? 3 : r < 10 ? 2 : 1); }));

    // typed text, expected set value (null: none), amber text (null: closes at once)
    const cases = [['20', 10, '10.0'], ['0.01', 0.1, '0.100'], ['4.25 Hz', 4.25, null], ['abc', null, null]];
    for (const [typed, expected, amber] of cases) {
      await openEntry();
      await panel.clearEvents();
      await page.fill('#valueInputField', typed);
      // Enter and a look at the field in one task, so a slow machine cannot miss the 300 ms flash.
      const flash = await page.evaluate(() => {
        const f = document.getElementById('valueInputField');
        f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
        return { text: f.value, clamped: f.classList.contains('clamped'), disabled: f.disabled };
      });
      assert.deepEqual(flash, amber ? { text: amber, clamped: true, disabled: true } : { text: typed, clamped: false, disabled: false }, typed);
      await page.waitForFunction(() => !document.getElementById('valueInputModal').classList.contains('active'));
      const events = await panel.events();
      assert.deepEqual(setValuesOf(events, 'cabinetRate'), expected === null ? [] : [expected], typed);
      assert.deepEqual(events.at(-1), end('cabinetRate'));
      if (expected !== null) assert.equal(await page.locator('#cabinetRateValue').textContent(), await page.evaluate((v) => OstrelParams._formatCabinetRate(v), expected));
    }
    assert.equal(await isOpen(page, 'cabinet-modal'), true, 'the cabinet dialog stays open behind the entry');

    // Escape in the field cancels the entry only.
    await openEntry();
    await panel.clearEvents();
    await page.keyboard.press('Escape');
    assert.deepEqual(await panel.events(), [end('cabinetRate')]);
    assert.equal(await isOpen(page, 'cabinet-modal'), true);
  });
});
