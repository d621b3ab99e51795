#!/usr/bin/env node
// Times the WebAssembly engine in node against the native one on the very same samples.
// The signals (synthetic drums at 30 s and 300 s, and a PCM WAV fixture) are written as 32-bit
// float WAV files, so tovanel-bpm --timing decodes them to bit-identical samples. The times are
// medians over several runs of the whole analysis from samples (see analyzeNative), in CPU time
// (the machine may be shared) with wall time beside it.
//   node scripts/bench-wasm.mjs [--wasm build/engine/tovanel-engine.wasm]
//                               [--bin build/engine/tovanel-bpm] [--runs 5] [--audio DIR]
// The audio folder (--audio, else TOVANEL_AUDIO_DIR) defaults to the recorded corpus, ../shared/audio.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { ROOT, audioDir, option } from './lib/options.mjs';
import { bpmTool } from './lib/tovanel-bpm.mjs';
import { writeFloatWav } from './lib/wav.mjs';
import { analyzeInBlocks } from './lib/engine-blocks.mjs';

const wasmPath = resolve(option('--wasm', join(ROOT, 'build/engine/tovanel-engine.wasm')));
const bin = bpmTool();
const audio = audioDir();
const RECORDED = 'dev00_8beat_128.wav';
if (!existsSync(join(audio, RECORDED))) {
  console.error(`bench-wasm: no recorded corpus at ${audio} (${RECORDED} missing); give one with --audio DIR or TOVANEL_AUDIO_DIR`);
  process.exit(2);
}
const runs = Number(option('--runs', '5'));

// The same pattern as the native benchmark: kick on the beat, hi-hat on the off-beat, quiet noise.
function drumPattern(seconds, rate, bpm) {
  const n = Math.floor(seconds * rate);
  const x = new Float32Array(n);
  let seed = 12345;
  const noise = () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return ((seed >>> 8) / (1 << 24)) * 2 - 1;
  };
  const halfBeat = 30 / bpm;
  for (let i = 0; i < n; i++) {
    const t = i / rate;
    const k = Math.floor(t / halfBeat);
    const since = t - k * halfBeat;
    let v = 0.02 * noise();
    if (k % 2 === 0) v += 0.8 * Math.exp(-since * 18) * Math.sin(2 * Math.PI * 55 * since);
    else v += 0.4 * Math.exp(-since * 60) * noise();
    x[i] = v;
  }
  return x;
}

// Mono 16-bit PCM or 32-bit float WAV, channels averaged as tovanel-bpm does.
function readWav(path) {
  const b = readFileSync(path);
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  let fmt;
  for (let p = 12; p + 8 <= b.length;) {
    const id = b.toString('ascii', p, p + 4);
    const size = dv.getUint32(p + 4, true);
    if (id === 'fmt ') {
      fmt = { format: dv.getUint16(p + 8, true), channels: dv.getUint16(p + 10, true),
        rate: dv.getUint32(p + 12, true), bits: dv.getUint16(p + 22, true) };
    } else if (id === 'data') {
      if (fmt?.format !== 1 || fmt.bits !== 16) throw new Error(`${path}: not 16-bit PCM`);
      const frames = Math.floor(Math.min(size, b.length - p - 8) / (2 * fmt.channels));
      const x = new Float32Array(frames);
      for (let f = 0; f < frames; f++) {
        let sum = 0;
        for (let c = 0; c < fmt.channels; c++) sum += dv.getInt16(p + 8 + 2 * (f * fmt.channels + c), true) / 32768;
        x[f] = sum / fmt.channels;
      }
      return { samples: x, rate: fmt.rate };
    }
    p += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}


const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), {});
const wasm = instance.exports;
wasm._initialize();

