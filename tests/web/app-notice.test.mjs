import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './harness.mjs';

// What the page shows of a notice: its text and buttons, or null when there is none to see.
const shownNotice = (page) => page.evaluate(() => {
  const n = document.getElementById('appNotice');
  if (!n || n.hidden || n.getBoundingClientRect().width === 0) return null;
  return [...n.children].map((c) => c.textContent);
});
const sizeMenuLabels = (page) => page.evaluate(() => {
  OstrelParams.openSizeMenu(10, 10);
  const labels = [...document.querySelectorAll('#contextMenu .ctx-label')].map((e) => e.textContent);
  OstrelParams.closeContextMenu();
  return labels;
});

test('a host\'s window (no app state sent) has no notice and no app commands in the brand menu', async () => {
  const panel = await openPanel();
  try {
    assert.equal(await shownNotice(panel.page), null);
    assert.equal((await sizeMenuLabels(panel.page)).at(-1), 'Smaller');
    assert.deepEqual(panel.consoleErrors, []);
  } finally {
    await panel.close();
  }
});

test('the app\'s notice shows its text and actions, sends the action clicked, and goes when cleared', async () => {
  const panel = await openPanel();
  try {
    await panel.page.evaluate(() => OstrelParams.setAppNotice({
      text: 'Input muted to avoid a feedback loop',
      actions: [{ action: 'unmute', label: 'Unmute' }, { label: 'no action' }, null, { action: 'audioSettings', label: 'Audio Settings…' }],
    }));
    assert.deepEqual(await shownNotice(panel.page), ['Input muted to avoid a feedback loop', 'Unmute', 'Audio Settings…']);

    await panel.clearEvents();
    await panel.page.click('#appNotice [data-action="unmute"]');
    assert.deepEqual(await panel.events(), [{ id: 'appAction', payload: { action: 'unmute' } }]);

    // The notice sits in the top row: it must leave the header's own buttons where they are.
    const overlap = await panel.page.evaluate(() => {
      const n = document.getElementById('appNotice').getBoundingClientRect();
      return ['brandMark', 'abBtnA', 'presetSelector', 'savePresetBtn'].filter((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return r.left < n.right && n.left < r.right && r.top < n.bottom && n.top < r.bottom;
      });
    });
    assert.deepEqual(overlap, []);

    for (const cleared of [null, {}, { text: '' }]) {
      await panel.page.evaluate((n) => OstrelParams.setAppNotice(n), cleared);
      assert.equal(await shownNotice(panel.page), null, JSON.stringify(cleared));
    }
    assert.deepEqual(panel.consoleErrors, []);
  } finally {
    await panel.close();
  }
});

test('the app\'s commands follow the window sizes in the brand menu and send their action', async () => {
  const panel = await openPanel();
  try {
    await panel.page.evaluate(() => OstrelParams.setAppMenu([
      { action: 'audioSettings', label: 'Audio Settings…' }, { action: 'reset', label: 'Reset to Default' }, { action: 7 },
    ]));
    const labels = await sizeMenuLabels(panel.page);
    assert.deepEqual(labels.slice(labels.indexOf('Smaller')), ['Smaller', 'Audio Settings…', 'Reset to Default']);

    await panel.clearEvents();
    await panel.page.evaluate(() => OstrelParams.openSizeMenu(10, 10));
    await panel.page.click('#contextMenu .ctx-item:last-child');
    assert.deepEqual(await panel.events(), [{ id: 'appAction', payload: { action: 'reset' } }]);
  } finally {
    await panel.close();
  }
});
