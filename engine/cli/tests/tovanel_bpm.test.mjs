// tovanel-bpm as a user runs it: exit codes, one line per file, valid JSON with the agreed keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { unprivileged } from './unprivileged.mjs';

const BIN = process.env.TOVANEL_BPM ?? 'build/engine/tovanel-bpm';
// The fixtures the build synthesises (tests/fixtures).
const AUDIO = process.env.TOVANEL_AUDIO_DIR || new URL('../../../build/tests/fixtures/audio', import.meta.url).pathname;
const LOOP = join(AUDIO, 'loop_174_2bars.wav'); // two bars at 174 BPM, 48 kHz
const LOOP_SECONDS = Math.round(((8 * 60) / 174) * 48000) / 48000; // rounded to whole frames
const NOT_AUDIO = join(AUDIO, 'not_audio.wav');
const SHORT = join(AUDIO, 'short_1.0s.wav');

// manifest.tsv: file, bpm, bars (or -), note, where bar 1 starts.
const MANIFEST = readFileSync(join(AUDIO, 'manifest.tsv'), 'utf8').trim().split('\n').slice(1)
  .map((line) => {
    const [file, bpm, bars, note, bar1] = line.split('\t');
    return { file, bpm: Number(bpm), bars: bars === '-' ? null : Number(bars), note, bar1: Number(bar1) };
  });

const run = (...args) => spawnSync(BIN, args, { encoding: 'utf8' });
const lines = (out) => out.split('\n').filter((l) => l !== '');

test('--version prints the version alone', () => {
  const r = run('--version');
  assert.equal(r.status, 0);
  assert.match(r.stdout, /^tovanel-bpm \d+\.\d+\.\d+\n$/);
  assert.equal(r.stderr, '');
});

test('--help explains every field of the output', () => {
  const help = run('--help').stdout;
  for (const field of ['bpm', 'beatOffset', 'downbeat', 'confidence', 'snapped', 'bars', 'alternatives', 'key']) {
    assert.match(help, new RegExp(`^  (\\w+, )?${field}\\b`, 'm'), `--help says what ${field} is`);
  }
});

