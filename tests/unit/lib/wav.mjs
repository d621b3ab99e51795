// Reads a PCM or float WAV file into per-channel Float32Arrays, enough for the test fixtures.
import { readFileSync } from 'node:fs';

export function readWav(path) {
  const buf = readFileSync(path);
  const dv = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  if (buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  let fmt = null;
  for (let p = 12; p + 8 <= buf.length; ) {
    const id = buf.toString('ascii', p, p + 4);
    const size = dv.getUint32(p + 4, true);
    const body = p + 8;
    if (id === 'fmt ') {
      fmt = {
        format: dv.getUint16(body, true),
        channels: dv.getUint16(body + 2, true),
        rate: dv.getUint32(body + 4, true),
        bits: dv.getUint16(body + 14, true),
      };
    } else if (id === 'data' && fmt) {
      const bytes = fmt.bits / 8;
      const frames = Math.floor(Math.min(size, buf.length - body) / (bytes * fmt.channels));
      const channels = Array.from({ length: fmt.channels }, () => new Float32Array(frames));
      const float = fmt.format === 3 || (fmt.format === 0xfffe && fmt.bits === 32);
      for (let i = 0; i < frames; i++) {
        for (let c = 0; c < fmt.channels; c++) {
          const at = body + (i * fmt.channels + c) * bytes;
          let v;
          if (float) v = dv.getFloat32(at, true);
          else if (fmt.bits === 16) v = dv.getInt16(at, true) / 32768;
          else if (fmt.bits === 24) v = ((dv.getUint8(at) | (dv.getUint8(at + 1) << 8) | (dv.getInt8(at + 2) << 16)) / 8388608);
          else if (fmt.bits === 32) v = dv.getInt32(at, true) / 2147483648;
          else throw new Error(`unsupported sample size ${fmt.bits}`);
          channels[c][i] = v;
        }
      }
      return {
        sampleRate: fmt.rate,
        numberOfChannels: fmt.channels,
        length: frames,
        duration: frames / fmt.rate,
        getChannelData: (c) => channels[c],
      };
    }
    p = body + size + (size & 1);
  }
  throw new Error('no audio data');
}
