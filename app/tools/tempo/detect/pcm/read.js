// Reads a PCM file's samples piece by piece: each piece is a slice of the file, decoded into the
// channels and followed by a pause, so that however large the file, the page waits on no single
// step longer than one piece (a few milliseconds). The next slice is being read while one is
// decoded.
import { decodePiece } from './samples.js';

// Samples (all channels) decoded between two pauses.
export const PIECE_SAMPLES = 1 << 21;

export function pieceBlocks(layout, samples = PIECE_SAMPLES) {
  return Math.max(1, Math.floor(samples / (layout.framesPerBlock * layout.channels)));
}

// Bytes start…end - 1 of the file. A slice may come back shorter than asked (a dropped file's
// reads are answered a megabyte at a time): the rest is asked for until the file gives no more.
export async function readRange(file, start, end) {
  const first = await file.slice(start, end).arrayBuffer();
  if (first.byteLength >= end - start || first.byteLength === 0) return first;
  const whole = new Uint8Array(end - start);
  whole.set(new Uint8Array(first));
  let got = first.byteLength;
  while (got < whole.length) {
    const more = await file.slice(start + got, end).arrayBuffer();
    if (!more.byteLength) break;
    whole.set(new Uint8Array(more, 0, Math.min(more.byteLength, whole.length - got)), got);
    got += more.byteLength;
  }
  return got >= whole.length ? whole.buffer : whole.buffer.slice(0, got);
}

// Fills out[ch] (each at least layout.frames long) with the file's samples. pause() is awaited
// after each piece; it resolving to false abandons the read (the result is then null).
// onProgress(framesDone, frames) after each piece. Resolves with the frames read: fewer than
// layout.frames only when the file ended early while it was read. pieceSamples: the size of a
// piece, in samples of all channels.
export async function readPcm(file, layout, out, { pause = null, onProgress = () => {}, pieceSamples = PIECE_SAMPLES } = {}) {
  const { frames, dataStart, blockAlign, framesPerBlock } = layout;
  const blocks = pieceBlocks(layout, pieceSamples);
  const pieceBytes = blocks * blockAlign;
  const pieceFrames = blocks * framesPerBlock;
  const end = dataStart + layout.dataBytes;
  const slice = (at) => readRange(file, at, Math.min(end, at + pieceBytes));
  let done = 0;
  let at = dataStart;
  let next = frames > 0 ? slice(at) : null;
  while (done < frames) {
    const bytes = await next;
    at += pieceBytes;
    const want = Math.min(pieceFrames, frames - done);
    next = done + want < frames && at < end ? slice(at) : null;
    // A slice that comes short: the file was cut while it was read.
    const whole = framesPerBlock === 1 ? Math.floor(bytes.byteLength / blockAlign) : want;
    const n = Math.min(want, whole);
    decodePiece(bytes, layout, n, out, done);
    done += n;
    onProgress(done, frames);
    if (n < want) break;
    if (pause && done < frames && !(await pause())) {
      next?.catch(() => {});
      return null;
    }
  }
  return done;
}
