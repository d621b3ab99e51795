// Engine start, fall-back and cancellation, with a stand-in for the browser's Worker.
import test from 'node:test';
import assert from 'node:assert/strict';
import { workerState as E, WORKER_START_LIMIT_MS, cancelDetection, ensureEngine, inlineEngine } from '../../app/tools/tempo/detect/worker-keeper.js';
import { KIND, failureReply, pingMessage, pongReply, resultReply, wholeMessage } from '../../app/tools/tempo/detect/worker/protocol.js';

// An engine text that answers pings and reports the request's sample count as its tempo.
const SOURCE = `"use strict";
self.onmessage = (e) => {
  const d = e.data;
  if (d && d.kind === 'ping') return self.postMessage({ kind: 'pong', ok: true });
  if (!d.samples.length) return self.postMessage({ kind: 'failure', ok: false, code: 'tooShort', error: 'File is too short to detect a tempo' });
  self.postMessage({ kind: 'result', ok: true, result: { bpm: d.samples.length, beatOffset: 0, downbeat: 0, confidence: 1, snapped: null, alternatives: [] } });
};`;

class FakeWorker {
  static mode = 'answer'; // 'answer' | 'silent' | 'error' | 'throw'
  static made = [];
  constructor(url) {
    if (FakeWorker.mode === 'throw') throw new Error('workers are not allowed');
    this.url = url;
    this.posted = [];
    this.terminated = false;
    FakeWorker.made.push(this);
  }
  postMessage(msg, transfer = []) {
    this.posted.push({ msg, transfer });
    if (msg.kind === KIND.ping && FakeWorker.mode === 'error') setImmediate(() => this.onerror?.({ message: 'boom' }));
    if (msg.kind === KIND.ping && FakeWorker.mode === 'answer') setImmediate(() => this.onmessage?.({ data: pongReply() }));
  }
  reply(data) {
    this.onmessage({ data });
  }
  terminate() {
    this.terminated = true;
  }
}

globalThis.Worker = FakeWorker;
globalThis.document = { getElementById: (id) => (id === 'bpm-worker' ? { textContent: SOURCE } : null) };

function reset(mode) {
  FakeWorker.mode = mode;
  FakeWorker.made = [];
  Object.assign(E, { detEngine: null, detRun: 0, detPending: null, starting: null });
}

const request = (n) => wholeMessage({ samples: new Float32Array(n), sampleRate: 44100, duration: n / 44100 });

test('a worker that answers the ping is held and handed the samples, not a copy', async () => {
  reset('answer');
  const engine = await ensureEngine();
  assert.equal(engine.kind, 'worker');
  assert.equal(E.detEngine, engine);
  const [w] = FakeWorker.made;
  assert.deepEqual(w.posted[0].msg, pingMessage());

  const req = request(8);
  const running = engine.run(req);
  assert.equal(typeof E.detPending, 'function');
  assert.deepEqual(w.posted[1].transfer, [req.samples.buffer]);
  w.reply(resultReply({ bpm: 128 }));
  assert.deepEqual(await running, { bpm: 128 });
  assert.equal(E.detPending, null);
  assert.equal(await ensureEngine(), engine, 'held engine is reused');
  assert.equal(FakeWorker.made.length, 1);
});

test('engine failures and worker error events fail the run with their message', async () => {
  reset('answer');
  const engine = await ensureEngine();
  const w = FakeWorker.made[0];
  const a = engine.run(request(4));
  w.reply(failureReply('noRhythm', 'No rhythmic content found in this file'));
  await assert.rejects(a, { message: 'No rhythmic content found in this file' });
  const b = engine.run(request(4));
  w.onerror({ message: 'RangeError', preventDefault() {} });
  await assert.rejects(b, { message: 'Analysis failed' });
  assert.equal(E.detPending, null);
});

test('cancelling rejects the waiting request with "superseded" and stops its worker', async () => {
  reset('answer');
  const engine = await ensureEngine();
  const running = engine.run(request(4));
  const runBefore = E.detRun;
  cancelDetection();
  await assert.rejects(running, { message: 'superseded' });
  assert.equal(E.detRun, runBefore + 1);
  assert.equal(FakeWorker.made[0].terminated, true);
  assert.equal(E.detEngine, null);
  const next = await ensureEngine();
  assert.equal(next.kind, 'worker');
  assert.equal(FakeWorker.made.length, 2, 'the next file gets a fresh worker');
});

test('a worker still taking in the parts of a signal is stopped by a cancellation, and reports its intake meanwhile', async () => {
  reset('answer');
  const engine = await ensureEngine();
  const taken = [];
  engine.onTaken = (n) => taken.push(n);
  engine.send({ part: new Float32Array(8), first: true, sampleRate: 44100, count: 16 });
  FakeWorker.made[0].reply({ ok: true, part: true, taken: 8 });
  assert.deepEqual(taken, [8], 'the intake before the analysis is asked for');
  cancelDetection();
  assert.equal(FakeWorker.made[0].terminated, true, 'a half-fed worker would make the next file wait');
  assert.equal(E.detEngine, null);
});

test('an idle worker outlives a cancellation and serves the next file; one that failed does not', async () => {
  reset('answer');
  const engine = await ensureEngine();
  const done = engine.run(request(4));
  FakeWorker.made[0].reply(resultReply({ bpm: 4 }));
  await done;
  cancelDetection();
  assert.equal(FakeWorker.made[0].terminated, false, 'the idle worker keeps running');
  assert.equal(await ensureEngine(), engine, 'and is handed the next file');
  const failing = engine.run(request(4));
  FakeWorker.made[0].onerror({ message: 'RangeError', preventDefault() {} });
  await assert.rejects(failing, { message: 'Analysis failed' });
  assert.equal(FakeWorker.made[0].terminated, true, 'a worker that raised an error is stopped');
  assert.notEqual(await ensureEngine(), engine, 'the next file gets a fresh one');
});

test('runs asking for an engine while one starts share that start', async () => {
  reset('answer');
  const [a, b] = await Promise.all([ensureEngine(), ensureEngine()]);
  assert.equal(a, b);
  assert.equal(FakeWorker.made.length, 1);
});

test('a worker that cannot start, fails, or stays silent falls back to the inline engine for good', async (t) => {
  for (const mode of ['throw', 'error', 'silent']) {
    reset(mode);
    let engine;
    if (mode === 'silent') {
      t.mock.timers.enable({ apis: ['setTimeout'] });
      const pending = ensureEngine();
      t.mock.timers.tick(WORKER_START_LIMIT_MS - 1);
      assert.equal(E.detEngine, null, 'still waiting just before the limit');
      t.mock.timers.tick(1);
      engine = await pending;
      t.mock.timers.reset();
    } else {
      engine = await ensureEngine();
    }
    assert.equal(engine.kind, 'inline', mode);
    assert.ok(FakeWorker.made.every((w) => w.terminated), `${mode}: the failed worker is stopped`);
    assert.equal((await engine.run(request(5))).bpm, 5);
    cancelDetection();
    assert.equal(await ensureEngine(), engine, `${mode}: cancellation keeps the inline engine`);
    assert.equal(FakeWorker.made.length, mode === 'throw' ? 0 : 1, `${mode}: no second worker is tried`);
  }
});

test('the inline engine turns failure replies and thrown errors into failed runs', async () => {
  const engine = inlineEngine(SOURCE);
  await assert.rejects(engine.run(request(0)), { message: 'File is too short to detect a tempo' });
  await assert.rejects(engine.run(null), TypeError);
  assert.equal((await engine.run(request(3))).bpm, 3, 'still usable afterwards');
});
