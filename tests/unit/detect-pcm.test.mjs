// The page's own PCM reader against libsndfile: every coding the fixture generator writes, read
// in pieces as the card reads it, must give libsndfile's samples within the coding's precision;
// headers it cannot trust are refused with a message, cut files read as far as they go.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pcmLayout, DAMAGED, UNSUPPORTED } from '../../app/tools/tempo/detect/pcm/layout.js';
import { readPcm, pieceBlocks } from '../../app/tools/tempo/detect/pcm/read.js';

const AUDIO = process.env.TOVANEL_AUDIO_DIR ?? 'build/tests/fixtures/audio';

// A file as the card sees one: size and slices, counting the bytes each slice asks for. Like a
// dropped file, it answers at most `most` bytes a slice.
function fileOf(bytes, most = Infinity) {
  const u8 = new Uint8Array(bytes);
  const f = {
    size: u8.length,
    largest: 0,
    slice(start, end) {
      f.largest = Math.max(f.largest, end - start);
      return { arrayBuffer: async () => u8.slice(start, Math.min(end, start + most)).buffer };
    },
  };
  return f;
}

// Small pieces, so that a file is many of them and every piece boundary is crossed.
const PIECE = 1 << 15;

async function readAll(file) {
  const layout = await pcmLayout(file);
  const out = Array.from({ length: layout.channels }, () => new Float32Array(layout.frames));
  let pauses = 0;
  const frames = await readPcm(file, layout, out, { pause: async () => ++pauses > 0, pieceSamples: PIECE });
  return { layout, out, frames, pauses };
}

const fixtures = () =>
  readFileSync(join(AUDIO, 'pcm.tsv'), 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((row) => row.split('\t'));

test('every PCM coding reads as libsndfile decodes it, in pieces', async (t) => {
  for (const [name, coding] of fixtures()) {
    await t.test(coding, async () => {
      const file = fileOf(readFileSync(join(AUDIO, name)), 5000);
      const reference = new Float32Array(readFileSync(join(AUDIO, name + '.f32')).buffer.slice(0));
      const { layout, out, frames, pauses } = await readAll(file);
      assert.equal(frames * layout.channels, reference.length, 'the frames libsndfile reads');
      assert.equal(layout.declared, frames, 'a whole file is not taken for a cut one');
      let worst = 0;
      for (let i = 0; i < frames; i++) {
        for (let ch = 0; ch < layout.channels; ch++) {
          worst = Math.max(worst, Math.abs(out[ch][i] - reference[i * layout.channels + ch]));
        }
      }
      // Floats and integers exactly (to single precision); ADPCM within a step of 16 bits.
      assert.ok(worst <= 2 ** -15, `${name}: largest difference ${worst}`);
      assert.ok(pauses >= (frames * layout.channels) / PIECE - 1, 'the page had its turn after every piece');
      assert.ok(file.largest <= Math.max(1024, pieceBlocks(layout, PIECE) * layout.blockAlign), 'read in slices, never whole');
    });
  }
});

// A canonical 16-bit WAV: header, then `frames` stereo frames of a ramp.
function wav({ frames = 1000, declared = frames, format = 1, bits = 16, channels = 2 } = {}) {
  const block = channels * (bits / 8);
  const b = new DataView(new ArrayBuffer(44 + frames * block));
  const put = (at, s) => [...s].forEach((c, i) => b.setUint8(at + i, c.charCodeAt(0)));
  put(0, 'RIFF'); b.setUint32(4, 36 + declared * block, true); put(8, 'WAVE');
  put(12, 'fmt '); b.setUint32(16, 16, true); b.setUint16(20, format, true); b.setUint16(22, channels, true);
  b.setUint32(24, 44100, true); b.setUint32(28, 44100 * block, true); b.setUint16(32, block, true);
  b.setUint16(34, bits, true); put(36, 'data'); b.setUint32(40, declared * block, true);
  if (bits === 16) for (let i = 0; i < frames * channels; i++) b.setInt16(44 + 2 * i, i - 1000, true);
  return b.buffer;
}

test('a cut file reads as far as it goes; a header it cannot trust is refused by name', async () => {
  const cut = await readAll(fileOf(wav({ frames: 600, declared: 1000 })));
  assert.deepEqual([cut.frames, cut.layout.declared], [600, 1000]);
  assert.equal(cut.out[1][599], (2 * 599 + 1 - 1000) / 32768);
  // An odd byte at the end of a cut file is no frame.
  const odd = fileOf(new Uint8Array([...new Uint8Array(wav({ frames: 10, declared: 20 })), 7]).buffer);
  assert.equal((await readAll(odd)).frames, 10);

  assert.equal(await pcmLayout(fileOf(new TextEncoder().encode('ID3 not a wave file at all').buffer)), null);
  const cases = [
    ['a coding no reader here knows (A-law)', wav({ format: 6, bits: 8 }), UNSUPPORTED],
    ['no format chunk before the data', (() => {
      const b = new Uint8Array(wav());
      b.set([...'junk'].map((c) => c.charCodeAt(0)), 12);
      return b.buffer;
    })(), DAMAGED],
    ['a header cut before its data chunk', wav().slice(0, 30), DAMAGED],
  ];
  for (const [what, bytes, message] of cases) {
    await assert.rejects(pcmLayout(fileOf(bytes)), { message }, what);
  }
});

test('abandoned between pieces, the read ends with null and reads no further', async () => {
  const file = fileOf(wav({ frames: 3_000_000 }));
  const layout = await pcmLayout(file);
  const out = [new Float32Array(layout.frames), new Float32Array(layout.frames)];
  let asked = 0;
  const result = await readPcm(file, layout, out, { pause: async () => ++asked < 2 });
  assert.equal(result, null);
  assert.equal(out[0][layout.frames - 1], 0, 'the end was never decoded');
});
