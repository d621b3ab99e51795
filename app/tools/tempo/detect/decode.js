// Decoding one run's file. The web engine decodes on one queue per audio context, and a decode
// that never settles (some empty or broken files) blocks every later one on that queue; so each
// run decodes in an offline context of its own, at the shared context's rate, and a watchdog
// scaled to the file's size ends a decode that has stopped. The stuck one is abandoned with its
// context; nothing of it can reach a later run.

// The slowest decoding measured here (compressed formats on a busy machine) stays far inside
// these: a healthy file never meets the watchdog.
export const DECODE_BASE_MS = 10000;
export const DECODE_MS_PER_MB = 2000;
export const STUCK = 'Decoding did not finish: the file may be damaged or not audio';
export const UNDECODABLE = 'Unsupported file';

export const decodeLimitMs = (byteLength) => DECODE_BASE_MS + (byteLength / 1e6) * DECODE_MS_PER_MB;

function freshContext(rate) {
  const Offline = globalThis.OfflineAudioContext ?? globalThis.webkitOfflineAudioContext;
  return new Offline(1, 1, rate);
}

export function decodeFresh(bytes, rate, limitMs = decodeLimitMs(bytes.byteLength)) {
  return new Promise((resolve, reject) => {
    let settled = false;
    const settle = (fn, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      fn(value);
    };
    const timer = setTimeout(() => settle(reject, new Error(STUCK)), limitMs);
    const ok = (buffer) => settle(resolve, buffer);
    const fail = (err) => settle(reject, err ?? new Error(UNDECODABLE));
    try {
      // Both forms: some engines report failure only through the callback.
      freshContext(rate).decodeAudioData(bytes, ok, fail)?.then?.(ok, fail);
    } catch (err) {
      fail(err);
    }
  });
}