// As the page's worker runs it: the samples handed over a block at a time (the module reads
// them as they come, as tovanel-bpm reads a file), then the analysis; the copies into the
// module's memory count as the module's time. A module without tov_begin takes them whole.
function analyzeWasm(samples, rate) {
  const inBlocks = typeof wasm.tov_begin === 'function';
  const ptr = inBlocks ? 0 : wasm.tov_alloc(samples.byteLength);
  if (!inBlocks) {
    if (!ptr) throw new Error('tov_alloc failed');
    new Float32Array(wasm.memory.buffer, ptr, samples.length).set(samples);
  }
  const t0 = performance.now();
  const c0 = process.cpuUsage();
  let reply;
  if (inBlocks) {
    reply = analyzeInBlocks(wasm, samples, rate, samples.length / rate);
  } else {
    reply = wasm.tov_analyze(ptr, samples.length, rate, samples.length / rate, 0, 0);
  }
  const c = process.cpuUsage(c0);
  const ms = performance.now() - t0;
  const cpuMs = (c.user + c.system) / 1000;
  if (!inBlocks) wasm.tov_free(ptr);
  const mem = new Uint8Array(wasm.memory.buffer);
  let end = reply;
  while (mem[end] !== 0) end++;
  return { ms, cpuMs, reply: JSON.parse(Buffer.from(mem.subarray(reply, end)).toString('utf8')) };
}

// tovanel-bpm reads a file in blocks and builds the analysed excerpt (resampling, the loudest
// stretch) while it decodes, so its decoding time holds that part of the work; the module does
// the same from the samples in memory. Native = decoding + analysis: for a float WAV the reading
// itself is a small part of it.
function analyzeNative(path) {
  const r = spawnSync(bin, ['--json', '--timing', path], { encoding: 'utf8' });
  const m = /decode ([\d.]+) s \(cpu ([\d.]+) s\), analysis ([\d.]+) s \(cpu ([\d.]+) s\)/.exec(r.stderr);
  if (!m) throw new Error(`${bin} gave no timing: ${r.stderr}`);
  const [wall, cpu] = [Number(m[1]) + Number(m[3]), Number(m[2]) + Number(m[4])];
  return { ms: wall * 1000, cpuMs: cpu * 1000, reply: JSON.parse(r.stdout) };
}

const dir = mkdtempSync(join(tmpdir(), 'tovanel-bench-wasm-'));
const signals = [
  ['drums 30 s @ 44.1 kHz', drumPattern(30, 44100, 128), 44100],
  ['drums 300 s @ 44.1 kHz', drumPattern(300, 44100, 128), 44100],
  [RECORDED, ...Object.values(readWav(join(audio, RECORDED)))],
];
const cols = ['native cpu', 'wasm cpu', 'ratio', 'native wall', 'wasm wall'];
console.log(`${'signal (ms)'.padEnd(24)} ${cols.map((c) => c.padStart(11)).join(' ')}  same result`);
try {
  for (const [name, samples, rate] of signals) {
    const path = join(dir, 'signal.wav');
    writeFloatWav(path, samples, rate);
    const native = { cpu: [], wall: [] };
    const inWasm = { cpu: [], wall: [] };
    let nativeReply;
    let wasmReply;
    for (let i = 0; i < runs; i++) {
      const n = analyzeNative(path);
      native.cpu.push(n.cpuMs);
      native.wall.push(n.ms);
      nativeReply = n.reply;
      const w = analyzeWasm(samples, rate);
      inWasm.cpu.push(w.cpuMs);
      inWasm.wall.push(w.ms);
      wasmReply = w.reply;
    }
    const same = wasmReply.ok && wasmReply.result.bpm === nativeReply.bpm &&
      wasmReply.result.beatOffset === nativeReply.beatOffset;
    const n = median(native.cpu);
    const w = median(inWasm.cpu);
    const figures = [n, w, w / n, median(native.wall), median(inWasm.wall)];
    const shown = figures.map((x, i) => x.toFixed(i === 2 ? 2 : 1).padStart(11)).join(' ');
    const verdict = same ? 'yes' : `no (native ${nativeReply.bpm}, wasm ${JSON.stringify(wasmReply)})`;
    console.log(`${name.padEnd(24)} ${shown}  ${verdict}`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
