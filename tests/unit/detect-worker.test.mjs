// The engine's host glue, run the way the page's inline host runs it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { engineSimdWasmPath, engineWasmPath, inlineHost, workerText } from './lib/worker-text.mjs';
import { simdRuns } from '../../app/tools/tempo/detect/worker/wasm-module.js';
import { readWav } from './lib/wav.mjs';
import { monoMix } from '../../app/tools/tempo/detect/signal.js';
import { endMessage, partMessage, pingMessage, pongReply, takenReply, wholeMessage } from '../../app/tools/tempo/detect/worker/protocol.js';

const AUDIO = process.env.TOVANEL_AUDIO_DIR ?? 'build/tests/fixtures/audio';
const wasm = engineWasmPath();
const simd = wasm && engineSimdWasmPath(wasm);

test('the text takes nothing from its host but self, and runs strict', async () => {
  const text = await workerText(null);
  assert.match(text, /^"use strict";/);
  const self = {};
  // Shadow the host's usual globals: the text must not reach for them.
  new Function('self', 'postMessage', 'onmessage', 'atob', 'TextDecoder', 'setTimeout', text)(self);
  assert.deepEqual(Object.keys(self), ['onmessage']);
});

test('without an engine module, pings still answer and requests fail with a message', async () => {
  const send = inlineHost(await workerText(null));
  assert.deepEqual(send(pingMessage()), [pongReply()]);
  const [reply, ...more] = send(wholeMessage({ samples: new Float32Array(10), sampleRate: 44100, duration: 1 }));
  assert.deepEqual(more, [], 'exactly one reply');
  assert.equal(reply.ok, false);
  assert.match(reply.error, /engine is missing/);
});

test('broken messages get one failure reply each', async () => {
  const send = inlineHost(await workerText(null));
  for (const data of [undefined, null, 7, 'text', { samples: 'x' }, { kind: 'whole', samples: 'x' }, { ping: true }, { kind: 'nonsense' }]) {
    const replies = send(data);
    assert.equal(replies.length, 1, `one reply for ${JSON.stringify(data)}`);
    assert.equal(replies[0].ok, false);
    assert.equal(typeof replies[0].error, 'string');
    assert.ok(replies[0].error.length > 0);
  }
});

test('with the engine: results, failures, then a ping and a result again on the same host', { skip: !wasm && 'no engine module built' }, async () => {
  const send = inlineHost(await workerText(wasm));
  const request = (file) => {
    const b = readWav(`${AUDIO}/${file}`);
    return wholeMessage({ samples: monoMix(b), sampleRate: b.sampleRate, duration: b.duration });
  };
  const [first] = send(request('beat_128.wav'));
  assert.equal(first.ok, true, first.error);
  assert.ok(Math.abs(first.result.bpm - 128) / 128 < 0.005, `a file made at 128 BPM read as ${first.result.bpm}`);
  for (const key of ['beatOffset', 'downbeat', 'confidence', 'snapped', 'alternatives']) assert.ok(key in first.result, key);

  const [short] = send(request('just_1.19s.wav'));
  assert.deepEqual(short, { kind: 'failure', ok: false, code: 'tooShort', error: 'File is too short to detect a tempo' });
  assert.deepEqual(send(pingMessage()), [pongReply()]);

  // A fresh request gives the same record: nothing is carried over between requests.
  const [again] = send(request('beat_128.wav'));
  assert.deepEqual(again, first);
});

// Web engines release a transferred buffer with ArrayBuffer.prototype.transfer; older node
// lacks it, so stand one in for the test that detaches the same way.
function standInTransfer(t) {
  if (typeof ArrayBuffer.prototype.transfer === 'function') return;
  ArrayBuffer.prototype.transfer = function (length) {
    return structuredClone(this, { transfer: [this] }).slice(0, length);
  };
  t.after(() => delete ArrayBuffer.prototype.transfer);
}

test('the samples are let go once inside the engine, and the analysis still sees them all', { skip: !wasm && 'no engine module built' }, async (t) => {
  standInTransfer(t);
  const send = inlineHost(await workerText(wasm));
  const b = readWav(`${AUDIO}/beat_128.wav`);
  const request = wholeMessage({ samples: monoMix(b), sampleRate: b.sampleRate, duration: b.duration });
  const buffer = request.samples.buffer;
  const [reply] = send(request);
  assert.equal(reply.ok, true, reply.error);
  assert.ok(Math.abs(reply.result.bpm - 128) / 128 < 0.005, `read as ${reply.result.bpm}`);
  assert.equal(buffer.byteLength, 0, 'the samples were released');
});

test('the SIMD build, chosen where the engine runs SIMD, answers exactly as the plain one', { skip: !simd && 'no SIMD engine module built' }, async () => {
  assert.equal(simdRuns(), true, 'node runs WebAssembly SIMD');
  const request = () => {
    const b = readWav(`${AUDIO}/beat_128.wav`);
    return wholeMessage({ samples: monoMix(b), sampleRate: b.sampleRate, duration: b.duration });
  };
  const [plain] = inlineHost(await workerText(wasm))(request());
  const [both] = inlineHost(await workerText(wasm, simd))(request());
  // Only the plain build inside, and an SIMD build that cannot be compiled: the plain one serves.
  const [fallback] = inlineHost(await workerText(wasm, 'tests/unit/detect-worker.test.mjs'))(request());
  assert.equal(plain.ok, true, plain.error);
  assert.deepEqual(both, plain);
  assert.deepEqual(fallback, plain);
});

test('a signal in parts gets exactly the reply of the whole, and a new first part drops an unfinished one', { skip: !wasm && 'no engine module built' }, async (t) => {
  standInTransfer(t);
  const send = inlineHost(await workerText(wasm));
  const b = readWav(`${AUDIO}/beat_128.wav`);
  const mono = monoMix(b);
  const [whole] = send(wholeMessage({ samples: mono.slice(), sampleRate: b.sampleRate, duration: b.duration, range: { low: 60, high: 100 } }));
  assert.equal(whole.ok, true, whole.error);
  const inParts = (sizes) => {
    let from = 0;
    sizes.forEach((size, i) => {
      const part = mono.slice(from, (from += size));
      const replies = send(partMessage({ sampleRate: b.sampleRate, count: mono.length, range: { low: 60, high: 100 } }, part, i === 0));
      assert.deepEqual(replies, [takenReply(from)], 'one reply per part, with the samples taken in');
      assert.equal(part.buffer.byteLength, 0, 'the part was released');
    });
    return send(endMessage(b.duration));
  };
  const third = Math.floor(mono.length / 3);
  // A start of the same file cut short, then the file again in three parts.
  send(partMessage({ sampleRate: b.sampleRate, count: mono.length }, mono.slice(0, 1000), true));
  assert.deepEqual(inParts([third, third, mono.length - 2 * third]), [whole]);
  // Nothing open any more: an end without a start is a failure, not a stale result.
  const [lost] = send(endMessage(b.duration));
  assert.equal(lost.ok, false);
  assert.match(lost.error, /lost the start/);
  // A rate the engine refuses fails at the end, as for a whole request.
  send(partMessage({ sampleRate: 0, count: 1000 }, mono.slice(0, 1000), true));
  const [refused] = send(endMessage(1));
  const [refusedWhole] = send(wholeMessage({ samples: mono.slice(0, 1000), sampleRate: 0, duration: 1 }));
  assert.equal(refused.ok, false);
  assert.deepEqual(refused, refusedWhole);
});
