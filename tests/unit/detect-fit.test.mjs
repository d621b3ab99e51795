import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DECODE_MAX_BYTES, HEADER_BYTES, audioLayout, compressedKind, decodeVerdict, fitCheck, fitVerdict } from '../../app/tools/tempo/detect/fit.js';
import { parseHostFacts } from '../../app/core/host-facts.js';
import { reloadNoticeText } from '../../app/core/reload-notice.js';

const GB = 2 ** 30;

// A canonical PCM WAV header (44 bytes) for `seconds` of audio; `dataSize` overrides the size.
function wav({ seconds, rate = 44100, channels = 2, bits = 16, format = 1, dataSize, blockAlign }) {
  const block = blockAlign ?? channels * (bits / 8);
  const data = dataSize ?? Math.round(seconds * rate) * block;
  const h = new DataView(new ArrayBuffer(44));
  const put = (at, s) => [...s].forEach((c, i) => h.setUint8(at + i, c.charCodeAt(0)));
  put(0, 'RIFF'); h.setUint32(4, (36 + data) >>> 0, true); put(8, 'WAVE');
  put(12, 'fmt '); h.setUint32(16, 16, true); h.setUint16(20, format, true); h.setUint16(22, channels, true);
  h.setUint32(24, rate, true); h.setUint32(28, rate * block, true); h.setUint16(32, block, true);
  h.setUint16(34, bits, true); put(36, 'data'); h.setUint32(40, data >>> 0, true);
  return { view: h, size: 44 + data };
}

function aiff({ frames, rate, channels }) {
  const h = new DataView(new ArrayBuffer(38));
  const put = (at, s) => [...s].forEach((c, i) => h.setUint8(at + i, c.charCodeAt(0)));
  put(0, 'FORM'); h.setUint32(4, 30); put(8, 'AIFF'); put(12, 'COMM'); h.setUint32(16, 18);
  h.setUint16(20, channels); h.setUint32(22, frames); h.setUint16(26, 16);
  // 80-bit extended: rate = mantissa × 2^(e − 16383 − 63), mantissa with its top bit set.
  const e = Math.floor(Math.log2(rate));
  h.setUint16(28, 16383 + e);
  h.setUint32(30, (rate / 2 ** e) * 2 ** 31);
  return h;
}

function flac({ frames, rate, channels }) {
  const h = new DataView(new ArrayBuffer(42));
  [0x66, 0x4c, 0x61, 0x43].forEach((b, i) => h.setUint8(i, b));
  h.setUint8(4, 0x80); h.setUint8(7, 34); // last block, STREAMINFO, 34 bytes
  h.setUint8(18, rate >> 12); h.setUint8(19, (rate >> 4) & 0xff);
  h.setUint8(20, ((rate & 0xf) << 4) | ((channels - 1) << 1));
  h.setUint8(21, (15 << 4) | Math.floor(frames / 2 ** 32)); // 16 bits per sample
  h.setUint32(22, frames >>> 0);
  return h;
}

// An MPEG-1 layer III frame header, stereo or mono, after an optional ID3 tag of `tag` bytes.
function mp3({ tag = 0, mono = false }) {
  const h = new DataView(new ArrayBuffer(tag + 4));
  if (tag) {
    [0x49, 0x44, 0x33, 4, 0].forEach((b, i) => h.setUint8(i, b));
    const body = tag - 10;
    [21, 14, 7, 0].forEach((s, i) => h.setUint8(6 + i, (body >> s) & 0x7f));
  }
  h.setUint8(tag, 0xff); h.setUint8(tag + 1, 0xfb); h.setUint8(tag + 2, 0x90); h.setUint8(tag + 3, mono ? 0xc4 : 0x44);
  return h;
}

