// Parameter tables, readout formatting and the small helpers every part of the page uses.
// Classic scripts loaded in order share their top-level names, so the later files see these.
'use strict';

const TEMPO_SYNC_OPTIONS = ['Free', '4 Bar', '2 Bar', '1 Bar', '1/2', '1/4', '1/8', '1/16'];
const QUALITY_OPTIONS = ['Off', 'Eco', 'Std', 'High'];
const FILTER_TYPE_OPTIONS = ['LP', 'BP', 'HP', 'Notch', 'Peak'];
const FILTER_TYPE_LONG = ['Low Pass', 'Band Pass', 'High Pass', 'Notch', 'Peak'];
const LFO_WAVEFORM_OPTIONS = ['Tri', 'Sin', 'Sqr', 'Saw', 'Rnd'];
const LFO_WAVEFORM_LONG = ['Triangle', 'Sine', 'Square', 'Sawtooth', 'Random'];
const CABINET_OPTIONS = ['Direct', 'Rot.S', 'Rot.F'];
const CABINET_LONG = ['Direct', 'Rotating (Subtle)', 'Rotating (Full)'];
const OTA_OPTIONS = ['Auth', 'Smooth'];
const OTA_LONG = ['Authentic', 'Smooth'];
// The chip's two spaces keep KEY apart from the source, as on a printed switch.
const ENVELOPE_KEY_OPTIONS = ['KEY  IN', 'KEY  SC'];
const ENVELOPE_KEY_LONG = ['Input', 'Sidechain'];
const MODE_NAMES = ['Filter', 'Sample/Hold', 'Envelope'];

const MINUS = '\u2212';

// The panel is refreshed from every native push, many times a second while
// audio plays; writing only what differs keeps an unchanged control out of
// layout and repaint.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

function setTabIndex(el, index) {
  if (el.tabIndex !== index) el.tabIndex = index;
}

function fixedStr(v, n) {
  const s = v.toFixed(n);
  // A value that rounds to zero should not read as "-0.0".
  return /^-0\.?0*$/.test(s) ? s.slice(1) : s;
}

function formatFrequency(v) { return v >= 1000 ? fixedStr(v / 1000, 2) + ' kHz' : Math.round(v) + ' Hz'; }
function formatResonance(v) { return 'Q ' + fixedStr(v, 1); }
function formatDepth(v) { return fixedStr(v, 1) + ' oct'; }
function envelopeReleaseMs(v) { return Math.min(500, Math.max(5, 1000 / (4 * v))); }
function formatSpeed(v) {
  if (Math.round(OstrelParams.values.mode) === 2) return Math.round(envelopeReleaseMs(v)) + ' ms';
  return (v >= 1 ? fixedStr(v, 1) : fixedStr(v, 2)) + ' Hz';
}
function formatPercent(v) { return Math.round(v) + '%'; }
function outputDb(v) { return 20 * Math.log10((v * v) / 2500); }
function formatOutputDb(v) {
  if (v <= 0.5) return MINUS + '\u221E dB';
  const d = outputDb(v);
  const s = fixedStr(d, 1);
  return (d > 0 && s !== '0.0' ? '+' : '') + s + ' dB';
}
function formatSensitivity(v) { return fixedStr(v, 1) + 'x'; }
function formatAttackMs(v) { return (v < 5 ? fixedStr(v, 1) : String(Math.round(v))) + ' ms'; }

// Page-side knob table; the angle mapping is the page's own and ignores the host-side skew.
const KNOB_CONFIG = {
  range:       { label: 'Range',     min: 80,   max: 3000, def: 500,   curve: 'log',    format: formatFrequency,   scale: ['80', '3k'] },
  resonance:   { label: 'Resonance', min: 0.5,  max: 10,   def: 0.707, curve: 'log',    format: formatResonance,   scale: ['0.5', '10'] },
  depth:       { label: 'Depth',     min: 0.5,  max: 4,    def: 2,     curve: 'log',    format: formatDepth,       scale: ['0.5', '4'] },
  speed:       { label: 'Speed',     min: 0.05, max: 15,   def: 1,     curve: 'log',    format: formatSpeed,       scale: ['.05', '15'] },
  mix:         { label: 'Mix',       min: 0,    max: 100,  def: 50,    curve: 'linear', format: formatPercent,     scale: ['Dry', 'Wet'] },
  output:      { label: 'Output',    min: 0,    max: 100,  def: 50,    curve: 'linear', format: formatOutputDb,    scale: [MINUS + '\u221E', '+12'] },
  sensitivity: { label: 'Sense',     min: 1,    max: 12,   def: 6,     curve: 'log',    format: formatSensitivity, scale: ['1', '12'] },
  attack:      { label: 'Attack',    min: 0.5,  max: 50,   def: 1.5,   curve: 'log',    format: formatAttackMs,    scale: ['0.5', '50'] },
};
const FALLBACK_KNOB = { label: '', min: 0, max: 1, def: 0.5, curve: 'linear', format: null, scale: ['', ''] };

function labelAt(table, value, fallback) {
  const i = Math.round(Number(value));
  return (Number.isInteger(i) && i >= 0 && i < table.length) ? table[i] : (fallback !== undefined ? fallback : table[0]);
}
function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }
function shortestDecimal(v) { return String(Number(v.toPrecision(12))); }

// Where a key moves the focus in a group of n items, wrapping: Enter and Space stay on the item they act on,
// the arrows step (only Up and Down in a vertical list), Home and End jump to the ends; null for other keys.
function groupKeyTarget(key, i, n, verticalOnly = false) {
  if (key === 'Enter' || key === ' ' || key === 'Spacebar') return i;
  if (key === 'ArrowDown' || (!verticalOnly && key === 'ArrowRight')) return (i + 1) % n;
  if (key === 'ArrowUp' || (!verticalOnly && key === 'ArrowLeft')) return (i + n - 1) % n;
  if (key === 'Home') return 0;
  if (key === 'End') return n - 1;
  return null;
}

// Leading number of a text, or null. Accepts the typographic minus the readouts use.
function leadingNumber(text) {
  const m = /^\s*([+\-\u2212]?)(\d+(?:\.\d*)?|\.\d+)/.exec(String(text));
  if (!m) return null;
  const n = parseFloat(m[2]);
  return m[1] === '-' || m[1] === MINUS ? -n : n;
}
// First number anywhere in a text, with whatever unit word follows it.
function firstNumberWithUnit(text) {
  const s = String(text);
  if (/^\s*[-\u2212]\s*(\u221E|inf)/i.test(s)) return { value: -Infinity, unit: (/(db)\s*$/i.exec(s) || [, ''])[1].toLowerCase() };
  const m = /([+\-\u2212]?)(\d+(?:\.\d*)?|\.\d+)\s*(khz|hz|k|ms|s|db|%)?/i.exec(s);
  if (!m) return null;
  const n = parseFloat(m[2]);
  return { value: m[1] === '-' || m[1] === MINUS ? -n : n, unit: (m[3] || '').toLowerCase() };
}
