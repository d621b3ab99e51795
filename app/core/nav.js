// The tool switch: sidebar entries, the active section, and stopping every player on a switch.
import { S, change } from './state.js';
import { stat } from './stats.js';
import { renderAll } from './render.js';

export function markActive() {
  for (const el of document.querySelectorAll('.tool')) el.classList.toggle('active', el.dataset.tab === S.tab);
  for (const el of document.querySelectorAll('section.tab')) el.classList.toggle('active', el.id === 'tab-' + S.tab);
}

// The tools' stop functions, every player of the page, handed over once at start by main.js.
let toolStops = [];

// Also for the tool already showing: a click on it stops its player and redraws it.
export function switchTool(name) {
  stat('tool-' + name);
  for (const stop of toolStops) stop();
  change({ tab: name }, () => {
    markActive();
    renderAll();
    // Every tool opens at its top, not at the scroll position the previous one was left at.
    const content = document.getElementById('content');
    if (content) content.scrollTop = 0;
  });
}

export function bindNav(stops) {
  toolStops = [...stops];
  // Plain elements without tabindex: the entries answer clicks and never take keyboard focus.
  for (const el of document.querySelectorAll('.tool')) {
    el.addEventListener('click', () => switchTool(el.dataset.tab));
  }
}

// Offline support when the page is served over the web; under the desktop host's own scheme
// there is nothing to register.
export function registerServiceWorker() {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  addEventListener('load', () => {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  });
}
