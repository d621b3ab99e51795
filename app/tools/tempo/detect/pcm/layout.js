// Where the samples of an uncompressed (or ADPCM) file lie and how they are coded: RIFF WAV
// (plain, extensible, RF64/BW64), Sony Wave64 and AIFF/AIFC. Reads only headers, through
// readAt(start, end) → Promise<ArrayBuffer>. Null for anything else (the web engine's decoder
// takes it); a file of a known container with a coding it cannot read throws UNSUPPORTED.

export const UNSUPPORTED = 'Unsupported file';
export const DAMAGED = 'File is damaged: its header cannot be read';

// Codings of the samples.
export const CODING = { int: 'int', uint8: 'uint8', float: 'float', ima: 'ima', ms: 'ms' };

const WAVE_PCM = 1;
const WAVE_MS_ADPCM = 2;
const WAVE_FLOAT = 3;
const WAVE_IMA_ADPCM = 0x11;
const WAVE_EXTENSIBLE = 0xfffe;
// The chunk list is walked for at most this many chunks: a damaged header cannot loop for ever.
const MAX_CHUNKS = 4096;

const ascii = (bytes, at, n) => String.fromCharCode(...new Uint8Array(bytes, at, n));

async function viewAt(readAt, start, end) {
  return new DataView(await readAt(start, end));
}

const u64 = (view, at) => view.getUint32(at, true) + view.getUint32(at + 4, true) * 2 ** 32;

// 80-bit IEEE extended, as AIFF stores its sample rate.
function extended(view, at) {
  const exponent = view.getUint16(at) & 0x7fff;
  const mantissa = view.getUint32(at + 2) * 2 ** 32 + view.getUint32(at + 6);
  return exponent === 0 && mantissa === 0 ? 0 : mantissa * 2 ** (exponent - 16383 - 63);
}

// The coding of a WAVE format chunk's body.
function waveFormat(view) {
  if (view.byteLength < 16) throw new Error(DAMAGED);
  let tag = view.getUint16(0, true);
  const fmt = {
    channels: view.getUint16(2, true),
    sampleRate: view.getUint32(4, true),
    blockAlign: view.getUint16(12, true),
    bits: view.getUint16(14, true),
  };
  if (tag === WAVE_EXTENSIBLE) {
    if (view.byteLength < 26) throw new Error(DAMAGED);
    tag = view.getUint16(24, true); // the sub-format GUID starts with the plain tag
  }
  if (!fmt.channels || !fmt.sampleRate || !fmt.blockAlign) throw new Error(DAMAGED);
  const bytesPerSample = Math.ceil(fmt.bits / 8);
  if (tag === WAVE_PCM || tag === WAVE_FLOAT) {
    const float = tag === WAVE_FLOAT;
    if (float ? ![4, 8].includes(bytesPerSample) : bytesPerSample < 1 || bytesPerSample > 4) {
      throw new Error(UNSUPPORTED);
    }
    // A block holds one frame; containers may pad each sample to whole bytes of their own.
    const width = fmt.blockAlign / fmt.channels;
    if (!Number.isInteger(width) || width < bytesPerSample) throw new Error(DAMAGED);
    const coding = float ? CODING.float : bytesPerSample === 1 ? CODING.uint8 : CODING.int;
    return { ...fmt, coding, width, littleEndian: true, framesPerBlock: 1 };
  }
  if (tag === WAVE_IMA_ADPCM) {
    if (fmt.bits !== 4 || fmt.blockAlign <= 4 * fmt.channels) throw new Error(UNSUPPORTED);
    const framesPerBlock = ((fmt.blockAlign - 4 * fmt.channels) * 8) / (4 * fmt.channels) + 1;
    if (!Number.isInteger(framesPerBlock)) throw new Error(UNSUPPORTED);
    return { ...fmt, coding: CODING.ima, framesPerBlock };
  }
  if (tag === WAVE_MS_ADPCM) {
    if (fmt.bits !== 4 || fmt.channels > 2 || view.byteLength < 22) throw new Error(UNSUPPORTED);
    const framesPerBlock = view.getUint16(18, true);
    const count = view.getUint16(20, true);
    if (count < 1 || view.byteLength < 22 + 4 * count) throw new Error(DAMAGED);
    const coefficients = [];
    for (let i = 0; i < count; i++) {
      coefficients.push([view.getInt16(22 + 4 * i, true), view.getInt16(24 + 4 * i, true)]);
    }
    // Each block opens with 7 bytes per channel: predictor, delta and two samples.
    if (framesPerBlock < 2 || fmt.blockAlign < 7 * fmt.channels) throw new Error(DAMAGED);
    return { ...fmt, coding: CODING.ms, framesPerBlock, coefficients };
  }
  throw new Error(UNSUPPORTED);
}

