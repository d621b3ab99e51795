// tovanel-bpm on music whose tempo moves: the beat map in JSON and text, and every export read
// back by a reader of its own (mido for the MIDI file, Python's XML parser for the collection).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const BIN = process.env.TOVANEL_BPM ?? 'build/engine/tovanel-bpm';
const PYTHON = process.env.TOVANEL_PYTHON ?? '/usr/bin/python3';
const READER = new URL('./read_exports.py', import.meta.url).pathname;

const run = (...args) => spawnSync(BIN, args, { encoding: 'utf8' });
const read = (kind, path) => {
  const r = spawnSync(PYTHON, [READER, kind, path], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
};

// A drum pattern whose tempo glides from 108 to 128 BPM over 130 beats, after 1.5 s of silence:
// a kick on every first beat of four, a hat on every beat.
const RATE = 22050;
const TRUTH = [1.5];
for (let i = 1; i < 130; i++) TRUTH.push(TRUTH[i - 1] + 60 / (108 + (20 * (i - 1)) / 128));

function rampWav(path) {
  const n = Math.ceil((TRUTH.at(-1) + 1.5) * RATE);
  const x = new Float32Array(n);
  let seed = 7;
  TRUTH.forEach((t, beat) => {
    const start = Math.round(t * RATE);
    for (let i = 0; i < 0.08 * RATE && start + i < n; i++) {
      const s = i / RATE;
      seed = (seed * 1664525 + 1013904223) >>> 0;
      let v = 0.3 * ((seed / 2 ** 32) * 2 - 1) * Math.exp(-s * 200);
      if (beat % 4 === 0) v += 0.8 * Math.sin(2 * Math.PI * 60 * s) * Math.exp(-s * 30);
      x[start + i] += v;
    }
  });
  const data = Buffer.alloc(44 + 2 * n);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + 2 * n, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(RATE, 24);
  data.writeUInt32LE(2 * RATE, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(x[i] * 32767))), 44 + 2 * i);
  fs.writeFileSync(path, data);
}

function fMeasure(found, truth, window = 0.07) {
  let hits = 0;
  let i = 0;
  for (const t of truth) {
    while (i < found.length && found[i] < t - window) i++;
    if (i < found.length && Math.abs(found[i] - t) <= window) {
      hits++;
      i++;
    }
  }
  return hits === 0 ? 0 : (2 * hits) / (found.length + truth.length);
}

const dir = fs.mkdtempSync(join(tmpdir(), 'tovanel-beats-'));
// A name with a space, a '#', a '%' and a letter outside ASCII: each must survive into the URL.
const NAME = 'Live #1 50% café';
const WAV = join(dir, `${NAME}.wav`);
rampWav(WAV);

test('the beat map follows a ramp; it is in JSON only with --beats; the text line says so', () => {
  const plain = JSON.parse(run('--json', WAV).stdout);
  assert.ok(!('beats' in plain) && !('tempoMap' in plain), 'the default output is unchanged');
  assert.equal(plain.variation.verdict, 'varies');
  assert.ok(plain.variation.low < 112 && plain.variation.high > 124, JSON.stringify(plain.variation));

  const r = run('--json', '--beats', WAV);
  assert.equal(r.status, 0, r.stderr);
  const map = JSON.parse(r.stdout);
  const { beats, tempoMap, ...rest } = map;
  assert.deepEqual(rest, plain, 'the other fields are those of a run without --beats');
  assert.ok(fMeasure(beats, TRUTH) >= 0.97, `F ${fMeasure(beats, TRUTH)}`);
  assert.ok(tempoMap.length >= 30);
  tempoMap.forEach((bar, i) => assert.deepEqual(Object.keys(bar), ['bar', 'time', 'bpm']) || assert.equal(bar.bar, i + 1));
  assert.ok(tempoMap[1].bpm < 113 && tempoMap.at(-2).bpm > 123, 'each bar has its own tempo');

  const text = run(WAV).stdout;
  assert.match(text, /, tempo varies 1[01]\d–12\d BPM/);
});

