// The preset browser's editing: rename, delete, reset and the save dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel } from './panel-rig.mjs';
import {
  FACTORY, USERS, HINT, push, openBrowser, isOpen, readBrowser, outline, row, presetEvents,
  load, rename, favorites, presetState, setFavorites, closeBrowser,
} from './preset-rig.mjs';

test('rename sends the trimmed name, follows with the favourite and the display, and refuses empty, unchanged and taken names', async () => {
  const cases = [
    { typed: '  New Name  ', sent: rename('Mine A', 'New Name'), users: ['Mine B', 'New Name'] },
    { typed: 'Mine A', sent: null, why: 'unchanged' },
    { typed: '   ', sent: null, why: 'spaces only' },
    { typed: 'Funk Wah', sent: null, why: 'a factory name' },
    { typed: ' Mine B', sent: null, why: 'another user name' },
    { typed: 'Dropped', key: 'Escape', sent: null, why: 'Escape cancels' },
    { typed: 'By Blur', key: 'blur', sent: rename('Mine A', 'By Blur'), users: ['Mine B', 'By Blur'] },
  ];
  await withPanel(async (panel) => {
    const { page } = panel;
    for (const c of cases) {
      const label = JSON.stringify(c.typed) + (c.why ? ' (' + c.why + ')' : '');
      await setFavorites(page, ['Mine A']);
      await push(page, FACTORY, USERS, 'Mine A');
      await openBrowser(page);
      await panel.clearEvents();
      await (await row(page, 'Mine A')).locator('.preset-rename').click();
      const field = page.locator('#preset-load-modal .preset-rename-input');
      const opened = await field.evaluate((f) => [f.value, f.maxLength, document.activeElement === f, f.selectionStart, f.selectionEnd]);
      assert.deepEqual(opened, ['Mine A', 50, true, 0, 6], label + ': field holds the old name, focused and selected');
      if (c === cases[0]) await panel.screenshot('preset-browser-rename.png');
      await field.fill(c.typed);
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowRight');
      if (c.key === 'Escape') await page.keyboard.press('Escape');
      else if (c.key === 'blur') await page.click('#preset-load-title');
      else await page.keyboard.press('Enter');

      assert.deepEqual(await presetEvents(panel), c.sent ? [c.sent] : [], label + ': keys in the field stay in it');
      assert.equal(await isOpen(page), true, label + ': rebuilt, still open');
      assert.equal(await page.locator('#preset-load-modal .preset-rename-input').count(), 0, label);
      const expectUsers = c.users || USERS;
      const st = await presetState(page);
      assert.deepEqual(st.users, expectUsers, label);
      assert.deepEqual(outline(await readBrowser(page))[1], ['My Presets', expectUsers], label);
      const newName = c.sent ? c.sent.payload.newName : 'Mine A';
      assert.deepEqual(await favorites(page), [newName], label + ': the star follows');
      assert.equal(st.shown, newName, label + ': the display follows');
      assert.equal(st.current, 'Mine A', label + ': the current name waits for the native push');
      await closeBrowser(page);
    }
  });
});

test('a rename the native side refuses is undone by its push', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, FACTORY, USERS, 'Mine B');
    await openBrowser(page);
    await (await row(page, 'Mine B')).locator('.preset-rename').click();
    await page.locator('.preset-rename-input').fill('Later Taken');
    await page.keyboard.press('Enter');
    assert.deepEqual((await presetState(page)).users, ['Later Taken', 'Mine A']);
    // The native list did not change (say the name was taken there): its push restores the page.
    await push(page, FACTORY, USERS, 'Mine B');
    await closeBrowser(page);
    await openBrowser(page);
    assert.deepEqual(outline(await readBrowser(page))[0], ['My Presets', USERS]);
    assert.equal((await presetState(page)).shown, 'Mine B');
  });
});

