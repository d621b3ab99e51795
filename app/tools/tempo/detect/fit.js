// Whether a file can be analysed on this machine at all. The page holds the decoded channels
// (for the preview) and the engine its copy of the mono mix, which takes at most 2 GiB; the mix
// itself goes to the engine in parts and is never whole on the page. A PCM file is read in
// pieces at its own rate; any other file is decoded whole by the web engine at the audio
// context's rate, its bytes held until that ends. A file whose least possible need is beyond
// either limit would only fail late or end the page. Only headers are read, and only formats
// whose header bounds the length from below are judged: anything uncertain is let through, so
// no file that could work is refused.
import { f1 } from '../../../core/format.js';
import { HOST_FACTS } from '../../../core/host-facts.js';
import { audio } from '../../../core/sound.js';
// The most the engine takes: its copy of the mono mix stays below 2 GiB, and it refuses
// requests longer than four hours.
import { ENGINE_MAX_BYTES, ENGINE_MAX_SECONDS } from './engine-limits.js';
import { pcmLayout } from './pcm/layout.js';

export const HEADER_BYTES = 1 << 16;
// Free-format layer III allows up to 640 kbit/s; every standard MPEG audio rate is lower, so the
// length this implies is the shortest the file can be.
const MPEG_MAX_BITS_PER_SECOND = 640000;
// Measured on this machine (scripts/measure-huge-files.mjs): the longest hold of the page while
// the web engine decoded a file was 0.09 s for 43 MB and 0.47 s for 189 MB of MP3, 0.29 s for
// 219 MB of FLAC, under 0.1 s for 37 MB of Ogg Vorbis (an hour) and 42 MB of AAC; the limits keep
// a margin under half a second.
const MP3_MAX = 150e6;
const FLAC_MAX = 300e6;
const OGG_MAX = 100e6;
const M4A_MAX = 150e6;
const FLOAT_BYTES = 4;

const text = (view, at, n) =>
  at + n <= view.byteLength ? String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + at, n)) : '';

// 80-bit IEEE extended, as AIFF stores its sample rate.
function extended(view, at) {
  const exponent = view.getUint16(at) & 0x7fff;
  const mantissa = view.getUint32(at + 2) * 2 ** 32 + view.getUint32(at + 6);
  return exponent === 0 && mantissa === 0 ? 0 : mantissa * 2 ** (exponent - 16383 - 63);
}

function wavLayout(view, fileSize) {
  let fmt = null;
  let ds64Data = null;
  for (let at = 12; at + 8 <= view.byteLength; ) {
    const id = text(view, at, 4);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'ds64' && body + 16 <= view.byteLength) {
      ds64Data = view.getUint32(body + 8, true) + view.getUint32(body + 12, true) * 2 ** 32;
    } else if (id === 'fmt ' && body + 16 <= view.byteLength) {
      fmt = {
        format: view.getUint16(body, true),
        channels: view.getUint16(body + 2, true),
        sampleRate: view.getUint32(body + 4, true),
        blockAlign: view.getUint16(body + 12, true),
        bits: view.getUint16(body + 14, true),
      };
    } else if (id === 'data') {
      // Only plain PCM and float, where a block is one frame of whole samples.
      if (!fmt || ![1, 3, 0xfffe].includes(fmt.format) || !fmt.channels || !fmt.sampleRate) return null;
      if (fmt.blockAlign !== fmt.channels * Math.ceil(fmt.bits / 8)) return null;
      const declared = size === 0xffffffff && ds64Data !== null ? ds64Data : size;
      // A header that claims more than the file holds is held to the file.
      const bytes = Math.min(declared, fileSize - body);
      return { seconds: Math.floor(bytes / fmt.blockAlign) / fmt.sampleRate, channels: fmt.channels };
    }
    at = body + size + (size % 2);
  }
  return null;
}

