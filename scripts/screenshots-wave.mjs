#!/usr/bin/env node
// Screenshots of the detection card's waveform at several zooms: a track whole, at 4 bars and at
// 2 beats, and a long mix at 8 bars, each at the given window sizes.
//
//   xvfb-run -a node scripts/screenshots-wave.mjs OUTDIR TRACK LONGMIX [--size 1200x800 --size 880x560]
// TRACK and LONGMIX are audio files in one folder (served to the page as the tests' audio is).
// The zoom is set with the wheel handler's own arithmetic (one wheel event of the right size
// around the point to keep), so each picture shows exactly the stretch named.
import { mkdirSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { positional } from './lib/options.mjs';

const [outDir, track, mix] = positional(['--size']).map((p) => resolve(p));
if (!outDir || !track || !mix) throw new Error('usage: node scripts/screenshots-wave.mjs OUTDIR TRACK LONGMIX [--size WxH]...');
const sizes = [];
for (let i = 0; i < process.argv.length; i++) if (process.argv[i] === '--size') sizes.push(process.argv[i + 1]);
if (!sizes.length) sizes.push('1200x800', '880x560');
process.env.TOVANEL_AUDIO_DIR = dirname(track);
const { openPage } = await import('../tests/page/harness.mjs');
mkdirSync(outDir, { recursive: true });

const DROP = `
  const res = await fetch('tovanel-test://audio/' + encodeURIComponent(name));
  const dt = new DataTransfer();
  dt.items.add(new File([await res.blob()], name));
  document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  await new Promise((r) => setTimeout(r, 50));
  while (document.getElementById('t-drop').classList.contains('busy')) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 300));
  return document.getElementById('t-det').textContent;`;

// From the whole file to `beats` beats across, centred on the fraction `at` of the file.
const ZOOM = `
  const cv = document.getElementById('t-wave');
  cv.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  const duration = Number(cv.dataset.span);
  const span = beats * 60 / bpm;
  const anchor = Math.min(1, Math.max(0, (at * duration - span / 2) / (duration - span)));
  const r = cv.getBoundingClientRect();
  const deltaY = (-50 * Math.log(duration / span)) / Math.log(1.5);
  cv.dispatchEvent(new WheelEvent('wheel', { deltaY, clientX: r.left + anchor * r.width, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
  cv.scrollIntoView({ block: 'center' });
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return { start: Number(cv.dataset.start), span: Number(cv.dataset.span) };`;

for (const size of sizes) {
  const [width, height] = size.split('x').map(Number);
  const page = await openPage({ width, height });
  try {
    const shots = [
      [basename(track), [['whole', 0], ['4-bars', 16], ['2-beats', 2]]],
      [basename(mix), [['8-bars', 32]]],
    ];
    for (const [name, views] of shots) {
      const bpm = Number(await page.eval(DROP, { name }));
      for (const [label, beats] of views) {
        const view = beats
          ? await page.eval(ZOOM, { bpm, beats, at: 0.4 })
          : await page.eval(`document.getElementById('t-wave').scrollIntoView({ block: 'center' }); await new Promise((r) => setTimeout(r, 100)); return null;`);
        const file = join(outDir, `${name.replace(/\.[^.]+$/, '')}-${label}-${size}.png`);
        await page.screenshot(file);
        console.log(`${file}${view ? `  (${view.start.toFixed(2)} s + ${view.span.toFixed(3)} s, ${bpm} BPM)` : ''}`);
      }
    }
  } finally {
    await page.close();
  }
}
