#!/usr/bin/env node
// Screenshots of the key on the detection card and in Harmony after "Open in Harmony", from a real
// drop: an X server of its own with a window manager, the real page in the page runner, and the
// file dragged onto the drop zone over XDND by tests/drop's drag source. Writes OUTDIR/card.png,
// OUTDIR/harmony.png (wheel codes) and OUTDIR/harmony-open.png (open notation), and prints what
// the card and Harmony show.
//   node scripts/shots-key-harmony.mjs OUTDIR FILE
// Needs the build (page runner, drag source), Xvfb and openbox.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT, positional } from './lib/options.mjs';

const [outArg, fileArg] = positional();
if (!outArg || !fileArg) {
  console.error('usage: node scripts/shots-key-harmony.mjs OUTDIR FILE');
  process.exit(2);
}
const out = resolve(outArg);
const file = resolve(fileArg);
const BUILD = join(ROOT, 'build');
process.env.TOVANEL_PAGE_RUNNER ||= join(BUILD, 'tests', 'page', 'tovanel-page-runner');
const DRAG = join(BUILD, 'tests', 'drop', 'tovanel-drag-source');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const owned = [];

function startXvfb() {
  return new Promise((res, rej) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-ac', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    owned.push(x);
    let number = '';
    x.on('error', rej);
    x.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) res(`:${number.trim()}`);
    });
  });
}

async function main() {
  mkdirSync(out, { recursive: true });
  const dir = mkdtempSync(join(tmpdir(), 'tovanel-shots-'));
  const display = await startXvfb();
  const ready = join(dir, '.wm-ready');
  owned.push(spawn('openbox', ['--sm-disable', '--startup', `touch ${ready}`], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }));
  for (let i = 0; i < 200 && !existsSync(ready); i++) await sleep(50);
  process.env.TOVANEL_PAGE_DISPLAY = 'inherit';
  process.env.DISPLAY = display;
  const { openPage } = await import('../tests/page/harness.mjs');
  const page = await openPage({});
  try {
    const zone = await page.eval(`const r = document.getElementById('t-drop').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    const drag = spawn(DRAG, ['drag', '--window', 'Tovanel Calculator', '--at', `${zone.x},${zone.y}`, '--uri', pathToFileURL(file).href, '--timeout', '60'],
      { env: { ...process.env, NO_AT_BRIDGE: '1', XAUTHORITY: '' }, stdio: 'ignore' });
    await new Promise((r) => drag.on('close', r));
    const card = await page.eval(`
      const title = () => document.getElementById('t-droptitle').textContent;
      for (let i = 0; i < 1200 && title() !== 'Drop another file'; i++) await new Promise((r) => setTimeout(r, 50));
      const t = (id) => document.getElementById(id).textContent;
      return { title: title(), key: t('t-key') + t('t-keycode'), conf: t('t-keyconf'), alt: t('t-keyalt'), changes: t('t-keychanges') };`);
    console.log('card', JSON.stringify(card));
    if (card.title !== 'Drop another file') throw new Error(`the drop gave no result: ${card.title}`);
    await page.screenshot(join(out, 'card.png'));
    await page.click('#t-usekey');
    const frames = 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));';
    await page.eval(frames);
    const shown = () => page.eval(`${frames} return { name: document.getElementById('f-keyname').textContent,
      copies: document.getElementById('f-keyname').dataset.cv,
      mixing: [...document.querySelectorAll('#f-svg .seg.mix')].map((s) => s.dataset.slot + s.dataset.ring) };`);
    console.log('harmony', JSON.stringify(await shown()));
    await page.screenshot(join(out, 'harmony.png'));
    await page.click('#f-codes-open');
    console.log('harmony, open notation', JSON.stringify(await shown()));
    await page.screenshot(join(out, 'harmony-open.png'));
    await page.click('#f-codes-wheel');
  } finally {
    await page.close();
    for (const p of owned.reverse()) p.kill();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err.message ?? err);
  for (const p of owned) p.kill();
  process.exit(1);
});
