// The crate's model: rows in and out, the order shown and analysed, which rows mix with the
// selected one, and the texts that leave the window (copied row, table, CSV, stored form).
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  CRATE_LIMIT,
  addFiles,
  clearCrate,
  csvText,
  loadCrate,
  mixingRows,
  newCrate,
  nextWaiting,
  removeRow,
  rowCopy,
  rowResult,
  shownRows,
  storedCrate,
  tableText,
  temposMix,
  timeLeftText,
} from '../../app/tools/tempo/detect/crate.js';

// A finished row: tempo, key as (tonic pitch class, minor), confidence.
function done(crate, name, bpm, tonic, minor, extra = {}) {
  const { added } = addFiles(crate, [{ name, size: name.length * 1000, token: 't-' + name }]);
  const row = added[0];
  row.state = 'done';
  row.result = {
    bpm, offset: 0.1234, downbeat: 1, bars: null, confidence: 0.83,
    key: tonic === null ? null : { tonic, minor, confidence: 0.61 }, duration: 185.4, inRange: null, ...extra,
  };
  return row;
}

test('files join the end; the same file again is already in the crate, a restored row takes it back', () => {
  const crate = newCrate();
  const first = addFiles(crate, [{ name: 'a.wav', size: 10, token: 'x' }, { name: 'b.mp3', size: 20, token: 'y' }]);
  assert.deepEqual(first.added.map((r) => [r.name, r.state]), [['a.wav', 'waiting'], ['b.mp3', 'waiting']]);
  const again = addFiles(crate, [{ name: 'a.wav', size: 10, token: 'z' }, { name: 'a.wav', size: 11, token: 'w' }]);
  assert.equal(again.already.length, 1, 'same name and size');
  assert.equal(again.already[0].row, crate.rows[0]);
  assert.equal(again.added.length, 1, 'same name, other size: another file');

  // After a restart the rows have results but no file to read; the file dropped again brings it.
  const kept = loadCrate(storedCrate({ ...crate, rows: [done(newCrate(), 'k.flac', 128, 5, true)] }));
  assert.equal(kept.rows[0].state, 'kept');
  assert.equal(kept.rows[0].token, null);
  const back = addFiles(kept, [{ name: 'k.flac', size: 6000, token: 'new' }]);
  assert.deepEqual([back.reopened.length, kept.rows[0].state, kept.rows[0].token], [1, 'waiting', 'new']);

  assert.equal(removeRow(crate, crate.rows[1].id).name, 'b.mp3');
  assert.equal(removeRow(crate, 999), null);
  assert.equal(clearCrate(crate).length, 2);
  assert.equal(crate.rows.length, 0);
});

test('a crate holds at most its limit; files past it are left out and counted', () => {
  const crate = newCrate();
  const files = Array.from({ length: CRATE_LIMIT + 3 }, (_, i) => ({ name: `${i}.wav`, size: i, token: 't' + i }));
  const r = addFiles(crate, files);
  assert.equal(crate.rows.length, CRATE_LIMIT);
  assert.equal(r.leftOut, 3);
});

test('the order shown is the order analysed; a row asked for goes first', () => {
  const crate = newCrate();
  done(crate, 'track 10.wav', 140, 9, true); // A minor, 8A
  done(crate, 'track 2.wav', 90, 0, false); // C major, 8B
  done(crate, 'Intro.wav', 120, 2, false); // D major, 10B
  done(crate, 'noise.wav', 100, null);
  const names = () => shownRows(crate).map((r) => r.name);
  assert.deepEqual(names(), ['track 10.wav', 'track 2.wav', 'Intro.wav', 'noise.wav']);
  crate.sort = 'name';
  assert.deepEqual(names(), ['Intro.wav', 'noise.wav', 'track 2.wav', 'track 10.wav'], 'numbers in names in number order');
  crate.sort = 'tempo';
  assert.deepEqual(names(), ['track 2.wav', 'noise.wav', 'Intro.wav', 'track 10.wav']);
  crate.sort = 'key';
  assert.deepEqual(names(), ['track 10.wav', 'track 2.wav', 'Intro.wav', 'noise.wav'], '8A, 8B, 10B, then no key');

  for (const r of crate.rows) r.state = 'waiting';
  assert.equal(nextWaiting(crate).name, 'track 10.wav');
  crate.rows[2].first = 1;
  assert.equal(nextWaiting(crate).name, 'Intro.wav');
});

