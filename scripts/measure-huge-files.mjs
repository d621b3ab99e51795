// Measurement (not a test): how the real page takes very large files. For each file, dropped on
// the tempo card of a fresh page: the time from drop to result or refusal, and the longest the
// page's thread was held meanwhile (the longest gap between ticks of a 10 ms timer: the most any
// click or key could have waited).
//
//   node scripts/measure-huge-files.mjs [--dir DIR] [--only NAME,NAME] [--keep] [--decoder]
//
// --decoder: the web engine's decoder alone, as the card used it before it refused large
// compressed files: the file's bytes decoded whole in an offline context, the same measures.
// This is how the sizes the card refuses were found.
//
// The files are made in DIR (default a temporary folder, removed after unless --keep) from the
// build's fixtures: WAVs of 53 MB to 2 GB (16-bit stereo, 44.1 kHz), MP3s of 30 minutes and 3
// hours, and FLAC, Ogg and M4A of 10 to 60 minutes. Needs ffmpeg (apt-get install ffmpeg) and
// a built tree (build/tests/fixtures/audio, build/tests/page/tovanel-page-runner).
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { option } from './lib/options.mjs';

const ROOT = resolve(new URL('..', import.meta.url).pathname);
const FIXTURES = join(ROOT, 'build', 'tests', 'fixtures', 'audio');
const dir = option('--dir', '') || mkdtempSync(join(tmpdir(), 'tovanel-huge-'));
const only = (option('--only', '') || '').split(',').filter(Boolean);
const keep = process.argv.includes('--keep');
const decoderOnly = process.argv.includes('--decoder');
process.env.TOVANEL_AUDIO_DIR = dir;
process.env.TOVANEL_PAGE_TIMEOUT_MS ||= String(30 * 60 * 1000);
const { openPage } = await import('../tests/page/harness.mjs');

// A 16-bit stereo 44.1 kHz WAV of about `bytes`, the 30 s drum fixture over and over.
function hugeWav(path, bytes) {
  const src = readFileSync(join(FIXTURES, 'beat_128.wav'));
  const data = src.subarray(src.indexOf('data') + 8);
  const frames = Math.floor((bytes - 44) / 4);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(Math.min(0xffffffff, 36 + frames * 4), 4); h.write('WAVE', 8);
  h.write('fmt ', 12); h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(2, 22);
  h.writeUInt32LE(44100, 24); h.writeUInt32LE(44100 * 4, 28); h.writeUInt16LE(4, 32); h.writeUInt16LE(16, 34);
  h.write('data', 36); h.writeUInt32LE(frames * 4, 40);
  const fd = openSync(path, 'w');
  writeSync(fd, h);
  for (let left = frames * 4; left > 0; left -= data.length) writeSync(fd, data, 0, Math.min(left, data.length));
  closeSync(fd);
}

// `minutes` of a compressed file: the 30 s WAV encoded once by ffmpeg, then repeated.
function compressed(path, minutes, args) {
  const list = join(dir, 'list.txt');
  writeFileSync(list, Array.from({ length: minutes * 2 }, () => `file '${join(FIXTURES, 'beat_128.wav')}'`).join('\n'));
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'concat', '-safe', '0', '-i', list, ...args, path]);
}

const FILES = [
  ['wav-53MB.wav', (p) => hugeWav(p, 53e6)],
  ['wav-212MB.wav', (p) => hugeWav(p, 212e6)],
  ['wav-529MB.wav', (p) => hugeWav(p, 529e6)],
  ['wav-1GB.wav', (p) => hugeWav(p, 1.06e9)],
  ['wav-2GB.wav', (p) => hugeWav(p, 2 ** 31 - 1e6)],
  ['mp3-30min.mp3', (p) => compressed(p, 30, ['-c:a', 'libmp3lame', '-b:a', '192k'])],
  ['mp3-3h.mp3', (p) => compressed(p, 180, ['-c:a', 'libmp3lame', '-b:a', '192k'])],
  ['mp3-15min.mp3', (p) => compressed(p, 15, ['-c:a', 'libmp3lame', '-b:a', '192k'])],
  ['mp3-60min.mp3', (p) => compressed(p, 60, ['-c:a', 'libmp3lame', '-b:a', '192k'])],
  ['flac-10min.flac', (p) => compressed(p, 10, ['-c:a', 'flac'])],
  ['flac-30min.flac', (p) => compressed(p, 30, ['-c:a', 'flac'])],
  ['flac-60min.flac', (p) => compressed(p, 60, ['-c:a', 'flac'])],
  ['ogg-30min.ogg', (p) => compressed(p, 30, ['-c:a', 'libvorbis', '-q:a', '5'])],
  ['ogg-60min.ogg', (p) => compressed(p, 60, ['-c:a', 'libvorbis', '-q:a', '5'])],
  ['m4a-30min.m4a', (p) => compressed(p, 30, ['-c:a', 'aac', '-b:a', '192k'])],
  ['m4a-60min.m4a', (p) => compressed(p, 60, ['-c:a', 'aac', '-b:a', '192k'])],
];

