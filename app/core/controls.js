// Shared input helpers: live number fields, the tempo field with its slider, slider fill, and the
// page-wide listeners that keep sliders painted and release the caret.
import { S, persist } from './state.js';
import { renderAll } from './render.js';

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// An emptied or unreadable field falls back to the usual value of what it sets.
const fallbackFor = (id) => (id.includes('a4') || id.includes('ref') ? 440 : 120);

// Typing applies each valid keystroke at once; half-typed values ("4" on the way to "400") wait.
// Committing (Enter, leaving the field) always applies something: the value clamped to the range,
// or the fallback when the text is no number.
export function bindLiveNumber(inputId, min, max, apply) {
  const el = document.getElementById(inputId);
  if (!el) return;
  el.addEventListener('input', () => {
    const v = parseFloat(el.value);
    if (!Number.isFinite(v) || v < min || v > max) return;
    apply(v);
    persist();
    renderAll();
  });
  el.addEventListener('change', () => {
    const v = parseFloat(el.value);
    apply(Number.isFinite(v) ? clamp(v, min, max) : fallbackFor(inputId));
    persist();
    el.dataset.committed = '';
    try {
      renderAll();
    } finally {
      delete el.dataset.committed;
    }
  });
}

export function bindBpm(inputId, sliderId) {
  bindLiveNumber(inputId, 20, 400, (v) => {
    S.bpm = v;
  });
  const slider = document.getElementById(sliderId);
  slider?.addEventListener('input', () => {
    S.bpm = Number(slider.value);
    persist();
    renderAll();
  });
}

// The share of the track left of the thumb, for the page-drawn track.
export function fillShare(value, min, max) {
  return max > min ? (value - min) / (max - min) : 0;
}

const attrNum = (el, name, dflt) => {
  const v = parseFloat(el.getAttribute(name));
  return Number.isFinite(v) ? v : dflt;
};

export function paintRange(el) {
  if (!el) return;
  const share = fillShare(parseFloat(el.value), attrNum(el, 'min', 0), attrNum(el, 'max', 100));
  el.style.setProperty('--fill', (share * 100).toFixed(3) + '%');
}

export function paintRanges() {
  for (const el of document.querySelectorAll('input[type="range"]')) paintRange(el);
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
