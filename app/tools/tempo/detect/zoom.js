// Zoom and scroll of the waveform, as arithmetic on a view: the stretch { start, span } (seconds)
// of a file `duration` long that the canvas shows. Pure, so node can check it.

// The closest view holds this many beats of the grid shown across the canvas.
export const CLOSEST_BEATS = 2;
// One notch of a mouse wheel zooms by this factor; smooth scrolling by its share of a notch.
export const NOTCH_FACTOR = 1.5;
export const NOTCH_PIXELS = 50;
// A press that moves this many CSS pixels or more scrolls the view instead of seeking.
export const DRAG_THRESHOLD = 4;

export const wholeView = (duration) => ({ start: 0, span: duration });

// The shortest span shown: two beats of the tempo shown (a tenth of a second without one), never
// more than the file.
export function closestSpan(duration, bpm) {
  const beats = bpm > 0 && Number.isFinite(bpm) ? (CLOSEST_BEATS * 60) / bpm : 0.1;
  return Math.min(duration, beats);
}

// The view held within the file and the zoom limits.
export function clampView({ start, span }, duration, least) {
  const s = Math.min(duration, Math.max(least, Number.isFinite(span) ? span : duration));
  const st = Math.min(Math.max(Number.isFinite(start) ? start : 0, 0), duration - s);
  return { start: st, span: s };
}

export const isWhole = (view, duration) => view.span >= duration * (1 - 1e-9);

// Zoomed in by `factor` (below 1: out) around the point at fraction `at` (0…1) of the width,
// which stays where it is.
export function zoomAround(view, factor, at, duration, least) {
  const t = view.start + at * view.span;
  const span = view.span / factor;
  return clampView({ start: t - at * span, span }, duration, least);
}

// Scrolled by `dx` CSS pixels of a canvas `w` wide (positive: later in the file).
export function scrollBy(view, dx, w, duration, least) {
  return clampView({ start: view.start + (dx / w) * view.span, span: view.span }, duration, least);
}

// The zoom factor of a wheel turn (deltaY as the web engine reports it, in pixels): a notch up
// zooms in by NOTCH_FACTOR, down out by as much.
export const wheelFactor = (deltaY) => NOTCH_FACTOR ** (-deltaY / NOTCH_PIXELS);

// The view that keeps a playhead at `t` in sight: unchanged while it is inside, else turned
// like a page so that the playhead starts again near the left edge.
export function followView(view, t, duration, least) {
  if (t >= view.start && t < view.start + view.span) return view;
  return clampView({ start: t - 0.05 * view.span, span: view.span }, duration, least);
}

// Time of CSS pixel x, and pixel of time t, in a canvas w wide showing `view`.
export const timeAt = (view, x, w) => view.start + (x / w) * view.span;
export const pixelOf = (view, t, w) => ((t - view.start) / view.span) * w;