test('headers that bound the length: WAV, AIFF and FLAC exactly, MPEG audio from below', () => {
  const hour = wav({ seconds: 3600 });
  assert.deepEqual(audioLayout(hour.view, hour.size), { seconds: 3600, channels: 2 });
  const float = wav({ seconds: 60, rate: 48000, channels: 1, bits: 32, format: 3 });
  assert.deepEqual(audioLayout(float.view, float.size), { seconds: 60, channels: 1 });
  // A header claiming more than the file holds is held to the file.
  const cut = wav({ seconds: 3600 });
  assert.deepEqual(audioLayout(cut.view, 44 + 44100 * 4 * 10), { seconds: 10, channels: 2 });
  // Past 4 GB a plain RIFF size field stops at its largest value: the length is never guessed up.
  const huge = wav({ seconds: 1, dataSize: 0xffffffff });
  assert.equal(audioLayout(huge.view, 44 + 6 * GB).seconds, Math.floor(0xffffffff / 4) / 44100);
  assert.deepEqual(audioLayout(aiff({ frames: 44100 * 90, rate: 44100, channels: 2 }), 0), { seconds: 90, channels: 2 });
  assert.deepEqual(audioLayout(flac({ frames: 96000 * 7200, rate: 96000, channels: 2 }), 0), { seconds: 7200, channels: 2 });
  // 72 MB of MPEG audio is at least 900 s even at 640 kbit/s; the tag is not audio.
  assert.deepEqual(audioLayout(mp3({}), 72e6), { seconds: 900, channels: 2 });
  assert.deepEqual(audioLayout(mp3({ tag: 1000, mono: true }), 1000 + 72e6), { seconds: 900, channels: 1 });
  // A tag longer than the start that was read: the frame header comes separately.
  const start = new DataView(mp3({ tag: 100000 }).buffer, 0, 65536);
  assert.deepEqual(audioLayout(start, 100000 + 8e6, new DataView(mp3({}).buffer)), { seconds: 100, channels: 2 });
});

test('headers that tell nothing certain are not judged', () => {
  const compressed = wav({ seconds: 3600, format: 0x11, blockAlign: 1024 }); // ADPCM blocks
  const odd = new DataView(new ArrayBuffer(16));
  const adts = new DataView(Uint8Array.from([0xff, 0xf1, 0x50, 0x80]).buffer); // AAC, layer bits 0
  const ogg = new DataView(Uint8Array.from([0x4f, 0x67, 0x67, 0x53, 0, 2, 0, 0]).buffer);
  for (const [name, view, size] of [
    ['ADPCM WAV', compressed.view, compressed.size],
    ['zeros', odd, 10 * GB],
    ['ADTS', adts, 10 * GB],
    ['Ogg', ogg, 10 * GB],
    ['WAV without its data chunk', new DataView(wav({ seconds: 1 }).view.buffer, 0, 36), 10 * GB],
  ]) {
    assert.equal(audioLayout(view, size), null, name);
  }
});

test('only files that cannot fit are refused, with the command-line tool named', () => {
  const cases = [
    // [what, layout, context rate, memory, refused]
    ['30-minute MP3 on 4 GB', { seconds: 1800, channels: 2, fileBytes: 43e6 }, 48000, 4 * GB, false],
    ['one-hour WAV on 8 GB', { seconds: 3600, channels: 2, rate: 44100 }, 44100, 8 * GB, false],
    // Read in pieces: its channels and the engine's copy of the mix, never the bytes or a whole mix.
    ['one-hour WAV on 2 GB', { seconds: 3600, channels: 2, rate: 44100 }, 44100, 2 * GB, false],
    ['two-hour 48 kHz WAV on 4 GB', { seconds: 7200, channels: 2, rate: 48000 }, 44100, 4 * GB, false],
    ['two-hour 48 kHz WAV on 3.5 GB', { seconds: 7200, channels: 2, rate: 48000 }, 44100, 3.5 * GB, true],
    // Decoded whole by the web engine: its bytes are held as well.
    ['one-hour FLAC on 2 GB', { seconds: 3600, channels: 2, fileBytes: 400e6 }, 44100, 2 * GB, true],
    ['one-hour mono FLAC on 2 GB', { seconds: 3600, channels: 1, fileBytes: 200e6 }, 44100, 2 * GB, false],
    ['memory not known', { seconds: 3 * 3600, channels: 2 }, 44100, null, false],
    ['four hours: the engine cannot take the mix', { seconds: 4 * 3600, channels: 1 }, 44100, 64 * GB, true],
    ['three hours at 48 kHz still can', { seconds: 3 * 3600, channels: 1 }, 48000, 64 * GB, false],
    ['over four hours at 8 kHz: the engine refuses it', { seconds: 4.1 * 3600, channels: 1 }, 8000, 64 * GB, true],
  ];
  for (const [what, layout, rate, memory, refused] of cases) {
    const verdict = fitVerdict(layout, rate, memory);
    assert.equal(verdict !== null, refused, `${what}: ${verdict}`);
    if (refused) assert.match(verdict, /^Too long to .* tovanel-bpm, the command-line tool, streams long files\.$/, what);
  }
  assert.equal(
    fitVerdict({ seconds: 3600, channels: 2, fileBytes: 400e6 }, 44100, 2 * GB),
    'Too long to decode here: it needs at least 2.1 GB of memory and this computer has 2.0 GB. ' +
      'tovanel-bpm, the command-line tool, streams long files.',
  );
  assert.match(fitVerdict({ seconds: 600, channels: 2, rate: 44100 }, 48000, 256 * 2 ** 20), /needs at least 303 MB of memory and this computer has 256 MB\./);
  // The limit named is the one that applied: the samples the engine holds at this rate, or its longest request.
  assert.match(fitVerdict({ seconds: 4 * 3600, channels: 1 }, 44100, null), /at 44\.1 kHz the page takes files up to 3\.38 hours \(2 GB of samples\), this one is 4\.00 hours\./);
  assert.match(fitVerdict({ seconds: 3.39 * 3600, channels: 2, rate: 44100 }, 48000, null), /up to 3\.38 hours .*this one is 3\.39 hours/);
  assert.match(fitVerdict({ seconds: 5 * 3600, channels: 1 }, 8000, null), /the page takes files up to 4\.00 hours, this one is 5\.00 hours\./);
});

