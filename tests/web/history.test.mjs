import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, shape, center } from './panel-rig.mjs';

test('undo and redo: the strip buttons and the keys ask the plug-in, text fields keep their own undo', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const asked = async (act) => {
      await panel.clearEvents();
      await act();
      return shape(await panel.events()).filter((e) => e === 'undo' || e === 'redo');
    };

    const table = [
      ['undo button', () => page.click('#undoBtn'), ['undo']],
      ['redo button', () => page.click('#redoBtn'), ['redo']],
      ['Ctrl+Z', () => page.keyboard.press('Control+z'), ['undo']],
      ['Ctrl+Shift+Z', () => page.keyboard.press('Control+Shift+Z'), ['redo']],
      ['Ctrl+Y', () => page.keyboard.press('Control+y'), ['redo']],
      ['plain Z', () => page.keyboard.press('z'), []],
      ['Ctrl+Alt+Z', () => page.keyboard.press('Control+Alt+z'), []],
    ];
    for (const [label, act, want] of table) {
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      assert.deepEqual(await asked(act), want, label);
    }

    // In the save dialog's name field Ctrl+Z edits the text, not the settings.
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.getElementById('saveModal').classList.contains('active'));
    await page.focus('#presetNameInput');
    await page.keyboard.type('Mine');
    assert.deepEqual(await asked(() => page.keyboard.press('Control+z')), [], 'text field');
    await page.keyboard.press('Escape');

    // The two buttons sit in the strip beside the preset name, in the strip's own style.
    const undo = await page.locator('#undoBtn').boundingBox();
    const redo = await page.locator('#redoBtn').boundingBox();
    const preset = await page.locator('#presetSelector').boundingBox();
    const save = await page.locator('#savePresetBtn').boundingBox();
    assert.ok(undo.x + undo.width <= redo.x && redo.x + redo.width <= preset.x, 'undo, redo, then the preset name');
    assert.equal(Math.round(undo.height), Math.round(save.height));
    const style = (sel) => page.locator(sel).evaluate((el) => { const s = getComputedStyle(el); return [s.backgroundImage, s.borderRadius, s.color]; });
    assert.deepEqual(await style('#undoBtn'), await style('#savePresetBtn'));

    const c = await center(page, '#undoBtn');
    await page.mouse.move(c.x, c.y);
    await page.waitForFunction(() => { const t = document.querySelector('.tt-value'); return t !== null && t.textContent === 'Undo'; });
    await panel.screenshot('history-buttons.png');
  });
});
