// tovanel-bpm over a music library: folders, jobs, the three formats, odd names, tags, Ctrl-C.
// The audio is written by the test itself, or copied from the build's synthesised fixtures
// (TOVANEL_AUDIO_DIR) where a compressed container is needed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { unprivileged } from './unprivileged.mjs';

const BIN = process.env.TOVANEL_BPM ?? 'build/engine/tovanel-bpm';
const FIXTURES = process.env.TOVANEL_AUDIO_DIR;
const CSV_HEADER = 'file,bpm,confidence,beat_offset,downbeat,bars,key,key_confidence,error,alternatives,level_confidence,key_changes';

// A mono 16-bit WAV: a short noise burst on every beat, at `bpm`, for `seconds`.
function clickTrack(bpm, seconds = 8, rate = 22050) {
  const n = Math.round(seconds * rate);
  const data = Buffer.alloc(44 + 2 * n);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + 2 * n, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20); // PCM
  data.writeUInt16LE(1, 22); // mono
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(2 * rate, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(2 * n, 40);
  const period = (60 / bpm) * rate;
  let seed = bpm;
  for (let i = 0; i < n; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const t = i % period;
    const v = t < 800 ? Math.exp(-t / 150) * ((seed / 2147483648) * 2 - 1) * 0.8 : 0;
    data.writeInt16LE(Math.round(v * 32767), 44 + 2 * i);
  }
  return data;
}

let root;
const at = (...parts) => join(root, ...parts);
const run = (args, options = {}) => spawnSync(BIN, args, { encoding: 'utf8', ...options });
const lines = (out) => out.split('\n').filter((l) => l !== '');

// RFC 4180 records; a quoted field may hold commas, doubled quotes and line breaks.
function parseCsv(text) {
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i++; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; }
    else if (c === '\n') { row.push(field); rows.push(row); row = []; field = ''; }
    else field += c;
  }
  assert.equal(field, '', 'the last record ends with a line break');
  return rows;
}

// The library: audio at different tempos in nested folders, with names that need care, and
// files that must be passed over.
const ODD_NAME = 'Café, "live"\nmix.wav';
const LATIN1_NAME = Buffer.concat([Buffer.from('r'), Buffer.from([0xe9]), Buffer.from('sum\u00e9.wav')]);
const LIBRARY = ['01 intro.wav', 'b/10.WAV', 'b/2.wav', ODD_NAME, 'z/deep/last.wave'];

before(() => {
  root = fs.mkdtempSync(join(tmpdir(), 'tovanel-bpm-library-'));
  fs.mkdirSync(at('music/b'), { recursive: true });
  fs.mkdirSync(at('music/z/deep'), { recursive: true });
  fs.mkdirSync(at('music/empty'));
  LIBRARY.forEach((name, i) => fs.writeFileSync(at('music', name), clickTrack(90 + 9 * i)));
  fs.writeFileSync(Buffer.concat([Buffer.from(at('music') + '/'), LATIN1_NAME]), clickTrack(150));
  fs.writeFileSync(at('music/notes.txt'), 'not audio');
  fs.writeFileSync(at('music/.hidden.wav'), 'not audio either');
  fs.symlinkSync('..', at('music/z/deep/up')); // a loop
  fs.mkdirSync(at('docs'));
  fs.writeFileSync(at('docs/readme.txt'), 'no audio here');
  fs.mkdirSync(at('nothing'));
});
after(() => fs.rmSync(root, { recursive: true, force: true }));

// The library in walking order (byte order per folder), as the outputs name the files.
const walked = () => [
  '01 intro.wav', ODD_NAME, 'b/10.WAV', 'b/2.wav', 'r\udce9sum\u00e9.wav', 'z/deep/last.wave',
].map((name) => at('music', name));

