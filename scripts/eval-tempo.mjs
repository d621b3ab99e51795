#!/usr/bin/env node
// How the tempo detection fares on folders of audio of known tempo, and how far its confidence
// can be trusted:
//
//   node scripts/eval-tempo.mjs [--bin build/engine/tovanel-bpm] [--args "--range 90-180"]
//                               [--before] [--yardsticks] [--list] DIR...
//
// Each DIR holds a manifest.tsv with a header: the tempo in a `bpm` column, or as "@BPM" in its
// `note` column (keys/manifest.tsv); a `bars` column names a loop's bars ("-" for none). Prints
// per folder: Acc1 (within 4 % of the true tempo), Acc2 (or of ×2, ÷2, ×3, ÷3), the confusion
// by ratio, Acc1 by tempo band (below 90, 90 to 150, above 150 BPM), the loops counted at their
// true number of beats, the calibration table of `confidence` (band, files, share right) and the
// chance that a right answer's confidence outscores a wrong one's. --before adds the same run
// with --metric-level grid (the decision of version 1.2); --yardsticks adds two other tempo
// detectors, given no hint, for comparison only: the tempo tracker of Debian's libqm-dsp-dev
// (built here, in /tmp, as a small program) and RhythmExtractor2013 of npm's essentia.js
// (installed with `npm install --no-save essentia.js` in /tmp/essentia-yard, never into the
// product). Needs for --yardsticks: apt-get install libqm-dsp-dev libsndfile1-dev g++; npm.
// --list prints every file's answer.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { bpmTool, recordsOf } from './lib/tovanel-bpm.mjs';
import { flag, option, positional } from './lib/options.mjs';

const bin = bpmTool();
const extra = (option('--args', '') || '').split(' ').filter(Boolean);
const dirs = positional(['--bin', '--args']).map((d) => resolve(d));
if (!dirs.length) {
  console.error('eval-tempo: name one or more folders with a manifest.tsv');
  process.exit(2);
}
const LIST = flag('--list');
const JOBS = 6;

// ---- the truth --------------------------------------------------------------------------------

function manifest(dir) {
  const [head, ...rows] = readFileSync(join(dir, 'manifest.tsv'), 'utf8').trim().split('\n');
  const cols = head.split('\t');
  return rows.map((row) => {
    const cells = Object.fromEntries(row.split('\t').map((v, i) => [cols[i], v]));
    let bpm = Number(cells.bpm);
    if (!(bpm > 0)) bpm = Number(/@(\d+(?:\.\d+)?)/.exec(cells.note ?? '')?.[1]);
    const bars = Number(cells.bars);
    return { file: join(dir, cells.file), bpm, bars: bars > 0 ? bars : 0 };
  }).filter((r) => r.bpm > 0);
}

const within = (bpm, ref) => Math.abs(bpm - ref) <= 0.04 * ref;
const RATIOS = [[1, '1'], [2, '×2'], [0.5, '÷2'], [1.5, '×3/2'], [2 / 3, '×2/3'], [3, '×3'], [1 / 3, '÷3']];
const ratioOf = (bpm, ref) => RATIOS.find(([k]) => within(bpm, ref * k))?.[1] ?? 'other';

// ---- yardsticks -------------------------------------------------------------------------------

const QM_SOURCE = String.raw`
// Tempo of a file by the qm-dsp tempo tracker (complex-domain onsets, TempoTrackV2), and its
// samples as 44.1 kHz mono floats for another yardstick.
#include <qm-dsp/dsp/onsets/DetectionFunction.h>
#include <qm-dsp/dsp/tempotracking/TempoTrackV2.h>
#include <sndfile.h>
#include <algorithm>
#include <cstdio>
#include <vector>
int main(int argc, char** argv) {
  SF_INFO info{};
  SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
  if (!f) { std::printf("error\n"); return 1; }
  std::vector<float> buf(4096 * info.channels), mono;
  for (sf_count_t n; (n = sf_readf_float(f, buf.data(), 4096)) > 0;)
    for (sf_count_t i = 0; i < n; ++i) {
      float s = 0;
      for (int c = 0; c < info.channels; ++c) s += buf[i * info.channels + c];
      mono.push_back(s / info.channels);
    }
  sf_close(f);
  const double rate = info.samplerate;
  std::vector<float> at44;
  for (double t = 0; t < mono.size() - 1; t += rate / 44100) {
    const auto i = static_cast<std::size_t>(t);
    at44.push_back(mono[i] + (mono[i + 1] - mono[i]) * (t - i));
  }
  if (argc > 2) { FILE* o = std::fopen(argv[2], "wb"); std::fwrite(at44.data(), 4, at44.size(), o); std::fclose(o); }
  const unsigned step = 512;
  DFConfig config{step, 2 * step, DF_COMPLEXSD, 3, false, -1, -1};
  DetectionFunction df(config);
  std::vector<double> frame(2 * step), values;
  for (std::size_t at = 0; at + 2 * step <= at44.size(); at += step) {
    std::copy(at44.begin() + at, at44.begin() + at + 2 * step, frame.begin());
    values.push_back(df.processTimeDomain(frame.data()));
  }
  if (values.size() > 2) values.erase(values.begin(), values.begin() + 2);
  TempoTrackV2 tt(44100, step);
  std::vector<double> period(values.size(), 0.0), tempi, beats;  // the tracker writes into period
  tt.calculateBeatPeriod(values, period, tempi);
  tt.calculateBeats(values, period, beats);
  std::vector<double> bpm;
  for (std::size_t i = 1; i < beats.size(); ++i) bpm.push_back(60.0 * 44100 / (step * (beats[i] - beats[i - 1])));
  if (bpm.empty()) { std::printf("0\n"); return 0; }
  std::nth_element(bpm.begin(), bpm.begin() + bpm.size() / 2, bpm.end());
  std::printf("%.3f\n", bpm[bpm.size() / 2]);
}
`;

