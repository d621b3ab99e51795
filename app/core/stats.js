// Anonymous usage events. Every event of every tool goes through stat; nothing is queued.
import { S } from './state.js';

export const statUrl = () => (location.protocol === 'file:' ? '/desktop' : location.pathname);

export function statsAllowed() {
  const dnt = globalThis.navigator?.doNotTrack ?? globalThis.doNotTrack;
  return !S.statsOff && dnt !== '1' && globalThis.doNotTrack !== '1';
}

export function stat(name) {
  try {
    if (!statsAllowed() || typeof globalThis.umami === 'undefined') return;
    globalThis.umami.track((props) => ({ ...props, url: statUrl(), name }));
  } catch {
    // statistics never disturb the action that raised them
  }
}
