// The wheels are drawn in design units and shrink with their column below their design size.
// Their labels shrink with them only down to a readable size on screen.

export const READABLE_PX = 10;

// Design units per CSS pixel of an SVG `size` units wide: 1 when it is drawn at its design size
// or larger (or not laid out at all), more when it is drawn smaller. Two decimals, so that a
// window moving by a pixel does not redraw it.
export function unitsPerPixel(svg, size) {
  const width = svg ? svg.getBoundingClientRect().width : 0;
  return width > 0 && width < size ? Math.round((size / width) * 100) / 100 : 1;
}

// The factor that keeps a label whose smallest text is `px` (at design size) at least
// min(px, READABLE_PX) pixels on screen, with `k` design units per pixel; never below 1.
export const labelLift = (px, k) => Math.max(1, (k * Math.min(px, READABLE_PX)) / px);

// `markup` scaled by `lift` about the point (x, y); the markup itself at a lift of 1.
export function liftedAbout(markup, lift, x, y) {
  if (!(lift > 1)) return markup;
  const s = Math.round(lift * 1000) / 1000;
  return `<g transform="translate(${x} ${y}) scale(${s}) translate(${-x} ${-y})">${markup}</g>`;
}

// Calls `redraw` whenever the drawn size of `el` changes: the window or its column resized,
// or its tool shown.
export function onResize(el, redraw) {
  if (el && typeof ResizeObserver === 'function') new ResizeObserver(() => redraw()).observe(el);
}
