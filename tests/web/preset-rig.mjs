// Helpers for the preset strip, save dialog and preset browser page tests.
import assert from 'node:assert/strict';

// Categories first appear in the order Filter, Sample/Hold, (none), Envelope:
// not alphabetical, and the category-less entries sit where the first of them appears.
export const FACTORY = [
  { name: 'Classic Auto-Wah', category: 'Filter' },
  { name: 'Slow Evolve', category: 'Filter' },
  { name: 'Random Bleeps', category: 'Sample/Hold' },
  { name: 'Loose End', category: '' },
  { name: 'Soft Touch', category: 'Envelope' },
  'Bare Entry',
  { name: 'Funk Wah', category: 'Filter' },
];
export const FACTORY_NAMES = FACTORY.map((p) => (typeof p === 'string' ? p : p.name));

/** The preset push exactly as the editor evaluates it. */
export function pushScript(factory, users, current) {
  return "if(typeof OstrelParams !== 'undefined') { OstrelParams.setFactoryPresets(" + JSON.stringify(factory)
    + '); OstrelParams.setUserPresets(' + JSON.stringify(users)
    + '); OstrelParams.setCurrentPreset(' + JSON.stringify(current) + '); }';
}

export async function push(page, factory, users, current) {
  await page.evaluate(pushScript(factory, users, current));
}

/** Opens the browser with the preset button and waits for its delayed search focus. */
export async function openBrowser(page) {
  await page.click('#presetSelector');
  await page.waitForSelector('#preset-load-modal');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'preset-search');
}

export const isOpen = (page) => page.evaluate(() => !!document.getElementById('preset-load-modal'));

/** The open browser as plain data: sections with their rows, hint, empty line, no-match line, footer. */
export function readBrowser(page) {
  return page.evaluate(() => {
    const modal = document.getElementById('preset-load-modal');
    if (!modal) return null;
    const text = (sel) => { const el = modal.querySelector(sel); return el ? el.textContent : null; };
    return {
      sections: Array.from(modal.querySelectorAll('.preset-section')).map((s) => ({
        header: s.querySelector('.preset-section-header').textContent,
        hidden: s.hidden,
        rows: Array.from(s.querySelectorAll('.preset-row')).map((r) => ({
          name: r.querySelector('.preset-row-name').textContent,
          user: r.dataset.user === '1',
          selected: r.classList.contains('selected'),
          star: r.querySelector('.preset-star').classList.contains('lit'),
          hidden: r.hidden,
        })),
      })),
      hint: text('.preset-hint'),
      keycap: text('.preset-hint .keycap'),
      empty: text('.preset-empty'),
      noMatch: text('.preset-no-match'),
      reset: text('#preset-reset-btn'),
    };
  });
}

/** Section headers with their row names, in order. */
export const outline = (state) => state.sections.map((s) => [s.header, s.rows.map((r) => r.name)]);

/**
 * A locator for the row of `name` (in the favourites section when `favorites`
 * is true, else in its own section); marks it for this one lookup.
 */
export async function row(page, name, { favorites = false } = {}) {
  const found = await page.evaluate(({ name, favorites }) => {
    for (const el of document.querySelectorAll('[data-t-row]')) el.removeAttribute('data-t-row');
    const rows = Array.from(document.querySelectorAll('#preset-load-modal .preset-row'))
      .filter((r) => r.dataset.name === name && !!r.closest('.preset-section-favorites') === favorites);
    if (rows.length) rows[0].setAttribute('data-t-row', '1');
    return rows.length;
  }, { name, favorites });
  if (!found) throw new Error('no row for ' + JSON.stringify(name));
  return page.locator('[data-t-row="1"]');
}

/** The preset events only ("loadPreset", "renameUserPreset"). */
export async function presetEvents(panel) {
  return (await panel.events()).filter((e) => e.id === 'loadPreset' || e.id === 'renameUserPreset');
}

export const load = (action, name) => ({ id: 'loadPreset', payload: name === undefined ? { action } : { action, name } });
export const rename = (oldName, newName) => ({ id: 'renameUserPreset', payload: { oldName, newName } });

/** The stars the page shows. */
export const favorites = (page) => page.evaluate(() => OstrelParams._getFavorites());

/** The favourite events only ("setFavorite", "importFavorites"). */
export async function favoriteEvents(panel) {
  return (await panel.events()).filter((e) => e.id === 'setFavorite' || e.id === 'importFavorites');
}

/** What the plug-in keeps after the page's favourite events, as it would answer them. */
export function storedFavorites(events, start = []) {
  const list = start.slice();
  for (const { id, payload } of events) {
    const names = id === 'importFavorites' ? payload.names : [payload.name];
    for (const n of names) {
      const i = list.indexOf(n);
      if (id === 'setFavorite' && !payload.favorite) { if (i >= 0) list.splice(i, 1); } else if (i < 0) list.push(n);
    }
  }
  return list;
}

export const presetState = (page) => page.evaluate(() => ({
  current: OstrelParams.currentPreset,
  type: OstrelParams.currentPresetType,
  users: OstrelParams.userPresets.slice(),
  shown: document.getElementById('presetName').textContent,
  label: document.getElementById('presetSelector').getAttribute('aria-label'),
}));

export const FACTORY_OUTLINE = [
  ['Filter', ['Classic Auto-Wah', 'Slow Evolve', 'Funk Wah']],
  ['Sample/Hold', ['Random Bleeps']],
  ['Factory', ['Loose End', 'Bare Entry']],
  ['Envelope', ['Soft Touch']],
];
export const USERS = ['Mine B', 'Mine A'];
export const HINT = 'No saved presets yet \u2014 dial in a sound and hit + in the corner to save it here.';

// The list the plug-in sends (null: none stored).
export const setFavorites = (page, favs) => page.evaluate((f) => OstrelParams.setFavorites(f === null ? [] : f), favs);

export const closeBrowser = async (page) => {
  await page.evaluate(() => OstrelParams.closePresetModal());
  assert.equal(await isOpen(page), false);
};
