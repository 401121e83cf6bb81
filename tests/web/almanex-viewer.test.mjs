// The encyclopedia viewer in Chromium, on the real panel page, with the
// viewer script and the content served as the plug-in serves them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { resourcesDir } from './harness.mjs';
import { withPanel } from './panel-rig.mjs';

const realContent = () => JSON.parse(fs.readFileSync(path.join(resourcesDir, 'almanex', 'content.json'), 'utf8'));

/** Runs fn on the panel once the viewer has loaded; content: undefined = the real file, null = 404, else a body. */
async function withAlmanex(fn, { content } = {}) {
  const overrides = {};
  if (content !== undefined) {
    overrides['/almanex/content.json'] = content === null || typeof content === 'string' ? content : JSON.stringify(content);
  }
  await withPanel(async (panel) => {
    await panel.page.evaluate(() => window.Almanex.ready);
    await fn(panel);
  }, { viewer: true, overrides });
}

const para = (text) => ({ type: 'paragraph', text });

// A small document that exercises every rendering rule.
const FIXTURE = {
  meta: { version: '1.1.0', lastUpdated: '2026-01-01', plugin: 'Ostrel Wendle', totalEntries: 4 },
  categories: [
    { id: 'alpha', name: 'Alpha Things', icon: '★' },
    { id: 'empty', name: 'Nothing Here', icon: '∅' },
    { id: 'beta', name: 'Beta' },
  ],
  entries: {
    'b-first': { id: 'b-first', title: 'Beta One', category: 'beta', brief: '', content: [para('Plain.')], related: [] },
    'a-one': {
      id: 'a-one', title: 'Less <than> & more &amp; co', category: 'alpha', difficulty: 'beginner',
      brief: 'A <strong>bold</strong> brief',
      content: [
        para('See <span class="wiki-link" data-wiki="a-two">the second</span>.'),
        { type: 'heading', text: 'Head' },
        { type: 'list', items: ['one', '<em>two</em>'] },
        { type: 'tip', text: 'Tip text' },
        { type: 'warning', text: 'Warning text' },
        { type: 'spec', items: [{ label: 'Rate', value: '<strong>2</strong> Hz' }] },
        { type: 'mystery', text: 'never shown' },
      ],
      related: ['a-two', 'ghost', 'b-first'],
    },
    'a-two': {
      id: 'a-two', title: 'Alpha Two', category: 'alpha', difficulty: 'advanced', brief: 'Second',
      content: [...Array.from({ length: 40 }, (_, i) => para('Filler line ' + i)),
        para('Back to <span class="wiki-link" data-wiki="a-one">the first</span>.')],
      related: [],
    },
    orphan: { id: 'orphan', title: 'Orphan', category: 'nowhere', difficulty: 'intermediate', brief: 'x', content: [], related: [] },
  },
};

/** The sidebar as data: [categoryId, expanded, hidden, icon, name, [[entryId, title, hidden, active]...]]. */
const sidebar = (page) => page.evaluate(() => [...document.querySelectorAll('#almanex-sidebar .almanex-category')].map((c) => [
  c.dataset.category, c.classList.contains('expanded'), c.hidden,
  c.querySelector('.almanex-category-icon').textContent, c.querySelector('.almanex-category-name').textContent,
  [...c.querySelectorAll('.almanex-entry-link')].map((l) => [l.dataset.entry, l.textContent, l.hidden, l.classList.contains('active')]),
]));

const shown = (page) => page.evaluate(() => {
  const a = document.querySelector('#almanex-content .almanex-article');
  return a ? a.dataset.entry : null;
});

const isOpen = (page) => page.evaluate(() => ({
  flag: Almanex.isOpen,
  visible: getComputedStyle(document.getElementById('almanex-modal')).display !== 'none',
}));

test('missing, unparsable or misshapen content leaves the welcome block and breaks nothing', async () => {
  for (const content of [null, '{"categories": [ broken', '{"categories": 5, "entries": ["x"]}']) {
    await withAlmanex(async ({ page }) => {
      assert.deepEqual(await page.evaluate(() => Almanex.content.categories.length + Object.keys(Almanex.content.entries).length), 0);
      await page.click('#almanexBtn');
      assert.deepEqual(await isOpen(page), { flag: true, visible: true });
      await page.evaluate(() => Almanex.open('home'));
      assert.equal(await page.locator('#almanex-content .almanex-welcome').count(), 1);
      assert.match(await page.locator('.almanex-welcome p').textContent(), /choose What is this\? to jump/);
      assert.equal(await page.locator('.almanex-welcome em').textContent(), 'What is this?');
      assert.equal(await page.locator('#almanex-sidebar').innerHTML(), '');
      // A link to an entry that cannot exist is left to the page.
      const prevented = await page.evaluate(() => {
        const s = document.createElement('span');
        s.dataset.wiki = 'home';
        document.body.appendChild(s);
        const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
        s.dispatchEvent(ev);
        return ev.defaultPrevented;
      });
      assert.equal(prevented, false);
      await page.keyboard.press('Escape');
      assert.deepEqual(await isOpen(page), { flag: false, visible: false });
    }, { content });
  }
});

