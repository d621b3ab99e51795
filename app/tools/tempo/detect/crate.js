// The crate: every file given to the card, one row each, analysed one after another in the order
// shown. Pure: rows, their order, what mixes with what, and the texts that leave the window
// (copied row, tab-separated table, CSV) are worked out here from the rows alone; the queue and
// the table's DOM live in crate-queue.js and crate-view.js.
import { ascii } from '../../../core/format.js';
import { keysMix, longKeyName, slotOfKey, wheelCode } from '../../../core/key-names.js';
import { confidenceView, tempoText } from './texts.js';

export const CRATE_LIMIT = 5000;
export const ALREADY = 'already in the crate';
export const TEMPO_WINDOW = 0.06;
export const SORTS = ['added', 'name', 'tempo', 'key'];

// States of a row: waiting, analysing, done, failed; `kept` is a row restored after a restart,
// which shows its results but has no file to read until the file is given again.
export function newCrate() {
  return { rows: [], sort: 'added', selected: null, nextId: 1 };
}

// A row's source is how its file is read again: a host token, or a File the page was given.
export const hasSource = (row) => Boolean(row.token || row.file);

// Adds files ({ name, size, token?, file? }) at the end. A file whose name and size match a row
// is that row's file: a row that can still read its file is "already in the crate" (the file
// comes back with that row); a kept row takes the new source and is analysed again. Returns what
// happened to each.
export function addFiles(crate, files) {
  const added = [];
  const already = [];
  const reopened = [];
  let leftOut = 0;
  for (const f of files) {
    const twin = crate.rows.find((r) => r.name === f.name && r.size === f.size);
    if (twin && hasSource(twin)) {
      already.push({ ...f, row: twin });
      continue;
    }
    if (twin) {
      Object.assign(twin, { token: f.token ?? null, file: f.file ?? null, state: 'waiting', error: '' });
      reopened.push(twin);
      continue;
    }
    if (crate.rows.length >= CRATE_LIMIT) {
      leftOut++;
      already.push(f); // released like a twin: the crate does not hold it
      continue;
    }
    const row = {
      id: crate.nextId++,
      name: String(f.name),
      size: Number.isFinite(f.size) ? f.size : -1,
      token: f.token ?? null,
      file: f.file ?? null,
      state: 'waiting',
      error: '',
      result: null,
    };
    crate.rows.push(row);
    added.push(row);
  }
  return { added, already, reopened, leftOut };
}

export function removeRow(crate, id) {
  const i = crate.rows.findIndex((r) => r.id === id);
  if (i < 0) return null;
  const [row] = crate.rows.splice(i, 1);
  if (crate.selected === id) crate.selected = null;
  return row;
}

export function clearCrate(crate) {
  const rows = crate.rows;
  crate.rows = [];
  crate.selected = null;
  return rows;
}

// A row's key as a wheel position, or null.
function wheelKey(row) {
  const key = row.result?.key;
  return key ? { slot: slotOfKey(key.tonic, key.minor), minor: key.minor } : null;
}

// The wheel code's hour and ring, for sorting: 1A, 1B, 2A … 12B.
function keyOrder(row) {
  const k = wheelKey(row);
  return k ? (((k.slot + 7) % 12) + 1) * 2 + (k.minor ? 0 : 1) : Infinity;
}

const byName = (a, b) => a.name.localeCompare(b.name, undefined, { numeric: true }) || a.id - b.id;
const ORDERS = {
  added: (a, b) => a.id - b.id,
  name: byName,
  tempo: (a, b) => (a.result?.bpm ?? Infinity) - (b.result?.bpm ?? Infinity) || byName(a, b),
  key: (a, b) => keyOrder(a) - keyOrder(b) || (a.result?.bpm ?? Infinity) - (b.result?.bpm ?? Infinity) || byName(a, b),
};

// The rows in the order shown (and analysed).
export function shownRows(crate) {
  const order = ORDERS[crate.sort] ?? ORDERS.added;
  return [...crate.rows].sort((a, b) => {
    const d = order(a, b);
    return Number.isNaN(d) ? 0 : d;
  });
}

