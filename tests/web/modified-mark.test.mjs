import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel } from './panel-rig.mjs';
import { FACTORY, push, openBrowser, isOpen, presetEvents, load, presetState } from './preset-rig.mjs';

// What the editor evaluates when the plug-in's answer changes.
const markScript = (flag) => "if(typeof OstrelParams !== 'undefined' && OstrelParams.setPresetModified) OstrelParams.setPresetModified(" + flag + ');';

const mark = (page) => page.evaluate(() => {
  const btn = document.getElementById('presetSelector');
  const dot = document.getElementById('presetModifiedMark');
  const r = dot.getBoundingClientRect();
  return {
    shown: getComputedStyle(dot).visibility === 'visible' && r.width > 0,
    label: btn.getAttribute('aria-label'),
    inside: (() => { const b = btn.getBoundingClientRect(); return r.left >= b.left && r.right <= b.right && r.top >= b.top && r.bottom <= b.bottom; })(),
    dot: getComputedStyle(dot).backgroundColor,
  };
});

const stripBoxes = (page) => page.evaluate(() => ['abBtnA', 'abBtnB', 'abCopyBtn', 'almanexBtn', 'undoBtn', 'redoBtn', 'presetSelector', 'savePresetBtn']
  .map((id) => { const r = document.getElementById(id).getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; }));

test('modified mark: shown and cleared only on the plug-in\'s word, without moving the strip', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, FACTORY, ['Mine'], 'Funk Wah');
    const before = await stripBoxes(page);

    assert.deepEqual(await mark(page), { shown: false, label: 'Preset browser, currently Funk Wah', inside: true, dot: 'rgb(255, 184, 74)' });

    await page.evaluate(markScript(true));
    const on = await mark(page);
    assert.equal(on.shown, true);
    assert.equal(on.inside, true, 'the dot sits inside the preset button');
    assert.equal(on.label, 'Preset browser, currently Funk Wah (modified)');
    assert.deepEqual(await stripBoxes(page), before, 'showing the mark moves nothing in the strip');
    await panel.screenshot('preset-modified-mark.png');

    // A new name keeps the mark until the plug-in says otherwise: the page does not guess.
    await push(page, FACTORY, ['Mine'], 'Mine');
    assert.equal((await mark(page)).label, 'Preset browser, currently Mine (modified)');
    assert.equal((await presetState(page)).shown, 'Mine');

    // Anything but true reads as not modified.
    for (const flag of ['false', '1', '"yes"', 'null']) {
      await page.evaluate(markScript(true));
      await page.evaluate(markScript(flag));
      assert.deepEqual((await mark(page)).shown, false, flag);
    }
    assert.equal((await mark(page)).label, 'Preset browser, currently Mine');
  });
});

test('modified mark: the browser offers a revert only while modified, and it asks the plug-in', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, FACTORY, [], 'Slow Evolve');
    const revertShown = () => page.evaluate(() => {
      const b = document.getElementById('preset-revert-btn');
      return b !== null && !b.hidden && b.getBoundingClientRect().width > 0;
    });

    await openBrowser(page);
    assert.equal(await revertShown(), false, 'not modified: no revert');

    // The mark arriving while the browser is open brings the button in.
    await page.evaluate(markScript(true));
    assert.equal(await revertShown(), true);
    const [revertBox, closeBox, titleBox] = await Promise.all(['#preset-revert-btn', '#preset-load-close', '#preset-load-title']
      .map((s) => page.locator(s).boundingBox()));
    assert.ok(titleBox.x + titleBox.width <= revertBox.x && revertBox.x + revertBox.width <= closeBox.x, 'title, revert, close');
    assert.ok(Math.abs((revertBox.y + revertBox.height / 2) - (titleBox.y + titleBox.height / 2)) <= 2, 'on the title\'s line');
    await panel.screenshot('preset-browser-revert.png');

    await panel.clearEvents();
    await page.click('#preset-revert-btn');
    assert.deepEqual(await presetEvents(panel), [load('revert')]);
    assert.equal(await isOpen(page), false, 'the browser closes as after a load');

    // Reopened while still modified: the button is there from the start; by keyboard too.
    await openBrowser(page);
    assert.equal(await revertShown(), true);
    await panel.clearEvents();
    await page.focus('#preset-revert-btn');
    await page.keyboard.press('Enter');
    assert.deepEqual(await presetEvents(panel), [load('revert')]);

    // The plug-in's answer clears the mark and, in a browser opened afterwards, the button.
    await page.evaluate(markScript(false));
    await openBrowser(page);
    assert.equal(await revertShown(), false);
  });
});
