#!/usr/bin/env node
// Renders the tempo training set: grooves of many styles played by MMA through fluidsynth, and
// drum patterns synthesised here (backbeats, four-on-the-floor, half-time feels, breakbeats,
// shuffles, waltzes), at tempos from 60 to 200 BPM, some of them cut to loops of whole bars.
// Writes the audio and a manifest.tsv (file, bpm, bars, note) that eval-tempo.mjs and
// fit-level.mjs read. The audio is not kept in the repository: render it again with this script.
//
//   node scripts/render-grooves.mjs [--out DIR] [--seed N] [--quick]
//
// Needs: apt-get install mma fluidsynth fluid-soundfont-gm. Default DIR: /tmp/tovanel-grooves.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { flag, option } from './lib/options.mjs';
import { writeFloatWav } from './lib/wav.mjs';

const OUT = resolve(option('--out', '/tmp/tovanel-grooves'));
const SEED = Number(option('--seed', '7'));
const QUICK = flag('--quick');
const SOUNDFONT = '/usr/share/sounds/sf2/FluidR3_GM.sf2';
const RATE = 44100;

function rng(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}
const rand = rng(SEED);
const pick = (list) => list[Math.floor(rand() * list.length)];
const between = (lo, hi) => lo + (hi - lo) * rand();

// ---- MMA grooves ------------------------------------------------------------------------------

// Groove, beats per bar, and the tempos it is played at (a spread over what the style allows).
const GROOVES = [
  ['8Beat', 4, [70, 200]], ['BasicRock', 4, [80, 180]], ['50sRock', 4, [100, 190]],
  ['60sRock', 4, [90, 180]], ['Ballad', 4, [60, 100]], ['Ballad128', 4, [60, 90]],
  ['BossaNova', 4, [90, 160]], ['BVFunk', 4, [80, 130]], ['CountrySwing', 4, [90, 180]],
  ['FolkRock', 4, [90, 160]], ['JazzRock', 4, [90, 170]], ['Rock128', 4, [60, 100]],
  ['SoftRock', 4, [60, 130]], ['Swing', 4, [100, 200]], ['Trance', 4, [110, 160]],
  ['Ska', 4, [120, 200]], ['Samba', 4, [90, 140]], ['Rhumba', 4, [90, 140]],
  ['PopBallad', 4, [60, 100]], ['Twist', 4, [130, 180]], ['Shuffleboggie', 4, [100, 170]],
  ['Salsa', 4, [140, 200]], ['Polka', 4, [100, 180]], ['R&B', 4, [70, 110]],
  ['Waltz', 3, [90, 180]], ['JazzWaltz', 3, [100, 200]], ['Hymn', 4, [70, 150]],
  ['Folk', 4, [90, 160]], ['Merengue', 4, [120, 180]], ['Zydeco', 4, [110, 170]],
  ['Bluegrass', 4, [140, 200]], ['March', 4, [100, 130]], ['SlowBlues', 4, [60, 80]],
  ['Dixie', 4, [150, 200]], ['Foxtrot', 4, [100, 140]], ['Strut', 4, [90, 130]],
];
const CHORDS = ['C', 'Am', 'F', 'G', 'Dm', 'Em', 'G7', 'C7', 'Bb', 'Eb'];

function renderMma(name, groove, meter, bpm, bars) {
  const dir = join(OUT, 'work');
  const mma = join(dir, `${name}.mma`);
  const mid = join(dir, `${name}.mid`);
  const wav = join(dir, `${name}.wav`);
  const lines = [`Tempo ${bpm}`, `Groove ${groove}`, `Volume f`];
  for (let b = 1; b <= bars; b++) lines.push(`${b} ${pick(CHORDS)}`);
  writeFileSync(mma, lines.join('\n') + '\n');
  execFileSync('mma', ['-f', mid, mma], { stdio: 'ignore' });
  execFileSync('fluidsynth', ['-ni', '-q', '-g', '0.6', '-r', String(RATE), '-F', wav, SOUNDFONT, mid], { stdio: 'ignore' });
  return readPcmWav(wav);
}

