// The texts and numbers the result view shows, worked out from the result record alone.
import { ascii, f1 } from '../../../core/format.js';
import { longKeyName, slotOfKey, wheelCode } from '../../../core/key-names.js';
import { BPM_HIGH, BPM_LOW } from '../../../core/state.js';
import { rangeText } from './range.js';

// Rounded to hundredths, exact halves up, as every shown tempo is.
export const hundredths = (v) => Number(v.toFixed(2));

// "120" when whole, else two decimals: "120.50", "128.33".
export function tempoText(bpm) {
  const v = hundredths(bpm);
  return Number.isInteger(v) ? String(v) : v.toFixed(2);
}

// The copied tempo, in its shortest decimal form: "120", "120.5", "128.33".
export const tempoCopy = (bpm) => String(hundredths(bpm));

export const CONFIDENCE_LEVELS = [
  { min: 0.7, cls: '', word: 'High' },
  { min: 0.45, cls: 'mid', word: 'Medium' },
  { min: -Infinity, cls: 'low', word: 'Low' },
];

// Word and class come from the unrounded value; the percentage is whole, halves up.
export function confidenceView(confidence) {
  const level = CONFIDENCE_LEVELS.find((l) => confidence >= l.min) ?? CONFIDENCE_LEVELS[2];
  const pct = Number((confidence * 100).toFixed(0));
  return { cls: level.cls, word: level.word, pct, text: `${level.word} · ${pct}%` };
}

export const LOW_CONFIDENCE = 0.7;

export function infoLine(det) {
  const parts = [`${det.name} · ${f1(det.duration)} s`];
  // Only while the detected tempo is shown: its tracked beats are what varies.
  if (det.beats && det.varies) parts.push(`Tempo varies: ${Math.round(det.varies.low)}–${Math.round(det.varies.high)} BPM`);
  if (det.range?.outside) {
    parts.push(`nothing in ${rangeText(det.range)} BPM holds a beat grid — this is the tempo found without the range`);
  }
  if (det.snapped) parts.push(`file length fits exactly ${det.snapped.bars} bars — tempo snapped to the loop`);
  if (det.confidence < LOW_CONFIDENCE) parts.push('check the grid against the waveform; ÷2 and ×2 fix octave mistakes');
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
  return half >= BPM_LOW ? { text: `÷2 → ${labelValue(half)}`, disabled: false } : { text: '÷2', disabled: true };
}

export function doubleButton(bpm) {
  const dbl = bpm * 2;
  return dbl <= BPM_HIGH ? { text: `×2 → ${labelValue(dbl)}`, disabled: false } : { text: '×2', disabled: true };
}

// The tempo after halving or doubling, or null when it would leave 20–400 BPM.
export function rescaled(bpm, factor) {
  const next = bpm * factor;
  return next < BPM_LOW || next > BPM_HIGH ? null : next;
}

export const NO_KEY = 'no clear key';

// A key record from the engine ({ tonic, mode, confidence }), or null when it is not one.
export function checkedKey(key) {
  if (!key || typeof key !== 'object') return null;
  const { tonic, mode, confidence } = key;
  if (!Number.isInteger(tonic) || tonic < 0 || tonic > 11) return null;
  if (mode !== 'major' && mode !== 'minor') return null;
  if (!Number.isFinite(confidence)) return null;
  return { tonic, minor: mode === 'minor', confidence: Math.min(1, Math.max(0, confidence)) };
}

// What the card shows of the key: its name as the Harmony tool writes it ("D♯ minor") with its
// code on the DJ key wheel ("2A"), what a click copies (the name alone, "D# minor"), and the
// confidence in the tempo's words; "no clear key" without one.
export function keyView(key) {
  if (!key) return { name: NO_KEY, code: '', copy: null, cls: '', note: '' };
  const slot = slotOfKey(key.tonic, key.minor);
  const name = longKeyName(slot, key.minor);
  const conf = confidenceView(key.confidence);
  return {
    name,
    code: wheelCode(slot, key.minor),
    copy: ascii(name),
    cls: conf.cls,
    note: `${conf.word} confidence · ${conf.pct}%`,
  };
}
