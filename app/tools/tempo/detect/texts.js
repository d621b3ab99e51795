// The texts and numbers the result view shows, worked out from the result record alone.
import { ascii, f1 } from '../../../core/format.js';
import { longKeyName, slotOfKey, wheelCode } from '../../../core/key-names.js';
import { rangeText } from './range.js';
// Halving and doubling offer only tempos the engine itself could have found.
import { RANGE_HIGHEST as RESCALE_HIGH, RANGE_LOWEST as RESCALE_LOW } from './engine-limits.js';

// Rounded to hundredths, exact halves up, as every shown tempo is.
export const hundredths = (v) => Number(v.toFixed(2));

// "120" when whole, else two decimals: "120.50", "128.33".
export function tempoText(bpm) {
  const v = hundredths(bpm);
  return Number.isInteger(v) ? String(v) : v.toFixed(2);
}

// The copied tempo, in its shortest decimal form: "120", "120.5", "128.33".
export const tempoCopy = (bpm) => String(hundredths(bpm));

// The engine's confidences are chances of being right, so the words follow the probability.
export const CONFIDENCE_LEVELS = [
  { min: 0.8, cls: '', word: 'High' },
  { min: 0.5, cls: 'mid', word: 'Medium' },
  { min: -Infinity, cls: 'low', word: 'Low' },
];

// Word and class come from the unrounded value; the percentage is whole, halves up. The one
// place a confidence turns into words, for the tempo, the key and any list of results.
export function confidenceView(confidence) {
  const level = CONFIDENCE_LEVELS.find((l) => confidence >= l.min) ?? CONFIDENCE_LEVELS[2];
  const pct = Number((confidence * 100).toFixed(0));
  return { cls: level.cls, word: level.word, pct, text: `${level.word} · ${pct}%` };
}

// Below this chance of the level being the one a listener taps, the card says to check the
// grid and offers the likeliest other level.
export const LEVEL_SURE = 0.7;

// Whether the choice between the beat, its half, double or 3:2 is unsure; a result without a
// level confidence goes by its confidence.
export function levelUnsure(det) {
  const level = Number.isFinite(det.levelConfidence) ? det.levelConfidence : det.confidence;
  return !(level >= (Number.isFinite(det.levelConfidence) ? LEVEL_SURE : 0.5));
}

// The likeliest other level beside the answer ("or 64?") while the detected tempo is shown and
// its level is unsure; the engine lists it first among the alternatives. Null otherwise.
export function otherLevel(det) {
  const alt = det.alternatives?.[0];
  if (!(det.altIndex < 0) || !Number.isFinite(alt) || !levelUnsure(det)) return null;
  return { text: `or ${tempoText(alt)}?`, title: `Show ${tempoText(alt)} BPM with its own beat grid` };
}

export function infoLine(det) {
  const parts = [`${det.name} · ${f1(det.duration)} s`];
  // Only while the detected tempo is shown: its tracked beats are what varies.
  if (det.beats && det.varies) parts.push(`Tempo varies: ${Math.round(det.varies.low)}–${Math.round(det.varies.high)} BPM`);
  if (det.range?.outside) {
    parts.push(`nothing in ${rangeText(det.range)} BPM holds a beat grid — this is the tempo found without the range`);
  }
  if (det.snapped) parts.push(`file length fits exactly ${det.snapped.bars} bars — tempo snapped to the loop`);
  if (levelUnsure(det)) parts.push('check the grid against the waveform; ÷2 and ×2 fix octave mistakes');
  if (det.note) parts.push(det.note);
  return parts.join(' · ');
}

// The range a result was analysed in ({ low, high, outside }), or null when there was none.
export function checkedRange(range) {
  if (!range || typeof range !== 'object') return null;
  const { low, high, outside } = range;
  if (!Number.isFinite(low) || !Number.isFinite(high)) return null;
  return { low, high, outside: outside === true };
}

// The alternatives as the card's buttons: the tempo in shortest form, and which one is shown.
export function alternativeButtons(det) {
  return (det.alternatives ?? []).map((bpm, i) => ({
    text: String(bpm),
    title: `Show ${bpm} BPM with its own beat grid`,
    on: i === det.altIndex,
  }));
}

// What the card says while an alternative is shown, and the way back; null while the detected
// tempo is shown.
export function shownNote(det) {
  if (!(det.altIndex >= 0)) return null;
  return {
    text: `Showing an alternative: ${tempoText(det.alternatives[det.altIndex])} BPM`,
    back: `Back to the detected ${tempoText(det.detected.bpm)} BPM`,
  };
}

