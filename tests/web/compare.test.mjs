import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, setValues, center } from './panel-rig.mjs';

test('A/B compare: the buttons ask for a switch or a copy, and the strip shows the live slot', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const pressed = () => page.evaluate(() => ['abBtnA', 'abBtnB'].map((id) => document.getElementById(id).getAttribute('aria-pressed')));
    const sent = async (selector) => {
      await panel.clearEvents();
      await page.click(selector);
      return (await panel.events()).filter((e) => e.id === 'compare').map((e) => e.payload);
    };

    assert.deepEqual(await pressed(), ['true', 'false']);
    assert.deepEqual(await sent('#abBtnB'), [{ action: 'switch', slot: 1 }]);
    // Only the plug-in's answer moves the light: the page does not guess.
    assert.deepEqual(await pressed(), ['true', 'false']);
    assert.deepEqual(await sent('#abCopyBtn'), [{ action: 'copy', from: 0, to: 1 }]);

    await setValues(page, { _abSlot: 1 });
    assert.deepEqual(await pressed(), ['false', 'true']);
    assert.equal(await page.locator('#abCopyBtn').getAttribute('aria-label'), 'Copy B to A');
    assert.deepEqual(await sent('#abCopyBtn'), [{ action: 'copy', from: 1, to: 0 }]);
    assert.deepEqual(await sent('#abBtnA'), [{ action: 'switch', slot: 0 }]);

    // The group sits in the strip left of the other buttons, none overlapping.
    const boxes = await page.evaluate(() => ['abBtnA', 'abBtnB', 'abCopyBtn', 'almanexBtn', 'undoBtn', 'redoBtn', 'presetSelector', 'savePresetBtn']
      .map((id) => { const r = document.getElementById(id).getBoundingClientRect(); return [id, r.left, r.right, r.top, r.bottom]; }));
    for (let i = 1; i < boxes.length; ++i) assert.ok(boxes[i - 1][2] <= boxes[i][1], `${boxes[i - 1][0]} clear of ${boxes[i][0]}`);
    for (const b of boxes) assert.ok(b[2] <= 1100 && b[3] >= 0, `${b[0]} inside the window`);

    const c = await center(page, '#abCopyBtn');
    await page.mouse.move(c.x, c.y);
    await page.waitForFunction(() => { const t = document.querySelector('.tt-value'); return t !== null && t.textContent === 'Copy B to A'; });
    await panel.screenshot('compare-slot-b.png');
  });
});
