// Decoding one piece of a PCM file's sample data into float channels. Pure: bytes in, samples
// out, scaled as libsndfile scales them (full scale of an n-bit integer → ±1). A piece holds
// whole blocks (whole frames for linear codings), so no state carries from one piece to the next.
import { CODING } from './layout.js';

const IMA_STEPS = [
  7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107,
  118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963,
  1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894,
  6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
  32767,
];
const IMA_INDEX = [-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8];
const MS_ADAPT = [230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230];

const clamp16 = (v) => (v > 32767 ? 32767 : v < -32768 ? -32768 : v);

// Linear samples: `frames` frames from bytes[0…] into out[ch][at…].
function linear(view, layout, frames, out, at) {
  const { channels, width, littleEndian: le, coding, bits } = layout;
  const bytes = Math.ceil(bits / 8);
  // A sample narrower than its slot sits in the slot's high bytes (little-endian order).
  const skip = le ? width - bytes : 0;
  for (let ch = 0; ch < channels; ch++) {
    const dst = out[ch];
    let p = ch * width + skip;
    const stride = layout.blockAlign;
    let i = at;
    const end = at + frames;
    if (coding === CODING.float) {
      if (bytes === 4) for (; i < end; i++, p += stride) dst[i] = view.getFloat32(p, le);
      else for (; i < end; i++, p += stride) dst[i] = view.getFloat64(p, le);
    } else if (coding === CODING.uint8) {
      for (; i < end; i++, p += stride) dst[i] = (view.getUint8(p) - 128) / 128;
    } else if (bytes === 1) {
      for (; i < end; i++, p += stride) dst[i] = view.getInt8(p) / 128;
    } else if (bytes === 2) {
      for (; i < end; i++, p += stride) dst[i] = view.getInt16(p, le) / 32768;
    } else if (bytes === 3) {
      if (le) for (; i < end; i++, p += stride) dst[i] = (view.getUint16(p, true) + view.getInt8(p + 2) * 65536) / 8388608;
      else for (; i < end; i++, p += stride) dst[i] = (view.getInt8(p) * 65536 + view.getUint16(p + 1, false)) / 8388608;
    } else {
      for (; i < end; i++, p += stride) dst[i] = view.getInt32(p, le) / 2147483648;
    }
  }
}

// One IMA ADPCM block (WAV layout): per channel a header (first sample, step index), then
// words of 8 nibbles per channel in turn, low nibble first.
function imaBlock(view, start, length, channels, frames, out, at) {
  const perWord = 8;
  for (let ch = 0; ch < channels; ch++) {
    const dst = out[ch];
    let sample = view.getInt16(start + 4 * ch, true);
    let index = Math.min(88, view.getUint8(start + 4 * ch + 2));
    dst[at] = sample / 32768;
    let n = 1;
    for (let word = start + 4 * channels + 4 * ch; n < frames && word + 4 <= start + length; word += 4 * channels) {
      for (let k = 0; k < perWord && n < frames; k++, n++) {
        const code = (view.getUint8(word + (k >> 1)) >> ((k & 1) * 4)) & 15;
        const step = IMA_STEPS[index];
        let diff = step >> 3;
        if (code & 1) diff += step >> 2;
        if (code & 2) diff += step >> 1;
        if (code & 4) diff += step;
        sample = clamp16(code & 8 ? sample - diff : sample + diff);
        index += IMA_INDEX[code];
        index = index < 0 ? 0 : index > 88 ? 88 : index;
        dst[at + n] = sample / 32768;
      }
    }
  }
}

// One MS ADPCM block: predictor, delta, second and first sample per channel, then nibbles in
// frame order, high nibble first, channels in turn.
function msBlock(view, start, length, channels, coefficients, frames, out, at) {
  const c1 = [];
  const c2 = [];
  const delta = [];
  const s1 = [];
  const s2 = [];
  let p = start;
  for (let ch = 0; ch < channels; ch++) {
    const k = Math.min(view.getUint8(p++), coefficients.length - 1);
    c1.push(coefficients[k][0]);
    c2.push(coefficients[k][1]);
  }
  for (let ch = 0; ch < channels; ch++, p += 2) delta.push(view.getInt16(p, true));
  for (let ch = 0; ch < channels; ch++, p += 2) s1.push(view.getInt16(p, true));
  for (let ch = 0; ch < channels; ch++, p += 2) s2.push(view.getInt16(p, true));
  for (let ch = 0; ch < channels; ch++) {
    out[ch][at] = s2[ch] / 32768;
    if (frames > 1) out[ch][at + 1] = s1[ch] / 32768;
  }
  const end = start + length;
  let nibble = 0;
  for (let n = 2; n < frames; n++) {
    for (let ch = 0; ch < channels; ch++, nibble++) {
      const byteAt = p + (nibble >> 1);
      if (byteAt >= end) return;
      const code = (view.getUint8(byteAt) >> (nibble & 1 ? 0 : 4)) & 15;
      const signed = code & 8 ? code - 16 : code;
      const predicted = Math.floor((s1[ch] * c1[ch] + s2[ch] * c2[ch]) / 256);
      const sample = clamp16(predicted + signed * delta[ch]);
      s2[ch] = s1[ch];
      s1[ch] = sample;
      delta[ch] = Math.max(16, Math.floor((MS_ADAPT[code] * delta[ch]) / 256));
      out[ch][at + n] = sample / 32768;
    }
  }
}

// Decodes `frames` frames from `bytes` (an ArrayBuffer that starts on a block) into out[ch] from
// index `at`.
export function decodePiece(bytes, layout, frames, out, at = 0) {
  const view = new DataView(bytes);
  const { coding, blockAlign, framesPerBlock, channels } = layout;
  if (coding !== CODING.ima && coding !== CODING.ms) {
    linear(view, layout, frames, out, at);
    return;
  }
  for (let done = 0, start = 0; done < frames && start < bytes.byteLength; start += blockAlign) {
    const n = Math.min(framesPerBlock, frames - done);
    const length = Math.min(blockAlign, bytes.byteLength - start);
    if (coding === CODING.ima) imaBlock(view, start, length, channels, n, out, at + done);
    else msBlock(view, start, length, channels, layout.coefficients, n, out, at + done);
    done += n;
  }
}