test('the sidebar lists categories in document order, skips empty ones and toggles on its headers', async () => {
  await withAlmanex(async ({ page }) => {
    assert.deepEqual(await sidebar(page), [
      ['alpha', false, false, '★', 'Alpha Things', [['a-one', 'Less <than> & more & co', false, false], ['a-two', 'Alpha Two', false, false]]],
      ['beta', false, false, '◇', 'Beta', [['b-first', 'Beta One', false, false]]],
    ]);
    await page.evaluate(() => Almanex.open());
    const items = page.locator('.almanex-category[data-category="alpha"] .almanex-category-items');
    assert.equal(await items.isVisible(), false);
    const header = page.locator('.almanex-category[data-category="alpha"] .almanex-category-header');
    await header.click();
    assert.equal(await items.isVisible(), true);
    assert.equal(await header.getAttribute('aria-expanded'), 'true');
    await header.click();
    assert.equal(await items.isVisible(), false);
    await header.click();
    await page.locator('.almanex-entry-link[data-entry="a-two"]').click();
    assert.equal(await shown(page), 'a-two');
  }, { content: FIXTURE });
});

test('showing an entry renders meta, badge, text title, brief, blocks and related chips, and marks the sidebar', async () => {
  await withAlmanex(async ({ page }) => {
    await page.evaluate(() => Almanex.open('a-one'));
    const article = await page.evaluate(() => {
      const a = document.querySelector('#almanex-content .almanex-article');
      const q = (s) => a.querySelector(s);
      return {
        welcome: document.querySelectorAll('.almanex-welcome').length,
        meta: q('.almanex-meta-category').textContent,
        badge: [q('.almanex-badge').textContent, q('.almanex-badge').className],
        title: q('.almanex-title').textContent,
        briefHtml: q('.almanex-brief').innerHTML,
        blocks: [...q('.almanex-article-body').children].map((b) => b.tagName + '.' + b.className),
        listHtml: q('.almanex-list').innerHTML,
        deflist: [q('.almanex-deflist dt').textContent, q('.almanex-deflist dd').innerHTML],
        chips: [...a.querySelectorAll('.almanex-related .almanex-chip')].map((c) => [c.dataset.entry, c.textContent]),
        relatedTitle: q('.almanex-related-title').textContent,
      };
    });
    assert.deepEqual(article, {
      welcome: 0,
      meta: 'Alpha Things',
      badge: ['beginner', 'almanex-badge almanex-badge-beginner'],
      title: 'Less <than> & more & co',
      briefHtml: 'A <strong>bold</strong> brief',
      blocks: ['P.almanex-paragraph', 'H2.almanex-heading', 'UL.almanex-list', 'DIV.almanex-tip', 'DIV.almanex-warning', 'DL.almanex-deflist'],
      listHtml: '<li>one</li><li><em>two</em></li>',
      deflist: ['Rate', '<strong>2</strong> Hz'],
      chips: [['a-two', 'Alpha Two'], ['b-first', 'Beta One']],
      relatedTitle: 'Related Topics',
    });
    const side = await sidebar(page);
    assert.deepEqual(side.map(([id, expanded]) => [id, expanded]), [['alpha', true], ['beta', false]]);
    assert.deepEqual(side.flatMap(([, , , , , links]) => links.filter((l) => l[3]).map((l) => l[0])), ['a-one']);

    // A chip shows its entry; an entry without related topics has no such section and no badge without difficulty.
    await page.locator('.almanex-chip[data-entry="b-first"]').click();
    assert.equal(await shown(page), 'b-first');
    assert.equal(await page.locator('#almanex-content .almanex-related').count(), 0);
    assert.equal(await page.locator('#almanex-content .almanex-badge').count(), 0);
    assert.equal(await page.locator('#almanex-content .almanex-brief').count(), 0);
    assert.deepEqual((await sidebar(page)).map(([id, expanded]) => [id, expanded]), [['alpha', true], ['beta', true]]);

    // Unknown IDs leave the pane alone; an entry of an unknown category opens with the raw ID in its meta line.
    await page.evaluate(() => Almanex.open('ghost'));
    assert.equal(await shown(page), 'b-first');
    await page.evaluate(() => Almanex.open('orphan'));
    assert.equal(await page.locator('.almanex-meta-category').textContent(), 'nowhere');
    assert.deepEqual((await sidebar(page)).flatMap(([, , , , , l]) => l.filter((x) => x[3])), []);
  }, { content: FIXTURE });
});

