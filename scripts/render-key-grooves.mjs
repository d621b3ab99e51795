#!/usr/bin/env node
// Renders chord progressions of known key with MMA and FluidSynth, for scripts/eval-keys.mjs:
// every tonic in major and in the three forms of minor (natural, harmonic, melodic), each with the
// groove's drums and without them, over grooves of several styles; and, with --changes, pairs of
// long renders, one that moves to another key halfway and one that stays, for the key-change
// check. Writes WAV files and a manifest.tsv (file, key, and for the changes set the key after the
// change and the bar time it starts at) to the output folder.
// --variant N picks other progressions, grooves and tempos for each key, for a second set to
// check on that was not looked at while tuning.
//   node scripts/render-key-grooves.mjs [--out /tmp/tovanel-key-grooves] [--variant N] [--changes] [--jobs 6]
// Needs: apt-get install mma fluidsynth fluid-soundfont-gm
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { flag, option } from './lib/options.mjs';

const run = promisify(execFile);
const out = option('--out', flag('--changes') ? '/tmp/tovanel-key-changes' : '/tmp/tovanel-key-grooves');
const jobs = Number(option('--jobs', '6'));
const variant = Number(option('--variant', '0'));
const SOUNDFONT = '/usr/share/sounds/sf2/FluidR3_GM.sf2';

// Spelling of chord roots as MMA reads them.
const ROOT = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'];
const NAME = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];

// Progressions as [semitones above the tonic, chord suffix] per bar.
const FORMS = {
  major: [
    [[0, ''], [5, ''], [7, ''], [0, '']],
    [[0, ''], [7, ''], [9, 'm'], [5, '']],
    [[0, ''], [9, 'm'], [5, ''], [7, '7']],
    [[2, 'm7'], [7, '7'], [0, 'M7'], [0, 'M7']],
    [[0, ''], [0, ''], [5, ''], [7, '']],  // the tonic held over two bars
    [[5, ''], [7, ''], [0, ''], [9, 'm']],  // starting away from the tonic
  ],
  natural: [
    [[0, 'm'], [8, ''], [3, ''], [10, '']],
    [[0, 'm'], [5, 'm'], [7, 'm'], [0, 'm']],
    [[0, 'm'], [10, ''], [8, ''], [10, '']],
    [[0, 'm'], [0, 'm'], [8, ''], [10, '']],
    [[8, ''], [10, ''], [0, 'm'], [0, 'm']],
    [[0, 'm7'], [5, 'm7'], [3, 'M7'], [8, 'M7']],
  ],
  harmonic: [
    [[0, 'm'], [5, 'm'], [7, '7'], [0, 'm']],
    [[0, 'm'], [8, ''], [5, 'm'], [7, '']],
    [[0, 'm'], [0, 'm'], [5, 'm'], [7, '7']],
    [[2, 'm7b5'], [7, '7'], [0, 'm'], [0, 'm']],
  ],
  melodic: [
    [[0, 'm'], [5, ''], [7, ''], [0, 'm']],
    [[0, 'm'], [2, 'm'], [7, '7'], [0, 'm']],
    [[0, 'mM7'], [5, '7'], [0, 'm6'], [7, '7']],
  ],
};
const GROOVES = ['8Beat', 'BasicRock', 'PopBallad', 'SoftRock', 'Folk', 'CountrySwing', 'BossaNova',
  'Ballad', 'Rhumba', 'JazzCombo', 'GuitarBallad', 'PianoBallad', '60sRock', 'Swing', 'LFusion'];

const chord = (tonic, [up, suffix]) => ROOT[(tonic + up) % 12] + suffix;

function song({ tonic, bars, tempo, groove, drums }) {
  const lines = [`Tempo ${tempo}`, `Groove ${groove}`];
  if (!drums) lines.push('AllTracks Drum Off');
  bars.forEach((c, i) => lines.push(`${i + 1} ${c}`));
  return `${lines.join('\n')}\n`;
}

async function render(name, text) {
  const mma = join(out, `${name}.mma`);
  const mid = join(out, `${name}.mid`);
  writeFileSync(mma, text);
  await run('mma', [mma, '-f', mid]);
  await run('fluidsynth', ['-ni', '-F', join(out, `${name}.wav`), '-r', '44100', SOUNDFONT, mid]);
}

