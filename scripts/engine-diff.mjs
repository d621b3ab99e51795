#!/usr/bin/env node
// Differential run of the analysis engine: a reference build against a changed one, byte for
// byte, natively (tovanel-bpm --json) and as WebAssembly (the module the page's worker runs, in
// node). A change that is meant only to make the engine faster must leave every reply as it was.
//
//   node scripts/engine-diff.mjs --ref-commit REV [--new build] [--audio DIR] [--quick]
//   node scripts/engine-diff.mjs --ref REF_BUILD [--new build] ...
//   ... --tempo-only   (the key left out of the comparison)
//
// --ref-commit builds the engine of REV (its command-line tool and module only) in
// build/engine-ref/SHA, once; --ref names a build directory of your own instead. --new is the
// build under test (default build/). Both hold engine/tovanel-bpm and engine/tovanel-engine.wasm;
// a changed build's SIMD module (engine/tovanel-engine-simd.wasm), when it has one, is compared
// with the reference's plain module as well.
//
// Signals: generated here (drums at many tempos, rates and lengths, whole-bar loops, chords,
// swing, drift, silence, noise, tones, edge lengths of the pipeline), written as 32-bit float
// WAV so both tools read the very same samples; plus every audio file of the build's fixtures
// and of the recorded corpus (--audio, TOVANEL_AUDIO_DIR, else ../shared/audio), natively, and
// the PCM WAV files among them in WebAssembly too; and, where both builds take a tempo range,
// the drums and loops again in five ranges. --quick keeps a small set of the signals.
// The run also says whether native and WebAssembly agree with each other (reported, not failed:
// the two may round a library function differently).
// --grid-level runs the changed tool with --metric-level grid (the decision of version 1.2 and
// earlier) and leaves out the one member it adds (levelRule), to show that it answers as the
// reference did; the WebAssembly module, which always chooses the perceived level, is then not
// compared.
// Exit status: 0 all replies identical, 1 some differ, 2 the run could not be made.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { ROOT, audioDir, flag, option } from './lib/options.mjs';
import { writeFloatWav } from './lib/wav.mjs';
import { analyzeInBlocks } from './lib/engine-blocks.mjs';

const QUICK = flag('--quick');
const GRID = flag('--grid-level');
// --tempo-only leaves the key out of every reply before comparing: for a change to the key stage,
// which must leave the tempo fields as they were.
const TEMPO_ONLY = flag('--tempo-only');
const withoutKey = (text) => {
  if (!TEMPO_ONLY || text === undefined) return text;
  const o = JSON.parse(text);
  delete o.key;
  if (o.result) delete o.result.key;
  return JSON.stringify(o);
};
const NEW = resolve(option('--new', join(ROOT, 'build')));

function die(message) {
  console.error(`engine-diff: ${message}`);
  process.exit(2);
}

// ---- the two builds -------------------------------------------------------------------------

const engineFiles = (dir) => ({
  bin: join(dir, 'engine/tovanel-bpm'),
  wasm: join(dir, 'engine/tovanel-engine.wasm'),
  simd: join(dir, 'engine/tovanel-engine-simd.wasm'), // in builds that make one
});

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { stdio: ['ignore', 'inherit', 'inherit'], ...opts });
  if (r.status !== 0) die(`${cmd} ${args.join(' ')} failed`);
}

// The engine of one commit, built once in its own worktree. The floating-point contraction is
// pinned off here as in the project's own build, so an older commit is built the same way.
function referenceBuild(rev) {
  const sha = execFileSync('git', ['-C', ROOT, 'rev-parse', '--verify', `${rev}^{commit}`], { encoding: 'utf8' }).trim();
  const home = join(ROOT, 'build', 'engine-ref', sha);
  const src = join(home, 'src');
  const out = join(home, 'build');
  const { bin, wasm } = engineFiles(out);
  if (existsSync(bin) && existsSync(wasm)) return out;
  mkdirSync(home, { recursive: true });
  if (!existsSync(join(src, 'CMakeLists.txt'))) {
    run('git', ['-C', ROOT, 'worktree', 'add', '--detach', '--force', src, sha]);
  }
  console.error(`engine-diff: building the reference engine of ${sha.slice(0, 10)} in ${out}`);
  run('cmake', ['-S', src, '-B', out, '-DCMAKE_BUILD_TYPE=Release', '-DCMAKE_CXX_FLAGS=-ffp-contract=off'], { stdio: ['ignore', 'ignore', 'inherit'] });
  run('cmake', ['--build', out, '-j2', '--target', 'tovanel-bpm', 'engine_wasm'], { stdio: ['ignore', 'ignore', 'inherit'] });
  return out;
}