// Mono float samples of a 16-bit PCM WAV file (what fluidsynth writes).
function readPcmWav(path) {
  const b = readFileSync(path);
  let at = 12;
  let channels = 2;
  while (at + 8 <= b.length) {
    const id = b.toString('ascii', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') channels = b.readUInt16LE(at + 10);
    if (id === 'data') {
      const frames = Math.floor(size / (2 * channels));
      const out = new Float32Array(frames);
      for (let i = 0; i < frames; i++) {
        let s = 0;
        for (let c = 0; c < channels; c++) s += b.readInt16LE(at + 8 + 2 * (i * channels + c));
        out[i] = s / channels / 32768;
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

// ---- synthesised drums ------------------------------------------------------------------------

function kick(out, at, gain) {
  const n = Math.floor(0.35 * RATE);
  let ph = 0;
  for (let i = 0; i < n && at + i < out.length; i++) {
    const t = i / RATE;
    ph += (2 * Math.PI * (48 + 90 * Math.exp(-t * 30))) / RATE;
    out[at + i] += gain * Math.sin(ph) * Math.exp(-t * 9);
  }
}
function noiseHit(out, at, gain, decay, bright, len) {
  let lp = 0;
  let prev = 0;
  for (let i = 0; i < len * RATE && at + i < out.length; i++) {
    const w = rand() * 2 - 1;
    lp += (w - lp) * 0.35;
    const hp = w - prev;
    prev = w;
    const v = bright ? hp : lp;
    out[at + i] += gain * v * Math.exp((-i / RATE) * decay);
  }
}
function snare(out, at, gain) {
  noiseHit(out, at, 0.8 * gain, 22, false, 0.25);
  for (let i = 0; i < 0.12 * RATE && at + i < out.length; i++)
    out[at + i] += 0.5 * gain * Math.sin((2 * Math.PI * 190 * i) / RATE) * Math.exp((-i / RATE) * 30);
}
function clap(out, at, gain) {
  for (const d of [0, 0.011, 0.022]) noiseHit(out, at + Math.floor(d * RATE), 0.6 * gain, 45, false, 0.12);
  noiseHit(out, at + Math.floor(0.033 * RATE), 0.5 * gain, 14, false, 0.3);
}
function hat(out, at, gain, open) {
  noiseHit(out, at, 0.35 * gain, open ? 9 : 60, true, open ? 0.3 : 0.06);
}
function bass(out, at, gain, hz, len) {
  for (let i = 0; i < len * RATE && at + i < out.length; i++) {
    const t = i / RATE;
    out[at + i] += gain * 0.4 * Math.sin(2 * Math.PI * hz * t) * Math.min(1, t * 200) * Math.exp(-t * 3);
  }
}

// Patterns whose tapped tempo listeners agree on; slow half-time feels (a one-drop, a snare on
// three at 70 BPM) are left out: half of the listeners tap them at twice the written tempo.
// Patterns in sixteenths: a bar of 16 steps (12 for 3/4), one letter per voice per step.
// K kick, S snare, C clap, h closed hat, o open hat; '.' nothing.
const PATTERNS = [
  { name: 'backbeat', meter: 4, bpm: [70, 160], K: 'x.......x.......', S: '....x.......x...', h: 'x.x.x.x.x.x.x.x.' },
  { name: 'backbeat16', meter: 4, bpm: [70, 130], K: 'x.....x...x.....', S: '....x.......x...', h: 'xxxxxxxxxxxxxxxx' },
  { name: 'fourfloor', meter: 4, bpm: [110, 150], K: 'x...x...x...x...', C: '....x.......x...', o: '..x...x...x...x.' },
  { name: 'fourfloor-bare', meter: 4, bpm: [115, 145], K: 'x...x...x...x...', h: '..x...x...x...x.' },
  { name: 'halftime', meter: 4, bpm: [130, 175], K: 'x.........x.....', S: '........x.......', h: 'x.x.x.x.x.x.x.x.' },
  { name: 'breakbeat', meter: 4, bpm: [80, 105], K: 'x.........x.x...', S: '....x.......x..x', h: 'x.x.x.x.x.x.x.x.' },
  { name: 'dnb', meter: 4, bpm: [165, 180], K: 'x.........x.....', S: '....x.......x...', h: 'x.x.x.x.x.x.x.x.' },
  { name: 'trap', meter: 4, bpm: [130, 160], K: 'x......x..x.....', C: '........x.......', h: 'x.xxx.x.x.xxx.x.' },
  { name: 'shuffle', meter: 4, bpm: [80, 140], K: 'x.......x.......', S: '....x.......x...', h: 'x..xx..xx..xx..x', swing: 0.33 },
  { name: 'waltz', meter: 3, bpm: [90, 180], K: 'x...........', S: '....x...x...', h: 'x.x.x.x.x.x.' },
  { name: 'rock-fast', meter: 4, bpm: [150, 200], K: 'x.......x.......', S: '....x.......x...', h: 'x...x...x...x...' },
  { name: 'click', meter: 4, bpm: [40, 110], K: 'x...............', h: 'x...x...x...x...' },
  { name: 'pulse', meter: 4, bpm: [45, 100], K: 'x...x...x...x...' },
  { name: 'pop-clap', meter: 4, bpm: [90, 130], K: 'x.....x.x.......', C: '....x.......x...', h: '..x...x...x...x.' },
];

// `bars` bars of a pattern at `bpm`, starting `lead` seconds in, with small timing and level
// variations; the true tempo and the time of bar 1.
function renderPattern(p, bpm, bars, lead) {
  const steps = p.meter === 3 ? 12 : 16;
  const step = 60 / bpm / 4;
  const total = lead + bars * steps * step + 0.5;
  const out = new Float32Array(Math.ceil(total * RATE));
  const jitter = between(0, 0.006);
  const roots = [55, 41.2, 49, 36.7];
  for (let bar = 0; bar < bars; bar++) {
    for (let s = 0; s < steps; s++) {
      const swing = p.swing && s % 2 === 1 ? p.swing * step : 0;
      const t = lead + (bar * steps + s) * step + swing + (rand() - 0.5) * jitter;
      const at = Math.max(0, Math.floor(t * RATE));
      const vel = 0.8 + 0.2 * rand();
      if (p.K?.[s] === 'x') {
        kick(out, at, vel);
        bass(out, at, 0.6, roots[bar % 4], step * 3);
      }
      if (p.S?.[s] === 'x') snare(out, at, vel);
      if (p.C?.[s] === 'x') clap(out, at, vel);
      if (p.h?.[s] === 'x') hat(out, at, vel * (s % 4 === 0 ? 1 : 0.7), false);
      if (p.o?.[s] === 'x') hat(out, at, vel, true);
    }
  }
  let peak = 0;
  for (const v of out) peak = Math.max(peak, Math.abs(v));
  for (let i = 0; i < out.length; i++) out[i] *= 0.8 / peak;
  return out;
}

// ---- the set ----------------------------------------------------------------------------------

mkdirSync(join(OUT, 'work'), { recursive: true });
const rows = [['file', 'bpm', 'bars', 'note']];
const save = (name, samples, bpm, bars, note) => {
  writeFloatWav(join(OUT, `${name}.wav`), samples, RATE);
  rows.push([`${name}.wav`, String(bpm), bars ? String(bars) : '-', note]);
};
const tempoIn = ([lo, hi]) => Math.round(between(Math.max(60, lo), Math.min(200, hi)));

const perGroove = QUICK ? 1 : 4;
let n = 0;
for (const [groove, meter, span] of GROOVES) {
  for (let k = 0; k < perGroove; k++) {
    const bpm = tempoIn(span);
    const name = `mma${String(n++).padStart(3, '0')}_${groove.toLowerCase().replace(/[^a-z0-9]/g, '')}_${bpm}`;
    const loop = meter === 4 && k === perGroove - 1 && rand() < 0.5;
    const seconds = loop ? 30 : between(25, 45);
    const bars = Math.max(4, Math.ceil((seconds * bpm) / 60 / meter));
    const audio = renderMma(name, groove, meter, bpm, bars + 2);
    if (loop) {
      // A loop as a producer exports it: whole bars from the first downbeat on.
      const loopBars = pick([2, 4, 8, 16].filter((b) => (b * 4 * 60) / bpm <= 40));
      const len = Math.round((loopBars * 4 * 60 * RATE) / bpm);
      const from = Math.round((4 * 60 * RATE) / bpm);
      save(name, audio.slice(from, from + len), bpm, loopBars, `${groove} ${meter}/4 loop`);
    } else {
      save(name, audio, bpm, 0, `${groove} ${meter}/4`);
    }
  }
}

const perPattern = QUICK ? 1 : 8;
n = 0;
for (const p of PATTERNS) {
  for (let k = 0; k < perPattern; k++) {
    const bpm = Math.round(between(p.bpm[0], p.bpm[1]) * 2) / 2;
    const name = `syn${String(n++).padStart(3, '0')}_${p.name}_${bpm}`;
    const loop = p.meter === 4 && k % 3 === 2;
    if (loop) {
      const loopBars = pick([1, 2, 4, 8].filter((b) => (b * 4 * 60) / bpm <= 30 && (b * 4 * 60) / bpm >= 3));
      const full = renderPattern(p, bpm, loopBars + 1, 0);
      const len = Math.round((loopBars * 4 * 60 * RATE) / bpm);
      save(name, full.slice(0, len), bpm, loopBars, `synth ${p.name} loop`);
    } else {
      const bars = Math.ceil((between(20, 40) * bpm) / 60 / p.meter);
      save(name, renderPattern(p, bpm, bars, between(0, 1)), bpm, 0, `synth ${p.name} ${p.meter}/4`);
    }
  }
}

writeFileSync(join(OUT, 'manifest.tsv'), rows.map((r) => r.join('\t')).join('\n') + '\n');
console.log(`render-grooves: ${rows.length - 1} files in ${OUT}`);
if (!existsSync(SOUNDFONT)) console.error('render-grooves: no sound font; install fluid-soundfont-gm');