const ESSENTIA_SOURCE = `
const { Essentia, EssentiaWASM } = require('essentia.js');
const fs = require('fs');
const essentia = new Essentia(EssentiaWASM);
for (const path of process.argv.slice(2)) {
  const b = fs.readFileSync(path);
  const x = new Float32Array(b.buffer, b.byteOffset, b.length / 4);
  const r = essentia.RhythmExtractor2013(essentia.arrayToVector(x), 208, 'multifeature', 40);
  console.log(r.bpm);
}
`;

// Runs `cmd` over the files in `jobs` processes at once; its output lines, one per file, in order.
async function linesOver(cmd, pre, files, jobs, opts = {}) {
  const parts = Array.from({ length: jobs }, (_, j) => files.filter((_, i) => i % jobs === j));
  const outs = await Promise.all(parts.map((part) => new Promise((done) => {
    if (!part.length) return done([]);
    const p = spawn(cmd, [...pre, ...part], opts);
    let text = '';
    p.stdout.on('data', (d) => { text += d; });
    p.on('close', () => done(text.trim().split('\n')));
  })));
  return files.map((_, i) => outs[i % jobs][Math.floor(i / jobs)]);
}

async function yardsticks(files) {
  const dir = '/tmp/tovanel-yardsticks';
  mkdirSync(dir, { recursive: true });
  const qm = join(dir, 'qm-tempo');
  if (!existsSync(qm)) {
    writeFileSync(join(dir, 'qm-tempo.cpp'), QM_SOURCE);
    execFileSync('g++', ['-O2', '-I/usr/include/qm-dsp', '-o', qm, join(dir, 'qm-tempo.cpp'), '-lqm-dsp', '-lsndfile'], { stdio: 'inherit' });
  }
  const essentiaDir = '/tmp/essentia-yard';
  const haveEssentia = existsSync(join(essentiaDir, 'node_modules/essentia.js'));
  if (haveEssentia) writeFileSync(join(essentiaDir, 'rhythm.cjs'), ESSENTIA_SOURCE);
  else console.error('eval-tempo: essentia.js missing; run `npm install --no-save essentia.js` in /tmp/essentia-yard');
  const out = new Map();
  const raws = files.map((f, i) => join(dir, `${i}-${basename(f)}.f32`));
  // The qm program also writes the samples at 44.1 kHz that essentia.js reads.
  files.forEach((f, i) => out.set(f, { qm: Number(spawnSync(qm, [f, raws[i]], { encoding: 'utf8' }).stdout.trim()) || 0 }));
  if (haveEssentia) {
    const lines = await linesOver('node', [join(essentiaDir, 'rhythm.cjs')], raws, JOBS, { cwd: essentiaDir });
    files.forEach((f, i) => { out.get(f).essentia = Number(lines[i]) || 0; });
  }
  for (const raw of raws) rmSync(raw, { force: true });
  return out;
}

// ---- scoring ----------------------------------------------------------------------------------

const pct = (a, n) => `${a}/${n} (${n ? ((100 * a) / n).toFixed(0) : 0} %)`;

