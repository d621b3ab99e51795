// The WebAssembly build of the analysis engine, instantiated as the page's worker does, gives
// the same replies as the native build.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { NO_RANGE } from '../../app/tools/tempo/detect/worker/engine-abi.js';

const WASM = process.env.TOVANEL_ENGINE_WASM || 'build/engine/tovanel-engine.wasm';
const NATIVE = process.env.TOVANEL_ANALYZE_RAW || 'build/engine/tests/tovanel-analyze-raw';
const AUDIO = process.env.TOVANEL_AUDIO_DIR || 'build/tests/fixtures/audio';
const missing = !existsSync(WASM)
  ? `no WebAssembly engine at ${WASM} (set TOVANEL_ENGINE_WASM)`
  : !existsSync(NATIVE)
    ? `no native reference at ${NATIVE} (set TOVANEL_ANALYZE_RAW)`
    : false;
if (missing) console.log(`# skipped: ${missing}`);

function engine() {
  const module = new WebAssembly.Module(readFileSync(WASM));
  assert.deepEqual(WebAssembly.Module.imports(module), [], 'the module needs no imports');
  const { exports } = new WebAssembly.Instance(module, {});
  exports._initialize();
  return exports;
}

// `range` is [low, high], or absent for none (the worker's encoding of none, which the native
// reference reads as no range at all).
function analyze(e, samples, sampleRate, duration, range) {
  return JSON.parse(analyzeText(e, samples, sampleRate, duration, range));
}

function analyzeText(e, samples, sampleRate, duration, [low, high] = NO_RANGE) {
  const ptr = e.tov_alloc(samples.length * 4);
  assert.notEqual(ptr, 0, 'memory for the samples');
  new Float32Array(e.memory.buffer, ptr, samples.length).set(samples);
  const reply = readCString(e, e.tov_analyze(ptr, samples.length, sampleRate, duration, low, high));
  const after = new Float32Array(e.memory.buffer, ptr, samples.length);
  assert.ok(after.every((v, i) => Object.is(v, samples[i])), 'samples left untouched');
  e.tov_free(ptr);
  return reply;
}

// The same request handed over in blocks of `block` samples, as the worker does.
function streamed(e, samples, sampleRate, duration, [low, high] = NO_RANGE, block = 4099, beats = undefined) {
  e.tov_begin(sampleRate, samples.length, low, high);
  const at = e.tov_block(block);
  for (let from = 0; from < samples.length; from += block) {
    const part = samples.subarray(from, from + block);
    new Float32Array(e.memory.buffer, at, part.length).set(part);
    e.tov_add(part.length);
  }
  return readCString(e, beats === undefined ? e.tov_finish(duration) : e.tov_finish(duration, beats));
}

function readCString(e, ptr) {
  const bytes = new Uint8Array(e.memory.buffer, ptr);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

function native(samples, sampleRate, duration, [low, high] = [0, 0]) {
  const dir = mkdtempSync(join(tmpdir(), 'tovanel-'));
  try {
    const file = join(dir, 'samples.f32');
    writeFileSync(file, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
    const args = [file, String(sampleRate), String(duration), String(low), String(high)];
    return JSON.parse(execFileSync(NATIVE, args, { encoding: 'utf8' }));
  } finally {
    rmSync(dir, { recursive: true });
  }
}

// Both builds compute the same arithmetic; only the maths libraries may differ in the last bit.
function assertSameReply(got, want, what) {
  assert.equal(got.ok, want.ok, `${what}: ${JSON.stringify(got)} vs ${JSON.stringify(want)}`);
  if (!want.ok) return assert.equal(got.error, want.error, what);
  const near = (a, b, key) => assert.ok(Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b)), `${what}: ${key} ${a} vs ${b}`);
  const [g, w] = [got.result, want.result];
  for (const key of ['bpm', 'beatOffset', 'confidence']) near(g[key], w[key], key);
  assert.equal(g.downbeat, w.downbeat, `${what}: downbeat`);
  assert.deepEqual(g.snapped, w.snapped, `${what}: snapped`);
  assert.equal(g.alternatives.length, w.alternatives.length, `${what}: alternatives`);
  g.alternatives.forEach((a, i) => near(a, w.alternatives[i], `alternative ${i}`));
  assert.equal(g.alternativeGrids.length, w.alternativeGrids.length, `${what}: alternative grids`);
  g.alternativeGrids.forEach((a, i) => {
    const b = w.alternativeGrids[i];
    near(a.bpm, b.bpm, `alternative ${i} bpm`);
    near(a.beatOffset, b.beatOffset, `alternative ${i} beatOffset`);
    assert.equal(a.downbeat, b.downbeat, `${what}: alternative ${i} downbeat`);
  });
  assert.deepEqual(g.range, w.range, `${what}: range`);
  assert.equal(g.key === null, w.key === null, `${what}: key ${JSON.stringify(g.key)} vs ${JSON.stringify(w.key)}`);
  if (w.key) {
    assert.deepEqual([g.key.name, g.key.tonic, g.key.mode], [w.key.name, w.key.tonic, w.key.mode], `${what}: key`);
    near(g.key.confidence, w.key.confidence, 'key confidence');
  }
}