test('delete removes the user preset at once, falls back to the first factory preset when it was current', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setFavorites(page, ['Mine B']);
    await push(page, FACTORY, USERS, 'Mine A');
    await openBrowser(page);
    await panel.clearEvents();

    await (await row(page, 'Mine B')).locator('.preset-delete').click();
    assert.deepEqual(await presetEvents(panel), [load('deleteUser', 'Mine B')], 'no confirmation');
    assert.equal(await isOpen(page), true);
    let state = await readBrowser(page);
    assert.deepEqual(outline(state).slice(0, 1), [['My Presets', ['Mine A']]], 'its favourite is no longer listed');
    assert.equal((await presetState(page)).current, 'Mine A');

    await panel.clearEvents();
    await (await row(page, 'Mine A')).locator('.preset-delete').click();
    assert.deepEqual(await presetEvents(panel), [load('deleteUser', 'Mine A'), load('loadFactory', 'Classic Auto-Wah')]);
    const st = await presetState(page);
    assert.deepEqual([st.current, st.type, st.shown, st.users], ['Classic Auto-Wah', 'factory', 'Classic Auto-Wah', []]);
    state = await readBrowser(page);
    assert.equal(state.hint, HINT, 'the last one gone: the hint is back');
    assert.equal(state.reset, null, 'and the footer is gone');
    assert.ok(state.sections.find((s) => s.header === 'Filter').rows[0].selected);

    // Without factory presets there is nothing to fall back to.
    await closeBrowser(page);
    await push(page, [], ['Only'], 'Only');
    await openBrowser(page);
    await panel.clearEvents();
    await (await row(page, 'Only')).locator('.preset-delete').click();
    assert.deepEqual(await presetEvents(panel), [load('deleteUser', 'Only')]);
    assert.equal((await readBrowser(page)).empty, 'No presets available');
  });
});

test('hostile names display literally and survive load, star, rename and delete', async () => {
  const names = [
    'Say "Hi"',
    '<img src=x onerror="window.__pwned=1">',
    'Tom & Jerry &amp; co',
    "It's `back` \\ ${x}",
    '\u{1F3B8} Fuzz \u{1F525}\u{1F600}',
    '</span><b id="inj">bold</b>',
  ];
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, FACTORY, names, names[1]);
    assert.equal(await page.locator('#presetName').textContent(), names[1]);
    await openBrowser(page);
    const shown = outline(await readBrowser(page))[0];
    assert.deepEqual(shown, ['My Presets', names]);
    await panel.screenshot('preset-browser-hostile-names.png');
    const stored = await page.evaluate(() => Array.from(document.querySelectorAll('#preset-load-modal .preset-row')).map((r) =>
      [r.dataset.name, ...Array.from(r.querySelectorAll('button')).map((b) => b.dataset.name)]));
    for (const n of names) assert.ok(stored.some((s) => s.every((x) => x === n) && s.length === 4), 'row data carries ' + n);

    for (const [i, n] of names.entries()) {
      await panel.clearEvents();
      await (await row(page, n)).locator('.preset-star').click();
      await (await row(page, n)).click();
      assert.deepEqual(await presetEvents(panel), [load('loadUser', n)], n);
      assert.equal((await presetState(page)).shown, n);
      await openBrowser(page);
      assert.ok((await readBrowser(page)).sections[0].rows.some((r) => r.name === n && r.selected && r.star), n + ' starred and selected');

      const renamed = n + ' ' + names[(i + 1) % names.length];
      await (await row(page, n)).locator('.preset-rename').click();
      await page.locator('.preset-rename-input').fill(renamed.slice(0, 50));
      await page.keyboard.press('Enter');
      const to = renamed.slice(0, 50).trim();
      assert.deepEqual((await presetEvents(panel)).slice(1), [rename(n, to)], n);
      assert.ok((await favorites(page)).includes(to), n + ': the favourite follows');
      await (await row(page, to)).locator('.preset-delete').click();
      assert.deepEqual((await presetEvents(panel)).slice(2), [load('deleteUser', to)], n);
      assert.equal(await page.locator('#preset-load-modal .preset-row[data-user="1"]').count(), names.length - 1, n);
      await push(page, FACTORY, names, n);
      await closeBrowser(page);
      await openBrowser(page);
    }
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('#inj, #preset-load-modal img, #preset-load-modal b').count(), 0);
  });
});

test('Reset User Presets asks for a second click within 4 s, then resets and closes', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await push(page, FACTORY, USERS, 'Mine A');
    const open = async () => {
      await page.click('#presetSelector');
      await page.clock.runFor(150);
      await panel.clearEvents();
    };
    const button = page.locator('#preset-reset-btn');
    const look = () => button.evaluate((b) => [b.textContent, b.classList.contains('confirming')]);

    await open();
    await button.click();
    assert.deepEqual(await look(), ['Click again to confirm', true]);
    assert.deepEqual(await presetEvents(panel), [], 'the first click only asks');
    await panel.screenshot('preset-browser-reset-confirm.png');
    await page.clock.runFor(3990);
    assert.deepEqual(await look(), ['Click again to confirm', true]);
    await page.clock.runFor(20);
    assert.deepEqual(await look(), ['Reset User Presets', false], 'back to idle after 4 s');
    await button.click();
    assert.deepEqual(await look(), ['Click again to confirm', true], 'a click after the timeout is a first click again');
    assert.deepEqual(await presetEvents(panel), []);
    await page.clock.runFor(1000);
    await button.click();
    assert.deepEqual(await presetEvents(panel), [load('resetUser')]);
    assert.equal(await isOpen(page), false);
    assert.deepEqual((await presetState(page)).users, []);

    // Closing while confirming leaves no timer behind to touch a later browser.
    await push(page, FACTORY, USERS, 'Mine A');
    await open();
    await button.click();
    await page.evaluate(() => OstrelParams.closePresetModal());
    await open();
    assert.deepEqual(await look(), ['Reset User Presets', false]);
    await button.click();
    assert.deepEqual(await presetEvents(panel), [], 'a new browser starts idle');
  });
});

