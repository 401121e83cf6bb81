// Checks the encyclopedia's content document without a browser: its shape, the
// sidebar table, the difficulty mix, the links between articles and the IDs the
// panel can ask for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { resourcesDir } from './harness.mjs';

const raw = fs.readFileSync(path.join(resourcesDir, 'almanex', 'content.json'), 'utf8');
const doc = JSON.parse(raw);
const entries = doc.entries;
const ids = Object.keys(entries);

const SIDEBAR = [
  ['kdv7', 'KDV-7', '◇', ['home', 'kdv7-overview', 'signal-flow-kdv7', 'from-blueprint-to-plugin']],
  ['modes', 'Modes', '◎', ['mode-filter', 'mode-envelope', 'mode-sample-hold']],
  ['controls', 'Controls', '◯', ['control-range', 'control-resonance', 'control-speed', 'control-depth',
    'control-mix', 'control-output', 'control-sensitivity', 'control-attack', 'envelope-key', 'control-quality', 'control-power',
    'ota-model', 'cabinet', 'cabinet-direct', 'cabinet-rotating', 'cabinet-2mic', 'cabinet-mic-spacing',
    'cabinet-mic-angle', 'cabinet-rotor-rate', 'lfo-waveform']],
  ['filter-types', 'Filter Types', '≀', ['filter-lp', 'filter-bp', 'filter-hp', 'filter-notch', 'filter-peak']],
  ['sync', 'Tempo Sync', '♩', ['tempo-sync']],
  ['theory', 'Theory', '△', ['tempo-sync-explained', 'state-variable-filter', 'kdv7-filter-topology',
    'ota-bandwidth', 'lfo-modulation', 'sample-and-hold', 'avalanche-noise', 'gaussian-noise',
    'tpt-discretisation', 'ota-amplifier', 'q-factor', 'box-muller-transform', 'jfet-junction-fet', 'sh-droop',
    'halfband-filter', 'asymmetric-capacitor-model', 'trapezoidal-integration', 'frequency-pre-warping',
    'equal-power-crossfade', 'denormal-numbers', 'doppler-effect']],
  ['history', 'History', '❡', ['kdv7-hardware', 'mattis-kaldevar', 'varnholt', 'leslie-122']],
  ['presets', 'Presets', '✦', ['factory-presets']],
  ['workflow', 'Workflow', '⌘', ['keyboard-shortcuts', 'performance']],
];

// Entry IDs the panel opens: the encyclopedia button, every parameter's
// "What is this?" at every choice value, and the selection dialogs' links.
const REQUESTED = [
  'home',
  'control-range', 'control-resonance', 'control-speed', 'control-depth', 'control-sensitivity',
  'control-attack', 'control-mix', 'control-output', 'control-quality', 'control-power', 'tempo-sync',
  'mode-filter', 'mode-sample-hold', 'mode-envelope',
  'filter-lp', 'filter-bp', 'filter-hp', 'filter-notch', 'filter-peak',
  'lfo-waveform', 'cabinet-direct', 'cabinet-rotating', 'cabinet-2mic', 'cabinet-rotor-rate',
  'cabinet-mic-spacing', 'cabinet-mic-angle', 'ota-model', 'envelope-key',
  'state-variable-filter', 'lfo-modulation', 'cabinet', 'leslie-122',
];

const BLOCK_FIELDS = {
  paragraph: ['text'], heading: ['text'], list: ['items'], tip: ['text'], warning: ['text'], 'spec': ['items'],
};

/** Every piece of inline-markup text of an entry, with a label saying where it sits. */
function* inlineTexts(id, entry) {
  yield [`${id}.brief`, entry.brief];
  for (const [i, block] of entry.content.entries()) {
    if (typeof block.text === 'string') yield [`${id}.content[${i}].text`, block.text];
    for (const [j, item] of (block.items ?? []).entries()) {
      if (typeof item === 'string') yield [`${id}.content[${i}].items[${j}]`, item];
      else {
        yield [`${id}.content[${i}].items[${j}].label`, item.label];
        yield [`${id}.content[${i}].items[${j}].value`, item.value];
      }
    }
  }
}

