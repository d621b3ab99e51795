// The analysis worker's life: started from the worker text in the page (worker/ builds it),
// proven alive with a ping, held for the next file, stopped when a newer file supersedes the
// run. When no worker starts, the same text runs inline on the page thread.

import { failure } from './worker/failures.js';
import { KIND, pingMessage, transferOf } from './worker/protocol.js';

export const WORKER_START_LIMIT_MS = 3000;

// detEngine: the engine held for reuse. detRun: the run counter; a run is current while it still
// holds the counter's value. detPending: the reject of the request waiting on a worker.
// starting: the worker start under way, shared by the runs that ask for an engine meanwhile.
export const workerState = { detEngine: null, detRun: 0, detPending: null, starting: null };

export function workerSource() {
  return document.getElementById('bpm-worker')?.textContent ?? '';
}

// A failed reply read by its code; a reply without one (a worker that broke) by its text.
function engineError(msg) {
  return failure(msg?.code, msg?.error);
}

export function inlineEngine(source = workerSource()) {
  const host = {};
  new Function('self', source)(host);
  const engine = {
    kind: 'inline',
    // onTaken(samples): how much of the signal the engine has taken in, after each part.
    onTaken: null,
    // A part of the samples (see the worker): taken in at once; its reply tells how far it got.
    send(part) {
      host.postMessage = (msg) => engine.onTaken?.(msg?.taken);
      host.onmessage?.({ data: part });
    },
    run(request) {
      return new Promise((resolve, reject) => {
        host.postMessage = (msg) => (msg?.kind === KIND.result ? resolve(msg.result) : reject(engineError(msg)));
        try {
          if (typeof host.onmessage !== 'function') throw new Error('The analysis engine did not start');
          host.onmessage({ data: request });
        } catch (err) {
          reject(err);
        }
      });
    },
  };
  return engine;
}

function workerEngine(worker) {
  const engine = {
    kind: 'worker',
    worker,
    // True from the first part of a signal until its analysis answers: a worker busy with it
    // is stopped by a cancellation, since anything sent next would wait behind it.
    busy: false,
    onTaken: null,
    // A part of the samples, handed over (not copied) while the page mixes the rest. Its reply
    // tells how much the engine has taken in; a failure waits for the request that ends the signal.
    send(part) {
      engine.busy = true;
      worker.postMessage(part, transferOf(part));
    },
    run(request) {
      return new Promise((resolve, reject) => {
        // A worker stopped after an error while the page was still sending it the samples.
        if (workerState.detEngine?.worker !== worker) {
          reject(failure());
          return;
        }
        workerState.detPending = reject;
        const settle = (fn, value) => {
          if (workerState.detPending === reject) workerState.detPending = null;
          engine.busy = false;
          fn(value);
        };
        worker.onmessage = (e) => {
          const msg = e.data;
          if (msg?.kind === KIND.taken) {
            engine.onTaken?.(msg.taken);
            return;
          }
          if (msg?.kind === KIND.result) settle(resolve, msg.result);
          else settle(reject, engineError(msg));
        };
        worker.onerror = (e) => {
          e.preventDefault?.();
          // A worker that failed this way is not trusted with the next file.
          if (workerState.detEngine?.worker === worker) {
            terminate(worker);
            workerState.detEngine = null;
          }
          settle(reject, failure());
        };
        try {
          worker.postMessage(request, transferOf(request));
        } catch (err) {
          settle(reject, err);
        }
      });
    },
  };
  // The replies to parts sent before the analysis is asked for.
  worker.onmessage = (e) => {
    if (e.data && e.data.part === true) engine.onTaken?.(e.data.taken);
  };
  return engine;
}

function terminate(worker) {
  try {
    worker?.terminate();
  } catch {
    // a worker that cannot be stopped is left to the page's end
  }
}

// Starts a worker and proves it alive with a ping; any trouble falls back to the inline engine.
function startEngine(source) {
  return new Promise((resolve) => {
    let worker = null;
    let timer = null;
    let settled = false;
    const finish = (engine) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(engine);
    };
    const fallBack = () => {
      if (settled) return;
      terminate(worker);
      let engine;
      try {
        engine = inlineEngine(source);
      } catch (err) {
        // Even the inline host failed to start: every run will report why.
        engine = { kind: 'inline', send: () => {}, run: () => Promise.reject(err) };
      }
      finish(engine);
    };
    try {
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      try {
        worker = new Worker(url);
      } finally {
        URL.revokeObjectURL(url);
      }
    } catch {
      fallBack();
      return;
    }
    timer = setTimeout(fallBack, WORKER_START_LIMIT_MS);
    worker.onerror = (e) => {
      e.preventDefault?.();
      fallBack();
    };
    worker.onmessage = () => finish(workerEngine(worker));
    try {
      worker.postMessage(pingMessage());
    } catch {
      fallBack();
    }
  });
}

export function ensureEngine() {
  if (workerState.detEngine) return Promise.resolve(workerState.detEngine);
  if (!workerState.starting) {
    const start = startEngine(workerSource()).then((engine) => {
      // A start that outlived a cancellation still becomes the held engine; a worker it
      // replaces would otherwise idle until the page closes.
      if (workerState.detEngine && workerState.detEngine !== engine) terminate(workerState.detEngine.worker);
      workerState.detEngine = engine;
      if (workerState.starting === start) workerState.starting = null;
      return engine;
    });
    workerState.starting = start;
  }
  return workerState.starting;
}

// A worker busy with an older file (waiting on its answer or still taking in its samples) is
// stopped, since a new request would wait behind that analysis; an idle one is kept, with its compiled and warmed-up engine, for the next file.
export function cancelDetection() {
  workerState.detRun += 1;
  const pending = workerState.detPending;
  workerState.detPending = null;
  pending?.(new Error('superseded'));
  if ((pending || workerState.detEngine?.busy) && workerState.detEngine?.worker) {
    terminate(workerState.detEngine.worker);
    workerState.detEngine = null;
  }
}

// Starts the engine once the page has shown its first screen and had a moment to settle, so
// that the first file finds the worker up and its engine compiled and warmed up. A file dropped
// sooner starts it itself, and shares this start if it is already under way.
export const PREPARE_DELAY_MS = 1000;
export function prepareEngineSoon(delayMs = PREPARE_DELAY_MS) {
  const start = () => setTimeout(() => ensureEngine(), delayMs);
  if (document.readyState === 'complete') start();
  else addEventListener('load', start, { once: true });
}
