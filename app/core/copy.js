// Click-to-copy. Renderers mark elements with data-cv (left click) or data-ccv (right click, for
// elements whose left click does something else); the two page-wide listeners do the copying and
// show a short confirmation on the element.
import { stat } from './stats.js';
import { renderAll } from './render.js';

const CONFIRM_MS = 700;

function writeClipboard(text) {
  try {
    // Not awaited: a refused write (no user gesture, no clipboard) is simply not copied.
    globalThis.navigator?.clipboard?.writeText(String(text))?.catch(() => {});
  } catch {
    // no clipboard interface
  }
}

// The right-button press whose value is already on the clipboard (see bindCopy).
let pressed = null;

export function copyValue(text, el, mark) {
  confirmCopy(text, el, mark, true);
}

function confirmCopy(text, el, mark, write) {
  stat('copy');
  if (write) writeClipboard(text);
  if (!el) return;
  el.classList.add('copied');
  // A second click while "Copied" shows keeps the original text to restore.
  if (el.dataset.prev === undefined) el.dataset.prev = el.textContent;
  el.textContent = mark || 'Copied';
  setTimeout(() => {
    el.classList.remove('copied');
    if (el.dataset.prev !== undefined) {
      el.textContent = el.dataset.prev;
      delete el.dataset.prev;
    }
    // The value may have changed meanwhile (a tap, say): draw it from the state again.
    renderAll();
  }, CONFIRM_MS);
}

export function setMetric(id, text, cv) {
  const el = document.getElementById(id);
  if (!el) return;
  el.textContent = text;
  const tile = el.closest('.metric');
  if (tile) tile.dataset.cv = cv !== undefined ? cv : text;
}

export function bindCopy() {
  document.addEventListener('click', (e) => {
    const host = e.target instanceof Element ? e.target.closest('[data-cv]') : null;
    if (!host) return;
    copyValue(host.dataset.cv, host.querySelector('.v, .a') ?? host, host.dataset.mark);
  });
  // The web view does not count its context-menu event as a user gesture, so the clipboard
  // refuses a write made there; the press of the right button does count, so the value is
  // written then as well. The context-menu listener below still does the rest.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 2) return;
    const host = e.target instanceof Element ? e.target.closest('[data-ccv]') : null;
    pressed = host ? { host, text: host.dataset.ccv } : null;
    if (host) writeClipboard(host.dataset.ccv);
  });
  document.addEventListener('contextmenu', (e) => {
    const host = e.target instanceof Element ? e.target.closest('[data-ccv]') : null;
    if (!host) return; // elsewhere the web view's own menu opens
    e.preventDefault();
    // One write per copy: skip it when the press has already written this value.
    const written = pressed?.host === host && pressed.text === host.dataset.ccv;
    pressed = null;
    confirmCopy(host.dataset.ccv, host.querySelector('[data-ccv-mark], .a') ?? host, host.dataset.mark, !written);
  });
}
