import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel } from './panel-rig.mjs';
import {
  FACTORY, FACTORY_OUTLINE, USERS, HINT, push, openBrowser, isOpen, readBrowser, outline, row, presetEvents,
  load, rename, favorites, favoriteEvents, storedFavorites, presetState, setFavorites, closeBrowser,
} from './preset-rig.mjs';

// What an older page left in the web view's storage (null: nothing).
const setLegacyFavorites = (page, raw) => page.evaluate((f) => {
  if (f === null) localStorage.removeItem('ostrel_kdv7_favorites');
  else localStorage.setItem('ostrel_kdv7_favorites', typeof f === 'string' ? f : JSON.stringify(f));
}, raw);

test('the browser lists favourites, "My Presets" and the factory categories in first-appearance order', async () => {
  const cases = [
    { name: 'no user presets', users: [], favs: null, current: 'Slow Evolve',
      outline: [['My Presets', []], ...FACTORY_OUTLINE], hint: true, footer: null },
    { name: 'some user presets', users: USERS, favs: null, current: 'Mine A',
      outline: [['My Presets', USERS], ...FACTORY_OUTLINE], hint: false, footer: 'Reset User Presets' },
    { name: 'favourites, one of them deleted meanwhile', users: USERS, favs: ['Funk Wah', 'Gone Away', 'Mine A'], current: 'Funk Wah',
      outline: [['\u2605 Favorites', ['Funk Wah', 'Mine A']], ['My Presets', USERS], ...FACTORY_OUTLINE], hint: false, footer: 'Reset User Presets' },
    { name: 'only favourites that no longer exist', users: [], favs: ['Gone Away'], current: 'Default',
      outline: [['My Presets', []], ...FACTORY_OUTLINE], hint: true, footer: null },
  ];
  await withPanel(async (panel) => {
    const { page } = panel;
    for (const c of cases) {
      await setFavorites(page, c.favs);
      await push(page, FACTORY, c.users, c.current);
      await openBrowser(page);
      const state = await readBrowser(page);
      assert.deepEqual(outline(state), c.outline, c.name);
      assert.equal(state.hint, c.hint ? HINT : null, c.name);
      assert.equal(state.keycap, c.hint ? '+' : null, c.name);
      assert.equal(state.reset, c.footer, c.name);
      assert.equal(state.empty, null, c.name);
      const favs = new Set(c.favs || []);
      for (const s of state.sections) {
        for (const r of s.rows) {
          assert.equal(r.selected, r.name === c.current, `${c.name}: ${r.name} selected`);
          assert.equal(r.user, c.users.includes(r.name), `${c.name}: ${r.name} user mark`);
          assert.equal(r.star, favs.has(r.name), `${c.name}: ${r.name} star`);
        }
      }
      if (c.favs && c.favs.length > 1) await panel.screenshot('preset-browser-favourites.png');
      await closeBrowser(page);
    }
    assert.deepEqual(await presetEvents(panel), [], 'opening and reading the browser sends nothing');
  });
});

test('the preset strip, the browser chrome and the rows carry their texts, labels and ids', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    assert.equal(await page.locator('#presetSelector .preset-caption').textContent(), 'Preset');
    assert.equal(await page.locator('#presetName').textContent(), 'Default');
    assert.equal(await page.locator('#savePresetBtn').textContent(), '+');
    await push(page, FACTORY, USERS, 'Funk Wah');
    assert.equal(await page.locator('#presetName').textContent(), 'Funk Wah');
    assert.equal(await page.locator('#presetSelector').getAttribute('aria-label'), 'Preset browser, currently Funk Wah');

    await openBrowser(page);
    const chrome = await page.evaluate(() => {
      const m = document.getElementById('preset-load-modal');
      const attrs = (id, ...names) => {
        const el = document.getElementById(id);
        return [el.textContent, ...names.map((n) => el.getAttribute(n))];
      };
      const first = (sel) => m.querySelector(sel);
      return {
        dialog: [m.getAttribute('role'), m.getAttribute('aria-modal'), m.getAttribute('aria-labelledby')],
        title: document.getElementById(m.getAttribute('aria-labelledby')).textContent,
        close: attrs('preset-load-close', 'aria-label'),
        prev: attrs('preset-modal-prev', 'aria-label', 'title'),
        next: attrs('preset-modal-next', 'aria-label', 'title'),
        search: [document.getElementById('preset-search').placeholder, document.getElementById('preset-search').getAttribute('aria-label')],
        reset: attrs('preset-reset-btn', 'aria-label'),
        body: !!document.getElementById('preset-modal-body'),
        width: m.querySelector('.preset-load-box').offsetWidth,
        userButtons: Array.from(first('.preset-row[data-user="1"]').querySelectorAll('button')).map((b) => [b.textContent, b.title]),
        factoryButtons: Array.from(first('.preset-row:not([data-user])').querySelectorAll('button')).map((b) => [b.textContent, b.title]),
      };
    });
    assert.deepEqual(chrome, {
      dialog: ['dialog', 'true', 'preset-load-title'],
      title: 'Load Preset',
      close: ['\u00D7', 'Close'],
      prev: ['\u25C0', 'Previous preset', 'Previous preset'],
      next: ['\u25B6', 'Next preset', 'Next preset'],
      search: ['Search presets...', 'Search presets'],
      reset: ['Reset User Presets', 'Reset all user presets'],
      body: true,
      width: 420,
      userButtons: [['\u2605', 'Toggle favorite'], ['\u270E', 'Rename preset'], ['\u00D7', 'Delete preset']],
      factoryButtons: [['\u2605', 'Toggle favorite']],
    });
    await panel.screenshot('preset-browser-open.png');
  });
});