// The next row to analyse: one asked for (clicked to be shown), else the first waiting one shown.
export function nextWaiting(crate) {
  const waiting = shownRows(crate).filter((r) => r.state === 'waiting');
  const asked = waiting.filter((r) => r.first).sort((a, b) => b.first - a.first);
  return asked[0] ?? waiting[0] ?? null;
}

// Whether two tempos are within the window of each other, also at double or half time.
export function temposMix(a, b, window = TEMPO_WINDOW) {
  if (!(a > 0) || !(b > 0)) return false;
  return [1, 2, 0.5].some((f) => Math.abs(b * f - a) <= a * window);
}

// The ids of the rows that mix with the selected one (not itself): their keys mix by the page's
// one rule and, when `byTempo`, their tempos are within the window.
export function mixingRows(crate, byTempo = false) {
  const chosen = crate.rows.find((r) => r.id === crate.selected);
  const key = chosen && wheelKey(chosen);
  const marked = new Set();
  if (!key) return marked;
  for (const row of crate.rows) {
    if (row === chosen) continue;
    const other = wheelKey(row);
    if (!other || !keysMix(key, other)) continue;
    if (byTempo && !temposMix(chosen.result.bpm, row.result?.bpm)) continue;
    marked.add(row.id);
  }
  return marked;
}

