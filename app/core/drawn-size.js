// The wheels are drawn in design units and shrink with their column below their design size.
// Their labels shrink with them only down to a readable size on screen.

export const READABLE_PX = 10;

// Keeps data-k of an SVG `size` units wide at its design units per CSS pixel (1 at its design
// size or larger, more when it is drawn smaller; two decimals, so a window moving by a pixel
// does not redraw it) and calls `redraw` when that changes: the window or the column resized,
// or the tool shown. The observer reports sizes after layout, so a render pass never has to
// wait for one to read it. A hidden drawing keeps its last scale.
export function watchScale(svg, size, redraw) {
  if (!svg || typeof ResizeObserver !== 'function') return;
  new ResizeObserver(([entry]) => {
    const width = entry.contentRect.width;
    if (!(width > 0)) return;
    const k = width < size ? Math.round((size / width) * 100) / 100 : 1;
    if (unitsPerPixel(svg) === k) return;
    svg.dataset.k = String(k);
    redraw();
  }).observe(svg);
}

export const unitsPerPixel = (svg) => Number(svg?.dataset.k) || 1;

// The factor that keeps a label whose smallest text is `px` (at design size) at least
// min(px, READABLE_PX) pixels on screen, with `k` design units per pixel; never below 1.
export const labelLift = (px, k) => Math.max(1, (k * Math.min(px, READABLE_PX)) / px);

// `markup` scaled by `lift` about the point (x, y); the markup itself at a lift of 1.
export function liftedAbout(markup, lift, x, y) {
  if (!(lift > 1)) return markup;
  const s = Math.round(lift * 1000) / 1000;
  return `<g transform="translate(${x} ${y}) scale(${s}) translate(${-x} ${-y})">${markup}</g>`;
}