// Clicks on the beats over a held A minor then F major chord, two bars each: a key to find.
function chordsOverClicks(seconds, rate) {
  const x = clickTrack(120, seconds, rate);
  const chords = [[57, 60, 64, 45], [53, 57, 60, 41]];
  for (let i = 0; i < x.length; i++) {
    const t = i / rate;
    for (const midi of chords[Math.floor(t / 4) % 2]) {
      const hz = 440 * 2 ** ((midi - 69) / 12);
      x[i] += 0.05 * (Math.sin(2 * Math.PI * hz * t) + 0.5 * Math.sin(4 * Math.PI * hz * t));
    }
  }
  return x;
}

function clickTrack(bpm, seconds, rate) {
  const x = new Float32Array(Math.floor(seconds * rate));
  let noise = 12345;
  for (let at = 0.1; at < seconds; at += 60 / bpm) {
    const start = Math.floor(at * rate);
    for (let i = 0; i < 0.05 * rate && start + i < x.length; i++) {
      noise = (noise * 1664525 + 1013904223) >>> 0;
      x[start + i] += 0.4 * ((noise / 2 ** 32) * 2 - 1) * Math.exp(-i / rate * 150);
    }
  }
  return x;
}

// Mono samples of a 16-bit PCM WAV file, as a decoder hands them over.
function readWav(path) {
  const b = readFileSync(path);
  assert.equal(b.toString('ascii', 0, 4), 'RIFF');
  let channels = 0, rate = 0, bits = 0, at = 12;
  while (at + 8 <= b.length) {
    const id = b.toString('ascii', at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      channels = b.readUInt16LE(at + 10);
      rate = b.readUInt32LE(at + 12);
      bits = b.readUInt16LE(at + 22);
    } else if (id === 'data') {
      assert.equal(bits, 16, 'a 16-bit fixture');
      const frames = Math.floor(Math.min(size, b.length - at - 8) / (2 * channels));
      const x = new Float32Array(frames);
      for (let f = 0; f < frames; f++) {
        let sum = 0;
        for (let c = 0; c < channels; c++) sum += b.readInt16LE(at + 8 + 2 * (f * channels + c)) / 32768;
        x[f] = sum / channels;
      }
      return { samples: x, rate, duration: frames / rate };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`no audio data in ${path}`);
}

test('analysis replies match the native build', { skip: missing }, () => {
  const e = engine();
  const cases = [
    ['click track at 123 BPM, 44.1 kHz', clickTrack(123, 12, 44100), 44100, 12],
    ['click track at 96 BPM, 22050 Hz, loop snap', clickTrack(96, 10, 22050), 22050, 10],
    ['too short', clickTrack(120, 1, 44100), 44100, 1],
    ['silence', new Float32Array(44100 * 2), 44100, 2],
    ['no sample rate', clickTrack(120, 3, 44100), NaN, 3],
    ['chords over clicks, 48 kHz', chordsOverClicks(12, 48000), 48000, 12],
  ];
  // A whole file as the decoder hands it over: a stereo loop of eight bars, snapped.
  const loop = readWav(join(AUDIO, 'loop_128_8bars.wav'));
  cases.push(['eight-bar loop fixture', loop.samples, loop.rate, loop.duration]);
  // The same with a tempo range: steered to a half, a range nothing fits, one that breaks the rule.
  cases.push(['click track at 123 BPM in 50-90', clickTrack(123, 12, 44100), 44100, 12, [50, 90]]);
  cases.push(['eight-bar loop fixture in 60-100', loop.samples, loop.rate, loop.duration, [60, 100]]);
  cases.push(['click track at 123 BPM in 180-250', clickTrack(123, 12, 44100), 44100, 12, [180, 250]]);
  cases.push(['a range narrower than 1.5', clickTrack(123, 12, 44100), 44100, 12, [100, 140]]);
  // One instance for every request, whole and in blocks, as the worker keeps it.
  const blocks = engine();
  for (const [what, samples, rate, duration, range] of cases) {
    const text = analyzeText(e, samples, rate, duration, range);
    assertSameReply(JSON.parse(text), native(samples, rate, duration, range), what);
    assert.equal(streamed(blocks, samples, rate, duration, range), text, `${what}, in blocks`);
  }
  // Checks made before any sample is read fail the same way in blocks.
  blocks.tov_begin(44100, 2 ** 30, 0, 0);
  assert.deepEqual(JSON.parse(readCString(blocks, blocks.tov_finish(0))), { ok: false, code: 'tooLong', error: 'File is too long to analyse' });
  const nan = clickTrack(120, 3, 44100);
  nan[70000] = NaN;
  assert.equal(streamed(blocks, nan, 44100, 3), analyzeText(e, nan, 44100, 3), 'a sample that is not a number');
  // The engine keeps nothing between requests: the first request again gives the same reply.
  const [, samples, rate, duration] = cases[0];
  assertSameReply(analyze(e, samples, rate, duration), analyze(e, samples, rate, duration), 'repeat');
});

test('the beat map comes in the reply only when asked for, after the fields it leaves as they were', { skip: missing }, () => {
  const e = engine();
  const x = clickTrack(123, 12, 44100);
  const plain = streamed(e, x, 44100, 12);
  const withBeats = JSON.parse(streamed(e, x, 44100, 12, [0, 0], 4099, 1));
  assert.ok(!('beats' in JSON.parse(plain).result));
  assert.equal(JSON.parse(streamed(e, x, 44100, 12, [0, 0], 4099, 0)).result.beats, undefined);
  const { beats, tempoMap, ...rest } = withBeats.result;
  assert.deepEqual(rest, JSON.parse(plain).result);
  assert.equal(rest.variation.verdict, 'steady');
  // Steady clicks: the map is the answer's own grid over what is heard.
  assert.ok(beats.length >= 20 && beats.length <= 26, `${beats.length} beats`);
  for (const t of beats) {
    const n = (t - rest.beatOffset) / (60 / rest.bpm);
    assert.ok(Math.abs(n - Math.round(n)) < 1e-4, `${t} on the grid`);
  }
  assert.equal(tempoMap[0].bpm, rest.bpm);
});

test('samples outside memory are refused, not read', { skip: missing }, () => {
  const e = engine();
  const size = e.memory.buffer.byteLength;
  for (const [ptr, count] of [[size - 8, 100], [16, 1_000_000_000], [0, 10]]) {
    const reply = JSON.parse(readCString(e, e.tov_analyze(ptr, count, 44100, 0)));
    assert.deepEqual(reply, { ok: false, code: 'outsideMemory', error: 'The audio data does not fit in memory' }, `${ptr}+${count}`);
  }
  assert.equal(e.tov_alloc(0xfffffff0), 0, 'an allocation that cannot be had gives 0');
});