// m:ss, or h:mm:ss from an hour.
export function lengthText(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

// What the row shows, column by column.
export function rowView(row) {
  const r = row.result;
  const finished = row.tags ?? 'done';
  const state = { waiting: 'waiting', analysing: 'analysing…', done: finished, kept: finished, failed: row.error }[row.state];
  if (!r) return { name: row.name, tempo: '', key: '', code: '', confidence: '', length: '', state: state ?? '' };
  const k = wheelKey(row);
  return {
    name: row.name,
    tempo: tempoText(r.bpm),
    key: k ? longKeyName(k.slot, k.minor) : 'no clear key',
    code: k ? wheelCode(k.slot, k.minor) : '',
    confidence: confidenceView(r.confidence).word,
    length: lengthText(r.duration),
    state: state ?? '',
  };
}

// One row as copied: "128 BPM, F minor, 4A", plain ASCII like every copied value.
export function rowCopy(row) {
  const v = rowView(row);
  if (!row.result) return ascii(`${v.name}: ${v.state}`);
  return ascii(v.code ? `${v.tempo} BPM, ${v.key}, ${v.code}` : `${v.tempo} BPM, ${v.key}`);
}

// The table as tab-separated text, for a spreadsheet: a header, then the rows shown.
export function tableText(rows) {
  const clean = (s) => ascii(String(s)).replace(/[\t\r\n]/g, ' ');
  const lines = [['File', 'BPM', 'Key', 'Code', 'Confidence', 'Length', 'State'].join('\t')];
  for (const row of rows) {
    const v = rowView(row);
    lines.push([v.name, v.tempo, ascii(v.key), v.code, v.confidence, v.length, v.state].map(clean).join('\t'));
  }
  return lines.join('\n') + '\n';
}

export const CSV_HEADER = 'file,bpm,confidence,beat_offset,downbeat,bars,key,key_confidence,error';

// A CSV field: quoted, inner quotes doubled, when it holds a comma, a quote or a line break.
export function csvField(text) {
  const s = String(text);
  return /[",\r\n]/.test(s) ? `"${s.replaceAll('"', '""')}"` : s;
}

// The rows as the command line's CSV writes them (tovanel-bpm --format csv): the same header
// and columns, with the in_range column when the rows were analysed within a tempo range.
// Waiting rows are left out: they have no result yet.
export function csvText(rows, withRange = false) {
  const lines = [CSV_HEADER + (withRange ? ',in_range' : '')];
  for (const row of rows) {
    const r = row.result;
    if (row.state === 'failed') {
      lines.push(`${csvField(row.name)},,,,,,,,${csvField(row.error)}${withRange ? ',' : ''}`);
      continue;
    }
    if (!r) continue;
    const k = wheelKey(row);
    const fields = [
      csvField(row.name),
      r.bpm.toFixed(2),
      r.confidence.toFixed(2),
      r.offset.toFixed(3),
      String(r.downbeat),
      r.bars ? String(r.bars) : '',
      k ? csvField(ascii(longKeyName(k.slot, k.minor))) : '',
      k ? r.key.confidence.toFixed(2) : '',
      '',
    ];
    if (withRange) fields.push(r.inRange === false ? 'no' : 'yes');
    lines.push(fields.join(','));
  }
  return lines.join('\n') + '\n';
}

// The numbers a row keeps from a shown result record (see the controller's resultRecord).
export function rowResult(det) {
  const d = det.detected ?? det;
  return {
    bpm: d.bpm,
    offset: d.offset,
    downbeat: d.downbeat,
    bars: d.snapped?.bars ?? null,
    confidence: det.confidence,
    key: det.key ? { tonic: det.key.tonic, minor: det.key.minor, confidence: det.key.confidence } : null,
    duration: det.duration,
    inRange: det.range ? !det.range.outside : null,
  };
}

// Where the queue stands: "12 of 40", and the time left from the pace so far (null until a file
// of this run has finished).
export function progressOf(crate, run) {
  const total = run.total;
  const finished = Math.min(run.finished, total);
  const current = Math.min(finished + 1, total);
  const perFile = run.finished > 0 ? run.elapsedMs / run.finished : null;
  const left = perFile === null ? null : Math.max(0, total - finished) * perFile;
  return { text: `${current} of ${total}`, leftMs: left };
}

// "about 3 min left", "about 20 s left", "under 5 s left".
export function timeLeftText(ms) {
  if (ms === null || !Number.isFinite(ms)) return '';
  const s = ms / 1000;
  if (s < 5) return 'under 5 s left';
  if (s < 60) return `about ${Math.round(s / 5) * 5} s left`;
  return `about ${Math.round(s / 60)} min left`;
}

// The rows whose files can take tags now: analysed, and still readable by their grant.
export const taggableRows = (crate) => crate.rows.filter((r) => r.state === 'done' && r.token && r.result);

// What the host's answer says on a row: "tags written", "tags skipped: …", "tags failed: …".
export function tagsText({ status, message }) {
  if (status === 'written') return 'tags written';
  return `tags ${status === 'skipped' ? 'skipped' : 'failed'}: ${message}`;
}

// The stored form: results only, never a token or the audio.
export function storedCrate(crate) {
  const rows = crate.rows
    .filter((r) => r.result || r.state === 'failed')
    .map((r) => ({ name: r.name, size: r.size, result: r.result, error: r.state === 'failed' ? r.error : '' }));
  return JSON.stringify({ sort: crate.sort, rows });
}

const finite = (v) => Number.isFinite(v);

// A crate from its stored form; anything unreadable is left out.
export function loadCrate(text) {
  const crate = newCrate();
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    return crate;
  }
  if (!data || typeof data !== 'object' || !Array.isArray(data.rows)) return crate;
  if (SORTS.includes(data.sort)) crate.sort = data.sort;
  for (const s of data.rows.slice(0, CRATE_LIMIT)) {
    if (!s || typeof s.name !== 'string' || !finite(s.size)) continue;
    const r = s.result;
    const ok = r && finite(r.bpm) && r.bpm > 0 && finite(r.confidence) && finite(r.offset) && finite(r.duration);
    if (!ok && !(typeof s.error === 'string' && s.error)) continue;
    const key = ok && r.key && Number.isInteger(r.key.tonic) && r.key.tonic >= 0 && r.key.tonic < 12
      ? { tonic: r.key.tonic, minor: r.key.minor === true, confidence: finite(r.key.confidence) ? r.key.confidence : 0 }
      : null;
    crate.rows.push({
      id: crate.nextId++,
      name: s.name,
      size: s.size,
      token: null,
      file: null,
      state: ok ? 'kept' : 'failed',
      error: ok ? '' : s.error,
      result: ok
        ? {
            bpm: r.bpm,
            offset: r.offset,
            downbeat: Number.isInteger(r.downbeat) ? r.downbeat : 0,
            bars: Number.isInteger(r.bars) ? r.bars : null,
            confidence: r.confidence,
            key,
            duration: r.duration,
            inRange: typeof r.inRange === 'boolean' ? r.inRange : null,
          }
        : null,
    });
  }
  return crate;
}
