#!/usr/bin/env node
// Runs tovanel-bpm --json over the audio fixtures and prints how it fares against the known tempos:
// Acc1 = within 4 % of the true tempo, Acc2 = within 4 % of it or of ×2, ×3, ÷2, ÷3; the loops'
// bar counts; and the message given for each bad input.
//   node scripts/eval-fixtures.mjs [--bin build/engine/tovanel-bpm] [--audio DIR]
// The folder (--audio, else TOVANEL_AUDIO_DIR) defaults to the recorded corpus beside the
// checkout, ../shared/audio; the build's synthesised fixtures (build/tests/fixtures/audio) have
// the same index files.
// Exit status 1 when a tempo misses Acc2, a loop is not snapped to its bars, or a bad input is
// not answered with an error line.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bpmTool, recordsOf } from './lib/tovanel-bpm.mjs';
import { audioDir } from './lib/options.mjs';

const bin = bpmTool();
const audio = audioDir();
if (!existsSync(join(audio, 'manifest.tsv'))) {
  console.error(`eval-fixtures: no audio corpus at ${audio} (manifest.tsv missing); give one with --audio DIR or TOVANEL_AUDIO_DIR`);
  process.exit(2);
}

// Columns file, bpm, bars, note; the header line is optional (bad.tsv has none).
const readTsv = (name) => {
  const keys = ['file', 'bpm', 'bars', 'note'];
  return readFileSync(join(audio, name), 'utf8').trim().split('\n')
    .map((row) => Object.fromEntries(row.split('\t').map((v, i) => [keys[i], v])))
    .filter((row) => row.file !== 'file');
};

// Tempos within 4 %: the usual tolerance for tempo estimation scores.
const within = (bpm, ref) => Math.abs(bpm - ref) <= 0.04 * ref;
const RELATIVES = [1, 2, 3, 1 / 2, 1 / 3];

const manifest = readTsv('manifest.tsv');
const bad = readTsv('bad.tsv');
const files = [...manifest, ...bad].map((r) => join(audio, r.file));
const byFile = recordsOf(bin, files);

const pad = (s, n) => String(s).padEnd(n);
let acc1 = 0;
let acc2 = 0;
let loopsOk = 0;
let loops = 0;
let problems = 0;
console.log(
  [pad('file', 30), pad('true', 5), pad('bpm', 8), pad('ratio', 6), pad('Acc1', 4), pad('Acc2', 4),
    pad('conf', 5), pad('loop', 14), 'alternatives'].join(' '),
);
for (const row of manifest) {
  const rec = byFile.get(join(audio, row.file));
  const ref = Number(row.bpm);
  if (!rec || rec.error) {
    problems++;
    console.log(`${pad(row.file, 30)} ${pad(ref, 5)} ERROR ${rec?.error ?? 'no output line'}`);
    continue;
  }
  const a1 = within(rec.bpm, ref);
  const a2 = RELATIVES.some((k) => within(rec.bpm, ref * k));
  acc1 += a1;
  acc2 += a2;
  if (!a2) problems++;
  let loop = rec.snapped ? `${rec.snapped.bars} bar${rec.snapped.bars === 1 ? '' : 's'}` : '-';
  if (row.bars !== '-') {
    loops++;
    const ok = rec.snapped?.bars === Number(row.bars);
    loopsOk += ok;
    if (!ok) problems++;
    loop += ok ? ' ok' : ` (want ${row.bars})`;
  }
  console.log(
    [pad(row.file, 30), pad(ref, 5), pad(rec.bpm.toFixed(2), 8), pad((rec.bpm / ref).toFixed(3), 6),
      pad(a1 ? 'yes' : 'no', 4), pad(a2 ? 'yes' : 'no', 4), pad(rec.confidence.toFixed(2), 5),
      pad(loop, 14), rec.alternatives.map((x) => x.toFixed(2)).join(', ')].join(' '),
  );
}
const n = manifest.length;
console.log(`\nAcc1 ${acc1}/${n} (${((100 * acc1) / n).toFixed(1)} %)  ` +
  `Acc2 ${acc2}/${n} (${((100 * acc2) / n).toFixed(1)} %)  loops snapped ${loopsOk}/${loops}\n`);

console.log('bad inputs:');
for (const row of bad) {
  const rec = byFile.get(join(audio, row.file));
  const shown = !rec ? 'no output line' : rec.error ? `error: ${rec.error}` : `${rec.bpm.toFixed(2)} BPM`;
  // A file described as long enough may be analysed or found without rhythm, never "too short".
  const analysable = /long enough/.test(row.note);
  const ok = rec && (analysable ? !/too short/.test(rec.error ?? '') : Boolean(rec.error));
  if (!ok) problems++;
  console.log(`  ${pad(row.file, 18)} ${pad(ok ? 'ok' : 'WRONG', 6)} ${pad(shown, 48)} (${row.note})`);
}
process.exit(problems ? 1 : 0);
