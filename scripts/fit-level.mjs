#!/usr/bin/env node
// Refits the few numbers of the perceived-level model (kLevelWeights in engine/src/level.cpp)
// and of the confidence's calibration (kCalibration) on rendered training audio, never on the
// evaluation corpus:
//
//   node scripts/render-grooves.mjs --out /tmp/tovanel-grooves
//   cmake --build build --target tovanel-level-probe
//   node scripts/fit-level.mjs [--probe build/engine/bench/tovanel-level-probe] DIR...
//
// Each DIR holds a manifest.tsv (file, bpm, ...). The level weights are fitted by a softmax
// regression over the levels the engine weighed for each file (the right one: within 4 % of
// the true tempo). The calibration is a logistic regression of "the answer is right" on the
// confidence's inputs the engine reports; those depend on the level weights, so paste the level
// weights, rebuild and run again before taking the calibration. Prints both as C++ arrays, the
// levels chosen before and after, the calibration table and how often a right answer's
// confidence outscores a wrong one's.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { ROOT, option, positional } from './lib/options.mjs';

const PROBE = resolve(option('--probe', join(ROOT, 'build/engine/bench/tovanel-level-probe')));
const dirs = positional(['--probe', '--l2']);
const L2 = Number(option('--l2', '0.01'));
if (!dirs.length) {
  console.error('fit-level: name one or more folders with a manifest.tsv');
  process.exit(2);
}

const within = (bpm, ref) => Math.abs(bpm - ref) <= 0.04 * ref;

// ---- the engine's evidence --------------------------------------------------------------------

const files = [];
for (const dir of dirs) {
  const rows = readFileSync(join(dir, 'manifest.tsv'), 'utf8').trim().split('\n').slice(1);
  for (const row of rows) {
    const [file, bpm] = row.split('\t');
    files.push({ path: resolve(dir, file), truth: Number(bpm) });
  }
}
const records = new Map();
const JOBS = 6;
const chunks = Array.from({ length: JOBS }, (_, j) => files.filter((_, i) => i % JOBS === j));
await Promise.all(chunks.map((chunk) => new Promise((done) => {
  if (!chunk.length) return done();
  import('node:child_process').then(({ spawn }) => {
    const p = spawn(PROBE, chunk.map((f) => f.path));
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.on('close', () => {
      for (const line of out.trim().split('\n')) {
        const r = JSON.parse(line);
        records.set(r.file, r);
      }
      done();
    });
  });
})));
if (!records.size) {
  const r = spawnSync(PROBE, ['--help']);
  console.error(`fit-level: the probe gave nothing (${r.error?.message ?? 'no output'})`);
  process.exit(2);
}

const samples = [];
for (const f of files) {
  const r = records.get(f.path);
  if (!r || r.error) continue;
  samples.push({ ...f, rec: r, right: r.levels.findIndex((l) => within(l.bpm, f.truth)) });
}

// ---- level weights: softmax regression --------------------------------------------------------

const K = samples[0].rec.levels[0].evidence.length;
const dot = (w, x) => w.reduce((s, wi, i) => s + wi * x[i], 0);
const softmax = (scores) => {
  const top = Math.max(...scores);
  const e = scores.map((s) => Math.exp(s - top));
  const total = e.reduce((a, b) => a + b, 0);
  return e.map((v) => v / total);
};

function fitSoftmax(train) {
  const w = new Array(K).fill(0);
  const m = new Array(K).fill(0);
  const v = new Array(K).fill(0);
  const rate = 0.05;
  for (let it = 1; it <= 4000; it++) {
    const g = w.map((wi) => L2 * wi);
    for (const s of train) {
      const xs = s.rec.levels.map((l) => l.evidence);
      const p = softmax(xs.map((x) => dot(w, x)));
      for (let c = 0; c < xs.length; c++) {
        const d = (p[c] - (c === s.right ? 1 : 0)) / train.length;
        for (let k = 0; k < K; k++) g[k] += d * xs[c][k];
      }
    }
    for (let k = 0; k < K; k++) {
      m[k] = 0.9 * m[k] + 0.1 * g[k];
      v[k] = 0.999 * v[k] + 0.001 * g[k] * g[k];
      w[k] -= (rate * (m[k] / (1 - 0.9 ** it))) / (Math.sqrt(v[k] / (1 - 0.999 ** it)) + 1e-8);
    }
  }
  return w;
}