test('with both lists empty the body holds only "No presets available"', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, [], [], 'Default');
    await openBrowser(page);
    const state = await readBrowser(page);
    assert.deepEqual(state.sections, []);
    assert.equal(state.empty, 'No presets available');
    assert.equal(state.reset, null);
    await page.click('#preset-modal-next');
    await page.click('#preset-modal-prev');
    await page.fill('#preset-search', 'x');
    await page.keyboard.press('Enter');
    assert.deepEqual(await presetEvents(panel), [], 'nothing to step to or load');
    assert.equal(await isOpen(page), true);
  });
});

test('search filters rows and sections case-insensitively and shows the term of a miss as text', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setFavorites(page, ['Funk Wah']);
    await push(page, FACTORY, USERS, 'Slow Evolve');
    await openBrowser(page);
    const visible = async () => {
      const s = await readBrowser(page);
      return { sections: s.sections.filter((x) => !x.hidden).map((x) => [x.header, x.rows.filter((r) => !r.hidden).map((r) => r.name)]), noMatch: s.noMatch };
    };
    const cases = [
      { term: 'FUNK', sections: [['\u2605 Favorites', ['Funk Wah']], ['Filter', ['Funk Wah']]] },
      { term: '  mine ', sections: [['My Presets', USERS]] },
      { term: 'e e', sections: [['Factory', ['Loose End', 'Bare Entry']]] },
      { term: 'O', sections: [['Filter', ['Classic Auto-Wah', 'Slow Evolve']], ['Sample/Hold', ['Random Bleeps']], ['Factory', ['Loose End']], ['Envelope', ['Soft Touch']]] },
    ];
    for (const c of cases) {
      await page.fill('#preset-search', c.term);
      assert.deepEqual(await visible(), { sections: c.sections, noMatch: null }, c.term);
    }
    const hostile = 'zz<b id="inj">"x"</b> & \u{1F3B8}';
    await page.fill('#preset-search', hostile);
    assert.deepEqual(await visible(), { sections: [], noMatch: 'No presets match "' + hostile + '"' });
    assert.equal(await page.locator('#inj').count(), 0, 'the term is never markup');
    await page.fill('#preset-search', 'zzz');
    assert.equal((await visible()).noMatch, 'No presets match "zzz"', 'the line follows the term');

    await page.fill('#preset-search', '');
    const all = await readBrowser(page);
    assert.equal(all.noMatch, null);
    assert.ok(all.sections.every((s) => !s.hidden && s.rows.every((r) => !r.hidden)), 'clearing brings every row back');
    assert.equal(all.sections.length, 6);
    assert.deepEqual(await presetEvents(panel), [], 'searching loads nothing');

    // Enter loads the first row left visible: a user row loads as a user preset.
    await page.fill('#preset-search', 'MINE a');
    await page.keyboard.press('Enter');
    assert.deepEqual(await presetEvents(panel), [load('loadUser', 'Mine A')]);
    assert.equal(await isOpen(page), false);
    await panel.clearEvents();
    await openBrowser(page);
    await page.fill('#preset-search', 'wah');
    await page.keyboard.press('Enter');
    assert.deepEqual(await presetEvents(panel), [load('loadFactory', 'Funk Wah')], 'a favourite copy of a factory row loads as factory');
  });
});