const refDir = option('--ref') ? resolve(option('--ref')) : option('--ref-commit') ? referenceBuild(option('--ref-commit')) : null;
if (!refDir) die('name the reference: --ref-commit REV or --ref BUILD_DIR');
const REF = engineFiles(refDir);
const CUR = engineFiles(NEW);
for (const f of [REF.bin, REF.wasm, CUR.bin, CUR.wasm]) if (!existsSync(f)) die(`missing ${f}`);

// ---- generated signals ----------------------------------------------------------------------

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return ((s >>> 8) / (1 << 24)) * 2 - 1;
  };
}

// A drum kit at `bpm`: kick on 1 and 3 (or every beat), snare on 2 and 4, hats on eighths, over
// quiet noise. swing delays the off-beat eighths (fraction of an eighth); drift is the tempo's
// relative change over the whole signal; lead is silence before the first beat (seconds).
function drums(seconds, rate, bpm, { seed = 1, swing = 0, drift = 0, lead = 0, level = 1, fourFloor = true, noise = 0.01 } = {}) {
  const n = Math.floor(seconds * rate);
  const x = new Float32Array(n);
  const rnd = rng(seed);
  for (let i = 0; i < n; i++) x[i] = noise * rnd();
  const hit = (at, len, fn) => {
    const i0 = Math.floor(at * rate);
    const m = Math.min(n, i0 + Math.floor(len * rate));
    for (let i = Math.max(0, i0); i < m; i++) x[i] += level * fn((i - i0) / rate);
  };
  let t = lead;
  let beat = 0;
  while (t < seconds) {
    const period = 60 / (bpm * (1 + (drift * t) / seconds));
    if (fourFloor || beat % 2 === 0) hit(t, 0.25, (s) => 0.8 * Math.exp(-s * 18) * Math.sin(2 * Math.PI * (50 + 60 * Math.exp(-s * 30)) * s));
    if (beat % 2 === 1) hit(t, 0.15, (s) => 0.5 * Math.exp(-s * 25) * rnd());
    hit(t, 0.05, (s) => 0.2 * Math.exp(-s * 80) * rnd());
    hit(t + (period / 2) * (1 + swing), 0.05, (s) => 0.15 * Math.exp(-s * 80) * rnd());
    t += period;
    beat++;
  }
  return x;
}

// Triads of a progression, one chord a bar, over drums: gives the key stage something to find.
function chords(seconds, rate, bpm, roots, minor, seed) {
  const x = drums(seconds, rate, bpm, { seed, level: 0.5 });
  const bar = (4 * 60) / bpm;
  for (let i = 0; i < x.length; i++) {
    const t = i / rate;
    const root = roots[Math.floor(t / bar) % roots.length];
    let v = 0;
    for (const iv of [0, minor ? 3 : 4, 7]) {
      const f = 220 * 2 ** ((root + iv) / 12);
      v += 0.08 * Math.sin(2 * Math.PI * f * t) + 0.03 * Math.sin(4 * Math.PI * f * t);
    }
    x[i] += v;
  }
  return x;
}

