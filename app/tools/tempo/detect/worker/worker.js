// The analysis engine's host glue. The same text runs as a dedicated worker and, when no worker
// can be started, inline as the body of a function whose only parameter is `self`. It therefore
// takes nothing from its host but `self` (and WebAssembly to run the engine), and answers every
// message exactly once, synchronously, never letting an exception escape.
import { addPart, analyzeWasm, finishParts, prepareEngine } from './wasm-module.js';
import { overviewBuilder } from './overview.js';
import { KIND, failureReply, pongReply, resultReply, takenReply } from './protocol.js';

/* global ENGINE_WASM_BASE64, ENGINE_WASM_SIMD_BASE64 */
// The engine's builds, put in by the page build; a text built without the SIMD one still runs.
const WASM = {
  plain: ENGINE_WASM_BASE64,
  simd: typeof ENGINE_WASM_SIMD_BASE64 === 'string' ? ENGINE_WASM_SIMD_BASE64 : '',
};

function failureText(err) {
  const msg = err && typeof err === 'object' ? err.message : undefined;
  if (msg) return String(msg);
  try {
    return String(err) || 'Analysis failed';
  } catch {
    return 'Analysis failed';
  }
}

// A failed request's reply: the engine's code for the failure, where it has one, and its text.
function failed(err) {
  const code = err && typeof err === 'object' && typeof err.code === 'string' ? err.code : null;
  return failureReply(code, failureText(err));
}

// Lets go of the transferred samples once they are inside the engine: on a long file they are
// hundreds of megabytes. Where the buffer cannot be released it is simply left to the collector.
function releaser(data, key = 'samples') {
  return () => {
    const buf = data[key]?.buffer;
    data[key] = null;
    try {
      if (buf && typeof buf.transfer === 'function' && !buf.detached) buf.transfer(0);
    } catch {
      // nothing to gain from reporting this
    }
  };
}

// A few seconds of clicks through the whole analysis, once: the web engine compiles the hot
// loops of a fresh module with its optimising compiler only after they have run a while, and a
// first file would otherwise run half its analysis on the quick first-tier code.
const WARM_UP_SECONDS = 4;
function warmUp() {
  // At the usual rate of files, so the resampler's code is warmed up too (at the engine's
  // working rate it has nothing to do).
  const rate = 44100;
  const samples = new Float32Array(WARM_UP_SECONDS * rate);
  for (let i = 0; i < samples.length; i += rate / 2) samples[i] = 1;
  // The overview's loop too: it sees every sample of a file on the way into the engine.
  for (let i = 0; i < 4; i++) overviewBuilder(samples.length).add(samples);
  try {
    analyzeWasm(WASM, { samples, sampleRate: rate, duration: WARM_UP_SECONDS });
  } catch {
    // a real request will report whatever went wrong
  }
}

// The signal being handed over in parts: its overview so far and the samples taken in.
let parts = null;

// The waveform's overview goes back with the result: made here, off the page's thread.
function withOverview(result, overview) {
  if (result && overview) result.overview = overview.finish();
  return result;
}

function reply(data) {
  try {
    if (!data || typeof data !== 'object') throw new Error('Empty analysis request');
    switch (data.kind) {
      case KIND.ping:
        return pongReply();
      // A part of the samples, sent while the page mixes the rest: taken in, its failure kept
      // for the message that ends the signal.
      case KIND.part: {
        if (data.first === true) parts = { overview: overviewBuilder(Number(data.count) || 0), taken: 0 };
        const part = data.part;
        if (parts && part && typeof part.length === 'number') {
          parts.overview.add(part);
          parts.taken += part.length;
        }
        addPart(WASM, data, releaser(data, 'part'));
        // How much of the signal the engine has taken in: the page shows it as the progress.
        return takenReply(parts ? parts.taken : 0);
      }
      case KIND.end: {
        const overview = parts?.overview;
        parts = null;
        return resultReply(withOverview(finishParts(data), overview));
      }
      case KIND.whole: {
        const samples = data.samples;
        const overview = samples && typeof samples.length === 'number' ? overviewBuilder(samples.length) : null;
        overview?.add(samples);
        return resultReply(withOverview(analyzeWasm(WASM, data, releaser(data)), overview));
      }
      default:
        throw new Error('Unknown analysis request');
    }
  } catch (err) {
    return failed(err);
  }
}

self.onmessage = (event) => {
  const data = event ? event.data : undefined;
  const answer = reply(data);
  try {
    self.postMessage(answer);
  } catch (err) {
    // A reply that cannot be sent still answers the message, as a failure.
    try {
      self.postMessage(failureReply(null, failureText(err)));
    } catch {
      // the host is gone; there is no one left to tell
    }
  }
  // Only after the ping is answered, so a slow compile never looks like a worker that failed to
  // start: the engine is compiled, and warmed up, while the page is still decoding the file.
  if (data?.kind === KIND.ping && prepareEngine(WASM)) warmUp();
};