test('stepping follows the list order and wraps, with or without a current preset, and keeps the browser open', async () => {
  const cases = [
    { users: USERS, current: 'Mine A', step: 'next', expect: load('loadFactory', 'Classic Auto-Wah') },
    { users: USERS, current: 'Classic Auto-Wah', step: 'prev', expect: load('loadUser', 'Mine A') },
    { users: USERS, current: 'Funk Wah', step: 'next', expect: load('loadUser', 'Mine B') },
    { users: USERS, current: 'Random Bleeps', step: 'next', expect: load('loadFactory', 'Loose End'), why: 'list order, not display order' },
    { users: USERS, current: '', step: 'next', expect: load('loadFactory', 'Classic Auto-Wah') },
    { users: USERS, current: '', step: 'prev', expect: load('loadUser', 'Mine A'), why: 'the last name' },
    { users: [], current: 'Default', step: 'prev', expect: load('loadFactory', 'Funk Wah'), why: 'the last name' },
    { users: [], current: 'Default', step: 'next', expect: load('loadFactory', 'Classic Auto-Wah') },
    { users: ['Solo'], current: 'Solo', step: 'next', expect: load('loadUser', 'Solo'), factory: [] },
  ];
  await withPanel(async (panel) => {
    const { page } = panel;
    for (const c of cases) {
      const label = `${c.step} from ${JSON.stringify(c.current)}${c.why ? ' (' + c.why + ')' : ''}`;
      await push(page, c.factory || FACTORY, c.users, c.current);
      await openBrowser(page);
      await panel.clearEvents();
      await page.click(c.step === 'next' ? '#preset-modal-next' : '#preset-modal-prev');
      assert.deepEqual(await presetEvents(panel), [c.expect], label);
      assert.equal(await isOpen(page), true, label);
      const selected = (await readBrowser(page)).sections.flatMap((s) => s.rows.filter((r) => r.selected).map((r) => r.name));
      assert.deepEqual([...new Set(selected)], [c.expect.payload.name], label + ': the new row is marked');
      const st = await presetState(page);
      assert.deepEqual([st.current, st.type, st.shown], [c.expect.payload.name, c.expect.payload.action === 'loadUser' ? 'user' : 'factory', c.expect.payload.name], label);
      await closeBrowser(page);
    }

    // A user preset saved under a factory name sits beside it; stepping walks both and moves on.
    await push(page, FACTORY, ['Funk Wah'], 'Bare Entry');
    await openBrowser(page);
    await panel.clearEvents();
    for (let i = 0; i < 3; i++) await page.click('#preset-modal-next');
    await page.click('#preset-modal-prev');
    assert.deepEqual(await presetEvents(panel), [
      load('loadFactory', 'Funk Wah'), load('loadUser', 'Funk Wah'), load('loadFactory', 'Classic Auto-Wah'), load('loadUser', 'Funk Wah'),
    ]);
  });
});

test('a row click loads and closes; the star, the box and the buttons do not load; close, backdrop and Escape close', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setFavorites(page, ['Mine A']);
    await push(page, FACTORY, USERS, 'Slow Evolve');

    const clicks = [
      { name: 'Soft Touch', fav: false, expect: load('loadFactory', 'Soft Touch'), type: 'factory' },
      { name: 'Mine B', fav: false, expect: load('loadUser', 'Mine B'), type: 'user' },
      { name: 'Mine A', fav: true, expect: load('loadUser', 'Mine A'), type: 'user' },
    ];
    for (const c of clicks) {
      await openBrowser(page);
      await panel.clearEvents();
      await (await row(page, c.name, { favorites: c.fav })).locator('.preset-row-name').click();
      assert.deepEqual(await presetEvents(panel), [c.expect], c.name);
      assert.equal(await isOpen(page), false, c.name);
      const st = await presetState(page);
      assert.deepEqual([st.current, st.type, st.shown, st.label], [c.name, c.type, c.name, 'Preset browser, currently ' + c.name]);
    }

    await openBrowser(page);
    await panel.clearEvents();
    await page.click('#preset-load-title');
    await page.click('#preset-search');
    assert.equal(await isOpen(page), true, 'a click inside the box keeps it open');

    const closers = [
      ['close button', () => page.click('#preset-load-close')],
      ['backdrop', () => page.mouse.click(8, 8)],
      ['Escape in the search field', () => page.keyboard.press('Escape')],
      ['Escape elsewhere', async () => { await page.focus('#preset-modal-next'); await page.keyboard.press('Escape'); }],
    ];
    for (const [what, act] of closers) {
      if (!(await isOpen(page))) await openBrowser(page);
      await act();
      assert.equal(await isOpen(page), false, what);
    }
    assert.deepEqual(await presetEvents(panel), [], 'closing sends nothing');

    // Closing took the browser's key handler with it: the arrows are the panel's again.
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await presetEvents(panel), [load('next')]);
  });
});