function aiffLayout(view) {
  for (let at = 12; at + 8 <= view.byteLength; ) {
    const id = text(view, at, 4);
    const size = view.getUint32(at + 4);
    const body = at + 8;
    if (id === 'COMM') {
      if (body + 18 > view.byteLength) return null;
      const channels = view.getUint16(body);
      const frames = view.getUint32(body + 2);
      const sampleRate = extended(view, body + 8);
      return channels && sampleRate > 0 ? { seconds: frames / sampleRate, channels } : null;
    }
    at = body + size + (size % 2);
  }
  return null;
}

function flacLayout(view) {
  // STREAMINFO is always the first metadata block.
  if (view.byteLength < 26 || (view.getUint8(4) & 0x7f) !== 0) return null;
  const b = (i) => view.getUint8(8 + i);
  const sampleRate = (b(10) << 12) | (b(11) << 4) | (b(12) >> 4);
  const channels = ((b(12) >> 1) & 7) + 1;
  const frames = (b(13) & 0x0f) * 2 ** 32 + view.getUint32(8 + 14);
  return sampleRate && frames ? { seconds: frames / sampleRate, channels } : null;
}

// ID3v2 tag length, header and footer included, or 0.
function id3Length(view) {
  if (text(view, 0, 3) !== 'ID3' || view.byteLength < 10) return 0;
  const size = ((view.getUint8(6) & 0x7f) << 21) | ((view.getUint8(7) & 0x7f) << 14) |
    ((view.getUint8(8) & 0x7f) << 7) | (view.getUint8(9) & 0x7f);
  return 10 + size + (view.getUint8(5) & 0x10 ? 10 : 0);
}

// An MPEG audio frame header at `at` (layer I–III, not ADTS): its channel count.
function mpegChannels(view, at) {
  if (at + 4 > view.byteLength) return 0;
  const b1 = view.getUint8(at + 1);
  const layer = (b1 >> 1) & 3;
  if (view.getUint8(at) !== 0xff || (b1 & 0xe0) !== 0xe0 || layer === 0) return 0;
  return view.getUint8(at + 3) >> 6 === 3 ? 1 : 2;
}

// { seconds, channels } from the start of a file: exact for WAV, AIFF and FLAC, the least it can
// be for MPEG audio; null when the header tells nothing certain. `frameView` is the 4 bytes
// after an ID3 tag longer than the start that was read.
export function audioLayout(view, fileSize, frameView = null) {
  const magic = text(view, 0, 4);
  if ((magic === 'RIFF' || magic === 'RF64' || magic === 'BW64') && text(view, 8, 4) === 'WAVE') {
    return wavLayout(view, fileSize);
  }
  if (magic === 'FORM' && ['AIFF', 'AIFC'].includes(text(view, 8, 4))) return aiffLayout(view);
  if (magic === 'fLaC') return flacLayout(view);
  const tag = id3Length(view);
  const channels = tag + 4 <= view.byteLength ? mpegChannels(view, tag) : frameView ? mpegChannels(frameView, 0) : 0;
  if (!channels || fileSize <= tag) return null;
  return { seconds: ((fileSize - tag) * 8) / MPEG_MAX_BITS_PER_SECOND, channels };
}

// The least memory an analysis holds at once: the decoded channels at the rate the page decodes
// at (layout.rate, a PCM file's own; else the context's), the engine's copy of the mono mix,
// and the file's bytes while the web engine decodes them (layout.fileBytes).
export function analysisNeed(layout, contextRate) {
  const rate = layout.rate ?? contextRate;
  const frames = Math.floor(layout.seconds * rate);
  return {
    rate,
    frames,
    mixBytes: frames * FLOAT_BYTES,
    totalBytes: frames * (layout.channels + 1) * FLOAT_BYTES + (layout.fileBytes ?? 0),
  };
}

const amount = (bytes) => (bytes >= 2 ** 30 ? `${f1(bytes / 2 ** 30)} GB` : `${Math.round(bytes / 2 ** 20)} MB`);
const STREAMS = 'tovanel-bpm, the command-line tool, streams long files.';
const hours = (seconds) => (Math.floor((seconds / 3600) * 100) / 100).toFixed(2);
const kHz = (rate) => `${+(rate / 1000).toFixed(3)} kHz`;

