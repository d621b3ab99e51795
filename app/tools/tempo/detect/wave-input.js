// The waveform under the pointer: the wheel (and Ctrl+wheel, a pinch) zooms around the pointer,
// a sideways scroll or a press that moves pans, a click that does not move plays from there, a
// double click shows the whole file again.
import { current } from './current.js';
import { seekTime } from './grid.js';
import { startPreview } from './preview.js';
import { drawWave, setView, shownView } from './wave.js';
import { DRAG_THRESHOLD, closestSpan, isWhole, scrollBy, wheelFactor, wholeView, zoomAround } from './zoom.js';

// Line and page wheel steps in pixels, as a notch of the usual wheel.
const LINE_PIXELS = 16;

function redraw() {
  // A playing preview redraws on its next frame, with its playhead.
  if (!current.pv) drawWave();
}

function show(view) {
  setView(view);
  redraw();
}

export function bindWave(cv) {
  const least = () => closestSpan(current.det.duration, current.det.bpm);

  cv.addEventListener(
    'wheel',
    (e) => {
      const det = current.det;
      if (!det) return;
      const w = cv.clientWidth;
      const unit = e.deltaMode === 1 ? LINE_PIXELS : e.deltaMode === 2 ? w : 1;
      const dx = e.deltaX * unit;
      const dy = e.deltaY * unit;
      const view = shownView();
      if (Math.abs(dx) > Math.abs(dy)) {
        if (isWhole(view, det.duration)) return;
        e.preventDefault();
        show(scrollBy(view, dx, w, det.duration, least()));
        return;
      }
      // Turning out at the whole file scrolls the page as usual.
      if (dy > 0 && isWhole(view, det.duration)) return;
      e.preventDefault();
      const at = (e.clientX - cv.getBoundingClientRect().left) / w;
      show(zoomAround(view, wheelFactor(dy), Math.min(Math.max(at, 0), 1), det.duration, least()));
    },
    { passive: false },
  );

  // A press: where it began and the view then; it pans once it moves far enough.
  let press = null;
  let swallowClick = false;
  cv.addEventListener('pointerdown', (e) => {
    if (!current.det || e.button !== 0) return;
    press = { id: e.pointerId, x: e.clientX, view: shownView(), moved: false };
    try {
      cv.setPointerCapture(e.pointerId);
    } catch {
      // the pan still follows while the pointer stays over the canvas
    }
  });
  cv.addEventListener('pointermove', (e) => {
    if (!press || e.pointerId !== press.id || !current.det) return;
    const dx = e.clientX - press.x;
    if (!press.moved && Math.abs(dx) < DRAG_THRESHOLD) return;
    if (!press.moved) {
      press.moved = true;
      current.dragging = true;
      cv.classList.add('panning');
    }
    show(scrollBy(press.view, -dx, cv.clientWidth, current.det.duration, least()));
  });
  const release = (e) => {
    if (!press || e.pointerId !== press.id) return;
    swallowClick = press.moved;
    press = null;
    current.dragging = false;
    cv.classList.remove('panning');
  };
  cv.addEventListener('pointerup', release);
  cv.addEventListener('pointercancel', release);

  cv.addEventListener('click', (e) => {
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    const det = current.det;
    if (!det) return;
    const rect = cv.getBoundingClientRect();
    startPreview(seekTime(e.clientX - rect.left, rect.width, det.duration, shownView()));
  });
  cv.addEventListener('dblclick', () => {
    if (current.det) show(wholeView(current.det.duration));
  });
}
