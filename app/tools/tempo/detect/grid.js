// Geometry of the waveform and its beat grid, in CSS pixels of a canvas w wide and h high.

// Below this many pixels apart, lines merge into a fill and are left out.
export const MIN_LINE_GAP = 5;

// 'beats', 'bars' or 'none' for a tempo drawn over a file of `duration` seconds.
export function gridMode(bpm, duration, w) {
  const s = (60 / bpm / duration) * w;
  if (s >= MIN_LINE_GAP) return 'beats';
  if (4 * s >= MIN_LINE_GAP) return 'bars';
  return 'none';
}

// Grid lines from the file's start to its end: [{ x, bar }]. Beats run both ways from the one at
// `offset`; a beat is a bar line when its number minus `downbeat` is a multiple of 4.
// With `beats` (the tracked beats of music whose tempo moves), the lines stand on them instead,
// beat `firstDownbeat` and every fourth after and before it a bar line.
export function gridLines({ bpm, offset, downbeat, duration, beats, firstDownbeat = 0 }, w) {
  const mode = gridMode(bpm, duration, w);
  if (mode === 'none' || !(duration > 0) || !(bpm > 0)) return [];
  if (Array.isArray(beats)) {
    const lines = [];
    beats.forEach((t, i) => {
      const bar = (((i - firstDownbeat) % 4) + 4) % 4 === 0;
      if (t >= 0 && t <= duration && (mode === 'beats' || bar)) lines.push({ x: (t / duration) * w, bar });
    });
    return lines;
  }
  if (!Number.isFinite(offset)) return [];
  const period = 60 / bpm;
  const lines = [];
  for (let n = Math.ceil(-offset / period); ; n++) {
    const t = offset + n * period;
    if (t > duration) break;
    if (t < 0) continue;
    const bar = (((n - downbeat) % 4) + 4) % 4 === 0;
    if (mode === 'bars' && !bar) continue;
    lines.push({ x: (t / duration) * w, bar });
  }
  return lines;
}

// Half-height of the waveform at pixel column x: never below a 0.7 px hairline.
export function waveHalfHeight(peaks, x, w, h) {
  const c = Math.min(Math.floor((x / w) * peaks.length), peaks.length - 1);
  return Math.max(0.7, peaks[c] * (h / 2 - 2));
}

// Where a click at pointer offset px (of a canvas w wide) starts the preview.
export function seekTime(px, w, duration) {
  const t = (px / w) * duration;
  return Math.min(Math.max(t, 0), Math.max(duration - 0.2, 0));
}
