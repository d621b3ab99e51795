#!/usr/bin/env node
// Where the time of a tempo detection goes in the real page (WebKitGTK), against the native
// command-line tool on the same files, and whether the page keeps answering meanwhile.
//
//   xvfb-run -a node scripts/bench-detect.mjs [--runs 3] [--worker-only] [--bin build/engine/tovanel-bpm]
//                                             [--audio DIR]
// Env: TOVANEL_PAGE_RUNNER (the page runner of your build), TOVANEL_BPM (the tool, as --bin),
// TOVANEL_AUDIO_DIR (the audio folder, as --audio; default: the recorded corpus beside the checkout).
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { openPage } from '../tests/page/harness.mjs';
import { audioDir, flag, option } from './lib/options.mjs';
import { bpmTool } from './lib/tovanel-bpm.mjs';

const RUNS = Number(option('--runs', 3));
const FILES = ['dev00_8beat_128.wav', 'dev13_trance_126.mp3'];
const AUDIO = audioDir();
const absent = FILES.find((f) => !existsSync(`${AUDIO}/${f}`));
if (absent) {
  console.error(`bench-detect: no recorded corpus at ${AUDIO} (${absent} missing); give one with --audio DIR or TOVANEL_AUDIO_DIR`);
  process.exit(2);
}
// The page runner serves tovanel-test://audio/ from this folder too.
process.env.TOVANEL_AUDIO_DIR = AUDIO;
const BPM_TOOL = bpmTool();

// Drops a fixture on the card, ticks a 10 ms timer throughout, and returns the run's marks.
const DROP_AND_TIME = `
  const res = await fetch('tovanel-test://audio/' + name);
  const file = new File([await res.blob()], name);
  const ticks = [];
  const timer = setInterval(() => ticks.push(performance.now()), 10);
  const dt = new DataTransfer();
  dt.items.add(file);
  document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  await new Promise((r) => setTimeout(r, 20));
  while (document.getElementById('t-drop').classList.contains('busy')) await new Promise((r) => setTimeout(r, 10));
  clearInterval(timer);
  const at = {};
  for (const m of performance.getEntriesByType('mark')) if (m.name.startsWith('detect:')) at[m.name.slice(7)] = m.startTime;
  // Gaps between timer ticks that began while the engine worked, and the longest of the whole run.
  let worst = 0, late = 0, count = 0, overall = 0;
  for (let i = 1; i < ticks.length; i++) {
    const gap = ticks[i] - ticks[i - 1];
    overall = Math.max(overall, gap);
    if (ticks[i - 1] < at.engine || ticks[i - 1] >= at.analysed) continue;
    worst = Math.max(worst, gap);
    count++;
    if (gap > 50) late++;
  }
  return { at, worst, late, count, overall, bpm: document.getElementById('t-det').textContent, title: document.getElementById('t-droptitle').textContent };`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (v) => `${v.toFixed(0).padStart(6)} ms`;

function nativeAnalysis(file) {
  if (!existsSync(BPM_TOOL)) return null;
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const { stderr } = spawnSync(BPM_TOOL, ['--timing', `${AUDIO}/${file}`], { encoding: 'utf8' });
    const m = /analysis ([\d.]+) s/.exec(stderr ?? '');
    if (m) times.push(Number(m[1]) * 1000);
  }
  return times.length ? median(times) : null;
}

async function measure(setup, label) {
  const page = await openPage({ setup });
  const rows = [];
  try {
    for (const name of FILES) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await page.eval(DROP_AND_TIME, { name }));
      const part = (a, b) => median(runs.map((r) => r.at[b] - r.at[a]));
      rows.push({
        name,
        bpm: runs[0].bpm,
        title: runs[0].title,
        read: part('start', 'read'),
        decode: part('read', 'decoded'),
        mix: part('decoded', 'mixed'),
        analysis: part('engine', 'analysed'),
        total: part('start', 'shown'),
        afterDecoding: part('decoded', 'shown'),
        worstGap: median(runs.map((r) => r.worst)),
        overall: median(runs.map((r) => r.overall)),
        late: runs.map((r) => `${r.late}/${r.count}`).join(' '),
      });
    }
  } finally {
    await page.close();
  }
  console.log(`\n${label} (median of ${RUNS})`);
  for (const r of rows) {
    const native = nativeAnalysis(r.name);
    console.log(`${r.name}  → ${r.bpm} BPM (${r.title})`);
    console.log(`  reading ${ms(r.read)}   decoding ${ms(r.decode)}   mix+envelope ${ms(r.mix)}`);
    console.log(`  analysis ${ms(r.analysis)}   drop to result ${ms(r.total)}   after decoding ${ms(r.afterDecoding)}`);
    if (native !== null) console.log(`  native analysis ${ms(native)}   page/native ${(r.analysis / native).toFixed(2)}×`);
    console.log(`  10 ms page timer during the analysis: longest gap ${ms(r.worstGap)}, gaps over 50 ms per run ${r.late}`);
    console.log(`  longest gap from drop to result (includes mixing on the page): ${ms(r.overall)}`);
  }
}

await measure('', 'Worker engine');
if (!flag('--worker-only')) await measure("window.Worker = function () { throw new Error('no workers'); };", 'Inline engine (workers unavailable)');
