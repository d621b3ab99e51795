// The state record S, its stored form and the small helpers every tool shares. The core owns the
// shared members (the tempo, concert pitch, the open tool, the statistics switch); every other
// member is declared by the tool that uses it (the `settings` of its face, see settings.js) and
// the record is assembled from those declarations when the composition root hands over the
// tools (setUpState). Pure: storage is passed in or looked up lazily, so node can test loading
// and storing without a browser.
import { bool, real, setting } from './settings.js';

// The page's tempo range: every field, slider and timing keeps the tempo within it.
export const BPM_LOW = 20;
export const BPM_HIGH = 400;
export const BPM_DEFAULT = 120;

// The concert pitch range, in Hz.
export const A4_LOW = 400;
export const A4_HIGH = 480;
export const A4_DEFAULT = 440;

export const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

export const STORAGE_KEY = 'tovanel';

// The members' order in the stored text, as every earlier version wrote it: a record written
// before stays byte for byte what it was. Members declared later follow these, in the order of
// the list of tools.
const WRITTEN_ORDER = [
  'tab', 'bpm', 'a4', 'eN', 'eK', 'eR', 'eNote', 'cBars', 'cPre',
  'hPC', 'hOct', 'fIdx', 'fMin', 'prog', 'tetN', 'tetRef', 'statsOff',
];

// The shared members. The open tool's rule needs the tools, so it is made with the record.
const SHARED = {
  bpm: setting(BPM_DEFAULT, real(BPM_LOW, BPM_HIGH)),
  a4: setting(A4_DEFAULT, real(A4_LOW, A4_HIGH)),
  statsOff: setting(false, bool),
};

const hasOwn = (obj, key) => Object.prototype.hasOwnProperty.call(obj, key);

// The settings record of a page with these tools (faces: { id, settings? }, in list order).
// Throws when two parts declare the same member: one of them would silently lose it.
export function makeRecord(tools) {
  const ids = tools.map((t) => t.id);
  const firstTool = ids[0] ?? '';
  const stored = new Map([['tab', setting(firstTool, (v) => (ids.includes(v) ? v : undefined))]]);
  const own = new Map();
  const live = new Map();
  const owner = new Map([['tab', 'the core']]);
  const claim = (name, by) => {
    if (owner.has(name)) throw new Error(`setting ${name} of ${by} is already declared by ${owner.get(name)}`);
    owner.set(name, by);
  };
  for (const [name, decl] of Object.entries(SHARED)) {
    claim(name, 'the core');
    stored.set(name, decl);
  }
  const settlers = [];
  for (const tool of tools) {
    const { stored: toolStored = {}, own: toolOwn = {}, live: toolLive = {}, settle } = tool.settings ?? {};
    const by = `tool ${tool.id}`;
    for (const [name, decl] of Object.entries(toolStored)) {
      claim(name, by);
      stored.set(name, decl);
    }
    for (const [name, decl] of Object.entries(toolOwn)) {
      claim(name, by);
      if ([STORAGE_KEY, ...[...own.values()].map((d) => d.key)].includes(decl.key)) {
        throw new Error(`setting ${name} of ${by}: the storage key ${decl.key} is taken`);
      }
      own.set(name, decl);
    }
    for (const [name, value] of Object.entries(toolLive)) {
      claim(name, by);
      live.set(name, value);
    }
    if (settle) settlers.push(settle);
  }
  const order = [
    ...WRITTEN_ORDER.filter((name) => stored.has(name)),
    ...[...stored.keys()].filter((name) => !WRITTEN_ORDER.includes(name)),
  ];

  return {
    firstTool,
    hasTool: (name) => ids.includes(name),
    stored: order,
    ownKeys: new Map([...own].map(([name, decl]) => [name, decl.key])),
    defaults() {
      const s = {};
      for (const name of order) s[name] = structuredClone(stored.get(name).value);
      for (const [name, decl] of own) s[name] = structuredClone(decl.value);
      for (const [name, value] of live) s[name] = structuredClone(value);
      return s;
    },
    // Copies the stored members of text into s, in order. Text that is not a JSON object leaves
    // the defaults; a member that fails its check keeps its default. Returns s. A stored value
    // the tools could not have written is replaced by the nearest value they offer, or by the
    // default when there is none: only persist writes, so this guards against hand edits and
    // damaged storage, never against normal use.
    loadInto(s, text) {
      let obj;
      try {
        obj = JSON.parse(text ?? '{}');
      } catch {
        return s;
      }
      if (obj === null || typeof obj !== 'object' || Array.isArray(obj)) return s;
      for (const name of order) {
        if (!hasOwn(obj, name)) continue;
        const v = stored.get(name).repair(obj[name]);
        if (v !== undefined) s[name] = v;
      }
      for (const settle of settlers) settle(s);
      return s;
    },
    // Copies the text stored under a member's own key into s (absent or damaged: the default).
    loadOwnInto(s, name, text) {
      if (text === null || text === undefined) return s;
      try {
        const v = own.get(name).repair(JSON.parse(text));
        if (v !== undefined) s[name] = v;
      } catch {
        // unreadable text keeps the default
      }
      return s;
    },
    storedText(s) {
      const out = {};
      for (const name of order) out[name] = s[name];
      return JSON.stringify(out);
    },
    // The stored members of s, each as the JSON text it is written as.
    memberTexts(s) {
      return new Map(order.map((name) => [name, JSON.stringify(s[name])]));
    },
    // The record to write when s has changed since this page last read or wrote the record
    // (`seen`, from memberTexts): the members s changed since, and for every other member the
    // value in `text`, what is stored now, as another window may have changed it meanwhile. A
    // member stored damaged or not at all keeps the value of s.
    mergedText(s, seen, text) {
      let theirs = {};
      try {
        theirs = JSON.parse(text ?? '{}');
      } catch {
        // an unreadable record holds nothing to keep
      }
      if (theirs === null || typeof theirs !== 'object' || Array.isArray(theirs)) theirs = {};
      const out = {};
      for (const name of order) {
        out[name] = s[name];
        if (seen?.get(name) !== JSON.stringify(s[name]) || !hasOwn(theirs, name)) continue;
        const v = stored.get(name).repair(theirs[name]);
        if (v !== undefined) out[name] = v;
      }
      return JSON.stringify(out);
    },
  };
}