test('the save dialog trims the name, refuses empty names and closes every way without saving', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, FACTORY, USERS, 'Funk Wah');
    const dialog = () => page.evaluate(() => {
      const m = document.getElementById('saveModal');
      const f = document.getElementById('presetNameInput');
      return { open: m.classList.contains('active'), hidden: m.getAttribute('aria-hidden'), value: f.value, focused: document.activeElement === f };
    });
    const field = page.locator('#presetNameInput');
    assert.deepEqual(await page.evaluate(() => {
      const f = document.getElementById('presetNameInput');
      return [document.getElementById('saveModalTitle').textContent, f.placeholder, f.maxLength,
        document.getElementById('saveModalClose').getAttribute('aria-label'),
        document.getElementById('modalCancel').textContent, document.getElementById('modalSave').textContent];
    }), ['Save Preset', 'Enter preset name...', 32, 'Close save dialog', 'Cancel', 'Save']);

    await page.click('#savePresetBtn');
    assert.deepEqual(await dialog(), { open: true, hidden: 'false', value: '', focused: true });
    await page.keyboard.press('Enter');
    await field.fill('    ');
    await page.keyboard.press('Enter');
    await page.click('#modalSave');
    assert.deepEqual(await presetEvents(panel), [], 'empty names are refused silently');
    assert.equal((await dialog()).open, true);

    await field.fill('  My Tone  ');
    await page.click('#modalSave');
    assert.deepEqual(await presetEvents(panel), [load('saveUser', 'My Tone')]);
    assert.deepEqual(await dialog(), { open: false, hidden: 'true', value: '  My Tone  ', focused: false });
    let st = await presetState(page);
    assert.deepEqual([st.current, st.type, st.shown, st.users], ['My Tone', 'user', 'My Tone', [...USERS, 'My Tone']]);

    await panel.clearEvents();
    await page.keyboard.press('Control+s');
    assert.deepEqual(await dialog(), { open: true, hidden: 'false', value: '', focused: true }, 'Ctrl+S opens it empty');
    await field.fill('Mine B');
    await page.keyboard.press('Enter');
    assert.deepEqual(await presetEvents(panel), [load('saveUser', 'Mine B')], 'overwriting a user preset');
    st = await presetState(page);
    assert.deepEqual(st.users, [...USERS, 'My Tone'], 'no duplicate entry');

    await panel.clearEvents();
    const closers = [
      ['Cancel', () => page.click('#modalCancel')],
      ['close button', () => page.click('#saveModalClose')],
      ['Escape in the field', () => page.keyboard.press('Escape')],
      ['panel-wide Escape', async () => { await page.focus('#modalCancel'); await page.keyboard.press('Escape'); }],
      ['backdrop', () => page.mouse.click(8, 8)],
    ];
    for (const [what, act] of closers) {
      await page.click('#savePresetBtn');
      await field.fill('Unsaved');
      await page.click('#saveModalTitle');
      assert.equal((await dialog()).open, true, what + ': a click inside keeps it open');
      await field.focus();
      await act();
      assert.deepEqual(await dialog(), { open: false, hidden: 'true', value: 'Unsaved', focused: false }, what);
    }
    assert.deepEqual(await presetEvents(panel), [], 'closing saves nothing');

    // Ctrl+S over the open browser: the dialog is not left hidden under it.
    await openBrowser(page);
    await page.focus('#preset-modal-next');
    await page.keyboard.press('Control+s');
    assert.equal(await isOpen(page), false);
    assert.deepEqual(await dialog(), { open: true, hidden: 'false', value: '', focused: true });
    const box = await field.boundingBox();
    assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, [box.x + 10, box.y + box.height / 2]), 'presetNameInput');
    await panel.screenshot('preset-save-dialog.png');
  });
});