// Bad inputs a user could have, each with the one line that names its cause, and nothing else on
// standard error: neither the decoders' own messages nor anything else.
test('each bad input gets one line naming its cause; a pipe never blocks; stderr holds only ours', () => {
  const dir = fs.mkdtempSync(join(tmpdir(), 'tovanel-bad-'));
  fs.chmodSync(dir, 0o755);
  const at = (name) => join(dir, name);
  const mp3 = readFileSync(join(AUDIO, 'long_126.mp3'));
  const flac = readFileSync(join(AUDIO, 'rock_96.flac'));
  fs.writeFileSync(at('empty.mp3'), '');
  fs.writeFileSync(at('text.mp3'), 'This is not audio, just text.\n');
  fs.copyFileSync(NOT_AUDIO, at('not_audio.wav'));
  fs.copyFileSync(join(AUDIO, 'truncated.wav'), at('truncated.wav'));
  fs.writeFileSync(at('cut.flac'), flac.subarray(0, 20000)); // under a second of 20.5
  fs.writeFileSync(at('header.wav'), readFileSync(join(AUDIO, 'truncated.wav')).subarray(0, 44));
  // Garbage in the middle of an MP3: the decoder stops there, and says so in its own words.
  const garbled = Buffer.from(mp3);
  for (let i = 0; i < 3000; i++) garbled[(garbled.length >> 1) + i] = (i * 7919) & 0xff;
  fs.writeFileSync(at('garbled.mp3'), garbled);
  fs.writeFileSync(at('locked.mp3'), mp3);
  fs.chmodSync(at('locked.mp3'), 0o000);
  assert.equal(spawnSync('mkfifo', [at('pipe.wav')]).status, 0, 'mkfifo');

  const { bin, options } = unprivileged(BIN, dir);
  const cases = [
    ['missing.wav', 'File does not exist'],
    ['empty.mp3', 'File is empty'],
    ['text.mp3', 'Not an audio file, or an audio format the decoder does not know'],
    ['not_audio.wav', 'Not an audio file, or an audio format the decoder does not know'],
    ['locked.mp3', 'File cannot be read: permission denied'],
    ['pipe.wav', 'Is a named pipe, not a file: only files can be analysed'],
    ['header.wav', 'Truncated or damaged: none of its audio decodes'],
    ['truncated.wav',
      'Truncated or damaged: only 0.17 s of the 30.0 s its header declares decode, too short to detect a tempo'],
    ['cut.flac', /^Truncated or damaged: only 0\.\d\d s of the 20\.5 s its header declares decode, too short to detect a tempo$/],
  ];
  for (const [name, line] of cases) {
    const r = spawnSync(bin, ['--json', at(name)], {
      encoding: 'utf8', timeout: 10000, ...options,
    });
    assert.equal(r.signal, null, `${name}: the run finished`);
    assert.equal(r.status, 1, name);
    const got = JSON.parse(r.stdout);
    assert.deepEqual(Object.keys(got), ['file', 'error'], name);
    if (typeof line === 'string') assert.equal(got.error, line, name);
    else assert.match(got.error, line, name);
    assert.equal(r.stderr, '', `${name}: nothing on standard error`);
  }

  // Damaged past its first minute: analysed as far as it decodes, one note of ours beside it.
  const r = spawnSync(bin, [at('garbled.mp3')], { encoding: 'utf8', ...options });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /garbled\.mp3: 126\.00 BPM, /, 'no loop snap from the length of a damaged file');
  assert.match(r.stderr,
    /^.*garbled\.mp3: damaged: the decoder stopped after \d+\.\d s \([^)]+\); analysed as far as it decodes\n$/);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('wrong usage exits 2 with a usage line on stderr; --help prints it on stdout', () => {
  for (const args of [[], ['--json'], ['--frobnicate', LOOP], ['-x', LOOP]]) {
    const r = run(...args);
    assert.equal(r.status, 2, `exit status for ${JSON.stringify(args)}`);
    assert.match(r.stderr, /usage: tovanel-bpm/, `usage for ${JSON.stringify(args)}`);
    assert.equal(r.stdout, '', `nothing on stdout for ${JSON.stringify(args)}`);
  }
  const help = run('--help');
  assert.equal(help.status, 0);
  assert.match(help.stdout, /usage: tovanel-bpm \[-r\] \[-j N\] \[--format text\|json\|csv\]/);
});

test('--json: a good and two bad files in one call give three lines in order and exit 1', () => {
  const r = run('--json', LOOP, NOT_AUDIO, SHORT);
  assert.equal(r.status, 1, r.stderr);
  const [good, unreadable, short] = lines(r.stdout).map((l) => JSON.parse(l));
  assert.deepEqual(Object.keys(good),
    ['file', 'bpm', 'beatOffset', 'downbeat', 'confidence', 'snapped', 'alternatives', 'alternativeGrids', 'range', 'key']);
  assert.equal(good.range, null, 'no range asked for');
  assert.equal(good.alternativeGrids.length, good.alternatives.length);
  good.alternativeGrids.forEach((g, i) => {
    assert.deepEqual(Object.keys(g), ['bpm', 'beatOffset', 'downbeat']);
    assert.ok(Math.abs(g.bpm - good.alternatives[i]) <= 0.005, `${g.bpm} is alternative ${good.alternatives[i]}`);
    assert.ok([0, 1, 2, 3].includes(g.downbeat));
  });
  assert.equal(good.file, LOOP);
  assert.ok(good.bpm >= 40 && good.bpm <= 250, `bpm ${good.bpm}`);
  assert.ok(Number.isFinite(good.beatOffset));
  assert.ok([0, 1, 2, 3].includes(good.downbeat));
  assert.ok(good.confidence >= 0 && good.confidence <= 1);
  assert.ok(Array.isArray(good.alternatives) && good.alternatives.length <= 3);
  if (good.key !== null) {
    assert.deepEqual(Object.keys(good.key), ['name', 'tonic', 'mode', 'confidence']);
    assert.ok(Number.isInteger(good.key.tonic) && good.key.tonic >= 0 && good.key.tonic < 12);
    assert.match(good.key.name, new RegExp(`^[A-G][#b]? ${good.key.mode}$`));
    assert.ok(good.key.confidence > 0 && good.key.confidence <= 1);
  }
  // A snapped tempo is exactly 60 × beats / duration: this shows the tool hands over the
  // file's true duration.
  assert.deepEqual(good.snapped, { beats: 8, bars: 2 }, 'a short loop is snapped to its bars');
  assert.ok(Math.abs((good.bpm * LOOP_SECONDS) / 60 - good.snapped.beats) < 1e-9,
    `${good.bpm} BPM is not ${good.snapped.beats} beats in ${LOOP_SECONDS} s`);

  assert.deepEqual(Object.keys(unreadable), ['file', 'error']);
  assert.equal(unreadable.file, NOT_AUDIO);
  assert.ok(unreadable.error.length > 0);
  assert.deepEqual(short, { file: SHORT, error: 'File is too short to detect a tempo' });
});

