// A file from a real drop. The web engine no longer hands a page the files of a drop, so the
// desktop host takes it: it grants the first dropped file under a one-time token and tells the
// page with a "tovanel-drop" event ({ x, y, name, size, count, token }). The page reads the bytes
// from its own scheme at "/dropped/TOKEN"; the host answers nothing else there, and ends the
// grant at the next drop or when the page releases it at the end of its run.

// The address and the host's answers are the host's own list (host/dropped-file.json, which its
// C++ constants are made from), read when the page is built.
import DROPPED from '../../../../host/dropped-file.json' with { type: 'json' };

// What the host's answer to a read means, in the card's words, by its status.
export const READ_FAILURES = Object.fromEntries(Object.values(DROPPED.failures).map((f) => [f.status, f.text]));
export const UNREADABLE = 'File cannot be read';

export const droppedAddress = (token) => DROPPED.prefix + token;

// A file-like record for the detection run: name, size, slice(start, end).arrayBuffer(),
// arrayBuffer(), openStream() (its bytes as they arrive), and release() to end the grant once the
// run is over.
export function droppedFile({ name, size, token }, fetchFn = (...a) => fetch(...a)) {
  const url = droppedAddress(token);
  const answer = async (headers) => {
    let res;
    try {
      res = await fetchFn(url, { cache: 'no-store', headers });
    } catch {
      throw new Error(UNREADABLE); // the grant is gone: a newer drop took its place
    }
    if (!res.ok) throw new Error(READ_FAILURES[res.status] ?? UNREADABLE);
    return res;
  };
  const read = async (headers) => (await answer(headers)).arrayBuffer();
  return {
    name: String(name),
    size: Number.isFinite(size) && size >= 0 ? size : NaN,
    dropped: true,
    slice: (start, end) => ({ arrayBuffer: () => read({ Range: `bytes=${start}-${end - 1}` }) }),
    arrayBuffer: () => read({}),
    // The whole file as it arrives (null where the engine gives no stream): for its progress.
    openStream: async () => (await answer({})).body ?? null,
    release() {
      fetchFn(url, { method: 'DELETE', cache: 'no-store' }).catch(() => {});
    },
  };
}