test('links in articles and anywhere in the page open their entry, close the page dialogs and scroll to the top', async () => {
  await withAlmanex(async ({ page }) => {
    await page.evaluate(() => {
      window.__calls = [];
      OstrelParams.closeSelectModal = () => window.__calls.push('closeSelectModal');
      OstrelParams.closeContextMenu = () => window.__calls.push('closeContextMenu');
      window.__windowClicks = 0;
      window.addEventListener('click', () => { window.__windowClicks += 1; });
      const s = document.createElement('span');
      s.id = 'outsideLink';
      s.dataset.wiki = 'a-two';
      s.innerHTML = '<em id="inner">go</em>';
      document.getElementById('chassis').appendChild(s);
    });
    const prevented = await page.evaluate(() => {
      const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
      document.getElementById('inner').dispatchEvent(ev);
      return ev.defaultPrevented;
    });
    assert.equal(prevented, true);
    assert.deepEqual(await isOpen(page), { flag: true, visible: true });
    assert.equal(await shown(page), 'a-two');
    assert.deepEqual(await page.evaluate(() => window.__calls), ['closeSelectModal', 'closeContextMenu']);
    assert.equal(await page.evaluate(() => window.__windowClicks), 0, 'the click does not propagate further');

    const pane = page.locator('#almanex-content');
    await pane.evaluate((el) => { el.scrollTop = el.scrollHeight; });
    assert.ok(await pane.evaluate((el) => el.scrollTop) > 100);
    await page.locator('#almanex-content .wiki-link[data-wiki="a-one"]').click();
    assert.equal(await shown(page), 'a-one');
    assert.equal(await pane.evaluate((el) => el.scrollTop), 0);

    // The same links work from the keyboard.
    await page.locator('#almanex-content .wiki-link[data-wiki="a-two"]').focus();
    await page.keyboard.press('Enter');
    assert.equal(await shown(page), 'a-two');

    // Empty or unknown targets are left to the page.
    const untouched = await page.evaluate(() => ['', 'ghost'].map((id) => {
      const s = document.createElement('span');
      s.dataset.wiki = id;
      document.body.appendChild(s);
      const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
      s.dispatchEvent(ev);
      return ev.defaultPrevented;
    }));
    assert.deepEqual(untouched, [false, false]);
    assert.equal(await shown(page), 'a-two');
    assert.equal(await page.evaluate(() => window.__calls.length), 4);
  }, { content: FIXTURE });
});

test('search filters by title and brief, hides emptied categories, expands the rest, and clearing keeps them open', async () => {
  const content = realContent();
  const matching = (q) => Object.values(content.entries)
    .filter((e) => e.title.toLowerCase().includes(q) || e.brief.toLowerCase().includes(q)).map((e) => e.id);
  const expected = matching('sample');
  assert.ok(expected.includes('mode-sample-hold') && expected.length < 20, 'the query is selective');
  const expectedCategories = [...new Set(expected.map((id) => content.entries[id].category))];

  await withAlmanex(async ({ page }) => {
    await page.click('#almanexBtn');
    assert.equal(await shown(page), 'home');
    await page.fill('#almanex-search-input', '  SAMPLE ');
    const side = await sidebar(page);
    const visibleLinks = side.flatMap(([, , hidden, , , links]) => (hidden ? [] : links.filter((l) => !l[2]).map((l) => l[0])));
    assert.deepEqual(visibleLinks, expected);
    assert.deepEqual(side.filter(([, , hidden]) => !hidden).map(([id]) => id), expectedCategories);
    assert.ok(side.filter(([, , hidden]) => !hidden).every(([, expanded]) => expanded));
    assert.equal(await page.locator('#almanex-sidebar .almanex-category:visible').count(), expectedCategories.length);
    assert.equal(await shown(page), 'home', 'searching leaves the article alone');

    await page.fill('#almanex-search-input', '');
    const cleared = await sidebar(page);
    assert.ok(cleared.every(([, , hidden, , , links]) => !hidden && links.every((l) => !l[2])));
    const stillOpen = cleared.filter(([, expanded]) => expanded).map(([id]) => id);
    for (const id of [...expectedCategories, 'kdv7']) assert.ok(stillOpen.includes(id), id + ' stays expanded');

    await page.fill('#almanex-search-input', 'zzz-nothing');
    assert.equal(await page.locator('#almanex-sidebar .almanex-entry-link:visible').count(), 0);
  });
});