// The samples' place, held to what the file holds: { dataStart, dataBytes, declaredBytes }.
function dataPlace(start, declared, fileSize) {
  return { dataStart: start, dataBytes: Math.max(0, Math.min(declared, fileSize - start)), declaredBytes: declared };
}

async function riffLayout(readAt, fileSize) {
  let fmt = null;
  let ds64Data = null;
  let at = 12;
  for (let n = 0; n < MAX_CHUNKS && at + 8 <= fileSize; n++) {
    const head = await readAt(at, at + 8);
    const id = ascii(head, 0, 4);
    const size = new DataView(head).getUint32(4, true);
    const body = at + 8;
    if (id === 'ds64') {
      // RIFF size, then the data size: the 64-bit size a 0xffffffff data chunk stands for.
      const v = await viewAt(readAt, body, body + Math.min(size, 28));
      if (v.byteLength >= 16) ds64Data = u64(v, 8);
    } else if (id === 'fmt ') {
      fmt = waveFormat(await viewAt(readAt, body, body + Math.min(size, 1024)));
    } else if (id === 'data') {
      if (!fmt) throw new Error(DAMAGED);
      const declared = size === 0xffffffff && ds64Data !== null ? ds64Data : size;
      return { ...fmt, ...dataPlace(body, declared, fileSize)};
    }
    at = body + size + (size % 2);
  }
  throw new Error(DAMAGED);
}

// Wave64: chunks named by GUIDs (the first four bytes spell the RIFF name), 64-bit sizes that
// count their own 24-byte header, each chunk aligned to 8 bytes.
async function w64Layout(readAt, fileSize) {
  let fmt = null;
  let at = 40;
  for (let n = 0; n < MAX_CHUNKS && at + 24 <= fileSize; n++) {
    const head = await readAt(at, at + 24);
    const id = ascii(head, 0, 4);
    const size = u64(new DataView(head), 16);
    if (size < 24) throw new Error(DAMAGED);
    const body = at + 24;
    if (id === 'fmt ') fmt = waveFormat(await viewAt(readAt, body, body + Math.min(size - 24, 1024)));
    else if (id === 'data') {
      if (!fmt) throw new Error(DAMAGED);
      return { ...fmt, ...dataPlace(body, size - 24, fileSize)};
    }
    at += Math.ceil(size / 8) * 8;
  }
  throw new Error(DAMAGED);
}

function aiffCoding(kind, compression, bits) {
  const bytes = Math.ceil(bits / 8);
  if (kind === 'AIFF' || compression === 'NONE' || compression === 'twos') {
    if (bytes < 1 || bytes > 4) throw new Error(UNSUPPORTED);
    return { coding: CODING.int, littleEndian: false, width: bytes, signed8: true };
  }
  if (compression === 'sowt') {
    if (bytes < 2 || bytes > 4) throw new Error(UNSUPPORTED);
    return { coding: CODING.int, littleEndian: true, width: bytes };
  }
  if (compression === 'fl32' || compression === 'FL32') return { coding: CODING.float, littleEndian: false, width: 4 };
  if (compression === 'fl64' || compression === 'FL64') return { coding: CODING.float, littleEndian: false, width: 8 };
  throw new Error(UNSUPPORTED);
}