const WATCH = `
window.__gaps = { last: performance.now(), most: 0 };
setInterval(() => {
  const now = performance.now();
  // Counted from the card's start of the run: a drop built in the page copies its file first,
  // which a real drop (a token from the host) never does.
  if (!__gaps.counting) {
    __gaps.counting = performance.getEntriesByName('detect:start').length > 0;
    __gaps.last = now;
    return;
  }
  if (now - __gaps.last > __gaps.most) {
    __gaps.most = now - __gaps.last;
    __gaps.at = __gaps.last - __gaps.t0; // when the longest hold began, from the drop
  }
  __gaps.last = now;
}, 10);`;

const rows = [];
try {
  for (const [name, make] of FILES) {
    if (only.length && !only.some((o) => name.includes(o))) continue;
    const path = join(dir, name);
    if (!existsSync(path)) make(path);
    const mb = statSync(path).size / 1e6;
    const page = await openPage({ setup: WATCH });
    try {
      // The file is in the page, and in a drop's data, before the clock starts: only the card's
      // work is measured (a real drop hands the page a token, not the file).
      await page.eval(`
        window.__dt = new DataTransfer();
        __dt.items.add(new File([await (await fetch('tovanel-test://audio/' + name)).blob()], name));`, { name });
      const t0 = Date.now();
      let card;
      if (decoderOnly) {
        card = await page.eval(`
          const bytes = await __dt.files[0].arrayBuffer();
          __gaps.most = 0; __gaps.counting = true; __gaps.last = __gaps.t0 = performance.now();
          let title = '', bpm = '', note = '';
          try {
            const b = await new OfflineAudioContext(1, 1, 48000).decodeAudioData(bytes);
            bpm = 'decoded ' + b.duration.toFixed(0) + ' s, not analysed:';
          } catch (e) {
            title = 'Could not'; note = String(e?.message ?? e);
          }
          await new Promise((r) => setTimeout(r, 50));
          return { title, note, bpm, most: __gaps.most, at: __gaps.at, marks: '' };`);
      } else {
        await page.eval(`
          __gaps.most = 0; __gaps.counting = false; __gaps.last = __gaps.t0 = performance.now();
          document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: __dt, bubbles: true, cancelable: true }));`);
        for (;;) {
          await new Promise((r) => setTimeout(r, 500));
          card = await page.eval(`
            const busy = document.getElementById('t-drop').classList.contains('busy');
            return { busy, title: document.getElementById('t-droptitle').textContent,
              note: document.getElementById('t-dropnote').textContent, bpm: document.getElementById('t-det').textContent,
              most: __gaps.most, at: __gaps.at,
              marks: performance.getEntriesByType('mark').map((m) => m.name.replace('detect:', '') + '@' + Math.round(m.startTime - __gaps.t0)).join(' ') };`);
          if (!card.busy) break;
        }
      }
      const s = (Date.now() - t0) / 1000;
      const outcome = card.title.startsWith('Could not') ? `refused/failed: ${card.note}` : `${card.bpm} BPM`;
      rows.push([name, `${mb.toFixed(0)} MB`, `${s.toFixed(1)} s`, `${(card.most / 1000).toFixed(2)} s`, outcome]);
      console.log(rows.at(-1).join('\t'), `(longest hold from ${Math.round(card.at)} ms; ${card.marks})`);
    } finally {
      await page.close();
    }
  }
} finally {
  if (!keep && !option('--dir', '')) rmSync(dir, { recursive: true, force: true });
}
console.log('\nfile\tsize\tdrop to end\tlongest hold\toutcome');
for (const r of rows) console.log(r.join('\t'));