test('open, close, Escape and focus: Escape is taken only while open, and reopening shows the last article', async () => {
  await withAlmanex(async ({ page }) => {
    await page.evaluate(() => {
      window.__docKeys = [];
      document.addEventListener('keydown', (e) => window.__docKeys.push(e.key));
    });
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => window.__docKeys), ['Escape'], 'closed: Escape reaches the page');

    await page.locator('.knob[data-param="mix"]').focus();
    await page.evaluate(() => Almanex.open('control-mix'));
    assert.deepEqual(await isOpen(page), { flag: true, visible: true });
    assert.ok(await page.evaluate(() => document.getElementById('almanex-modal').contains(document.activeElement)));
    await page.keyboard.press('Escape');
    assert.deepEqual(await isOpen(page), { flag: false, visible: false });
    assert.deepEqual(await page.evaluate(() => window.__docKeys), ['Escape'], 'open: Escape stops at the viewer');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.param), 'mix', 'focus goes back');

    await page.evaluate(() => Almanex.open());
    assert.equal(await shown(page), 'control-mix');
    assert.equal(await page.locator('.almanex-entry-link.active').getAttribute('data-entry'), 'control-mix');

    // Clicks inside the panel keep it open; the backdrop and the close button close it.
    await page.locator('#almanex-content .almanex-title').click();
    assert.equal((await isOpen(page)).flag, true);
    await page.mouse.click(8, 8);
    assert.deepEqual(await isOpen(page), { flag: false, visible: false });
    await page.click('#almanexBtn');
    assert.equal(await shown(page), 'home');
    await page.click('#almanex-close');
    assert.deepEqual(await isOpen(page), { flag: false, visible: false });
  });
});

test('the overlay covers the window above the page dialogs, and narrow windows get the compact layout', async () => {
  await withAlmanex(async (panel) => {
    const { page } = panel;
    await page.evaluate(() => Almanex.open('mode-envelope'));
    const measure = () => page.evaluate(() => {
      const px = (el, p) => parseFloat(getComputedStyle(el)[p]);
      const modal = document.getElementById('almanex-modal');
      const box = modal.querySelector('.almanex-panel');
      const pane = document.getElementById('almanex-content');
      return {
        modal: modal.getBoundingClientRect().toJSON(),
        panel: [box.offsetWidth, box.offsetHeight],
        sidebar: px(document.getElementById('almanex-sidebar'), 'width'),
        pad: ['paddingTop', 'paddingRight', 'paddingBottom'].map((p) => px(pane, p)),
        title: px(document.querySelector('.almanex-title'), 'fontSize'),
        search: px(document.getElementById('almanex-search-input'), 'width'),
        z: Number(getComputedStyle(modal).zIndex),
        valueZ: Number(getComputedStyle(document.getElementById('valueInputModal')).zIndex),
      };
    });
    // Only finite animations: the panel's blinking rate LED never finishes.
    const settle = () => page.evaluate(() => Promise.all(document.getAnimations()
      .filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity)
      .map((a) => a.finished)));
    await settle();
    const wide = await measure();
    assert.deepEqual([wide.modal.x, wide.modal.y, wide.modal.width, wide.modal.height], [0, 0, 1100, 510]);
    assert.deepEqual(wide.panel, [920, 459]);
    assert.deepEqual([wide.sidebar, wide.pad, wide.title, wide.search], [200, [26, 32, 36], 26, 160]);
    assert.ok(wide.z > wide.valueZ, 'above the value entry, the highest dialog beneath it');
    await panel.screenshot('almanex-mode-envelope.png');

    await page.evaluate(() => Almanex.open('kdv7-filter-topology'));
    await page.locator('#almanex-content').evaluate((el) => { el.scrollTop = 260; });
    await settle();
    await panel.screenshot('almanex-filter-topology.png');

    await page.setViewportSize({ width: 660, height: 510 });
    await page.waitForFunction(() => Math.abs(OstrelParams.uiScale - 0.6) < 1e-9);
    const narrow = await measure();
    assert.deepEqual([narrow.sidebar, narrow.pad, narrow.title, narrow.search], [150, [18, 22, 28], 20, 110]);
    // The page scales to a narrow window as a whole: the overlay keeps its
    // size in the panel's units and shrinks with everything else.
    assert.equal(narrow.panel[0], 920);
    const onScreen = await page.evaluate(() => document.querySelector('#almanex-modal .almanex-panel').getBoundingClientRect().width);
    assert.ok(Math.abs(onScreen - 920 * 0.6) < 1, `on screen ${onScreen}`);
  });
});