const tone = (seconds, rate, hz, amp = 0.5) => Float32Array.from({ length: Math.floor(seconds * rate) }, (_, i) => amp * Math.sin((2 * Math.PI * hz * i) / rate));
const whiteNoise = (seconds, rate, seed, amp = 0.3) => {
  const rnd = rng(seed);
  return Float32Array.from({ length: Math.floor(seconds * rate) }, () => amp * rnd());
};
const clicks = (seconds, rate, bpm) => {
  const x = new Float32Array(Math.floor(seconds * rate));
  for (let t = 0; t < seconds; t += 60 / bpm) x[Math.floor(t * rate)] = 1;
  return x;
};
const loopSeconds = (bpm, bars) => (bars * 4 * 60) / bpm;

function signals() {
  const out = [];
  const add = (name, samples, rate, duration = samples.length / rate) => out.push({ name, samples, rate, duration });
  const rates = QUICK ? [22050, 44100, 48000] : [8000, 11025, 16000, 22050, 22050.6, 32000, 44100, 48000, 96000];
  const tempos = QUICK ? [72, 128, 174] : [41, 60, 72, 87.5, 96, 110, 120, 128, 133.33, 140, 150, 174, 200, 249];
  for (const rate of rates) for (const bpm of tempos) add(`drums ${bpm} bpm 20 s @${rate}`, drums(20, rate, bpm, { seed: bpm * 7 + rate }), rate);
  // Loops of whole bars (the loop snap), on both sides of the 8 s and 90 s limits.
  const loops = QUICK ? [[128, 4], [95, 16]] : [[128, 2], [128, 4], [128, 8], [174, 4], [95, 4], [95, 16], [140, 52], [120, 45], [90, 30], [150, 2], [60, 1], [200, 6]];
  for (const [bpm, bars] of loops) {
    const s = loopSeconds(bpm, bars);
    add(`loop ${bars} bars at ${bpm} (${s.toFixed(2)} s)`, drums(s, 44100, bpm, { seed: bars }), 44100, s);
  }
  for (const d of QUICK ? [7.99, 90.01] : [7.99, 8, 89.99, 90, 90.01]) add(`drums 128 at duration ${d}`, drums(d, 44100, 128, { seed: 3 }), 44100, d);
  // The pipeline's edges: the shortest lengths, a stretch of exactly and just over 300 s, a long file.
  add('exactly 1.2 s at 44.1 kHz', drums(1.2, 44100, 120), 44100);
  add('1.2 s minus one sample', drums(1.2, 44100, 120).subarray(0, 52919), 44100);
  add('exactly 1.2 s at 22.05 kHz', drums(1.2, 22050, 120), 22050);
  if (!QUICK) {
    add('exactly 300 s at 22.05 kHz', drums(300, 22050, 126, { seed: 5 }), 22050);
    add('300.5 s at 22.05 kHz', drums(300.5, 22050, 126, { seed: 6, drift: 0.01 }), 22050);
    add('400 s at 44.1 kHz, loud middle', (() => {
      const x = drums(400, 44100, 132, { seed: 8 });
      for (let i = 0; i < x.length; i++) if (i < 100 * 44100 || i > 350 * 44100) x[i] *= 0.3;
      return x;
    })(), 44100);
  }
  add('360 s at 44.1 kHz', drums(QUICK ? 60 : 360, 44100, 126, { seed: 9, swing: 0.1 }), 44100);
  // Styles and troubles.
  for (const sw of [0.2, 0.33]) add(`swing ${sw} at 120`, drums(30, 44100, 120, { seed: 11, swing: sw }), 44100);
  for (const dr of [-0.03, 0.05]) add(`drift ${dr} from 100`, drums(30, 44100, 100, { seed: 12, drift: dr }), 44100);
  add('half-time kit at 140', drums(30, 44100, 140, { fourFloor: false, seed: 13 }), 44100);
  add('late start (5 s of silence)', drums(30, 44100, 128, { lead: 5, seed: 14 }), 44100);
  add('very quiet drums', drums(20, 44100, 128, { level: 0.002, noise: 0.00005, seed: 15 }), 44100);
  add('drums, no noise', drums(20, 44100, 128, { noise: 0, seed: 16 }), 44100);
  add('clicks 120', clicks(20, 44100, 120), 44100);
  add('clicks 97.3 at 48 kHz', clicks(25, 48000, 97.3), 48000);
  add('silence 5 s', new Float32Array(5 * 44100), 44100);
  for (const [what, value, at] of [['NaN', NaN, 70000], ['+infinity', Infinity, 0], ['-infinity', -Infinity, 220499]]) {
    const x = drums(5, 44100, 120, { seed: 22 });
    x[at] = value;
    add(`drums with one ${what} sample`, x, 44100);
  }
  add('dither only', whiteNoise(5, 44100, 17, 0.00003), 44100);
  add('white noise', whiteNoise(10, 44100, 18), 44100);
  add('sine 440', tone(10, 44100, 440), 44100);
  add('sine 55 at 8 kHz', tone(10, 8000, 55), 8000);
  add('dc offset drums', drums(20, 44100, 110, { seed: 19 }).map((v) => v + 0.25), 44100);
  add('C major progression', chords(20, 44100, 100, [0, 5, 7, 0], false, 20), 44100);
  add('A minor progression', chords(20, 44100, 90, [0, 8, 3, 7], true, 21), 44100);
  if (!QUICK) for (let k = 0; k < 12; k++) add(`chords root ${k}`, chords(12, 22050, 80 + 7 * k, [k, k + 5, k + 7], k % 2 === 1, 30 + k), 22050);
  return out;
}