const TAG = /<[^>]*>/g;
const OPEN_LINK = /^<span class="wiki-link" data-wiki="([a-z0-9-]*)">$/;

/** Returns the problems of one inline text: foreign tags, unbalanced tags, stray "&" or "<". */
function markupProblems(text) {
  const problems = [];
  const stack = [];
  for (const tag of text.match(TAG) ?? []) {
    if (tag === '<strong>' || tag === '<em>') stack.push(tag.slice(1, -1));
    else if (OPEN_LINK.test(tag)) stack.push('span');
    else if (tag === '</strong>' || tag === '</em>' || tag === '</span>') {
      const name = tag.slice(2, -1);
      if (stack.pop() !== name) problems.push(`unbalanced ${tag}`);
    } else problems.push(`tag not allowed: ${tag}`);
  }
  if (stack.length) problems.push(`unclosed <${stack.join('>, <')}>`);
  const bare = text.replace(TAG, '');
  if (bare.includes('<') || bare.includes('>')) problems.push('bare angle bracket');
  if (/&(?![a-z]+;|#[0-9]+;|#x[0-9a-f]+;)/i.test(bare)) problems.push('bare ampersand');
  return problems;
}

const linksIn = (text) => [...text.matchAll(/data-wiki="([^"]*)"/g)].map((m) => m[1]);

test('the document parses with its meta block, and the sidebar table is followed exactly', () => {
  assert.deepEqual(Object.keys(doc).sort(), ['categories', 'entries', 'meta']);
  assert.equal(doc.meta.version, '1.1.0');
  assert.equal(doc.meta.plugin, 'Ostrel Wendle');
  assert.match(doc.meta.lastUpdated, /^\d{4}-\d{2}-\d{2}$/);
  assert.ok(!Number.isNaN(Date.parse(doc.meta.lastUpdated)));
  assert.equal(doc.meta.totalEntries, ids.length);

  assert.deepEqual(doc.categories.map((c) => [c.id, c.name, c.icon]), SIDEBAR.map(([id, name, icon]) => [id, name, icon]));
  // The key order is the sidebar order, category by category.
  assert.deepEqual(ids, SIDEBAR.flatMap(([, , , list]) => list));
  assert.equal(ids.length, 61);
  for (const [category, , , list] of SIDEBAR) {
    for (const id of list) assert.equal(entries[id].category, category, id);
  }
});

test('every entry has its fields, an allowed difficulty and renderable blocks; the mix is 27/20/14', () => {
  const counts = { beginner: 0, intermediate: 0, advanced: 0 };
  for (const [id, entry] of Object.entries(entries)) {
    assert.equal(entry.id, id);
    assert.match(id, /^[a-z0-9]+(-[a-z0-9]+)*$/);
    for (const field of ['title', 'category', 'brief']) {
      assert.equal(typeof entry[field], 'string', `${id}.${field}`);
      assert.ok(entry[field].trim().length > 0, `${id}.${field} is empty`);
    }
    assert.doesNotMatch(entry.title, /<[a-z/]/i, `${id}.title is plain text`);
    assert.ok(Object.hasOwn(counts, entry.difficulty), `${id}.difficulty ${entry.difficulty}`);
    counts[entry.difficulty] += 1;
    assert.ok(Array.isArray(entry.content) && entry.content.length > 0, `${id}.content`);
    assert.ok(Array.isArray(entry.related), `${id}.related`);
    for (const [i, block] of entry.content.entries()) {
      const fields = BLOCK_FIELDS[block.type];
      assert.ok(fields, `${id}.content[${i}] has unknown type ${block.type}`);
      for (const f of fields) assert.ok(f in block, `${id}.content[${i}] lacks ${f}`);
      if (block.type === 'list') assert.ok(block.items.length > 0 && block.items.every((x) => typeof x === 'string'));
      if (block.type === 'spec') {
        assert.ok(block.items.every((x) => typeof x.label === 'string' && typeof x.value === 'string'));
      }
    }
  }
  assert.deepEqual(counts, { beginner: 27, intermediate: 20, advanced: 14 });
});

test('the only definition-table block is in "tempo-sync" and lists the divisions with their beats per cycle', () => {
  const tableBlocks = Object.entries(entries).flatMap(([id, e]) => e.content.filter((b) => b.type === 'spec').map(() => id));
  assert.deepEqual(tableBlocks, ['tempo-sync']);
  const block = entries['tempo-sync'].content.find((b) => b.type === 'spec');
  const rows = block.items.map((x) => [x.label, x.value]);
  const expected = [['Off', null], ['4 Bars', '16'], ['2 Bars', '8'], ['1 Bar', '4'], ['1/2', '2'], ['1/4', '1'],
    ['1/8', '0.5'], ['1/16', '0.25']];
  assert.deepEqual(rows.map(([label]) => label), expected.map(([label]) => label));
  for (const [[, value], [label, beats]] of rows.map((r, i) => [r, expected[i]])) {
    if (beats === null) assert.match(value, /Speed/, 'Off names the Speed knob');
    else assert.match(value, new RegExp(`^${beats.replace('.', '\\.')} beats? per cycle`), label);
  }
});

test('inline markup is limited to strong, em and wiki-link spans, balanced', () => {
  const problems = [];
  for (const [id, entry] of Object.entries(entries)) {
    for (const [where, text] of inlineTexts(id, entry)) {
      for (const p of markupProblems(text)) problems.push(`${where}: ${p}`);
    }
  }
  assert.deepEqual(problems, []);
});

test('the markup checker itself rejects what the viewer must not be fed', () => {
  const cases = [
    ['plain <strong>bold</strong> and <em>soft</em>', []],
    ['<span class="wiki-link" data-wiki="q-factor">Q</span>', []],
    ['R&amp;B and &#8212; and &#x2014;', []],
    ['<b>bold</b>', ['tag not allowed: <b>', 'tag not allowed: </b>']],
    ['<img src=x onerror=alert(1)>', ['tag not allowed: <img src=x onerror=alert(1)>']],
    ['<span class="other" data-wiki="home">x</span>', ['tag not allowed: <span class="other" data-wiki="home">', 'unbalanced </span>']],
    ['<strong>open', ['unclosed <strong>']],
    ['<em><strong>x</em></strong>', ['unbalanced </em>', 'unbalanced </strong>']],
    ['R&B', ['bare ampersand']],
  ];
  for (const [text, expected] of cases) assert.deepEqual(markupProblems(text), expected, text);
});

test('every link and related ID names an existing entry, and every entry is reachable', () => {
  const missing = [];
  const reached = new Set(['home']);
  for (const [id, entry] of Object.entries(entries)) {
    for (const [where, text] of inlineTexts(id, entry)) {
      for (const target of linksIn(text)) {
        if (!Object.hasOwn(entries, target)) missing.push(`${where} -> ${target}`);
        reached.add(target);
      }
    }
    for (const rel of entry.related) {
      if (!Object.hasOwn(entries, rel)) missing.push(`${id}.related -> ${rel}`);
      assert.notEqual(rel, id, `${id} lists itself as related`);
      reached.add(rel);
    }
    assert.equal(new Set(entry.related).size, entry.related.length, `${id}.related has duplicates`);
  }
  assert.deepEqual(missing, []);
  assert.deepEqual(ids.filter((id) => !reached.has(id)), [], 'entries nothing links to');
});

test('every entry the panel can request exists, including the links written in the page', () => {
  const page = fs.readFileSync(path.join(resourcesDir, 'index.html'), 'utf8');
  const pageLinks = [...page.matchAll(/data-wiki="([^"]+)"/g)].map((m) => m[1]);
  const wanted = [...new Set([...REQUESTED, ...pageLinks])];
  assert.deepEqual(wanted.filter((id) => !Object.hasOwn(entries, id)), []);
});
