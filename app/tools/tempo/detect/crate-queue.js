// The crate's queue: files given to the card join the end of the crate and are analysed one after
// another by the card's one detection run, in the order the table shows. Each finished file
// leaves only its numbers in the row: the decoded audio is the shown file's alone. The table's
// results (never a token, never audio) are kept under a storage key of their own.
import { $ } from '../../../core/dom.js';
import { askHost } from '../../../core/host-channel.js';
import { cancelDetection } from './worker-keeper.js';
import { detectFromFile, detStatus } from './controller.js';
import { droppedFile } from './dropped-file.js';
import {
  ALREADY,
  CRATE_LIMIT,
  addFiles,
  clearCrate,
  hasSource,
  loadCrate,
  newCrate,
  nextWaiting,
  removeRow,
  rowResult,
  storedCrate,
} from './crate.js';

export const CRATE_KEY = 'tovanel.crate';
const STORE_MS = 1000;

// The crate of this page, and where its queue stands. Page-lifetime, apart from the stored table.
export const crate = newCrate();
export const queue = { active: false, stopping: false, cancelled: false, finished: 0, elapsedMs: 0, attempts: 0, other: null };

let render = () => {};
// The table's renderer (crate-view.js): `full` when rows came, went or moved, else one row.
export function onCrateChange(fn) {
  render = fn;
}

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

let storeTimer = 0;
function storeSoon() {
  clearTimeout(storeTimer);
  storeTimer = setTimeout(storeNow, STORE_MS);
}
function storeNow() {
  clearTimeout(storeTimer);
  try {
    storage()?.setItem(CRATE_KEY, storedCrate(crate));
  } catch {
    // a refused write only means the table does not survive a restart
  }
}

export function loadStoredCrate() {
  let text = null;
  try {
    text = storage()?.getItem(CRATE_KEY);
  } catch {
    text = null;
  }
  Object.assign(crate, text ? loadCrate(text) : newCrate());
}

function release(tokens) {
  const live = tokens.filter((t) => typeof t === 'string' && t);
  if (live.length) askHost('release', { tokens: live }).catch(() => {});
}

// The file a row is read from: its File, or its grant (kept for as long as the row is there).
function sourceOf(row) {
  if (row.file) return row.file;
  const file = droppedFile({ name: row.name, size: row.size, token: row.token });
  delete file.release; // the grant ends with the row, not with one run
  return file;
}

// Files given to the card: { name, size, token?, file? }, in the order given. `notes` are the
// host's words on what it did not take (an empty folder, a link back up a tree).
export function giveFiles(files, notes = []) {
  const { added, already, reopened, leftOut } = addFiles(crate, files);
  // One file given again is asked for again: its row takes the new source (the file as it is
  // now) and is analysed next, as a file dropped again always was.
  const again = files.length === 1 && already.length === 1 && already[0].row ? already[0] : null;
  if (again && again.row.state === 'analysing') {
    release([again.token]); // under analysis now: it is shown once that ends
  } else if (again) {
    const { row } = again;
    if (row.token !== again.token) release([row.token]);
    Object.assign(row, { token: again.token ?? null, file: again.file ?? null, state: 'waiting' });
    row.first = ++queue.attempts;
  } else {
    release(already.map((f) => f.token));
  }
  const told = [...notes];
  const twins = already.length - leftOut;
  if (twins > 0) told.push(twins === 1 ? `${already[0].name}: ${ALREADY}` : `${twins} files were ${ALREADY}`);
  if (leftOut) told.push(`A crate holds up to ${CRATE_LIMIT.toLocaleString('en-US')} files: ${leftOut} more were left out`);
  crate.note = told.join(' · ');
  if (!added.length && !reopened.length && !again && told.length) {
    detStatus(notes.length ? notes[0] : 'Already in the crate', told.slice(notes.length ? 1 : 0).join(' · ') || 'Drop audio files, or folders that hold them', true);
  }
  render(true);
  storeSoon();
  queue.stopping = false; // a new drop goes on with the queue, also after Stop
  runQueue();
}

// Whether a run outside the queue (a new range for the one file shown) owns the card now; the
// queue waits for it before it starts the next file.
export function adoptRun(promise) {
  queue.other = promise ?? null;
}

