// Anonymous usage events. Every event of every tool goes through stat; nothing is queued.
import { S } from './state.js';

// A page opened from a file would reveal its directory, which holds the user's name.
export const statUrl = () => (location.protocol === 'file:' ? '/desktop' : location.pathname);

export function doNotTrack() {
  return globalThis.navigator?.doNotTrack === '1' || globalThis.doNotTrack === '1';
}

export const statsAllowed = () => !S.statsOff && !doNotTrack();

export function stat(name) {
  try {
    if (!statsAllowed() || typeof globalThis.umami === 'undefined') return;
    globalThis.umami.track((props) => ({ ...props, url: statUrl(), name }));
  } catch {
    // statistics never disturb the action that raised them
  }
}
