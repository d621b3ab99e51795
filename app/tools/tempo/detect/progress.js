// What the card shows while a file is read, decoded and analysed: the stage with its percentage
// where one can be known, the time since the drop, a bar, and the Cancel button; and the earlier
// result, dimmed and labelled with its file, so that it is never taken for the new file's.
import { $ } from '../../../core/dom.js';

// Stages of a run, in order, and whether each knows how far it has come.
export const STAGES = {
  reading: { text: 'reading', counted: true },
  decoding: { text: 'decoding…', counted: false },
  analysing: { text: 'finding onsets', counted: true },
  finishing: { text: 'finding the beat grid…', counted: false },
};

export function elapsedText(ms) {
  const s = Math.floor(ms / 1000);
  return s < 60 ? `${s} s` : `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// The note line of a stage: "reading 45% · 3 s"; a stage without a count ends in "…".
export function stageNote(stage, fraction, ms) {
  const st = STAGES[stage] ?? STAGES.decoding;
  const pct = st.counted && Number.isFinite(fraction) ? ` ${Math.floor(Math.min(1, Math.max(0, fraction)) * 100)}%` : '';
  const head = st.counted && !pct ? st.text + '…' : st.text + pct;
  return ms >= 1000 ? `${head} · ${elapsedText(ms)}` : head;
}

export const EARLIER = (name) => `Earlier result: ${name}`;

const TICK_MS = 100;
let shown = null; // { stage, fraction, t0, timer, write }

// Writes the note and the bar, only where they changed: the page is busy mixing meanwhile.
function paint() {
  if (!shown) return;
  const { stage, fraction } = shown;
  const note = stageNote(stage, fraction, performance.now() - shown.t0);
  if (note !== shown.note) shown.write((shown.note = note));
  const counted = STAGES[stage]?.counted && Number.isFinite(fraction);
  const bar = counted ? `scaleX(${Math.floor(fraction * 100) / 100})` : '';
  if (bar !== shown.bar) {
    const el = $('t-progbar');
    el.classList.toggle('indef', !counted);
    el.style.transform = bar;
    shown.bar = bar;
  }
}

// A run begins: the progress row shows, the earlier result (if any) is marked as not this file's.
// write(note) puts a stage's note on the card.
export function beginProgress(write, earlierName) {
  endProgress();
  shown = { stage: 'reading', fraction: NaN, t0: performance.now(), timer: 0, write, note: null, bar: null };
  shown.timer = setInterval(paint, TICK_MS);
  $('t-progress').hidden = false;
  markEarlier(earlierName);
}

// A new stage shows at once; a stage's count shows at the next tick (ten a second), as every
// write of the note lays out the page again, which would take its time from the mixing.
export function setStage(stage, fraction = NaN) {
  if (!shown) return;
  const moved = shown.stage !== stage;
  shown.stage = stage;
  shown.fraction = fraction;
  if (moved) paint();
}

// The run is over (answered, failed, cancelled or superseded by a newer one that begins its own).
export function endProgress() {
  if (shown) clearInterval(shown.timer);
  shown = null;
  const row = $('t-progress');
  if (row) row.hidden = true;
}

// Dims the result shown and labels it with its file (null: it is the current one again).
export function markEarlier(name) {
  const result = $('t-result');
  const label = $('t-earlier');
  if (!result || !label) return;
  result.classList.toggle('earlier', Boolean(name));
  label.hidden = !name;
  label.textContent = name ? EARLIER(name) : '';
}