test('compressed files past the size the web engine decodes without holding up the page are refused up front', async () => {
  const bytes = (...b) => new DataView(Uint8Array.from(b).buffer);
  const kinds = [
    ['MP3 after its tag', mp3({ tag: 100 }), 'MP3'],
    ['MP3 without a tag', mp3({}), 'MP3'],
    ['FLAC', flac({ frames: 1, rate: 44100, channels: 2 }), 'FLAC'],
    ['Ogg', bytes(0x4f, 0x67, 0x67, 0x53, 0, 2, 0, 0), 'Ogg'],
    ['M4A', bytes(0, 0, 0, 0x20, 0x66, 0x74, 0x79, 0x70, 0x4d, 0x34, 0x41, 0x20), 'M4A'],
    ['WAV', wav({ seconds: 1 }).view, null],
    ['text', bytes(0x48, 0x69, 0x21, 0x0a), null],
  ];
  for (const [what, view, kind] of kinds) assert.equal(compressedKind(view), kind, what);
  for (const kind of ['MP3', 'FLAC', 'Ogg', 'M4A']) {
    const most = DECODE_MAX_BYTES[kind];
    assert.ok(most > 10e6, `${kind}: a limit is set`);
    assert.equal(decodeVerdict(kind, most), null, kind);
    assert.match(decodeVerdict(kind, most + 1e6), new RegExp(`^Too large to decode here: the page decodes ${kind} files up to \\d+ MB .* tovanel-bpm, the command-line tool, streams long files\\.$`));
  }
  // Refused from its header alone, whatever the memory.
  const header = mp3({ tag: 100 });
  const big = { size: DECODE_MAX_BYTES.MP3 * 2, slice: (a, b) => ({ arrayBuffer: async () => header.buffer.slice(a, Math.min(b, header.byteLength)) }) };
  assert.match(await fitCheck(big, 44100, 64 * GB), /^Too large to decode here/);
});

test('a file is judged from its first bytes only', async () => {
  const hour = wav({ seconds: 3600 });
  const reads = [];
  const file = {
    size: hour.size,
    slice(start, end) {
      reads.push([start, end]);
      return { arrayBuffer: async () => hour.view.buffer.slice(start, Math.min(end, 44)) };
    },
  };
  assert.match(await fitCheck(file, 44100, GB), /^Too long to decode here/);
  assert.equal(await fitCheck(file, 44100, 16 * GB), null);
  assert.ok(reads.every(([, end]) => end <= HEADER_BYTES), JSON.stringify(reads));
  // A two-hour 48 kHz stereo WAV fits a 4 GB machine, read in pieces.
  const two = wav({ seconds: 7200, rate: 48000 });
  const twoFile = { size: two.size, slice: (a, b) => ({ arrayBuffer: async () => two.view.buffer.slice(a, Math.min(b, 44)) }) };
  assert.equal(await fitCheck(twoFile, 44100, 4 * GB), null);
  const unreadable = { size: 10 * GB, slice: () => ({ arrayBuffer: async () => { throw new Error('gone'); } }) };
  assert.equal(await fitCheck(unreadable, 44100, GB), null);
});

test('the host facts in the address fragment, and the notice they lead to', () => {
  assert.deepEqual(parseHostFacts('#reloaded=crashed&memory=8589934592'), { reloaded: 'crashed', memoryBytes: 8 * GB });
  assert.deepEqual(parseHostFacts('#memory=8589934592'), { reloaded: null, memoryBytes: 8 * GB });
  for (const bad of ['', '#', '#reloaded=elsewhere&memory=-5', '#memory=1e400', '#memory=abc', undefined]) {
    assert.deepEqual(parseHostFacts(bad), { reloaded: null, memoryBytes: null }, String(bad));
  }
  assert.match(reloadNoticeText('memory'), /^It ran out of memory .* settings are kept\. .*tovanel-bpm/);
  assert.match(reloadNoticeText('crashed'), /^It stopped unexpectedly/);
  assert.equal(reloadNoticeText(null), null);
});
