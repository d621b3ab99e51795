// Geometry of the waveform and its beat grid, in CSS pixels of a canvas w wide and h high. A view
// is the stretch of the file shown: { start, span } in seconds (see zoom.js).

// Below this many pixels apart, lines merge into a fill and are left out.
export const MIN_LINE_GAP = 5;

// 'beats', 'bars' or 'none' for a tempo drawn over a file of `duration` seconds.
export function gridMode(bpm, duration, w) {
  const s = (60 / bpm / duration) * w;
  if (s >= MIN_LINE_GAP) return 'beats';
  if (4 * s >= MIN_LINE_GAP) return 'bars';
  return 'none';
}

// A grid to draw: an even one (bpm, offset), or the tracked beats of music whose tempo moves.
const validGrid = ({ bpm, offset, duration, beats }) =>
  duration > 0 && bpm > 0 && Number.isFinite(bpm) && (Array.isArray(beats) || Number.isFinite(offset));

// The beats of the grid shown from `from` to `to` seconds (within the file): [{ t, n, bar }], n
// counting from the beat at `offset` (0), a bar line where n - downbeat is a multiple of 4. With
// `beats` (the tracked beats of music whose tempo moves), they stand on those instead, beat
// `firstDownbeat` and every fourth after and before it a bar line. The one place that says where
// beats are: everything drawn on the grid asks here.
export function beatTimes(det, from = 0, to = det.duration) {
  if (!validGrid(det)) return [];
  const { bpm, offset, downbeat, duration } = det;
  if (Array.isArray(det.beats)) {
    const first = det.firstDownbeat ?? 0;
    const lo = Math.max(0, from);
    const hi = Math.min(duration, to);
    const out = [];
    det.beats.forEach((t, i) => {
      // n as the even grid counts it: n - downbeat is the beat's place from the first downbeat.
      if (t >= lo && t <= hi) out.push({ t, n: i - first + downbeat, bar: (((i - first) % 4) + 4) % 4 === 0 });
    });
    return out;
  }
  const period = 60 / bpm;
  const lo = Math.max(0, from);
  const hi = Math.min(duration, to);
  const beats = [];
  for (let n = Math.ceil((lo - offset) / period); ; n++) {
    const t = offset + n * period;
    if (t > hi) break;
    if (t < lo) continue;
    beats.push({ t, n, bar: (((n - downbeat) % 4) + 4) % 4 === 0 });
  }
  return beats;
}

// How much of the grid a view can show: every beat when beats lie MIN_LINE_GAP px apart or more,
// else every `bars`-th bar line (1, 4, 16, … bars: whole phrases of a long mix), counted from the
// bar at the grid's downbeat. { beats: true } or { beats: false, bars }.
export function gridDetail(bpm, span, w) {
  const s = (60 / bpm / span) * w;
  if (s >= MIN_LINE_GAP) return { beats: true, bars: 1 };
  let bars = 1;
  while (4 * bars * s < MIN_LINE_GAP && bars < 1 << 20) bars *= 4;
  return { beats: false, bars };
}

// Grid lines of a view: [{ x, t, bar }], x in CSS pixels (not rounded: the lines are anti-aliased).
export function gridLinesIn(det, view, w) {
  if (!validGrid(det) || !(view.span > 0)) return [];
  const detail = gridDetail(det.bpm, view.span, w);
  const lines = [];
  for (const { t, n, bar } of beatTimes(det, view.start, view.start + view.span)) {
    if (!detail.beats && (!bar || (((n - det.downbeat) / 4) % detail.bars) !== 0)) continue;
    lines.push({ x: ((t - view.start) / view.span) * w, t, bar });
  }
  return lines;
}

// Grid lines of the whole file: [{ x, bar }].
export function gridLines(det, w) {
  return gridLinesIn(det, { start: 0, span: det.duration }, w);
}

// Half-height of the waveform at pixel column x: never below a 0.7 px hairline.
export function waveHalfHeight(peaks, x, w, h) {
  const c = Math.min(Math.floor((x / w) * peaks.length), peaks.length - 1);
  return Math.max(0.7, peaks[c] * (h / 2 - 2));
}

// Where a click at pointer offset px (of a canvas w wide showing `view`) starts the preview.
export function seekTime(px, w, duration, view = { start: 0, span: duration }) {
  const t = view.start + (px / w) * view.span;
  return Math.min(Math.max(t, 0), Math.max(duration - 0.2, 0));
}
