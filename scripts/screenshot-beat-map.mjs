#!/usr/bin/env node
// A screenshot of the Tempo tool's detection card with a file whose tempo moves: the card's
// "Tempo varies" line and the beat lines on the tracked beats.
//
//   TOVANEL_AUDIO_DIR=DIR xvfb-run -a node scripts/screenshot-beat-map.mjs FILE OUT.png [--size WxH]
// FILE is a name in DIR (the renders of scripts/render-moving-grooves.py, for instance); the page
// runner serves DIR to the page as it does the test fixtures.
import { resolve } from 'node:path';
import { openPage } from '../tests/page/harness.mjs';
import { flag, option, positional } from './lib/options.mjs';

const [name, out] = positional(['--size']);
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
  await page.screenshot(resolve(out));
  console.log(`${out}: ${info}`);
} finally {
  await page.close();
}