test('a folder is walked in name order, and the output is the same for every number of jobs', () => {
  const outputs = [1, 2, 5].map((jobs) => run(['-r', '--json', '-j', String(jobs), at('music')]));
  for (const r of outputs) {
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, outputs[0].stdout, 'output differs between job counts');
  }
  const records = lines(outputs[0].stdout).map((l) => JSON.parse(l));
  assert.deepEqual(records.map((r) => r.file), walked());
  for (const r of records) assert.ok(r.bpm >= 40 && r.bpm <= 250, `${r.file}: ${r.bpm}`);
  assert.match(outputs[0].stderr, /6 of 6 files analysed/);
});

test('CSV: a header, twelve columns per record, names readable and unambiguous', () => {
  const r = run(['-r', '--format', 'csv', at('music'), at('music/notes.txt')]);
  assert.equal(r.status, 1, 'notes.txt, named on the command line, is tried and fails');
  const rows = parseCsv(r.stdout);
  assert.equal(rows[0].join(','), CSV_HEADER);
  assert.equal(lines(r.stdout).length, rows.length, 'every record is one line');
  for (const row of rows) assert.equal(row.length, 12, JSON.stringify(row));
  const files = rows.slice(1).map((row) => row[0]);
  // Line breaks and bytes that are not UTF-8 are escaped like the text lines do.
  assert.deepEqual(files, [...walked().map((f) => f
    .replace('\n', '\\n').replace('\udce9', '\\xe9')), at('music/notes.txt')]);
  for (const row of rows.slice(1, -1)) {
    assert.match(row[1], /^\d+\.\d\d$/, 'bpm');
    assert.match(row[2], /^[01]\.\d\d$/, 'confidence');
    assert.match(row[4], /^[0-3]$/, 'downbeat');
    assert.deepEqual(row.slice(6, 9), ['', '', ''], 'clicks have no clear key; no error');
    assert.match(row[9], /^(\d+\.\d\d( \d+\.\d\d){0,2})?$/, 'alternatives');
    assert.match(row[10], /^[01]\.\d\d$/, 'level confidence');
    assert.equal(row[11], '', 'no key changes');
  }
  const failed = rows.at(-1);
  assert.deepEqual(failed.slice(1, 8), ['', '', '', '', '', '', '']);
  assert.ok(failed[8].length > 0, 'the error column says why');
});

test('text lines keep one line per file with the same escapes', () => {
  const r = run(['-r', '-j', '2', at('music')]);
  assert.equal(r.status, 0, r.stderr);
  const out = lines(r.stdout);
  assert.equal(out.length, 6);
  assert.ok(out[1].startsWith(at('music', 'Café, "live"\\nmix.wav: ')), out[1]);
  assert.ok(out[4].startsWith(at('music', 'r\\xe9sumé.wav: ')), out[4]);
});