// ---- files ----------------------------------------------------------------------------------


// Mono mix of a 16-bit PCM WAV file as the command-line tool reads it (libsndfile scales by
// 1/32768 and averages the channels in single precision); null for anything else.
function readPcmWav(path) {
  const b = readFileSync(path);
  if (b.length < 12 || b.toString('ascii', 0, 4) !== 'RIFF' || b.toString('ascii', 8, 12) !== 'WAVE') return null;
  let fmt;
  for (let p = 12; p + 8 <= b.length;) {
    const id = b.toString('ascii', p, p + 4);
    const size = b.readUInt32LE(p + 4);
    if (id === 'fmt ' && p + 24 <= b.length) {
      fmt = { format: b.readUInt16LE(p + 8), channels: b.readUInt16LE(p + 10), rate: b.readUInt32LE(p + 12), bits: b.readUInt16LE(p + 22) };
    } else if (id === 'data') {
      if (fmt?.format !== 1 || fmt.bits !== 16 || fmt.channels !== 1) return null;
      const frames = Math.floor(Math.min(size, b.length - p - 8) / 2);
      const x = new Float32Array(frames);
      for (let f = 0; f < frames; f++) x[f] = b.readInt16LE(p + 8 + 2 * f) / 32768;
      return { samples: x, rate: fmt.rate };
    }
    p += 8 + size + (size & 1);
  }
  return null;
}

const AUDIO_EXT = /\.(wav|wave|aif|aiff|flac|ogg|oga|opus|mp3|m4a)$/i;
function audioFiles(dir) {
  if (!existsSync(dir)) return [];
  const found = [];
  for (const e of readdirSync(dir, { recursive: true })) {
    const p = join(dir, e);
    if (AUDIO_EXT.test(p) && statSync(p).isFile()) found.push(p);
  }
  return found.sort();
}

// ---- the engines ----------------------------------------------------------------------------

// One line of tovanel-bpm --json per file, by file name. The reference analyses two files at
// once; the build under test one at a time, so that each analysis spreads over every processor
// and its threads are part of what is compared.
function nativeReplies(bin, files, extra = []) {
  const lines = new Map();
  const jobs = bin === CUR.bin ? '1' : '2';
  const grid = GRID && bin === CUR.bin;
  const args = grid ? ['--metric-level', 'grid', ...extra] : extra;
  for (let i = 0; i < files.length; i += 64) {
    const part = files.slice(i, i + 64);
    const r = spawnSync(bin, ['--json', '-j', jobs, ...args, ...part], { encoding: 'utf8', maxBuffer: 1 << 26 });
    if (r.error || r.status === null || r.status > 1) die(`${bin} failed: ${r.error?.message ?? r.stderr}`);
    for (const line of r.stdout.split('\n')) {
      if (!line) continue;
      lines.set(JSON.parse(line).file, withoutKey(grid ? line.replace(/,"levelRule":"[a-z]+"/, '') : line));
    }
  }
  return lines;
}