function score(label, rows, answer) {
  const n = rows.length;
  let acc1 = 0, acc2 = 0;
  const confusion = {};
  const bands = { 'below 90': [0, 0], '90-150': [0, 0], 'above 150': [0, 0] };
  for (const r of rows) {
    const bpm = answer(r);
    const ratio = ratioOf(bpm, r.bpm);
    confusion[ratio] = (confusion[ratio] ?? 0) + 1;
    acc1 += ratio === '1';
    acc2 += ['1', '×2', '÷2', '×3', '÷3'].includes(ratio);
    const band = r.bpm < 90 ? 'below 90' : r.bpm <= 150 ? '90-150' : 'above 150';
    bands[band][0] += ratio === '1';
    bands[band][1]++;
  }
  const conf = RATIOS.map(([, name]) => name).concat('other').filter((k) => confusion[k]).map((k) => `${k} ${confusion[k]}`).join(', ');
  const band = Object.entries(bands).filter(([, [, m]]) => m).map(([k, [a, m]]) => `${k}: ${a}/${m}`).join(', ');
  console.log(`  ${label.padEnd(22)} Acc1 ${pct(acc1, n).padEnd(13)} Acc2 ${pct(acc2, n).padEnd(13)} by ratio: ${conf}; Acc1 by band: ${band}`);
}

function calibration(rows, recs) {
  const cal = rows.map((r) => ({ y: within(recs.get(r.file).bpm, r.bpm), c: recs.get(r.file).confidence }));
  console.log('  calibration of confidence: band  files  share right');
  for (let b = 0; b < 10; b++) {
    const inBand = cal.filter((s) => Math.min(9, Math.floor(s.c * 10)) === b);
    if (!inBand.length) continue;
    console.log(`    ${(b / 10).toFixed(1)}-${((b + 1) / 10).toFixed(1)}  ${String(inBand.length).padStart(5)}  ${(inBand.filter((s) => s.y).length / inBand.length).toFixed(2)}`);
  }
  const right = cal.filter((s) => s.y), wrong = cal.filter((s) => !s.y);
  let wins = 0;
  for (const r of right) for (const w of wrong) wins += r.c > w.c ? 1 : r.c === w.c ? 0.5 : 0;
  const auc = right.length && wrong.length ? (wins / (right.length * wrong.length)).toFixed(2) : '-';
  const mean = (list) => (list.length ? (list.reduce((a, s) => a + s.c, 0) / list.length).toFixed(2) : '-');
  console.log(`    right ${right.length} (mean ${mean(right)}), wrong ${wrong.length} (mean ${mean(wrong)}); a right answer outscores a wrong one: ${auc}`);
}

function loops(rows, recs) {
  const looped = rows.filter((r) => r.bars);
  if (!looped.length) return;
  const ok = looped.filter((r) => recs.get(r.file).snapped?.beats === 4 * r.bars);
  const wrong = looped.filter((r) => !ok.includes(r)).map((r) => `${basename(r.file)} ${recs.get(r.file).snapped?.beats ?? 'no'} beats, want ${4 * r.bars}`);
  console.log(`  loops at their true beat count: ${ok.length}/${looped.length}${wrong.length ? ` (${wrong.join('; ')})` : ''}`);
}

const all = [];
for (const dir of dirs) {
  const rows = manifest(dir);
  all.push(...rows);
  const recs = recordsOf(bin, rows.map((r) => r.file), extra);
  const ok = rows.filter((r) => recs.get(r.file) && !recs.get(r.file).error);
  console.log(`\n${dir}: ${rows.length} files${ok.length < rows.length ? `, ${rows.length - ok.length} failed` : ''}`);
  score(`tovanel-bpm ${extra.join(' ')}`.trim(), ok, (r) => recs.get(r.file).bpm);
  let before;
  if (flag('--before')) {
    before = recordsOf(bin, ok.map((r) => r.file), ['--metric-level', 'grid', ...extra]);
    score('  with --metric-level grid', ok, (r) => before.get(r.file).bpm);
  }
  let yard;
  if (flag('--yardsticks')) {
    yard = await yardsticks(ok.map((r) => r.file));
    score('qm-dsp TempoTrackV2', ok, (r) => yard.get(r.file).qm);
    if (ok.some((r) => yard.get(r.file).essentia)) score('essentia Rhythm2013', ok, (r) => yard.get(r.file).essentia);
  }
  loops(ok, recs);
  if (before) loops(ok, before);
  calibration(ok, recs);
  if (LIST) {
    for (const r of ok) {
      const rec = recs.get(r.file);
      const cells = [basename(r.file).padEnd(34), String(r.bpm).padEnd(6), rec.bpm.toFixed(2).padEnd(8), ratioOf(rec.bpm, r.bpm).padEnd(6),
        `conf ${rec.confidence.toFixed(2)}`, rec.levelConfidence !== undefined ? `level ${rec.levelConfidence.toFixed(2)}` : '',
        before ? `grid ${before.get(r.file).bpm.toFixed(2)}` : '', yard ? `qm ${yard.get(r.file).qm.toFixed(1)} ess ${(yard.get(r.file).essentia ?? 0).toFixed(1)}` : '',
        `alts ${rec.alternatives.join(' ')}`];
      console.log(`    ${cells.filter(Boolean).join('  ')}`);
    }
  }
}