// The refusal for a file of `layout`, or null when it may fit. The length limit named is the one
// that applies: the engine's longest request, or at this rate the most samples its copy holds.
export function fitVerdict(layout, contextRate, memoryBytes) {
  const need = analysisNeed(layout, contextRate);
  if (need.frames / need.rate > ENGINE_MAX_SECONDS) {
    return `Too long to analyse here: the page takes files up to ${hours(ENGINE_MAX_SECONDS)} hours, ` +
      `this one is ${hours(layout.seconds)} hours. ${STREAMS}`;
  }
  if (need.mixBytes > ENGINE_MAX_BYTES) {
    const most = Math.floor(ENGINE_MAX_BYTES / FLOAT_BYTES) / need.rate;
    return `Too long to analyse here: at ${kHz(need.rate)} the page takes files up to ${hours(most)} hours ` +
      `(2 GB of samples), this one is ${hours(layout.seconds)} hours. ${STREAMS}`;
  }
  if (memoryBytes && need.totalBytes > memoryBytes) {
    return `Too long to decode here: it needs at least ${amount(need.totalBytes)} of memory and ` +
      `this computer has ${amount(memoryBytes)}. ${STREAMS}`;
  }
  return null;
}

// The largest compressed file of each kind the web engine's decoder takes without holding up the
// page: it decodes a file whole and hands the page every sample in one go, so the page waits the
// longer the file is. Above these a click could wait half a second or more.
export const DECODE_MAX_BYTES = { MP3: MP3_MAX, FLAC: FLAC_MAX, Ogg: OGG_MAX, M4A: M4A_MAX };

// The kind of compressed file from its first bytes, or null.
export function compressedKind(view) {
  const magic = text(view, 0, 4);
  if (magic === 'fLaC') return 'FLAC';
  if (magic === 'OggS') return 'Ogg';
  if (text(view, 4, 4) === 'ftyp') return 'M4A';
  const tag = id3Length(view);
  if (tag || mpegChannels(view, 0)) return 'MP3';
  return null;
}

const megabytes = (bytes) => `${Math.round(bytes / 1e6)} MB`;

// The refusal for a compressed file too large for the web engine's decoder, or null.
export function decodeVerdict(kind, size) {
  const most = DECODE_MAX_BYTES[kind];
  if (!most || !(size > most)) return null;
  return `Too large to decode here: the page decodes ${kind} files up to ${megabytes(most)} without holding up ` +
    `the window, and this one is ${megabytes(size)}. ${STREAMS}`;
}

// The layout fitVerdict judges: a PCM file's exactly, at its own rate; any other from its start.
async function judgedLayout(file) {
  try {
    const pcm = await pcmLayout(file);
    if (pcm) return { seconds: pcm.frames / pcm.sampleRate, channels: pcm.channels, rate: pcm.sampleRate };
  } catch {
    return null; // a damaged header is the reader's to report
  }
  const view = new DataView(await file.slice(0, HEADER_BYTES).arrayBuffer());
  const tag = id3Length(view);
  const frameView =
    tag + 4 > view.byteLength && tag + 4 <= file.size ? new DataView(await file.slice(tag, tag + 4).arrayBuffer()) : null;
  const refusal = decodeVerdict(compressedKind(view), file.size);
  if (refusal) return { refusal };
  const layout = audioLayout(view, file.size, frameView);
  return layout && { ...layout, fileBytes: file.size };
}

// The refusal text when `file` cannot fit in `memoryBytes`, else null.
export async function fitCheck(file, contextRate, memoryBytes) {
  if (!(contextRate > 0) || typeof file?.slice !== 'function') return null;
  try {
    const layout = await judgedLayout(file);
    return layout && (layout.refusal ?? fitVerdict(layout, contextRate, memoryBytes));
  } catch {
    return null; // a header that cannot be read leaves the judgement to the decoder
  }
}

// Throws the refusal, in the card's own error path, when the file cannot fit on this machine.
export async function ensureFits(file) {
  const refusal = await fitCheck(file, audio().sampleRate, HOST_FACTS.memoryBytes);
  if (refusal) throw new Error(refusal);
}
