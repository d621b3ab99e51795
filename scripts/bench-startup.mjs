#!/usr/bin/env node
// Benchmark (not a test): from launching the real executable to the window's first painted
// frame, and to the frame it settles on (the active tool fully drawn), over several cold starts,
// each on a fresh data directory, on a private Xvfb display watched frame by frame.
//
//   node scripts/bench-startup.mjs [--runs 5] [--bin build/host/tovanel-calculator] [--seconds 6]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ROOT, option } from './lib/options.mjs';

const RUNS = Number(option('--runs', 5)) || 5;
const BIN = resolve(option('--bin', join(ROOT, 'build/host/tovanel-calculator')));
const SECONDS = option('--seconds', '6');
const WATCH = join(ROOT, 'scripts/lib/first-paint.py');
const DISPLAY = ':' + (90 + (process.pid % 50));

const xvfb = spawn('Xvfb', [DISPLAY, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
await new Promise((r) => setTimeout(r, 700));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const paint = [];
const settled = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const home = mkdtempSync(join(tmpdir(), 'tovanel-startup-'));
    const r = spawnSync('python3', [WATCH, DISPLAY, SECONDS, BIN], {
      encoding: 'utf8',
      env: { ...process.env, XDG_DATA_HOME: home, NO_AT_BRIDGE: '1' },
    });
    rmSync(home, { recursive: true, force: true });
    if (r.status !== 0) throw new Error(r.stderr || 'the frame watcher failed');
    const f = JSON.parse(r.stdout);
    paint.push(f.firstPaintMs);
    settled.push(f.settledMs);
    console.log(`run ${i + 1}: first paint ${f.firstPaintMs?.toFixed(0)} ms, settled ${f.settledMs?.toFixed(0)} ms (${f.frames} frames)`);
  }
} finally {
  xvfb.kill();
}
console.log(`launch to first painted frame: median ${median(paint).toFixed(0)} ms; to the settled first screen: median ${median(settled).toFixed(0)} ms (${RUNS} cold starts)`);