test('stars toggle favourites without loading, tell the plug-in, rebuild the browser and come back after a reload', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await setFavorites(page, null);
    await push(page, FACTORY, USERS, 'Slow Evolve');
    await openBrowser(page);
    await panel.clearEvents();
    await (await row(page, 'Soft Touch')).locator('.preset-star').click();
    await (await row(page, 'Mine A')).locator('.preset-star').click();
    assert.equal(await isOpen(page), true);
    let state = await readBrowser(page);
    assert.deepEqual(outline(state)[0], ['\u2605 Favorites', ['Soft Touch', 'Mine A']]);
    assert.deepEqual(await favorites(page), ['Soft Touch', 'Mine A']);
    const starred = await favoriteEvents(panel);
    assert.deepEqual(starred, [
      { id: 'setFavorite', payload: { name: 'Soft Touch', favorite: true } },
      { id: 'setFavorite', payload: { name: 'Mine A', favorite: true } },
    ]);
    assert.deepEqual(await presetEvents(panel), [], 'a star loads nothing');
    await (await row(page, 'Mine B')).hover();
    await panel.screenshot('preset-browser-starred.png');
    assert.equal((await presetState(page)).current, 'Slow Evolve');

    // A new page knows nothing until the plug-in sends what it kept.
    await page.reload();
    await push(page, FACTORY, USERS, 'Slow Evolve');
    assert.deepEqual(await favorites(page), []);
    await setFavorites(page, storedFavorites(starred));
    await openBrowser(page);
    state = await readBrowser(page);
    assert.deepEqual(outline(state)[0], ['\u2605 Favorites', ['Soft Touch', 'Mine A']], 'after a reload');
    assert.ok(state.sections[1].rows.find((r) => r.name === 'Mine A').star);

    // Unstarring from the favourites section itself removes the section with its last entry.
    await panel.clearEvents();
    await (await row(page, 'Soft Touch', { favorites: true })).locator('.preset-star').click();
    await (await row(page, 'Mine A', { favorites: true })).locator('.preset-star').click();
    state = await readBrowser(page);
    assert.equal(state.sections[0].header, 'My Presets');
    assert.deepEqual(await favorites(page), []);
    assert.deepEqual(storedFavorites(await favoriteEvents(panel), ['Soft Touch', 'Mine A']), []);

    // The plug-in's list wins, and an open browser shows it at once.
    await setFavorites(page, ['Funk Wah', 7, '', 'Gone Away']);
    assert.deepEqual(outline(await readBrowser(page))[0], ['\u2605 Favorites', ['Funk Wah']]);
    assert.deepEqual(await favorites(page), ['Funk Wah', 'Gone Away']);
  });
});

test('stars an older page kept in storage go to the plug-in once and leave the storage', async () => {
  const stored = [
    ['["Funk Wah", 5, null, "", "Mine B"]', ['Funk Wah', 'Mine B']],
    ['{not json', []],
    ['{"Funk Wah": 1}', []],
    ['[]', []],
  ];
  await withPanel(async (panel) => {
    const { page } = panel;
    for (const [raw, imported] of stored) {
      await setLegacyFavorites(page, raw);
      await page.reload();
      await push(page, FACTORY, USERS, '');
      await panel.clearEvents();
      await setFavorites(page, ['Soft Touch', 'Funk Wah']);
      assert.deepEqual(await favoriteEvents(panel), imported.length ? [{ id: 'importFavorites', payload: { names: imported } }] : [], raw);
      assert.equal(await page.evaluate(() => localStorage.getItem('ostrel_kdv7_favorites')), null, raw + ': dropped from storage');
      const shown = ['Soft Touch', 'Funk Wah'].concat(imported.filter((n) => n !== 'Funk Wah'));
      assert.deepEqual(await favorites(page), shown, raw + ': shown before the plug-in answers');

      // Only once: the next list from the plug-in imports nothing again.
      await page.evaluate(() => localStorage.setItem('ostrel_kdv7_favorites', '["Slow Evolve"]'));
      await setFavorites(page, shown);
      assert.equal((await favoriteEvents(panel)).length, imported.length ? 1 : 0, raw + ': imported once');
    }
  });

  // A storage that refuses changes nothing: no import, and stars still work.
  const failures = {
    'reads fail': 'Storage.prototype.getItem = function () { throw new Error("denied"); };',
    'removal fails': 'Storage.prototype.removeItem = function () { throw new Error("denied"); };',
  };
  for (const [what, init] of Object.entries(failures)) {
    await withPanel(async (panel) => {
      const { page } = panel;
      await push(page, FACTORY, USERS, '');
      await setFavorites(page, []);
      await openBrowser(page);
      await (await row(page, 'Random Bleeps')).locator('.preset-star').click();
      await (await row(page, 'Mine B')).locator('.preset-star').click();
      assert.deepEqual(outline(await readBrowser(page))[0], ['\u2605 Favorites', ['Random Bleeps', 'Mine B']], what);
      await closeBrowser(page);
      await openBrowser(page);
      await (await row(page, 'Random Bleeps', { favorites: true })).locator('.preset-star').click();
      assert.deepEqual(outline(await readBrowser(page))[0], ['\u2605 Favorites', ['Mine B']], what);
    }, { init });
  }
});

