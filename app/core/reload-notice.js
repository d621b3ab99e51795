// After the host loaded the page again because its process ended, one plain-words notice says
// so and names the likely cause. It never blocks: it sits above the page until dismissed.
import { HOST_FACTS } from './host-facts.js';

export const RELOAD_NOTICE = {
  title: 'The page was reloaded',
  memory: 'It ran out of memory and had to start again; your settings are kept.',
  crashed: 'It stopped unexpectedly and had to start again; your settings are kept.',
  ended: 'It was stopped and had to start again; your settings are kept.',
  cause:
    'The likely cause is an audio file too large to decode in memory. For long files use ' +
    'tovanel-bpm in a terminal, which streams them.',
};

export function reloadNoticeText(reason) {
  const what = RELOAD_NOTICE[reason];
  return what ? `${what} ${RELOAD_NOTICE.cause}` : null;
}

export function showReloadNotice(reason = HOST_FACTS.reloaded) {
  const text = reloadNoticeText(reason);
  if (!text || document.getElementById('reload-notice')) return;
  const box = document.createElement('div');
  box.id = 'reload-notice';
  box.className = 'reload-notice';
  box.setAttribute('role', 'status');
  const title = document.createElement('strong');
  title.textContent = RELOAD_NOTICE.title;
  const body = document.createElement('span');
  body.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'reload-close';
  close.setAttribute('aria-label', 'Dismiss');
  close.textContent = '×';
  close.addEventListener('click', () => box.remove());
  box.append(title, body, close);
  document.body.append(box);
}