test('rows that mix with the selected one: same code, one either way on the wheel, the relative key; tempo optional', () => {
  const crate = newCrate();
  const chosen = done(crate, 'chosen', 128, 5, true); // F minor, 4A
  const cases = [
    ['same key', 128, 5, true, true],
    ['3A (B♭ minor)', 126, 10, true, true],
    ['5A (C minor)', 64, 0, true, true],
    ['4B (A♭ major), the relative key', 131, 8, false, true],
    ['3B (D♭ major): another number and ring', 128, 1, false, false],
    ['6A (G minor): two steps away', 128, 7, true, false],
    ['no key', 128, null, false, false],
  ];
  const rows = cases.map(([name, bpm, tonic, minor]) => done(crate, name, bpm, tonic, minor));
  crate.selected = chosen.id;
  const marked = mixingRows(crate);
  assert.ok(!marked.has(chosen.id), 'the selected row itself is not marked');
  cases.forEach(([name, , , , mixes], i) => assert.equal(marked.has(rows[i].id), mixes, name));

  const inTempo = mixingRows(crate, true);
  assert.ok(inTempo.has(rows[1].id), '126 is within 6 % of 128');
  assert.ok(inTempo.has(rows[2].id), '64 is half time');
  assert.ok(inTempo.has(rows[3].id), '131 is within 6 %');
  assert.equal(temposMix(128, 121), true);
  assert.equal(temposMix(128, 120), false, 'more than 6 % away');
  assert.equal(temposMix(128, 250), true);
  assert.equal(temposMix(128, 0), false);
});

test('texts that leave the window: the copied row, the tab-separated table, the command line\'s CSV', () => {
  const crate = newCrate();
  const a = done(crate, 'a "quoted", name.wav', 128, 5, true, { bars: 8 });
  const b = done(crate, 'b.wav', 120.456, 6, false, { offset: 0.0005 });
  done(crate, 'c\twith tab.wav', 99.5, null);
  const failed = addFiles(crate, [{ name: 'bad.mp3', size: 1, token: 't' }]).added[0];
  Object.assign(failed, { state: 'failed', error: 'File is too short to detect a tempo' });
  addFiles(crate, [{ name: 'later.wav', size: 2, token: 'u' }]); // waiting: no line in the CSV

  assert.equal(rowCopy(a), '128 BPM, F minor, 4A');
  assert.equal(rowCopy(b), '120.46 BPM, F# major, 2B', 'plain ASCII');
  const table = tableText(shownRows(crate)).split('\n');
  assert.equal(table[0], 'File\tBPM\tKey\tCode\tConfidence\tLength\tState');
  assert.equal(table[1], 'a "quoted", name.wav\t128\tF minor\t4A\tHigh\t3:05\tdone');
  assert.equal(table[3], 'c with tab.wav\t99.50\tno clear key\t\tHigh\t3:05\tdone', 'a tab in a name never splits a cell');
  assert.equal(table[4], 'bad.mp3\t\t\t\t\t\tFile is too short to detect a tempo');

  assert.equal(csvText(shownRows(crate)), [
    'file,bpm,confidence,beat_offset,downbeat,bars,key,key_confidence,error',
    '"a ""quoted"", name.wav",128.00,0.83,0.123,1,8,F minor,0.61,',
    'b.wav,120.46,0.83,0.001,1,,F# major,0.61,',
    'c\twith tab.wav,99.50,0.83,0.123,1,,,,',
    'bad.mp3,,,,,,,,File is too short to detect a tempo',
    '',
  ].join('\n'));
  a.result.inRange = false;
  const ranged = csvText([a, failed], true).split('\n');
  assert.equal(ranged[0].split(',').length, 10);
  assert.ok(ranged[1].endsWith(',no'));
  assert.ok(ranged[2].endsWith('tempo,'));
});

test('the stored crate keeps results only, and a damaged one loads what it can', () => {
  const crate = newCrate();
  const row = done(crate, 'a.wav', 128, 5, true);
  crate.rows.push({ ...row, id: 99, name: 'w.wav', state: 'waiting', result: null });
  const text = storedCrate(crate);
  assert.ok(!text.includes('t-a.wav'), 'no token is stored');
  const back = loadCrate(text);
  assert.equal(back.rows.length, 1, 'a row still waiting has nothing to keep');
  assert.deepEqual(back.rows[0].result, row.result);
  for (const bad of ['', '{', 'null', '{"rows": 3}', '{"rows": [null, {"name": 1}, {"name": "x", "size": 1, "result": {"bpm": "fast"}}]}']) {
    assert.equal(loadCrate(bad).rows.length, 0, bad);
  }
});

test('a record shown becomes a row\'s numbers: the detected grid, not an alternative shown', () => {
  const det = {
    bpm: 64, offset: 0.5, downbeat: 2, confidence: 0.7, duration: 30, range: { low: 60, high: 120, outside: true },
    key: { tonic: 1, minor: false, confidence: 0.4 }, detected: { bpm: 128, offset: 0.25, downbeat: 1, snapped: { bars: 4 } },
  };
  assert.deepEqual(rowResult(det), {
    bpm: 128, offset: 0.25, downbeat: 1, bars: 4, confidence: 0.7, key: { tonic: 1, minor: false, confidence: 0.4 },
    duration: 30, inRange: false,
  });
  assert.equal(timeLeftText(null), '');
  assert.equal(timeLeftText(3000), 'under 5 s left');
  assert.equal(timeLeftText(42000), 'about 40 s left');
  assert.equal(timeLeftText(185000), 'about 3 min left');
});
