// When the click over the preview sounds: one tick on each beat of the grid shown, accented where
// a bar starts, placed on the audio clock by the preview's mapping of file time to audio time.
// Pure, so node can check the times.

// The scheduler looks this far ahead on the audio clock, and wakes this often: short enough that a
// switch of grid is heard at once, long enough that a late timer never leaves a gap.
export const CLICK_LOOKAHEAD = 0.12;
export const CLICK_WAKE_MS = 30;

// Ticks whose audio time lies in [start, end): { when, accent, beat }. grid: { bpm, offset,
// downbeat }; play: { t0, from, duration }, the preview's audio time t0 at file time `from`.
// Only beats from `from` to the end of the file sound.
// With `beats` (tracked beats, see gridLines) the ticks fall on them.
export function tickTimes(grid, play, start, end) {
  const { bpm, offset, downbeat, beats, firstDownbeat = 0 } = grid;
  const { t0, from, duration } = play;
  if (!(bpm > 0) || !Number.isFinite(offset) || !(end > start)) return [];
  const period = 60 / bpm;
  const fileStart = Math.max(from, from + (start - t0));
  const fileEnd = Math.min(duration, from + (end - t0));
  const out = [];
  if (Array.isArray(beats)) {
    // The first beat at or after fileStart, by halving.
    let lo = 0;
    for (let hi = beats.length; lo < hi; ) {
      const mid = (lo + hi) >> 1;
      if (beats[mid] < fileStart - 1e-9) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < beats.length && beats[i] < fileEnd; i++) {
      const when = t0 + (beats[i] - from);
      if (when < start) continue;
      out.push({ when, accent: (((i - firstDownbeat) % 4) + 4) % 4 === 0, beat: beats[i] });
    }
    return out;
  }
  for (let n = Math.ceil((fileStart - offset) / period - 1e-9); ; n++) {
    const t = offset + n * period;
    if (!(t < fileEnd)) break;
    const when = t0 + (t - from);
    if (when < start) continue;
    out.push({ when, accent: (((n - downbeat) % 4) + 4) % 4 === 0, beat: t });
  }
  return out;
}