test('text mode: one line per file, errors included, exit 0 only when all succeed', () => {
  const ok = run(LOOP);
  assert.equal(ok.status, 0, ok.stderr);
  assert.match(ok.stdout,
    /^.*loop_174_2bars\.wav: 174\.00 BPM \(loop of \d+ bars?, \d+ beats\), beat at -?\d+\.\d{3} s, downbeat [0-3], confidence [01]\.\d\d.*, (key [A-G][#b]? (major|minor)|no clear key)$/m);
  const mixed = run(SHORT, LOOP);
  assert.equal(mixed.status, 1);
  const out = lines(mixed.stdout);
  assert.equal(out.length, 2);
  assert.match(out[0], /short_1\.0s\.wav: error: File is too short to detect a tempo$/);
  assert.match(out[1], /loop_174_2bars\.wav: 174\.00 BPM/);
});

test('odd file names stay one line of valid JSON', () => {
  const name = 'no such\nfile "\u0007".wav';
  const r = run('--json', '--', name, '--json');
  assert.equal(r.status, 1);
  const out = lines(r.stdout);
  assert.equal(out.length, 2, 'after -- every argument is a file');
  const first = JSON.parse(out[0]);
  assert.equal(first.file, name);
  assert.ok(first.error.length > 0);
  assert.equal(JSON.parse(out[1]).file, '--json');
});

// The synthesised drums leave the method no doubt, whatever the container: their kicks and hi-hats
// fall on an exact grid at the manifest's tempo, near the middle of the tempo prior, and no beat
// alternates loud and soft enough to make the grid look twice too fast. So the tempo itself is
// found, not a half or a double; a whole-bar loop is snapped to its bars.
test('every container gives the tempo the fixture was made at', () => {
  const r = run('--json', ...MANIFEST.map((row) => join(AUDIO, row.file)));
  assert.equal(r.status, 0, r.stderr);
  const got = lines(r.stdout).map((l) => JSON.parse(l));
  assert.equal(got.length, MANIFEST.length);
  const formats = new Set();
  MANIFEST.forEach((row, i) => {
    const rec = got[i];
    assert.equal(rec.file, join(AUDIO, row.file));
    assert.ok(Math.abs(rec.bpm - row.bpm) <= 0.005 * row.bpm, `${row.file}: ${rec.bpm} BPM, made at ${row.bpm}`);
    if (row.bars) assert.deepEqual(rec.snapped, { beats: 4 * row.bars, bars: row.bars }, row.file);
    assert.equal(rec.key, null, `${row.file}: drums alone have no key, not ${JSON.stringify(rec.key)}`);
    formats.add(row.file.split('.').pop());
  });
  assert.deepEqual([...formats].sort(), ['flac', 'mp3', 'ogg', 'wav']);
});

// notes.tsv: file, the note it gets on standard error (or -). A healthy MP3 whose length the
// decoder can only estimate, behind 200 KB of cover art and with tags after its audio, is whole;
// a W64 and an RF64 cut in half are not.
const NOTES = readFileSync(join(AUDIO, 'notes.tsv'), 'utf8').trim().split('\n').slice(1)
  .map((line) => line.split('\t')).map(([file, note]) => ({ file, note: note === '-' ? null : note }));

test('a note on standard error exactly when a file is cut short', () => {
  for (const { file, note } of NOTES) {
    const r = run(join(AUDIO, file));
    assert.equal(r.status, 0, `${file}: ${r.stderr}`);
    assert.match(r.stdout, /\d BPM/, file);
    assert.equal(r.stderr, note ? `${join(AUDIO, file)}: ${note}\n` : '', file);
  }
  assert.ok(NOTES.some((n) => n.note === null) && NOTES.some((n) => n.note !== null));
});

// keys.tsv: file, key (as tovanel-bpm names it), tonic, mode, note.
const KEYS = readFileSync(join(AUDIO, 'keys.tsv'), 'utf8').trim().split('\n').slice(1)
  .map((line) => {
    const [file, name, tonic, mode] = line.split('\t');
    return { file, name, tonic: Number(tonic), mode };
  });

test('chord progressions over drums: the key, named as the Harmony tool spells it', () => {
  const files = KEYS.map((row) => join(AUDIO, row.file));
  const json = run('--json', ...files);
  assert.equal(json.status, 0, json.stderr);
  const text = lines(run(...files).stdout);
  lines(json.stdout).map((l) => JSON.parse(l)).forEach((rec, i) => {
    const { file, name, tonic, mode } = KEYS[i];
    assert.deepEqual([rec.key?.name, rec.key?.tonic, rec.key?.mode], [name, tonic, mode], file);
    assert.ok(rec.key.confidence > 0 && rec.key.confidence <= 1, `${file}: confidence ${rec.key.confidence}`);
    assert.ok(text[i].endsWith(`, key ${name}`), text[i]);
  });
  assert.ok(KEYS.some((k) => k.name === 'D# minor'), 'E-flat minor is spelled D# minor');
});

// Kick on 1 (loud) and 3 (soft) with the backbeat above: the grid lies on the kicks and the bar
// starts on the loud one, where the pattern was started.
test('beat grid and downbeat land where the pattern puts them', () => {
  for (const file of ['beat_128.wav', 'long_126.mp3']) {
    const row = MANIFEST.find((m) => m.file === file);
    const rec = JSON.parse(run('--json', join(AUDIO, file)).stdout);
    const beat = 60 / row.bpm;
    const offBeat = (t, period) => Math.abs(t - period * Math.round(t / period));
    assert.ok(offBeat(rec.beatOffset - row.bar1, beat) < 0.02, `${file}: beat at ${rec.beatOffset} s`);
    const barStart = rec.beatOffset + rec.downbeat * (60 / rec.bpm);
    assert.ok(offBeat(barStart - row.bar1, 4 * beat) < 0.02, `${file}: bar starts at ${barStart} s, made at ${row.bar1} s`);
  }
});

// The same drums read at half tempo because the range asks for it: the grid lies on the kicks
// (1 and 3), and its bars start on a loud one; every output and the tags follow the range.
test('--range steers the tempo, its grid and every output; a file nothing in the range fits says so', () => {
  const beat128 = join(AUDIO, 'beat_128.wav');
  const long126 = join(AUDIO, 'long_126.mp3');
  const tooShort = join(AUDIO, 'just_1.2s.wav'); // 1.2 s of drums: no level inside 60-100 holds
  const row = MANIFEST.find((m) => m.file === 'beat_128.wav');
  const [half, outside] = lines(run('--json', '--range', '60-100', beat128, tooShort).stdout).map((l) => JSON.parse(l));
  assert.ok(Math.abs(half.bpm - 64) < 0.01, `${half.bpm} BPM`);
  assert.deepEqual(half.range, { low: 60, high: 100, outside: false });
  const offBeat = (t, period) => Math.abs(t - period * Math.round(t / period));
  assert.ok(offBeat(half.beatOffset - row.bar1, 2 * (60 / 128)) < 0.02, `beat at ${half.beatOffset} s, not on a kick`);
  const barStart = half.beatOffset + half.downbeat * (60 / half.bpm);
  assert.ok(offBeat(barStart - row.bar1, 4 * (60 / 128)) < 0.02, `bar starts at ${barStart} s, not on a loud kick`);
  for (const a of half.alternatives) assert.ok(a >= 60 && a <= 100, `alternative ${a} outside 60-100`);

  const open = JSON.parse(run('--json', tooShort).stdout);
  assert.deepEqual(outside.range, { low: 60, high: 100, outside: true });
  assert.equal(outside.bpm, open.bpm, 'nothing fits: the answer found without the range');
  assert.ok(outside.bpm < 60 || outside.bpm > 100);

  const text = lines(run('--range', '60-100', beat128, tooShort).stdout);
  assert.match(text[0], /beat_128\.wav: 64\.00 BPM/);
  assert.doesNotMatch(text[0], /outside/);
  assert.match(text[1], /, outside the range 60-100 \(nothing in it holds a beat grid\)$/);

  const csv = lines(run('--format', 'csv', '--range', '60-100', beat128, tooShort, SHORT).stdout);
  assert.equal(csv[0], 'file,bpm,confidence,beat_offset,downbeat,bars,key,key_confidence,error,in_range');
  assert.match(csv[1], /^.*beat_128\.wav,64\.00,.*,yes$/);
  assert.match(csv[2], /,no$/);
  assert.equal(csv[3].split(',').length, 10, 'an error line has every column too');
  assert.equal(lines(run('--format', 'csv', beat128).stdout)[0],
    'file,bpm,confidence,beat_offset,downbeat,bars,key,key_confidence,error', 'no range, no extra column');

  const tags = run('--write-tags', '--dry-run', '--range', '60-100', long126);
  assert.equal(tags.status, 0, tags.stderr);
  assert.match(tags.stderr, /long_126\.mp3: would write TBPM 63\b/);
});

test('a range that breaks the rule is wrong usage: exit 2, and the message names the rule', () => {
  const cases = [
    ['70', /--range is the lowest and highest tempo in BPM joined by '-', for example 70-140, not '70'/],
    ['30-100', /--range 30-100: The tempo range must lie within 40 to 250 BPM/],
    ['120-160', /--range 120-160: The tempo range's highest tempo must be at least 1\.5 times its lowest/],
  ];
  for (const [value, message] of cases) {
    const r = run('--range', value, LOOP);
    assert.equal(r.status, 2, value);
    assert.match(r.stderr, message);
    assert.match(r.stderr, /usage: tovanel-bpm/);
    assert.equal(r.stdout, '');
  }
});

// The DJ key wheel (A minor 8A, C major 8B) and the open notation (C major 1d, A minor 1m), one
// step per fifth: worked out here from the tonic and mode the fixtures were made in.
const fifthsFromC = ({ tonic, mode }) => (7 * (mode === 'minor' ? tonic + 3 : tonic)) % 12;
const wheel = (k) => `${((fifthsFromC(k) + 7) % 12) + 1}${k.mode === 'minor' ? 'A' : 'B'}`;
const openCode = (k) => `${fifthsFromC(k) + 1}${k.mode === 'minor' ? 'm' : 'd'}`;

test('--key-notation writes text and CSV keys as names, wheel codes or open codes; JSON has all, tags the name', () => {
  const files = KEYS.map((row) => join(AUDIO, row.file));
  assert.ok(KEYS.some((k) => k.name === 'D# minor' && wheel(k) === '2A' && openCode(k) === '7m'));
  lines(run('--json', '--key-notation', 'open', ...files).stdout).map((l) => JSON.parse(l)).forEach((rec, i) => {
    assert.deepEqual([rec.key.name, rec.key.wheel, rec.key.open], [KEYS[i].name, wheel(KEYS[i]), openCode(KEYS[i])], KEYS[i].file);
  });
  for (const [notation, form] of [['name', (k) => k.name], ['wheel', wheel], ['open', openCode]]) {
    const text = lines(run('--key-notation', notation, ...files).stdout);
    const csv = lines(run('--format', 'csv', '--key-notation', notation, ...files).stdout).slice(1);
    KEYS.forEach((k, i) => {
      assert.ok(text[i].endsWith(`, key ${form(k)}`), `${notation}: ${text[i]}`);
      assert.equal(csv[i].split(',')[6], form(k), `${notation}: ${csv[i]}`);
    });
  }
  const eb = KEYS.find((k) => k.name === 'D# minor');
  const tags = run('--write-tags', '--dry-run', '--key-notation', 'wheel', join(AUDIO, eb.file));
  assert.match(tags.stderr, /would write BPM \d+(\.\d+)?, INITIALKEY D#m/, 'tags keep the musical form');
  const wrong = run('--key-notation', 'dial', LOOP);
  assert.equal(wrong.status, 2);
  assert.match(wrong.stderr, /--key-notation is name \("D# minor"\), wheel \("2A"\) or open \("7m"\), not 'dial'/);
});