async function pool(tasks) {
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) await tasks[next++]();
  };
  await Promise.all(Array.from({ length: jobs }, worker));
}

mkdirSync(out, { recursive: true });
const rows = [];
const tasks = [];
let n = 0;
if (!flag('--changes')) {
  // Each form in every tonic, with and without drums; progression, groove and tempo vary.
  for (const [form, progs] of Object.entries(FORMS)) {
    for (let tonic = 0; tonic < 12; tonic++) {
      for (const drums of [true, false]) {
        const i = n++;
        const prog = progs[(tonic + (drums ? 0 : 1) + variant) % progs.length];
        const groove = GROOVES[(i * 7 + variant * 3) % GROOVES.length];
        const tempo = 80 + ((i * 37 + variant * 11) % 70);
        const bars = Array.from({ length: 24 }, (_, b) => chord(tonic, prog[b % prog.length]));
        const name = `g${String(i).padStart(3, '0')}_${NAME[tonic].replace('#', 's')}_${form}_${drums ? 'drums' : 'nodrums'}`;
        const key = `${NAME[tonic]} ${form === 'major' ? 'major' : 'minor'}`;
        rows.push([`${name}.wav`, key, form, groove, tempo, drums ? 'drums' : 'no drums', prog.map((c) => chord(tonic, c)).join('-')]);
        tasks.push(() => render(name, song({ tonic, bars, tempo, groove, drums })));
      }
    }
  }
  writeFileSync(join(out, 'manifest.tsv'),
    `${['file', 'key', 'form', 'groove', 'bpm', 'drums', 'progression'].join('\t')}\n${rows.map((r) => r.join('\t')).join('\n')}\n`);
} else {
  // Pairs of 64-bar renders: one moves to another key after bar 32 (a step up, a fourth up, the
  // parallel minor's relative...), its twin stays in the first key throughout.
  const MOVES = [[2, false], [5, false], [1, false], [7, false], [3, true], [2, true]];
  for (let i = 0; i < 24; i++) {
    const tonic = (i * 5) % 12;
    const minor = i % 4 === 3;
    const [up, flip] = MOVES[i % MOVES.length];
    const toMinor = flip ? !minor : minor;
    const to = (tonic + up) % 12;
    const progOf = (m) => (m ? FORMS.harmonic : FORMS.major)[i % 4];
    const groove = GROOVES[(i * 4) % GROOVES.length];
    const tempo = 90 + ((i * 29) % 60);
    const drums = i % 3 !== 2;
    const first = Array.from({ length: 32 }, (_, b) => chord(tonic, progOf(minor)[b % 4]));
    const moved = Array.from({ length: 32 }, (_, b) => chord(to, progOf(toMinor)[b % 4]));
    const steady = Array.from({ length: 32 }, (_, b) => chord(tonic, progOf(minor)[(b + 2) % 4]));
    const key = `${NAME[tonic]} ${minor ? 'minor' : 'major'}`;
    const toKey = `${NAME[to]} ${toMinor ? 'minor' : 'major'}`;
    const at = (32 * 4 * 60) / tempo;
    const base = `c${String(i).padStart(2, '0')}_${NAME[tonic].replace('#', 's')}`;
    rows.push([`${base}_moves.wav`, key, toKey, at.toFixed(2), groove, tempo]);
    rows.push([`${base}_stays.wav`, key, '', '', groove, tempo]);
    tasks.push(() => render(`${base}_moves`, song({ tonic, bars: [...first, ...moved], tempo, groove, drums })));
    tasks.push(() => render(`${base}_stays`, song({ tonic, bars: [...first, ...steady], tempo, groove, drums })));
  }
  writeFileSync(join(out, 'manifest.tsv'),
    `${['file', 'key', 'to', 'at', 'groove', 'bpm'].join('\t')}\n${rows.map((r) => r.join('\t')).join('\n')}\n`);
}
await pool(tasks);
console.log(`${tasks.length} renders in ${out}`);