// The module as the worker runs it, every import answered "not supported": a module that takes
// a signal in blocks (tov_begin) gets it in blocks of a million samples, one instance serving
// every request; an older one, a fresh instance per request with the whole signal at once.
function wasmEngine(path) {
  const module = new WebAssembly.Module(readFileSync(path));
  const imports = {};
  for (const imp of WebAssembly.Module.imports(module)) (imports[imp.module] ??= {})[imp.name] = () => 52;
  const fresh = () => {
    const { exports } = new WebAssembly.Instance(module, imports);
    exports._initialize?.();
    return exports;
  };
  const text = (exports, at) => {
    const mem = new Uint8Array(exports.memory.buffer);
    let end = at;
    while (mem[end] !== 0) end++;
    return Buffer.from(mem.subarray(at, end)).toString('utf8');
  };
  if (WebAssembly.Module.exports(module).some((e) => e.name === 'tov_begin')) {
    const exports = fresh();
    return (samples, rate, duration, low = 0, high = 0) =>
      withoutKey(text(exports, analyzeInBlocks(exports, samples, rate, duration, low, high)));
  }
  return (samples, rate, duration, low = 0, high = 0) => {
    const exports = fresh();
    const ptr = exports.tov_alloc(Math.max(4, samples.length * 4));
    new Float32Array(exports.memory.buffer, ptr, samples.length).set(samples);
    return withoutKey(text(exports, exports.tov_analyze(ptr, samples.length, rate, duration, low, high)));
  };
}

// Whether a native line and a module reply carry the same result, number for number.
function agree(line, reply) {
  const n = JSON.parse(line);
  const w = JSON.parse(reply);
  if (!w.ok) return n.error === w.error;
  const { file, ...fields } = n;
  return JSON.stringify(fields) === JSON.stringify(w.result);
}

// Whether a reply of the changed build says what the reference's says. A reference from before
// the beat tracker has no "variation" (the last field of a result): the fields it has must be
// the same, byte for byte.
const VARIATION = /,"variation":\{[^{}]*\}(?=\}+$)/;
function same(ref, cur) {
  if (ref === undefined || cur === undefined) return false;
  return ref === cur || (!ref.includes('"variation":') && cur.replace(VARIATION, '') === ref);
}

// ---- the run --------------------------------------------------------------------------------

