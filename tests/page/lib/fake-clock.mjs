// Setup snippet: a controllable page clock, installed before the page's scripts run.
//
//   import { fakeClock } from './lib/fake-clock.mjs';
//   const page = await openPage({ setup: fakeClock });
//   await page.eval('__clock.advance(500)');   // runs every timer/frame due within 500 ms, in order
//
// Replaces performance.now, Date.now, setTimeout/clearTimeout, setInterval/clearInterval and
// requestAnimationFrame/cancelAnimationFrame. Time stands still until a test calls
// `__clock.advance(ms)`; callbacks run at their due time (ties in scheduling order), and callbacks
// they schedule run too when due within the same advance. Animation frames fall on a 16 ms grid
// (16, 32, ... ms after start).
// `new Date()` and event timeStamps keep the real clock. The AudioContext clock is left alone;
// `__clock.audioTime()` reads the currentTime of the newest context the page created.
// Also: `__clock.now()` (the fake performance.now), `__clock.pending()` (timers waiting),
// `__clock.errors` (messages thrown by callbacks; each is also reported like an uncaught error).
export const fakeClock = `(() => {
  const FRAME_MS = 16;
  const realDateNow = Date.now.bind(Date);
  const epoch = realDateNow();
  const start = 1000;
  let now = start;
  let nextId = 1;
  let order = 0;
  const timers = new Map(); // id -> { due, seq, fn, args, every, frame }
  const errors = [];

  const schedule = (fn, delay, args, every, frame) => {
    const id = nextId++;
    const ms = Math.max(0, Number(delay) || 0);
    timers.set(id, { due: now + ms, seq: order++, fn, args, every: every ? Math.max(1, ms) : 0, frame });
    return id;
  };
  const cancel = (id) => { timers.delete(id); };
  const call = (fn, args) => (typeof fn === 'function' ? fn(...args) : (0, eval)(String(fn)));

  performance.now = () => now;
  Date.now = () => epoch + (now - start);
  window.setTimeout = (fn, delay, ...args) => schedule(fn, delay, args, false, false);
  window.setInterval = (fn, delay, ...args) => schedule(fn, delay, args, true, false);
  window.clearTimeout = cancel;
  window.clearInterval = cancel;
  window.requestAnimationFrame = (fn) => {
    const id = nextId++;
    const due = start + (Math.floor((now - start) / FRAME_MS) + 1) * FRAME_MS;
    timers.set(id, { due, seq: order++, fn, args: [], every: 0, frame: true });
    return id;
  };
  window.cancelAnimationFrame = cancel;

  const contexts = (window.__audioContexts = window.__audioContexts || []);
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Base = window[name];
    if (typeof Base !== 'function') continue;
    window[name] = class extends Base {
      constructor(...a) {
        super(...a);
        if (!contexts.includes(this)) contexts.push(this);
      }
    };
  }

  window.__clock = {
    now: () => now,
    pending: () => timers.size,
    errors,
    audioTime: () => (contexts.length ? contexts[contexts.length - 1].currentTime : null),
    advance(ms) {
      const end = now + Math.max(0, Number(ms) || 0);
      for (;;) {
        let nextKey = null;
        let next = null;
        for (const [id, t] of timers) {
          if (t.due <= end && (!next || t.due < next.due || (t.due === next.due && t.seq < next.seq))) {
            nextKey = id;
            next = t;
          }
        }
        if (!next) break;
        now = Math.max(now, next.due);
        if (next.every) {
          next.due += next.every;
          next.seq = order++;
        } else {
          timers.delete(nextKey);
        }
        try {
          call(next.fn, next.frame ? [now] : next.args);
        } catch (e) {
          // As with a real timer, one failing callback does not stop the others.
          errors.push(e instanceof Error ? e.message : String(e));
          if (typeof reportError === 'function') reportError(e);
        }
      }
      now = end;
      return now;
    },
  };
})();`;
