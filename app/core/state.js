// The state record S, its stored subset and the small helpers every tool shares.
// Pure: storage is passed in, so node can test loading and storing without a browser.
import { TOOL_IDS } from '../tools/list.js';

// The page's tempo range: every field, slider and timing keeps the tempo within it.
export const BPM_LOW = 20;
export const BPM_HIGH = 400;
export const BPM_DEFAULT = 120;

// The concert pitch range of the Pitch tool, in Hz.
export const A4_LOW = 400;
export const A4_HIGH = 480;
export const A4_DEFAULT = 440;

export const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

export const STORAGE_KEY = 'tovanel';

// The stored members, in the order they are written.
export const STORED = [
  'tab', 'bpm', 'a4', 'eN', 'eK', 'eR', 'eNote', 'cBars', 'cPre',
  'hPC', 'hOct', 'fIdx', 'fMin', 'prog', 'tetN', 'tetRef', 'statsOff',
];

export function defaults() {
  return {
    tab: 'tempo',
    bpm: BPM_DEFAULT,
    a4: A4_DEFAULT,
    eN: 8,
    eK: 3,
    eR: 0,
    eNote: 16,
    ePlaying: false,
    eStep: null,
    cBars: 1,
    cPre: 64,
    hPC: 9,
    hOct: 1,
    hOn: new Set(Array.from({ length: 16 }, (_, i) => i + 1)),
    hStep: null,
    hSweeping: false,
    fIdx: 0,
    fMin: false,
    prog: [],
    pPlaying: false,
    pStep: null,
    tetN: 12,
    tetRef: 440,
    tetPlaying: false,
    tetStep: null,
    statsOff: false,
  };
}

export const S = defaults();

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
const real = (lo, hi) => (v) => (isNum(v) ? clamp(v, lo, hi) : undefined);
const whole = (lo, hi) => (v) => (isNum(v) ? clamp(Math.round(v), lo, hi) : undefined);
const oneOf = (...allowed) => (v) => (allowed.includes(v) ? v : undefined);
const bool = (v) => (typeof v === 'boolean' ? v : undefined);

// A stored value the tools could not have written is replaced by the nearest value they offer,
// or by the default when there is none. Only persist writes the record, so this guards against
// hand edits and damaged storage, never against normal use.
const REPAIR = {
  tab: (v) => (TOOL_IDS.includes(v) ? v : undefined),
  bpm: real(BPM_LOW, BPM_HIGH),
  a4: real(A4_LOW, A4_HIGH),
  eN: whole(1, 16),
  eK: whole(0, 16),
  eR: whole(0, 15),
  eNote: oneOf(4, 8, 16),
  cBars: oneOf(0.25, 0.5, 1, 2, 4, 8),
  cPre: oneOf(256, 128, 64, 32, 16),
  hPC: whole(0, 11),
  hOct: whole(0, 4),
  fIdx: whole(0, 11),
  fMin: bool,
  prog: (v) => (Array.isArray(v) ? v.filter((d) => Number.isInteger(d) && d >= 0 && d <= 6) : undefined),
  tetN: whole(1, 53),
  tetRef: real(20, 2000),
  statsOff: bool,
};

// Copies the stored members of text into s, in order. Text that is not a JSON object leaves the
// defaults; a member that fails its check keeps its default. Returns s.
export function loadInto(s, text) {
  let obj;
  try {
    obj = JSON.parse(text ?? '{}');
  } catch {
    return s;
  }
  if (obj === null || typeof obj !== 'object' || Array.isArray(obj)) return s;
  for (const key of STORED) {
    if (!Object.prototype.hasOwnProperty.call(obj, key)) continue;
    const v = REPAIR[key](obj[key]);
    if (v !== undefined) s[key] = v;
  }
  // Pulses and rotation depend on the number of steps.
  s.eK = Math.min(s.eK, s.eN);
  s.eR = Math.min(s.eR, Math.max(s.eN - 1, 0));
  return s;
}

// The JSON text of the stored members of s.
export function storedText(s) {
  const out = {};
  for (const key of STORED) out[key] = s[key];
  return JSON.stringify(out);
}

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // access itself may throw when storage is disabled
  }
}

// Loads the stored settings into S once at start. hasTool(name) tells whether the page has a
// section for that tool; a stored tool without one opens Tempo.
export function loadState(hasTool = (name) => TOOL_IDS.includes(name)) {
  try {
    loadInto(S, storage()?.getItem(STORAGE_KEY));
  } catch {
    // unreadable storage leaves the defaults
  }
  if (!hasTool(S.tab)) S.tab = 'tempo';
}

export function persist() {
  try {
    storage()?.setItem(STORAGE_KEY, storedText(S));
  } catch {
    // a refused write only means the change does not survive a restart
  }
}

export const clampBpm = (v) => Math.min(Math.max(v, BPM_LOW), BPM_HIGH);

export const barMs = () => 240000 / clampBpm(S.bpm);

export const noteHz = (pc, oct) => S.a4 * Math.pow(2, ((oct + 1) * 12 + pc - 69) / 12);