// Whole when whole to the hundredth, else one decimal: 255, 63.8.
export function labelValue(v) {
  return Number.isInteger(hundredths(v)) ? String(Math.round(v)) : v.toFixed(1);
}

export function halveButton(bpm) {
  const half = bpm / 2;
  return half >= RESCALE_LOW ? { text: `÷2 → ${labelValue(half)}`, disabled: false } : { text: '÷2', disabled: true };
}

export function doubleButton(bpm) {
  const dbl = bpm * 2;
  return dbl <= RESCALE_HIGH ? { text: `×2 → ${labelValue(dbl)}`, disabled: false } : { text: '×2', disabled: true };
}

// The tempo after halving or doubling, or null when it would leave the engine's 40–250 BPM.
export function rescaled(bpm, factor) {
  const next = bpm * factor;
  return next < RESCALE_LOW || next > RESCALE_HIGH ? null : next;
}

export const NO_KEY = 'no clear key';

// A key record from the engine ({ tonic, mode, confidence }), or null when it is not one.
function checkedChoice(key) {
  if (!key || typeof key !== 'object') return null;
  const { tonic, mode, confidence } = key;
  if (!Number.isInteger(tonic) || tonic < 0 || tonic > 11) return null;
  if (mode !== 'major' && mode !== 'minor') return null;
  if (!Number.isFinite(confidence)) return null;
  return { tonic, minor: mode === 'minor', confidence: Math.min(1, Math.max(0, confidence)) };
}

// The keys of a track that changes key, in order ({ start, tonic, minor }); empty when it stays
// in one key or when any entry is not a key with a start time.
function checkedChanges(changes) {
  if (!Array.isArray(changes)) return [];
  const out = changes.map((c) => {
    const key = checkedChoice({ ...c, confidence: 1 });
    return key && Number.isFinite(c.start) && c.start >= 0 ? { start: c.start, tonic: key.tonic, minor: key.minor } : null;
  });
  return out.length > 1 && out.every(Boolean) ? out : [];
}

// The key with its runner-up (null when the engine gave none, or gave one that is not a key)
// and its changes.
export function checkedKey(key) {
  const first = checkedChoice(key);
  return first && { ...first, alternative: checkedChoice(key.alternative), changes: checkedChanges(key.changes) };
}

// "2:31": minutes and whole seconds.
const minutesSeconds = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;

// The key's confidence is the share of such answers that were right: "High" where nearly all
// were, "Low" below the share from which a key is worth writing into a file's tags.
export const KEY_CONFIDENCE_LEVELS = [
  { min: 0.9, cls: '', word: 'High' },
  { min: 0.6, cls: 'mid', word: 'Medium' },
  { min: -Infinity, cls: 'low', word: 'Low' },
];

// A key as the card writes it: "D♯ minor" and its code on the DJ key wheel, "2A".
function keyNames(key) {
  const slot = slotOfKey(key.tonic, key.minor);
  return { name: longKeyName(slot, key.minor), code: wheelCode(slot, key.minor) };
}

// What the card shows of the key: its name as the Harmony tool writes it ("D♯ minor") with its
// code on the DJ key wheel ("2A"), what a click copies (the name alone, "D# minor") and what a
// right click copies (the name with its code, "D# minor, 2A"), the
// confidence in words, the runner-up ("or A minor · 8A") and the keys of a track that changes key
// ("C major → D major at 2:31"); "no clear key" without one.
export function keyView(key) {
  if (!key) return { name: NO_KEY, code: '', copy: null, copyWithCode: null, cls: '', note: '', alt: '', changes: '' };
  const { name, code } = keyNames(key);
  const level = KEY_CONFIDENCE_LEVELS.find((l) => key.confidence >= l.min) ?? KEY_CONFIDENCE_LEVELS[2];
  const pct = Number((key.confidence * 100).toFixed(0));
  const other = key.alternative ? keyNames(key.alternative) : null;
  return {
    name,
    code,
    copy: ascii(name),
    copyWithCode: `${ascii(name)}, ${code}`,
    cls: level.cls,
    note: `${level.word} confidence · ${pct}%`,
    alt: other ? `or ${other.name} · ${other.code}` : '',
    changes: (key.changes ?? []).map((c, i) => {
      const { name: changeName } = keyNames(c);
      return i === 0 ? changeName : `${changeName} at ${minutesSeconds(c.start)}`;
    }).join(' → '),
  };
}
