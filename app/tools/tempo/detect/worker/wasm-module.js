// The compiled analysis engine, instantiated from its embedded bytes. The samples go into the
// engine a block at a time, so its memory holds only what it keeps of a file (a stretch of about
// a minute and a half), never the whole file; one instance serves request after request, and is
// replaced after any failure, which may have left it in any state.
import { base64Bytes } from './base64.js';
import { readCString } from './utf8.js';
import { failure } from './failures.js';
import { BLOCK_SAMPLES, rangeEnds } from './engine-abi.js';

const ENOSYS = 52;

let compiled = null;

// A module whose one function holds one SIMD instruction (v128.const): it validates exactly where
// the engine runs WebAssembly SIMD.
const SIMD_PROBE = Uint8Array.of(
  0, 97, 115, 109, 1, 0, 0, 0, // header
  1, 5, 1, 96, 0, 1, 123, // type: () -> v128
  3, 2, 1, 0, // one function of that type
  10, 22, 1, 20, 0, 253, 12, ...new Array(16).fill(0), 11, // its body: v128.const 0, end
);

export function simdRuns() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

// The engine's two builds (base64): `plain` runs everywhere, `simd` (possibly empty) where the
// engine runs WebAssembly SIMD; both give the same results, the second sooner.
function engineModule({ plain, simd }) {
  if (compiled) return compiled;
  if (simd && simdRuns()) {
    try {
      compiled = new WebAssembly.Module(base64Bytes(simd));
      return compiled;
    } catch {
      // the plain build below still serves
    }
  }
  if (!plain) throw new Error('The analysis engine is missing from this build');
  compiled = new WebAssembly.Module(base64Bytes(plain));
  return compiled;
}

// Compiles the module ahead of the first request (the page pings a new worker while it is still
// decoding the file, so the compile overlaps with that). A failure here is left for the request
// to report.
// True when this call compiled the module; false when an earlier one did, or it cannot be.
export function prepareEngine(builds) {
  if (compiled) return false; // prepared already
  try {
    engineModule(builds);
    return true;
  } catch {
    return false; // reported by the first request
  }
}

// The system interface the module asks for is never needed for real work: every function
// answers "not supported", and an exit becomes an error.
function stubImports(module) {
  const imports = {};
  for (const imp of WebAssembly.Module.imports(module)) {
    if (imp.kind !== 'function') throw new Error(`The analysis engine needs an unknown import ${imp.module}.${imp.name}`);
    const ns = (imports[imp.module] ??= {});
    ns[imp.name] =
      imp.name === 'proc_exit'
        ? (code) => {
            throw new Error(`The analysis engine stopped (exit ${code})`);
          }
        : () => ENOSYS;
  }
  return imports;
}

function asFloats(samples) {
  if (samples instanceof Float32Array) return samples;
  if (samples && typeof samples.length === 'number') return Float32Array.from(samples, Number);
  throw new Error('The request holds no samples');
}


let held = null; // an instance free for the next signal: its last signal ended cleanly
let open = null; // the signal being handed over in parts: { exports, at } or { error }

function instance(module) {
  const exports = held ?? new WebAssembly.Instance(module, stubImports(module)).exports;
  if (!held) exports._initialize?.();
  held = null;
  return exports;
}

// Starts a signal of `count` samples in an instance of its own (the engine's checks of the
// rate, the length and the range come with its reply).
function begin(builds, sampleRate, count, range) {
  const exports = instance(engineModule(builds));
  const [rangeLow, rangeHigh] = rangeEnds(range);
  exports.tov_begin(Number(sampleRate), count, rangeLow, rangeHigh);
  const room = Math.min(count, BLOCK_SAMPLES);
  const at = exports.tov_block(room);
  if (!at && room > 0) throw failure('outOfMemory');
  return { exports, at, room };
}

function add({ exports, at, room }, samples) {
  for (let from = 0; from < samples.length; from += room) {
    const part = samples.subarray(from, Math.min(samples.length, from + room));
    // A fresh view each time: the memory may have grown during the last block.
    new Float32Array(exports.memory.buffer, at, part.length).set(part);
    exports.tov_add(part.length);
  }
}

function finish({ exports }, duration) {
  // 1: the beat map comes with the result, for the grid of music whose tempo moves.
  const out = exports.tov_finish(Number(duration), 1);
  const text = readCString(new Uint8Array(exports.memory.buffer), out >>> 0);
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new Error('The analysis engine gave an unreadable answer');
  }
  held = exports; // it answered: its state is clean for the next signal
  if (!reply || reply.ok !== true) throw failure(reply?.code, reply?.error);
  return reply.result;
}

// Runs one analysis of a whole signal. Returns the result record or throws with the engine's
// message. `release` is called once the samples are inside the module, so their memory can go.
export function analyzeWasm(builds, request, release) {
  open = null; // a signal left unfinished by a superseded run
  const samples = asFloats(request.samples);
  const signal = begin(builds, request.sampleRate, samples.length, request.range);
  add(signal, samples);
  release?.();
  return finish(signal, request.duration);
}

// One part of a signal handed over while the page still mixes the rest: `first` starts the
// signal ({ sampleRate, count, range } as for a whole one). A failure is kept for the reply to
// finishParts. `release` as for analyzeWasm.
export function addPart(builds, message, release) {
  try {
    if (message.first === true) {
      open = null;
      open = begin(builds, message.sampleRate, Number(message.count), message.range);
    }
    if (!open) throw new Error('The analysis engine lost the start of the audio');
    if (open.error === undefined) add(open, asFloats(message.part));
  } catch (err) {
    open = { error: err };
  } finally {
    release?.();
  }
}

// The analysis of the signal handed over in parts.
export function finishParts(request) {
  const signal = open;
  open = null;
  if (!signal) throw new Error('The analysis engine lost the start of the audio');
  if (signal.error !== undefined) throw signal.error;
  return finish(signal, request.duration);
}