test('every export reads back with its own reader, beat for beat', () => {
  const out = join(dir, 'out');
  const r = run('--json', '--beats', '--export', 'midi,labels', '--export', 'xml,beats-csv', '--out', out, WAV);
  assert.equal(r.status, 0, r.stderr);
  const map = JSON.parse(r.stdout);
  const first = map.beats.indexOf(map.tempoMap[0].time);
  assert.ok(first >= 0 && first < 4);
  assert.deepEqual(fs.readdirSync(out).sort(),
    ['collection.xml', `${NAME}.beats.csv`, `${NAME}.labels.txt`, `${NAME}.tempo.mid`].sort());

  // MIDI: format 1, 4/4, tick 0 at the file's start; every beat on a beat of the file's grid,
  // within 1 ms; the marker at the first downbeat, on a bar line.
  const midi = read('midi', join(out, `${NAME}.tempo.mid`));
  assert.equal(midi.type, 1);
  assert.deepEqual(midi.timeSignatures, [[4, 4]]);
  const lead = midi.beats.findIndex((t) => Math.abs(t - map.beats[0]) < 0.001);
  assert.ok(lead > 0, 'whole beats of lead-in before the first beat at 1.5 s');
  map.beats.forEach((t, i) => assert.ok(Math.abs(midi.beats[lead + i] - t) < 0.001, `beat ${i}: ${midi.beats[lead + i]} for ${t}`));
  assert.equal(midi.markers.length, 1);
  assert.ok(Math.abs(midi.markers[0][0] - map.beats[first]) < 0.001);
  assert.equal(midi.markerTicks[0] % (4 * midi.ticksPerBeat), 0, 'the first downbeat starts a bar of the file');

  // Labels: a point label a beat, numbered bar.beat from the first downbeat.
  const labels = fs.readFileSync(join(out, `${NAME}.labels.txt`), 'utf8').trimEnd().split('\n').map((l) => l.split('\t'));
  assert.equal(labels.length, map.beats.length);
  labels.forEach(([start, end, label], i) => {
    assert.match(start, /^\d+\.\d{6}$/);
    assert.equal(end, start);
    assert.ok(Math.abs(Number(start) - map.beats[i]) < 1e-6);
    const k = i - first;
    assert.equal(label, `${Math.floor(k / 4) + 1}.${(((k % 4) + 4) % 4) + 1}`);
  });
  assert.equal(labels[first][2], '1.1');

  const csv = fs.readFileSync(join(out, `${NAME}.beats.csv`), 'utf8').trimEnd().split('\n');
  assert.equal(csv[0], 'beat,time,bar,beat_in_bar,bpm');
  assert.equal(csv.length, map.beats.length + 1);
  assert.ok(Math.abs(Number(csv[1 + first].split(',')[1]) - map.beats[first]) < 1e-6);

  // The collection: every element and attribute DJ software needs.
  const xml = read('xml', join(out, 'collection.xml'));
  assert.equal(xml.tag, 'DJ_PLAYLISTS');
  assert.equal(xml.attributes.Version, '1.0.0');
  const [product, collection] = xml.children;
  assert.equal(product.tag, 'PRODUCT');
  assert.deepEqual(Object.keys(product.attributes).sort(), ['Company', 'Name', 'Version']);
  assert.equal(collection.tag, 'COLLECTION');
  assert.equal(collection.attributes.Entries, '1');
  const [track] = collection.children;
  const a = track.attributes;
  assert.equal(track.tag, 'TRACK');
  assert.equal(a.TrackID, '1');
  assert.equal(a.Name, NAME);
  const encoded = [...Buffer.from(WAV)]
    .map((b) => (/[A-Za-z0-9\-._~/]/.test(String.fromCharCode(b)) ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`))
    .join('');
  assert.equal(a.Location, `file://localhost${encoded}`);
  assert.match(a.Location, /Live%20%231%2050%25%20caf%C3%A9\.wav$/);
  assert.equal(a.TotalTime, String(Math.floor(TRUTH.at(-1) + 1.5)));
  assert.ok(Number(a.AverageBpm) > 110 && Number(a.AverageBpm) < 126, a.AverageBpm);
  assert.ok('Tonality' in a);
  assert.ok(track.children.length > 5, 'a tempo for each stretch of the ramp');
  // Replaying the TEMPO elements as DJ software does puts every beat within 5 ms of the map.
  const tempos = track.children.map((t) => {
    assert.equal(t.tag, 'TEMPO');
    assert.equal(t.attributes.Metro, '4/4');
    assert.match(t.attributes.Battito, /^[1-4]$/);
    return { at: Number(t.attributes.Inizio), bpm: Number(t.attributes.Bpm), battito: Number(t.attributes.Battito) };
  });
  let k = 0;
  map.beats.forEach((t, i) => {
    while (k + 1 < tempos.length && tempos[k + 1].at <= t + 0.0015) k++;
    const n = Math.round((t - tempos[k].at) * (tempos[k].bpm / 60));
    assert.ok(Math.abs(tempos[k].at + (n * 60) / tempos[k].bpm - t) < 0.005, `beat ${i}`);
    if (n === 0) assert.equal(tempos[k].battito, ((((i - first) % 4) + 4) % 4) + 1, `Battito of beat ${i}`);
  });
});

test('exports never replace a file without --force', () => {
  const out = join(dir, 'again');
  assert.equal(run('--export', 'midi', '--out', out, WAV).status, 0);
  const mid = join(out, `${NAME}.tempo.mid`);
  fs.writeFileSync(mid, 'mine');
  const again = run('--export', 'midi', '--out', out, WAV);
  assert.equal(again.status, 1);
  assert.match(again.stderr, /tempo\.mid exists \(--force replaces it\)/);
  assert.equal(fs.readFileSync(mid, 'utf8'), 'mine');
  // The collection is checked before anything is analysed.
  fs.writeFileSync(join(out, 'collection.xml'), 'mine');
  const xml = run('--export', 'xml', '--out', out, WAV);
  assert.equal(xml.status, 1);
  assert.equal(xml.stdout, '');
  assert.equal(fs.readFileSync(join(out, 'collection.xml'), 'utf8'), 'mine');
  const forced = run('--export', 'midi,xml', '--out', out, '--force', WAV);
  assert.equal(forced.status, 0, forced.stderr);
  assert.equal(fs.readFileSync(mid).subarray(0, 4).toString(), 'MThd');
  assert.match(fs.readFileSync(join(out, 'collection.xml'), 'utf8'), /^<\?xml/);
  assert.deepEqual(fs.readdirSync(out).sort(), ['collection.xml', `${NAME}.tempo.mid`].sort(), 'no copies left behind');
});

test('wrong export usage exits 2', () => {
  for (const args of [['--export', 'midi', WAV], ['--out', dir, WAV], ['--export', 'mp3', '--out', dir, WAV], ['--force', WAV]]) {
    const r = run(...args);
    assert.equal(r.status, 2, args.join(' '));
    assert.match(r.stderr, /usage: tovanel-bpm/);
  }
});