test('keys: the search takes the arrows, rows step with arrows and brackets, up and down walk the rows, Enter loads', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, FACTORY, USERS, 'Slow Evolve');
    await openBrowser(page);
    await panel.clearEvents();
    const focusedName = () => page.evaluate(() => {
      const a = document.activeElement;
      return a.id === 'preset-search' ? '#search' : a.dataset.name;
    });
    const selected = async () => [...new Set((await readBrowser(page)).sections.flatMap((s) => s.rows.filter((r) => r.selected).map((r) => r.name)))];

    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('[]');
    assert.deepEqual(await presetEvents(panel), [], 'the search field keeps its keys');
    await page.fill('#preset-search', '');

    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(), 'Mine B');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(), 'Classic Auto-Wah');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focusedName(), '#search');

    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await presetEvents(panel), [load('loadFactory', 'Random Bleeps')]);
    assert.deepEqual(await selected(), ['Random Bleeps']);
    await page.keyboard.press(']');
    await page.keyboard.press('[');
    await page.keyboard.press('[');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual((await presetEvents(panel)).slice(1), [
      load('loadFactory', 'Loose End'), load('loadFactory', 'Random Bleeps'), load('loadFactory', 'Slow Evolve'), load('loadFactory', 'Classic Auto-Wah'),
    ], 'no panel-wide "prev"/"next" while the browser is open');
    assert.deepEqual(await selected(), ['Classic Auto-Wah']);
    assert.equal(await focusedName(), 'Mine B', 'stepping leaves the focus where it was');
    assert.equal(await isOpen(page), true);

    // Up and down skip what the search hid; Enter on a row loads it.
    await page.fill('#preset-search', 'wah');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(), 'Classic Auto-Wah');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(), 'Funk Wah');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(), 'Funk Wah', 'the last visible row stays');
    await panel.clearEvents();
    await page.keyboard.press('Enter');
    assert.deepEqual(await presetEvents(panel), [load('loadFactory', 'Funk Wah')]);
    assert.equal(await isOpen(page), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'presetSelector', 'focus returns to the preset button');
  });
});

test('Tab keeps the focus inside the browser, in every build of it', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const active = () => page.evaluate(() => {
      const a = document.activeElement;
      return a.id || (a.classList.contains('preset-star') ? 'star:' + a.dataset.name : a.className);
    });
    for (const users of [USERS, []]) {
      await push(page, FACTORY, users, 'Slow Evolve');
      await openBrowser(page);
      const last = users.length ? 'preset-reset-btn' : 'star:Soft Touch';
      for (const build of ['opened', 'rebuilt by a star']) {
        await page.focus('#preset-load-close');
        await page.keyboard.press('Shift+Tab');
        assert.equal(await active(), last, `${users.length} users, ${build}: Shift+Tab on the first goes to the last`);
        await page.keyboard.press('Tab');
        assert.equal(await active(), 'preset-load-close', `${users.length} users, ${build}: Tab on the last goes to the first`);
        if (build === 'opened') {
          await (await row(page, 'Random Bleeps')).locator('.preset-star').click();
          await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'preset-search');
        }
      }
      await (await row(page, 'Random Bleeps', { favorites: true })).locator('.preset-star').click();
      await closeBrowser(page);
    }
  });
});