function finish(row, attempt, outcome) {
  if (row.attempt !== attempt || !crate.rows.includes(row)) return; // a later run owns the row
  if (outcome.record) {
    row.result = rowResult(outcome.record);
    // The tracked beats of a moving tempo, for the collection export; kept in memory only.
    const d = outcome.record.detected ?? outcome.record;
    row.tracked = Array.isArray(d.beats) ? { beats: d.beats, firstDownbeat: d.firstDownbeat } : null;
    row.state = 'done';
    row.error = '';
    crate.shown = row.id;
  } else if (outcome.error) {
    row.state = 'failed';
    row.error = outcome.error;
  } else if (queue.cancelled) {
    // Cancelled by the user: it stays out of the queue until it is retried.
    row.state = 'failed';
    row.error = 'cancelled';
  } else {
    row.state = hasSource(row) ? 'waiting' : 'kept';
  }
  queue.cancelled = false;
  storeSoon();
}

// Runs one row now; resolves when its run has ended.
function runRow(row) {
  const attempt = ++queue.attempts;
  row.attempt = attempt;
  row.first = 0;
  row.state = 'analysing';
  render(false, row);
  return new Promise((resolve) =>
    detectFromFile(sourceOf(row), (outcome) => {
      finish(row, attempt, outcome);
      resolve();
    }),
  );
}

// The outcome handler for a run the card starts itself on the row shown (a new range).
export function rowRunEnd(row) {
  const attempt = ++queue.attempts;
  row.attempt = attempt;
  return (outcome) => {
    finish(row, attempt, outcome);
    render(false, row);
  };
}

export async function runQueue() {
  if (queue.active) return;
  queue.active = true;
  queue.stopping = false;
  queue.finished = 0;
  queue.elapsedMs = 0;
  render(true);
  try {
    for (;;) {
      while (queue.other) {
        const other = queue.other;
        await other;
        if (queue.other === other) queue.other = null;
      }
      if (queue.stopping) break;
      const row = nextWaiting(crate);
      if (!row) break;
      const started = performance.now();
      const shownBefore = crate.rows.find((r) => r.id === crate.shown);
      await runRow(row);
      queue.finished++;
      queue.elapsedMs += performance.now() - started;
      // In the order added nothing moves: only this row and the one shown before it change.
      if (crate.sort === 'added' && crate.selected === null) {
        if (shownBefore && shownBefore !== row) render(false, shownBefore);
        render(false, row);
      } else {
        render(true);
      }
    }
  } finally {
    queue.active = false;
    queue.stopping = false;
    storeNow();
    render(true);
  }
}

// Cancel on the card: the file under analysis ends now (its row reads "cancelled" and is not
// started again by itself) and so does the queue; the rest keep waiting for "Go on".
export function cancelQueue() {
  if (!queue.active) return;
  queue.cancelled = crate.rows.some((r) => r.state === 'analysing');
  stopQueue();
}

// Ends the queue once the file under analysis is done; the rest keep waiting.
export function stopQueue() {
  if (queue.active) queue.stopping = true;
  render(true);
}

// Empties the crate: its grants end, the run under way stops, the result shown stays.
export function clearAll() {
  const rows = clearCrate(crate);
  crate.note = '';
  if (queue.active) {
    queue.stopping = true;
    cancelDetection();
  }
  if (rows.some(hasSource)) askHost('releaseAll').catch(() => {});
  storeNow();
  render(true);
}

export function removeOne(id) {
  const row = removeRow(crate, id);
  if (!row) return;
  if (row.state === 'analysing') cancelDetection();
  release([row.token]);
  storeNow();
  render(true);
}

// A failed or finished row analysed again, or a row shown: it goes next.
export function requeue(id, { first = false } = {}) {
  const row = crate.rows.find((r) => r.id === id);
  if (!row || !hasSource(row) || row.state === 'analysing') return false;
  row.state = 'waiting';
  row.error = '';
  if (first) row.first = ++queue.attempts;
  render(false, row);
  runQueue();
  return true;
}

// A new tempo range: every row that can read its file is analysed again, one by one.
export function requeueAll() {
  let any = false;
  for (const row of crate.rows) {
    if (!hasSource(row)) continue;
    if (row.state === 'analysing') {
      row.attempt = -1; // its run is cancelled below; the row waits again
      cancelDetection();
    }
    row.state = 'waiting';
    row.error = '';
    any = true;
  }
  render(true);
  if (any) runQueue();
  return any;
}

export const crateInPlay = () => crate.rows.length > 1 || queue.active;

// The row shown in the result view, if it is still in the crate.
export const shownRow = () => crate.rows.find((r) => r.id === crate.shown) ?? null;

export const waitingCount = () => crate.rows.filter((r) => r.state === 'waiting').length;

export function busy() {
  return queue.active || $('t-drop')?.classList.contains('busy');
}
