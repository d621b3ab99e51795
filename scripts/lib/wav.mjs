// A mono 32-bit float WAV file, so a script hands the command-line tool exactly the samples it
// hands the WebAssembly module.
import { writeFileSync } from 'node:fs';

export function writeFloatWav(path, samples, rate) {
  const bytes = samples.length * 4;
  const b = Buffer.alloc(44 + bytes);
  b.write('RIFF', 0, 'ascii');
  b.writeUInt32LE(36 + bytes, 4);
  b.write('WAVEfmt ', 8, 'ascii');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(3, 20); // IEEE float
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(Math.round(rate), 24);
  b.writeUInt32LE(Math.round(rate) * 4, 28);
  b.writeUInt16LE(4, 32);
  b.writeUInt16LE(32, 34);
  b.write('data', 36, 'ascii');
  b.writeUInt32LE(bytes, 40);
  Buffer.from(samples.buffer, samples.byteOffset, bytes).copy(b, 44);
  writeFileSync(path, b);
}