// The record of the page. Until the tools are handed over it holds the shared members alone.
let record = makeRecord([]);

// The stored members, in the order they are written.
export const STORED = [...record.stored];

export const defaults = () => record.defaults();
export const loadInto = (s, text) => record.loadInto(s, text);
export const storedText = (s) => record.storedText(s);

export const S = defaults();

// Hands the core the page's tools: assembles the record from their declarations and sets S to
// its defaults. Called once at start, before loadState.
export function setUpState(tools) {
  record = makeRecord(tools);
  STORED.splice(0, STORED.length, ...record.stored);
  for (const key of Object.keys(S)) delete S[key];
  Object.assign(S, record.defaults());
}

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // access itself may throw when storage is disabled
  }
}

// The stored members as this page last read or wrote them: what another window may since have
// changed is told apart from what this one did.
let seen = null;

// Loads the stored settings into S once at start. hasTool(name) tells whether the page has a
// section for that tool; a stored tool without one opens the first tool.
export function loadState(hasTool = record.hasTool) {
  try {
    loadInto(S, storage()?.getItem(STORAGE_KEY));
  } catch {
    // unreadable storage leaves the defaults
  }
  for (const [name, key] of record.ownKeys) {
    try {
      record.loadOwnInto(S, name, storage()?.getItem(key));
    } catch {
      // as above
    }
  }
  if (!hasTool(S.tab)) S.tab = record.firstTool;
  seen = record.memberTexts(S);
}

function write(key, text) {
  try {
    storage()?.setItem(key, text);
  } catch {
    // a refused write only means the change does not survive a restart
  }
}

// Writes the record, and for each member named in `changed` that keeps a key of its own, that key.
// The record keeps what another window stored since this one read it, but for the members this
// one changed: two windows open at once each keep the other's changes.
export function persist(changed = []) {
  let now = null;
  try {
    now = storage()?.getItem(STORAGE_KEY);
  } catch {
    // unreadable storage: this page's own record is written
  }
  write(STORAGE_KEY, seen ? record.mergedText(S, seen, now) : storedText(S));
  seen = record.memberTexts(S);
  for (const name of changed) {
    const key = record.ownKeys.get(name);
    if (key) write(key, JSON.stringify(S[name]));
  }
}

export const clampBpm = (v) => Math.min(Math.max(v, BPM_LOW), BPM_HIGH);

export const barMs = () => 240000 / clampBpm(S.bpm);

// The frequency of pitch class pc (0 = C … 11 = B) in octave oct; A4 is note 69, middle C note 60.
export const noteHz = (pc, oct, a4 = S.a4) => a4 * Math.pow(2, ((oct + 1) * 12 + pc - 69) / 12);

// The one setter: sets members of S, stores the settings, redraws with `render`: the whole page
// (renderAll) when the change shows beyond its tool, else the tool's own render, which leaves the
// other tools' open lists and running players alone.
export function change(values, render) {
  Object.assign(S, values);
  persist(Object.keys(values));
  render();
}