const choose = (w, s) => {
  const p = softmax(s.rec.levels.map((l) => dot(w, l.evidence)));
  let best = 0;
  for (let c = 1; c < p.length; c++) if (p[c] > p[best]) best = c;
  return best;
};

const trainable = samples.filter((s) => s.right >= 0);
const weights = fitSoftmax(trainable);
const NAMES = ['strength', 'alternation', 'tempo', 'tempo squared', 'backbeat', 'same swing', 'density'];
console.log('constexpr std::array<double, kLevelFeatures> kLevelWeights = {');
weights.forEach((x, k) => console.log(`    ${x.toFixed(3)},  // ${NAMES[k] ?? k}`));
console.log('};');
const engineNow = samples.filter((s) => within(s.rec.bpm, s.truth)).length;
const fitted = trainable.filter((s) => choose(weights, s) === s.right).length;
const shown = samples.filter((s) => s.right >= 0 && s.rec.levels[s.right] && within(s.rec.levels.find((l) => l.probability === Math.max(...s.rec.levels.map((x) => x.probability))).bpm, s.truth)).length;
console.log(`\nfiles ${samples.length}; the right level among those weighed: ${trainable.length}`);
console.log(`level right: the build's weights ${shown}, the fitted weights ${fitted}; the build's answers right: ${engineNow}`);
if (process.argv.includes('--errors')) {
  for (const s of trainable) {
    const c = choose(weights, s);
    if (c === s.right) continue;
    const fmt = (l) => `${l.bpm.toFixed(1)}[${l.evidence.map((v) => v.toFixed(2)).join(' ')}]`;
    console.log(`  ${s.path.split('/').pop()} true ${s.truth}: chose ${fmt(s.rec.levels[c])} over ${fmt(s.rec.levels[s.right])}`);
  }
}
// Two halves, to see how far the fit carries over to files it has not seen.
const half = (k) => trainable.filter((_, i) => i % 2 === k);
const wa = fitSoftmax(half(0));
console.log(`held-out check: fitted on even files, right on odd ${half(1).filter((s) => choose(wa, s) === s.right).length}/${half(1).length}`);

// ---- calibration: logistic regression ---------------------------------------------------------

const cal = samples.map((s) => ({ x: [1, ...s.rec.confidenceEvidence], y: within(s.rec.bpm, s.truth) ? 1 : 0, conf: s.rec.confidence }));
const sigmoid = (z) => 1 / (1 + Math.exp(-z));
const c = new Array(cal[0].x.length).fill(0);
for (let it = 0; it < 20000; it++) {
  const g = c.map((ci, k) => (k ? L2 * ci : 0));
  for (const s of cal) {
    const d = (sigmoid(dot(c, s.x)) - s.y) / cal.length;
    s.x.forEach((xk, k) => { g[k] += d * xk; });
  }
  c.forEach((_, k) => { c[k] -= 0.5 * g[k]; });
}
console.log(`\nconstexpr std::array<double, ${c.length}> kCalibration = {${c.map((x) => x.toFixed(3)).join(', ')}};`);

function report(label, conf) {
  console.log(`\n${label}: band  files  right`);
  for (let b = 0; b < 10; b++) {
    const inBand = cal.filter((s, i) => Math.min(9, Math.floor(conf(s, i) * 10)) === b);
    if (!inBand.length) continue;
    const right = inBand.filter((s) => s.y).length;
    console.log(`  ${(b / 10).toFixed(1)}-${((b + 1) / 10).toFixed(1)}  ${String(inBand.length).padStart(5)}  ${(right / inBand.length).toFixed(2)}`);
  }
  const rights = cal.filter((s) => s.y);
  const wrongs = cal.filter((s) => !s.y);
  let wins = 0;
  for (const r of rights) for (const w of wrongs) wins += conf(r) > conf(w) ? 1 : conf(r) === conf(w) ? 0.5 : 0;
  console.log(`  right ${rights.length}, wrong ${wrongs.length}; a right answer outscores a wrong one: ${(wins / Math.max(1, rights.length * wrongs.length)).toFixed(3)}`);
}
report('the build', (s) => s.conf);
report('refitted', (s) => sigmoid(dot(c, s.x)));
