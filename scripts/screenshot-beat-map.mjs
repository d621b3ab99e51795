#!/usr/bin/env node
// A screenshot of the Tempo tool's detection card with a file whose tempo moves: the card's
// "Tempo varies" line and the beat lines on the tracked beats, the whole file or zoomed.
//
//   TOVANEL_AUDIO_DIR=DIR xvfb-run -a node scripts/screenshot-beat-map.mjs FILE OUT.png [--size WxH]
//       [--beats N [--at F]] [--export]
// FILE is a name in DIR (the renders of scripts/render-moving-grooves.py, for instance); the page
// runner serves DIR to the page as it does the test fixtures. --beats zooms the waveform to N
// beats across, centred on the fraction F of the file (0.6 unless given), with the wheel
// handler's own arithmetic; --export opens the list of export formats.
import { resolve } from 'node:path';
import { openPage } from '../tests/page/harness.mjs';
import { flag, option, positional } from './lib/options.mjs';

const [name, out] = positional(['--size', '--beats', '--at']);
if (!name || !out || !process.env.TOVANEL_AUDIO_DIR) {
  console.error('usage: TOVANEL_AUDIO_DIR=DIR node scripts/screenshot-beat-map.mjs FILE OUT.png [--size WxH]');
  process.exit(2);
}
const m = flag('--size') ? /^(\d+)x(\d+)$/.exec(option('--size', '')) : null;
const page = await openPage(m ? { width: Number(m[1]), height: Number(m[2]) } : { width: 1200, height: 900 });
try {
  await page.click('.tool[data-tab="tempo"]');
  const info = await page.eval(`
    const res = await fetch('tovanel-test://audio/' + ${JSON.stringify(encodeURIComponent(name))});
    const dt = new DataTransfer();
    dt.items.add(new File([await res.blob()], ${JSON.stringify(name)}));
    const zone = document.getElementById('t-drop');
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    await new Promise((r) => setTimeout(r, 50));
    while (zone.classList.contains('busy')) await new Promise((r) => setTimeout(r, 50));
    document.getElementById('t-detect').scrollIntoView({ block: 'start' });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return document.getElementById('t-detnote').textContent;`);
  if (flag('--export')) {
    await page.click('#t-export');
    await page.eval(`document.getElementById('t-detect').scrollIntoView({ block: 'start' });
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  }
  let shown = '';
  if (flag('--beats')) {
    const view = await page.eval(`
      const bpm = Number(document.getElementById('t-det').textContent);
      const cv = document.getElementById('t-wave');
      cv.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      const duration = Number(cv.dataset.span);
      const span = beats * 60 / bpm;
      const anchor = Math.min(1, Math.max(0, (at * duration - span / 2) / (duration - span)));
      const r = cv.getBoundingClientRect();
      const deltaY = (-50 * Math.log(duration / span)) / Math.log(1.5);
      cv.dispatchEvent(new WheelEvent('wheel', { deltaY, clientX: r.left + anchor * r.width, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
      document.getElementById('t-detect').scrollIntoView({ block: 'start' });
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return { start: Number(cv.dataset.start), span: Number(cv.dataset.span) };`,
      { beats: Number(option('--beats', '16')), at: Number(option('--at', '0.6')) });
    shown = ` (${view.start.toFixed(2)} s + ${view.span.toFixed(2)} s)`;
  }
  await page.screenshot(resolve(out));
  console.log(`${out}: ${info}${shown}`);
} finally {
  await page.close();
}
