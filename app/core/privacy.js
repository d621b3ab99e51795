// The privacy switch in the sidebar and the one page view per start.
import { S, change } from './state.js';
import { $ } from './dom.js';
import { doNotTrack, stat, statUrl, statsAllowed } from './stats.js';

const RETRY_MS = 800;
let pageviewTimer = null;

function cancelPageview() {
  clearTimeout(pageviewTimer);
  pageviewTimer = null;
}

// The tracker script loads deferred and may arrive late, or never without a network: keep asking
// while statistics stay allowed. A page view is a record without a name.
export function statPageview() {
  cancelPageview();
  try {
    if (!statsAllowed()) return;
    if (typeof globalThis.umami === 'undefined') {
      pageviewTimer = setTimeout(statPageview, RETRY_MS);
      return;
    }
    globalThis.umami.track((props) => {
      const rec = { ...props, url: statUrl(), title: 'Tovanel Calculator' };
      delete rec.name;
      return rec;
    });
  } catch {
    // a failing tracker ends the attempt
  }
}

export function renderPrivacy() {
  const link = $('stats-toggle');
  if (!link) return;
  const dnt = doNotTrack();
  link.textContent = dnt ? 'off (Do Not Track)' : S.statsOff ? 'turn on' : 'turn off';
  link.style.pointerEvents = dnt ? 'none' : '';
  if (dnt) link.setAttribute('aria-disabled', 'true');
  else link.removeAttribute('aria-disabled');
}

export function bindPrivacy() {
  $('stats-toggle')?.addEventListener('click', (e) => {
    e.preventDefault();
    if (doNotTrack()) return;
    const statsOff = !S.statsOff;
    // Switching off drops a page view still waiting for the tracker; switching on sends none.
    if (statsOff) cancelPageview();
    change({ statsOff }, renderPrivacy);
  });
  globalThis.addEventListener('load', statPageview);
  globalThis.addEventListener('appinstalled', () => stat('pwa-install'));
}
