#!/usr/bin/env node
// Benchmark (not a test): drop → result in the window for real drops, stage by stage, paired
// with tovanel-bpm -j 1 on the same file right after, and the web engine's decoder timed alone.
//
//   node scripts/bench-window.mjs FILE...
// The files are dragged with the pointer onto the drop zone of the page runner (the host's own
// window and scheme code) on an X server of its own (needs Xvfb and openbox), read through the
// host's scheme as a user's drop is. Long test audio: build/tests/fixtures/tovanel-make-long-audio.
// Env: TOVANEL_PAGE_RUNNER, TOVANEL_DRAG_SOURCE, TOVANEL_BPM (default: those of build/), BENCH_SETUP
// (script run in the page before its own, to take a part out for a comparison).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = resolve(fileURLToPath(new URL('..', import.meta.url)));
const BUILD = join(ROOT, 'build');
process.env.TOVANEL_PAGE_RUNNER ||= join(BUILD, 'tests', 'page', 'tovanel-page-runner');
const DRAG = process.env.TOVANEL_DRAG_SOURCE || join(BUILD, 'tests', 'drop', 'tovanel-drag-source');
const BPM = process.env.TOVANEL_BPM || join(BUILD, 'engine', 'tovanel-bpm');
const TITLE = 'Tovanel Calculator';
const files = process.argv.slice(2).map((f) => resolve(f));
if (!files.length || files.some((f) => !existsSync(f))) {
  console.error('usage: node scripts/bench-window.mjs FILE...');
  process.exit(2);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const owned = [];
const scratch = mkdtempSync(join(tmpdir(), 'tovanel-bench-window-'));

function startXvfb() {
  return new Promise((res, rej) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-ac', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    owned.push(x);
    let n = '';
    x.on('error', rej);
    x.stdio[3].on('data', (d) => {
      n += d;
      if (n.includes('\n')) res(`:${n.trim()}`);
    });
  });
}

const display = await startXvfb();
const ready = join(scratch, 'wm');
owned.push(spawn('openbox', ['--sm-disable', '--startup', `touch ${ready}`], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }));
for (let i = 0; i < 200 && !existsSync(ready); i++) await sleep(50);
process.env.DISPLAY = display;
process.env.TOVANEL_PAGE_DISPLAY = 'inherit';
// The page may fetch the files too (the decoder timed alone).
process.env.TOVANEL_AUDIO_DIR = dirname(files[0]);
const { openPage } = await import('../tests/page/harness.mjs');

const page = await openPage({ setup: process.env.BENCH_SETUP || '' });
const zone = await page.eval(`const r = document.getElementById('t-drop').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
const s = (ms) => (ms / 1000).toFixed(2).padStart(6) + ' s';
console.log(`runner ${process.env.TOVANEL_PAGE_RUNNER}`);
console.log('| file | window drop→result | read | decode | mix (engine taking in) | analysis after the mix | shown | decoder alone | tovanel-bpm -j 1 | window / tool |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
try {
  for (const file of files) {
    const name = basename(file);
    spawnSync(DRAG, ['drag', '--window', TITLE, '--at', `${Math.round(zone.x)},${Math.round(zone.y)}`, '--uri', pathToFileURL(file).href],
      { env: { ...process.env, NO_AT_BRIDGE: '1' } });
    const at = await page.eval(`
      const done = () => document.getElementById('t-droptitle').textContent === 'Drop another file' &&
        document.getElementById('t-detnote').textContent.startsWith(name + ' ');
      for (let i = 0; i < 24000 && !done(); i++) await new Promise((r) => setTimeout(r, 25));
      const at = {};
      for (const m of performance.getEntriesByType('mark')) if (m.name.startsWith('detect:')) at[m.name.slice(7)] = m.startTime;
      return at;`, { name });
    const t0 = performance.now();
    const tool = spawnSync(BPM, ['-j', '1', '--json', file], { encoding: 'utf8' });
    const toolMs = performance.now() - t0;
    if (tool.status !== 0) console.error(`tovanel-bpm failed on ${name}: ${tool.stderr}`);
    const decoder = await page.eval(`
      const bytes = await (await fetch('tovanel-test://audio/' + encodeURIComponent(name))).arrayBuffer();
      const t0 = performance.now();
      await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes);
      return performance.now() - t0;`, { name });
    const total = at.shown - at.start;
    console.log(`| ${name} | ${s(total)} | ${s(at.read - at.start)} | ${s(at.decoded - at.read)} | ${s(at.mixed - at.decoded)} | ${s(at.analysed - at.mixed)} | ` +
      `${s(at.shown - at.analysed)} | ${s(decoder)} | ${s(toolMs)} | ${(total / toolMs).toFixed(2)}× |`);
  }
} finally {
  await page.close();
  for (const p of owned.reverse()) p.kill();
  rmSync(scratch, { recursive: true, force: true });
}