test('opening scrolls the current preset to the middle of a long list and focuses the search', async () => {
  const factory = Array.from({ length: 41 }, (_, i) => ({ name: 'Preset ' + String(i + 1).padStart(2, '0'), category: ['Filter', 'Sample/Hold', 'Envelope', 'Cabinet'][Math.floor(i / 11)] }));
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, factory, USERS, 'Preset 24');
    await openBrowser(page);
    const geometry = await page.evaluate(() => {
      const body = document.getElementById('preset-modal-body');
      const sel = body.querySelector('.preset-row.selected');
      const b = body.getBoundingClientRect();
      const r = sel.getBoundingClientRect();
      return {
        scrollTop: body.scrollTop, bodyMid: b.top + b.height / 2, rowMid: r.top + r.height / 2, rowH: r.height,
        bodyH: b.height, maxBody: window.innerHeight * 0.75 - 100,
      };
    });
    assert.ok(geometry.scrollTop > 0, 'scrolled');
    assert.ok(Math.abs(geometry.rowMid - geometry.bodyMid) <= 1, JSON.stringify(geometry));
    assert.ok(geometry.bodyH <= geometry.maxBody + 0.5, 'the body is capped at 75 % of the window less 100 px');
    await panel.screenshot('preset-browser-long.png');
  });
});

test('empty and malformed lists from native never break the page', async () => {
  const pushes = [
    { what: 'nulls', script: 'OstrelParams.setFactoryPresets(null); OstrelParams.setUserPresets(null); OstrelParams.setCurrentPreset(null);',
      outline: [], empty: true, shown: '' },
    { what: 'no arguments', script: 'OstrelParams.setFactoryPresets(); OstrelParams.setUserPresets(); OstrelParams.setCurrentPreset();',
      outline: [], empty: true, shown: '' },
    { what: 'wrong types', script: 'OstrelParams.setFactoryPresets("Funk Wah"); OstrelParams.setUserPresets({ a: 1 }); OstrelParams.setCurrentPreset(42);',
      outline: [], empty: true, shown: '42' },
    { what: 'bad entries',
      script: 'OstrelParams.setFactoryPresets([null, 5, { name: null }, { category: "X" }, ["Arr"], { name: "Ok", category: 3 }, { name: "Named", category: "Cat" }, { name: { x: 1 } }]);'
        + ' OstrelParams.setUserPresets([null, {}, "U1", 7, { name: "U2" }, [], true]); OstrelParams.setCurrentPreset({ name: "U1" });',
      outline: [['My Presets', ['U1', '7', 'U2']], ['Factory', ['5', 'Ok']], ['Cat', ['Named']]], empty: false, shown: '' },
  ];
  await withPanel(async (panel) => {
    const { page } = panel;
    for (const p of pushes) {
      await page.evaluate(p.script);
      assert.equal(await page.locator('#presetName').textContent(), p.shown, p.what);
      await openBrowser(page);
      const state = await readBrowser(page);
      assert.deepEqual(outline(state), p.outline, p.what);
      assert.equal(state.empty, p.empty ? 'No presets available' : null, p.what);
      await page.fill('#preset-search', 'u');
      await page.fill('#preset-search', '');
      await page.focus('#preset-modal-next');
      await page.keyboard.press('ArrowRight');
      await page.click('#preset-modal-prev');
      await closeBrowser(page);
    }
    // The last, mixed push still supports every action on its readable entries.
    await panel.clearEvents();
    await openBrowser(page);
    await (await row(page, 'U1')).locator('.preset-delete').click();
    await (await row(page, '7')).locator('.preset-rename').click();
    await page.locator('.preset-rename-input').fill('Seven');
    await page.keyboard.press('Enter');
    assert.deepEqual(await presetEvents(panel), [load('deleteUser', 'U1'), rename('7', 'Seven')]);
    assert.deepEqual((await presetState(page)).users, ['Seven', 'U2']);
  });
});

test('standalone, without the native channel, the preset actions change only the page', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    await push(page, FACTORY, USERS, 'Mine A');
    await openBrowser(page);
    await (await row(page, 'Mine B')).locator('.preset-delete').click();
    await (await row(page, 'Soft Touch')).click();
    await page.click('#savePresetBtn');
    await page.locator('#presetNameInput').fill('Local');
    await page.keyboard.press('Enter');
    const st = await presetState(page);
    assert.deepEqual([st.current, st.shown, st.users], ['Local', 'Local', ['Mine A', 'Local']]);
  }, { withBackend: false });
});
