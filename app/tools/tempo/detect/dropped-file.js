// A file from a real drop. The web engine no longer hands a page the files of a drop, so the
// desktop host takes it: it grants the first dropped file under a one-time token and tells the
// page with a "tovanel-drop" event ({ x, y, name, size, count, token }). The page reads the bytes
// from its own scheme at "/dropped/TOKEN"; the host answers nothing else there, and ends the
// grant at the next drop or when the page releases it at the end of its run.

// What the host's answer to a read means, in the card's words.
export const READ_FAILURES = {
  403: 'File cannot be read: permission denied',
  409: 'This is a folder: drop an audio file',
  410: 'File was moved or deleted',
  415: 'This is not a plain file: drop an audio file',
};
export const UNREADABLE = 'File cannot be read';

export const droppedAddress = (token) => '/dropped/' + token;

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