const dir = mkdtempSync(join(tmpdir(), 'tovanel-engine-diff-'));
const differences = [];
let nativeSame = 0, wasmSame = 0, crossSame = 0, crossCount = 0, seconds = 0;
const disagree = [];
try {
  const gen = signals();
  const refWasm = wasmEngine(REF.wasm);
  const curWasm = wasmEngine(CUR.wasm);
  const curSimd = existsSync(CUR.simd) ? wasmEngine(CUR.simd) : null;
  const genFiles = gen.map((s, i) => {
    const path = join(dir, `s${String(i).padStart(3, '0')}.wav`);
    // The WAV header holds a whole rate; the module gets the exact one, the tool the written one.
    writeFloatWav(path, s.samples, s.rate);
    seconds += s.samples.length / s.rate;
    return path;
  });
  const corpus = [...audioFiles(join(NEW, 'tests/fixtures/audio')), ...audioFiles(audioDir())];
  const files = [...genFiles, ...corpus];
  const t0 = Date.now();
  const refNative = nativeReplies(REF.bin, files);
  const curNative = nativeReplies(CUR.bin, files);
  const nameOf = (f, i) => (i < gen.length ? gen[i].name : f.startsWith(ROOT) ? f.slice(ROOT.length + 1) : f);
  files.forEach((f, i) => {
    const a = refNative.get(f);
    const b = curNative.get(f);
    if (same(a, b)) nativeSame++;
    else differences.push(`native  ${nameOf(f, i)}\n    ref ${a}\n    new ${b}`);
  });
  // In WebAssembly: the generated signals with their exact rate and duration, and the corpus's
  // mono PCM WAV files.
  const wasmCases = gen.map((s, i) => ({ ...s, file: genFiles[i] }));
  for (const f of corpus) {
    const pcm = readPcmWav(f);
    if (pcm) wasmCases.push({ name: nameOf(f, files.length), file: f, samples: pcm.samples, rate: pcm.rate, duration: pcm.samples.length / pcm.rate });
  }
  for (const c of GRID ? [] : wasmCases) {
    const a = refWasm(c.samples, c.rate, c.duration);
    const b = curWasm(c.samples, c.rate, c.duration);
    const simd = curSimd ? curSimd(c.samples, c.rate, c.duration) : b;
    if (same(a, b) && same(a, simd)) wasmSame++;
    else differences.push(`wasm    ${c.name}\n    ref ${a}\n    new ${b}${simd === b ? '' : `\n    new SIMD ${simd}`}`);
    // Only where the tool read exactly what the module got (a whole rate, the same duration).
    if (Number.isInteger(c.rate) && Math.abs(c.duration - c.samples.length / c.rate) < 1e-12) {
      crossCount++;
      if (agree(curNative.get(c.file), b)) crossSame++;
      else disagree.push(c.name);
    }
  }
  // Tempo ranges (builds whose tool takes --range): the drums at every tempo at 44.1 kHz and the
  // loops, each in a few ranges, natively and in WebAssembly.
  let rangeCount = 0;
  let rangeSame = 0;
  const takesRange = (bin) => spawnSync(bin, ['--help'], { encoding: 'utf8' }).stdout.includes('--range');
  if (takesRange(REF.bin) && takesRange(CUR.bin)) {
    const picked = gen.map((g, i) => ({ ...g, file: genFiles[i] })).filter((g) => /@44100$|^loop /.test(g.name));
    for (const [low, high] of QUICK ? [[70, 140]] : [[60, 100], [70, 140], [100, 200], [90, 135], [40, 250]]) {
      const files = picked.map((g) => g.file);
      const a = nativeReplies(REF.bin, files, ['--range', `${low}-${high}`]);
      const b = nativeReplies(CUR.bin, files, ['--range', `${low}-${high}`]);
      for (const g of picked) {
        rangeCount += GRID ? 1 : 2;
        const na = a.get(g.file), nb = b.get(g.file);
        if (same(na, nb)) rangeSame++;
        else differences.push(`native ${low}-${high}  ${g.name}\n    ref ${na}\n    new ${nb}`);
        if (GRID) continue;
        const wa = refWasm(g.samples, g.rate, g.duration, low, high);
        const wb = curWasm(g.samples, g.rate, g.duration, low, high);
        const ws = curSimd ? curSimd(g.samples, g.rate, g.duration, low, high) : wb;
        if (same(wa, wb) && same(wa, ws)) rangeSame++;
        else differences.push(`wasm ${low}-${high}  ${g.name}\n    ref ${wa}\n    new ${wb}`);
      }
    }
  }
  const minutes = ((Date.now() - t0) / 60000).toFixed(1);
  console.log(`reference ${refDir}\nchanged   ${NEW}`);
  console.log(`generated signals: ${gen.length} (${(seconds / 60).toFixed(1)} min of audio); audio files: ${corpus.length}`);
  console.log(`native replies identical:      ${nativeSame}/${files.length}`);
  console.log(GRID ? "WebAssembly: not compared (--grid-level)" : `WebAssembly replies identical: ${wasmSame}/${wasmCases.length}${curSimd ? " (plain and SIMD modules)" : ""}`);
  if (rangeCount) console.log(`in tempo ranges identical:     ${rangeSame}/${rangeCount} (native and WebAssembly replies)`);
  console.log(`native and WebAssembly agree:  ${crossSame}/${crossCount} (changed build)${disagree.length ? `; not on: ${disagree.join('; ')}` : ''}`);
  console.log(`time: ${minutes} min`);
  for (const d of differences) console.log(`DIFFERS ${d}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
process.exit(differences.length ? 1 : 0);
