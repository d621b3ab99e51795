// Reads a whole file into memory, telling how many bytes have come so far, and stops early when
// the run it belongs to is no longer current. A file from the chooser is read as a stream, a
// dropped one through its own stream (see dropped-file.js); anything else in one piece.

export const EMPTY = 'File is empty';

// The engine's own texts for a file that went away or cannot be read, in the card's words.
export function readError(err, texts) {
  return texts[err?.name] ? new Error(texts[err.name]) : err;
}

async function streamOf(file) {
  if (typeof file.openStream === 'function') return file.openStream();
  if (typeof file.stream === 'function') return file.stream();
  return null;
}

// Resolves with the bytes (an ArrayBuffer), or null once keepGoing() says the run is over.
// onBytes(received, size) after every chunk.
export async function readWithProgress(file, onBytes = () => {}, keepGoing = () => true) {
  const stream = await streamOf(file);
  if (!stream) return file.arrayBuffer();
  const reader = stream.getReader();
  const size = Number.isFinite(file.size) && file.size > 0 ? file.size : 0;
  let bytes = new Uint8Array(size || 1 << 20);
  let at = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (!keepGoing()) return null;
      if (done) break;
      if (at + value.length > bytes.length) {
        // A file that grew since it was dropped, or one of unknown size.
        const more = new Uint8Array(Math.max(bytes.length * 2, at + value.length));
        more.set(bytes.subarray(0, at));
        bytes = more;
      }
      bytes.set(value, at);
      at += value.length;
      onBytes(at, size);
    }
  } finally {
    if (!keepGoing()) reader.cancel().catch(() => {});
  }
  return at === bytes.length ? bytes.buffer : bytes.buffer.slice(0, at);
}