async function aiffLayout(readAt, fileSize, kind) {
  let comm = null;
  let at = 12;
  for (let n = 0; n < MAX_CHUNKS && at + 8 <= fileSize; n++) {
    const head = await readAt(at, at + 8);
    const id = ascii(head, 0, 4);
    const size = new DataView(head).getUint32(4);
    const body = at + 8;
    if (id === 'COMM') {
      const v = await viewAt(readAt, body, body + Math.min(size, 64));
      if (v.byteLength < 18) throw new Error(DAMAGED);
      const compression = kind === 'AIFC' && v.byteLength >= 22 ? ascii(v.buffer, 18, 4) : 'NONE';
      const bits = v.getUint16(6);
      const channels = v.getUint16(0);
      const sampleRate = extended(v, 8);
      if (!channels || !(sampleRate > 0)) throw new Error(DAMAGED);
      const c = aiffCoding(kind, compression, bits);
      comm = { channels, sampleRate, bits, frames: v.getUint32(2), ...c, blockAlign: c.width * channels, framesPerBlock: 1 };
    } else if (id === 'SSND') {
      if (!comm) throw new Error(DAMAGED);
      const offset = (await viewAt(readAt, body, body + 8)).getUint32(0);
      const start = body + 8 + offset;
      // COMM's frame count is the length; SSND may hold padding after it.
      return { ...comm, ...dataPlace(start, comm.frames * comm.blockAlign, fileSize)};
    }
    at = body + size + (size % 2);
  }
  throw new Error(DAMAGED);
}

// Frames the file holds and the frames its header declares.
export function frameCounts(layout) {
  // A 'fact' chunk's count is not trusted: writers disagree on it, and the blocks are decoded whole
  // as the command line decodes them.
  const { dataBytes, declaredBytes, blockAlign, framesPerBlock } = layout;
  const framesIn = (bytes) => {
    if (framesPerBlock === 1) return Math.floor(bytes / blockAlign);
    const whole = Math.floor(bytes / blockAlign) * framesPerBlock;
    const rest = bytes % blockAlign;
    return whole + (rest ? partialBlockFrames(layout, rest) : 0);
  };
  const declared = framesIn(declaredBytes);
  return { frames: Math.min(framesIn(dataBytes), declared), declared };
}

// Frames decodable from the first `bytes` of an ADPCM block.
export function partialBlockFrames(layout, bytes) {
  const ch = layout.channels;
  if (layout.coding === CODING.ima) {
    if (bytes < 4 * ch) return 0;
    return 1 + Math.floor((bytes - 4 * ch) / (4 * ch)) * 8;
  }
  const head = 7 * ch;
  if (bytes < head) return 0;
  return Math.min(layout.framesPerBlock, 2 + Math.floor(((bytes - head) * 2) / ch));
}

// The layout of `file` (size, slice(start, end).arrayBuffer()), or null when it is no PCM file
// this reader knows.
export async function pcmLayout(file) {
  const size = file.size;
  if (!(size >= 12)) return null;
  const readAt = (start, end) => file.slice(start, Math.min(end, size)).arrayBuffer();
  const head = await readAt(0, 40);
  const magic = ascii(head, 0, 4);
  let layout = null;
  if ((magic === 'RIFF' || magic === 'RF64' || magic === 'BW64') && ascii(head, 8, 4) === 'WAVE') {
    layout = await riffLayout(readAt, size);
  } else if (magic === 'riff' && head.byteLength >= 40 && ascii(head, 24, 4) === 'wave') {
    layout = await w64Layout(readAt, size);
  } else if (magic === 'FORM' && ['AIFF', 'AIFC'].includes(ascii(head, 8, 4))) {
    layout = await aiffLayout(readAt, size, ascii(head, 8, 4));
  }
  if (!layout) return null;
  return { ...layout, ...frameCounts(layout) };
}