test('wrong usage exits 2 before any work; folders without audio exit 1', () => {
  const usage = [
    [['-j', '0', at('music')], /-j needs a whole number of files from 1 to 256, not '0'/],
    [['--jobs=257', at('music')], /not '257'/],
    [['--format', 'xml', at('music')], /text, json or csv/],
    [[at('music')], /is a folder: add -r/],
    [['--dry-run', at('music')], /--dry-run goes with --write-tags/],
  ];
  for (const [args, message] of usage) {
    const r = run(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.match(r.stderr, message);
    assert.match(r.stderr, /usage: tovanel-bpm/);
    assert.equal(r.stdout, '');
  }
  const none = run(['-r', '--format', 'csv', at('docs'), at('nothing')]);
  assert.equal(none.status, 1);
  assert.equal(none.stdout, '');
  assert.match(none.stderr, /no audio files in '.*docs'\n.*no audio files in '.*nothing'\n.*no audio files found/);
});

test('unreadable files and folders, and files that vanish, fail alone; the others are analysed', async () => {
  const dir = at('bad');
  fs.mkdirSync(dir);
  fs.chmodSync(root, 0o755);
  const names = ['a.wav', 'b locked.wav', 'c.wav', 'd locked', 'd.wav', 'e gone.wav'];
  for (const name of names) {
    if (name === 'd locked') continue;
    fs.writeFileSync(join(dir, name), clickTrack(120, 20));
  }
  fs.mkdirSync(join(dir, 'd locked'));
  fs.writeFileSync(join(dir, 'd locked', 'inside.wav'), clickTrack(120));
  fs.chmodSync(join(dir, 'd locked'), 0o000);
  fs.chmodSync(join(dir, 'b locked.wav'), 0o000);
  const { bin, options } = unprivileged(BIN, root);
  const child = spawn(bin, ['-r', '-j', '1', '--format', 'csv', dir], options);
  let out = '';
  let removed = false;
  child.stdout.on('data', (chunk) => {
    out += chunk;
    if (!removed && lines(out).length >= 2) { // header and the first file
      removed = true;
      fs.unlinkSync(join(dir, 'e gone.wav'));
    }
  });
  const status = await new Promise((resolve) => child.on('close', resolve));
  fs.chmodSync(join(dir, 'd locked'), 0o755);
  const rows = parseCsv(out).slice(1);
  assert.equal(status, 1);
  assert.deepEqual(rows.map((row) => row[0]), names.map((n) => join(dir, n)));
  assert.deepEqual(rows.map((row) => row[8] === ''), [true, false, true, false, true, false]);
  assert.match(rows[3][8], /Could not read this folder: Permission denied/);
  assert.match(rows[5][8], /^File does not exist$/);
});

test('--write-tags leaves formats without a tempo tag alone and reports them skipped', () => {
  const dir = at('tags');
  fs.mkdirSync(dir);
  const wav = join(dir, 'loop.wav');
  fs.writeFileSync(wav, clickTrack(128));
  const before = fs.readFileSync(wav);
  const r = run(['--write-tags', wav]);
  assert.equal(r.status, 0, 'a skipped file is not a failure');
  assert.match(r.stderr, /loop\.wav: tags skipped: WAV files have no established tempo tag/);
  assert.match(r.stderr, /tags written to 0 files, 1 skipped/);
  assert.deepEqual(fs.readFileSync(wav), before);
  assert.deepEqual(fs.readdirSync(dir), ['loop.wav'], 'no copy left behind');
});

// The first fixture of the manifest whose name ends with `extension`.
function fixture(extension) {
  const names = fs.readFileSync(join(FIXTURES, 'manifest.tsv'), 'utf8').split('\n').slice(1)
    .map((line) => line.split('\t')[0]);
  const name = names.find((n) => n.endsWith(extension));
  assert.ok(name, `no ${extension} fixture`);
  return join(FIXTURES, name);
}

test('--write-tags: MP3, FLAC and Ogg get the tempo, read-only files are refused, the audio stays',
  { skip: !FIXTURES && 'TOVANEL_AUDIO_DIR names no fixture folder' }, () => {
    const dir = at('tagme');
    fs.mkdirSync(dir);
    const copies = { mp3: 'a.mp3', flac: 'b.flac', ogg: 'c.ogg', wav: 'd.wav' };
    for (const [ext, name] of Object.entries(copies)) fs.copyFileSync(fixture(`.${ext}`), join(dir, name));
    fs.copyFileSync(fixture('.mp3'), join(dir, 'e read-only.mp3'));
    fs.chmodSync(join(dir, 'b.flac'), 0o640);
    fs.chmodSync(join(dir, 'e read-only.mp3'), 0o444);
    const snapshot = () => Object.fromEntries(fs.readdirSync(dir).map((n) => [n, {
      bytes: fs.readFileSync(join(dir, n)), mode: fs.statSync(join(dir, n)).mode,
    }]));
    const analyse = () => run(['-r', '--json', dir]).stdout;
    const before = snapshot();
    const resultsBefore = analyse();
    const bpm = Object.fromEntries(lines(resultsBefore).map((l) => JSON.parse(l))
      .map((r) => [r.file.slice(dir.length + 1), r.bpm]));

    const preview = run(['-r', '--write-tags', '--dry-run', dir]);
    assert.equal(preview.status, 0, preview.stderr);
    assert.match(preview.stderr, new RegExp(`a\\.mp3: would write TBPM ${Math.round(bpm['a.mp3'])}\n`));
    assert.match(preview.stderr, /b\.flac: would write BPM \d+(\.\d{1,2})?\n/);
    assert.match(preview.stderr, /tags would be written to 4 files, 1 skipped/);
    assert.deepEqual(snapshot(), before, 'a dry run changes nothing');

    const r = run(['-r', '-j', '2', '--write-tags', dir]);
    assert.equal(r.status, 1, 'a file that could not be tagged is a failure');
    assert.match(r.stderr, /e read-only\.mp3: tags not written: File is read-only/);
    assert.match(r.stderr, /d\.wav: tags skipped: WAV files have no established tempo tag/);
    assert.match(r.stderr, /5 of 5 files analysed; tags written to 3 files, 1 skipped \(no tempo tag\), 1 failed/);

    const after = snapshot();
    assert.deepEqual(Object.keys(after), Object.keys(before), 'no copy left behind');
    for (const name of ['d.wav', 'e read-only.mp3']) assert.deepEqual(after[name], before[name], name);
    for (const name of ['a.mp3', 'b.flac', 'c.ogg']) {
      assert.equal(after[name].mode, before[name].mode, `${name}: permissions kept`);
      assert.notDeepEqual(after[name].bytes, before[name].bytes, `${name} was tagged`);
    }
    const text = (name) => after[name].bytes.toString('latin1');
    assert.ok(text('a.mp3').startsWith('ID3'), 'the MP3 starts with its ID3v2 tag');
    assert.match(text('a.mp3').slice(0, 4096), new RegExp(`TBPM[\\s\\S]{6}\\x00?${Math.round(bpm['a.mp3'])}`));
    for (const name of ['b.flac', 'c.ogg']) {
      const written = String(Math.round(bpm[name] * 100) / 100);
      assert.ok(text(name).includes(`BPM=${written}`), `${name}: BPM=${written}`);
    }
    // Decoding the tagged files gives the same analysis to the last digit.
    assert.equal(analyse(), resultsBefore);
  });

test('Ctrl-C stops after the files in flight, prints the summary and exits 130', async () => {
  const dir = at('many');
  fs.mkdirSync(dir);
  const track = clickTrack(100, 20);
  for (let i = 0; i < 40; i++) fs.writeFileSync(join(dir, `${String(i).padStart(2, '0')}.wav`), track);
  const child = spawn(BIN, ['-r', '-j', '2', '--format', 'csv', dir]);
  let out = '', err = '';
  let sent = false;
  child.stderr.on('data', (chunk) => { err += chunk; });
  child.stdout.on('data', (chunk) => {
    out += chunk;
    if (!sent && lines(out).length >= 2) { sent = true; child.kill('SIGINT'); }
  });
  const status = await new Promise((resolve) => child.on('close', (code, signal) => resolve(code ?? signal)));
  assert.equal(status, 130, err);
  const rows = parseCsv(out).slice(1);
  assert.ok(rows.length < 40, `${rows.length} files analysed after Ctrl-C`);
  const names = rows.map((row) => row[0]);
  assert.deepEqual(names, [...names].sort(), 'the files analysed come out in order');
  assert.ok(names.every((name) => name.startsWith(join(dir, '/'))));
  assert.ok(rows.every((row) => row[8] === ''), 'no file was cut short');
  assert.match(err, new RegExp(`${rows.length} of 40 files analysed; interrupted, ${40 - rows.length} files not started`));
});

test('progress goes to standard error on a terminal only', () => {
  const piped = run(['-r', at('music')]);
  assert.ok(!piped.stderr.includes('\r'), 'no progress into a pipe');
  const script = spawnSync('script', ['-qec', `'${BIN}' -r -j 2 '${at('music')}' > '${at('progress.out')}'`, '/dev/null'],
    { encoding: 'utf8' });
  if (script.error) return; // no pseudo-terminal helper here
  assert.match(script.stdout, /\r\x1b\[K6\/6 files, \d+:\d\d elapsed/);
  assert.match(script.stdout, /\d\/6 files, \d+:\d\d elapsed, about \d+:\d\d left/);
  assert.equal(lines(fs.readFileSync(at('progress.out'), 'utf8')).length, 6, 'results only on stdout');
});
