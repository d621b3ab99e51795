// Shared input helpers: live number fields and the page-wide listeners that keep sliders painted
// and release the caret.
import { change } from './state.js';
import { renderAll } from './render.js';
import { paintRange } from './ranges.js';

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// Typing applies each valid keystroke at once; half-typed values ("4" on the way to "400") wait.
// Committing (Enter, leaving the field) always applies something: the value clamped to
// min…max, or `fallback` (the usual value of what the field sets) when the text is no number.
// `name` is the member of S the field sets; every change redraws the whole page.
export function bindLiveNumber(inputId, { min, max, fallback }, name) {
  const el = document.getElementById(inputId);
  if (!el) return;
  el.addEventListener('input', () => {
    const v = parseFloat(el.value);
    if (!Number.isFinite(v) || v < min || v > max) return;
    change({ [name]: v }, renderAll);
  });
  el.addEventListener('change', () => {
    const v = parseFloat(el.value);
    el.dataset.committed = '';
    try {
      change({ [name]: Number.isFinite(v) ? clamp(v, min, max) : fallback }, renderAll);
    } finally {
      delete el.dataset.committed;
    }
  });
}

const TYPING = new Set(['number', 'text', 'search', '']);
const isTypingField = (el) => el?.tagName === 'INPUT' && TYPING.has(el.getAttribute('type') ?? '');

export function bindControls() {
  // Sliders whose handlers render only their own tool still get their fill repainted.
  document.addEventListener('input', (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type === 'range') paintRange(e.target);
  });
  // A click anywhere else ends typing in a field.
  document.addEventListener('click', (e) => {
    const active = document.activeElement;
    if (isTypingField(active) && e.target !== active) active.blur();
  });
}
