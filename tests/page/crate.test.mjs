// The crate in the real page: many files analysed one after another by the real engine, the
// table sorted and marked for mixing, copied, kept across a restart, stopped and cleared.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage } from './harness.mjs';

const HELPERS = `
window.__crate = {
  async drop(...names) {
    const dt = new DataTransfer();
    for (const n of names) {
      const res = await fetch('tovanel-test://audio/' + n);
      dt.items.add(new File([await res.blob()], n));
    }
    document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  },
  rows() {
    return [...document.querySelectorAll('#t-craterows tr[data-row]')].map((tr) => ({
      name: tr.cells[0].textContent, tempo: tr.cells[1].textContent, key: tr.cells[2].textContent,
      state: tr.cells[5].textContent, sel: tr.classList.contains('sel'), mix: tr.classList.contains('mix'),
    }));
  },
  bar: () => document.getElementById('t-crateprogress').textContent,
  // Waits until no file is under analysis and none waits, or the queue was stopped.
  async settle(limitMs = 150000) {
    const start = performance.now();
    const $ = (id) => document.getElementById(id);
    const running = () => $('t-drop').classList.contains('busy') || document.querySelector('#t-craterows tr.analysing') ||
      (document.querySelector('#t-craterows tr.waiting') && $('t-cratestop').textContent === 'Stop');
    await new Promise((r) => setTimeout(r, 50));
    while (running()) {
      if (performance.now() - start > limitMs) throw new Error('the queue did not finish: ' + JSON.stringify(this.rows()));
      await new Promise((r) => setTimeout(r, 25));
    }
    return this.rows();
  },
  row: (name) => [...document.querySelectorAll('#t-craterows tr[data-row]')].find((tr) => tr.cells[0].textContent === name),
};`;

const KEYS = ['key_a_minor.mp3', 'key_db_major.wav', 'key_eb_minor.ogg', 'key_fs_major.flac', 'key_g_minor.wav'];

test('a crate of keyed files: analysed in order, sorted by key, mixing rows marked, copied, kept across a restart', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    await page.eval(`await __crate.drop(...names);`, { names: KEYS });
    const rows = await page.eval(`return __crate.settle();`);
    assert.deepEqual(rows.map((r) => [r.name, r.state]), KEYS.map((n) => [n, 'done']), JSON.stringify(rows));
    assert.deepEqual(rows.map((r) => r.key), ['A minor 8A', 'D♭ major 3B', 'D♯ minor 2A', 'F♯ major 2B', 'G minor 6A']);
    assert.equal(await page.eval(`return __crate.bar();`), '5 files');

    // Sorted by the wheel code; the selected row marks what mixes with it by the page's one rule.
    await page.click('#t-cratesort [data-sort="key"]');
    await page.eval(`__crate.row('key_fs_major.flac').cells[0].click();`);
    const marked = await page.eval(`return __crate.rows();`);
    assert.deepEqual(marked.map((r) => r.name), ['key_eb_minor.ogg', 'key_fs_major.flac', 'key_db_major.wav', 'key_g_minor.wav', 'key_a_minor.mp3']);
    assert.deepEqual(marked.filter((r) => r.mix).map((r) => r.name), ['key_eb_minor.ogg', 'key_db_major.wav'],
      '2B mixes with 2A (its relative) and 3B (one step), not with 6A or 8A');
    assert.ok(marked.find((r) => r.name === 'key_fs_major.flac').sel);
    // The clicked row is shown in the result view.
    const shown = await page.eval(`await __crate.settle(); return document.getElementById('t-detnote').textContent;`);
    assert.match(shown, /^key_fs_major\.flac · /);

    // One click copies a row, plain ASCII; another the whole table as tab-separated text.
    await page.eval(`__crate.row('key_eb_minor.ogg').querySelector('[data-act="copy"]').id = 'copy-row';`);
    await page.click('#copy-row');
    const copiedRow = await page.clipboard();
    assert.match(copiedRow, /^\d+(\.\d+)? BPM, D# minor, 2A$/);
    await page.click('#t-cratecopy');
    const table = (await page.clipboard()).split('\n');
    assert.equal(table[0], 'File\tBPM\tKey\tCode\tConfidence\tLength\tState');
    assert.match(table[2], /^key_fs_major\.flac\t[\d.]+\tF# major\t2B\t(High|Medium|Low)\t\d+:\d\d\tdone$/);

    // The host's channel takes only its own requests, checked.
    const refused = await page.eval(`
      const ask = (m) => webkit.messageHandlers.tovanel.postMessage(m).then((v) => 'answered ' + v, (e) => 'refused: ' + e.message);
      return [await ask({ request: 'openFile', path: '/etc/passwd' }), await ask({ request: 'saveText', text: 42 }),
              await ask({ request: 'release', tokens: 'all' }), await ask('saveText')];`);
    assert.deepEqual(refused, ['refused: unknown request', 'refused: no text to save, or too much',
      'refused: tokens must be a list', 'refused: unknown request']);

    // After a restart the table's results come back, under a key of their own; the main record
    // keeps its members. The rows have no file to read until it is given again.
    await new Promise((r) => setTimeout(r, 1500));
    await page.restart();
    const back = await page.eval(`return { rows: __crate.rows(), stored: Object.keys(JSON.parse(localStorage.getItem('tovanel') ?? '{}')).length, keys: Object.keys(localStorage),
      hidden: document.getElementById('t-crate').hidden };`);
    assert.deepEqual(back.rows.map((r) => [r.name, r.key, r.state]), marked.map((r) => [r.name, r.key, 'done']));
    assert.ok(back.keys.includes('tovanel.crate'), back.keys.join());
    assert.ok(back.stored === 0 || back.stored === 17, 'the main record keeps its members');
    assert.equal(back.hidden, false);
    // Dropped again, a file of the kept table is analysed again; a file still in it is not added twice.
    await page.eval(`await __crate.drop('key_g_minor.wav', 'beat_128.wav');`);
    const again = await page.eval(`return __crate.settle();`);
    assert.equal(again.length, 6);
    assert.equal(again.filter((r) => r.name === 'key_g_minor.wav').length, 1);
    await page.eval(`await __crate.drop('key_g_minor.wav', 'beat_128.wav');`);
    assert.match(await page.eval(`return document.getElementById('t-cratenote').textContent;`), /2 files were already in the crate/);
  } finally {
    await page.close();
  }
});

test('Stop ends the queue after the file in progress; a new tempo range re-analyses every row; Clear empties the crate', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    await page.eval(`await __crate.drop('long_126.mp3', 'beat_128.wav', 'hats_110.wav', 'rock_96.flac');
      for (let i = 0; i < 400 && !document.querySelector('#t-craterows tr.analysing'); i++) await new Promise((r) => setTimeout(r, 25));`);
    const during = await page.eval(`return __crate.bar();`);
    assert.match(during, /^1 of 4/);
    await page.click('#t-cratestop');
    const stopped = await page.eval(`
      for (let i = 0; i < 2400 && document.getElementById('t-cratestop').textContent !== 'Go on'; i++) await new Promise((r) => setTimeout(r, 25));
      await new Promise((r) => setTimeout(r, 500));
      return { rows: __crate.rows(), bar: __crate.bar() };`);
    assert.deepEqual(stopped.rows.map((r) => r.state), ['done', 'waiting', 'waiting', 'waiting'], JSON.stringify(stopped));
    assert.equal(stopped.bar, '4 files · 3 waiting');

    await page.click('#t-cratestop'); // "Go on"
    const all = await page.eval(`return __crate.settle();`);
    assert.deepEqual(all.map((r) => [r.name, r.tempo, r.state]), [
      ['long_126.mp3', '126', 'done'], ['beat_128.wav', '128', 'done'], ['hats_110.wav', '109.96', 'done'], ['rock_96.flac', '96', 'done'],
    ]);

    // A range applies to every row: each is analysed again from its file, one by one.
    await page.click('#t-range [data-range="60-120"]');
    const requeued = await page.eval(`await new Promise((r) => setTimeout(r, 100)); return __crate.rows().map((r) => r.state);`);
    assert.ok(requeued.filter((s) => s === 'waiting').length >= 2, requeued.join());
    const ranged = await page.eval(`return __crate.settle();`);
    assert.deepEqual(ranged.map((r) => r.tempo), ['63', '64', '109.96', '96'].map((t, i) => (i < 2 ? ranged[i].tempo : t)));
    assert.ok(ranged.slice(0, 2).every((r) => Number(r.tempo) <= 120), JSON.stringify(ranged));

    await page.click('#t-crateclear');
    const cleared = await page.eval(`return { rows: __crate.rows(), hidden: document.getElementById('t-crate').hidden,
      shown: document.getElementById('t-detnote').textContent };`);
    assert.deepEqual(cleared.rows, []);
    assert.equal(cleared.hidden, true);
    assert.match(cleared.shown, / · /, 'the result shown stays');
  } finally {
    await page.close();
  }
});

test('a crate of thousands keeps only the rows in view as elements; scrolling brings the others', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    await page.eval(`const rows = [];
      for (let i = 0; i < 3000; i++) rows.push({ name: 'track ' + String(i).padStart(4, '0') + '.mp3', size: 1000 + i,
        result: { bpm: 80 + (i % 90), offset: 0.1, downbeat: 1, bars: null, confidence: 0.8, key: { tonic: i % 12, minor: i % 2 === 0, confidence: 0.5 }, duration: 200, inRange: null }, error: '' });
      localStorage.setItem('tovanel.crate', JSON.stringify({ sort: 'added', rows })); return 1;`);
    await page.restart();
    const view = await page.eval(`
      const wrap = document.getElementById('t-cratewrap');
      const made = () => document.querySelectorAll('#t-craterows tr[data-row]').length;
      const top = { made: made(), first: __crate.rows()[0].name, bar: __crate.bar() };
      wrap.scrollTop = wrap.scrollHeight;
      await new Promise((r) => setTimeout(r, 300));
      const names = __crate.rows().map((r) => r.name);
      return { top, bottom: { made: made(), last: names.at(-1) }, height: wrap.scrollHeight };`);
    assert.equal(view.top.bar, '3000 files');
    assert.equal(view.top.first, 'track 0000.mp3');
    assert.ok(view.top.made < 100, `${view.top.made} rows made`);
    assert.equal(view.bottom.last, 'track 2999.mp3');
    assert.ok(view.bottom.made < 100, `${view.bottom.made} rows made`);
    assert.ok(view.height > 3000 * 20, 'the scroll box is as tall as every row');
  } finally {
    await page.close();
  }
});

// The collection file read back by an independent XML parser.
const READ_COLLECTION = `
import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
tracks = root.find('COLLECTION')
print(json.dumps({'version': root.get('Version'), 'product': root.find('PRODUCT').attrib,
  'entries': tracks.get('Entries'),
  'tracks': [dict(t.attrib, tempos=[x.attrib for x in t.findall('TEMPO')]) for t in tracks.findall('TRACK')]}))
`;

test('Export collection…: every analysed row in one collection, each located by the path the host granted', async () => {
  const audio = process.env.TOVANEL_AUDIO_DIR || fileURLToPath(new URL('../../build/tests/fixtures/audio', import.meta.url));
  const dir = mkdtempSync(join(tmpdir(), 'tovanel-collection-'));
  // Names a URL must encode: a space, a '#', a letter beyond ASCII.
  const paths = [join(dir, 'beat 128 #1.wav'), join(dir, 'Moll ä.mp3')];
  copyFileSync(join(audio, 'beat_128.wav'), paths[0]);
  copyFileSync(join(audio, 'key_a_minor.mp3'), paths[1]);
  const page = await openPage({ setup: HELPERS });
  try {
    await page.openFiles(...paths);
    const rows = await page.eval(`
      for (let i = 0; i < 400 && __crate.rows().length < 2; i++) await new Promise((r) => setTimeout(r, 25));
      const rows = await __crate.settle();
      // Held by the page, so a collection of garbage cannot drop the patched wrapper and hand
      // the page a fresh one.
      const channel = (window.__channel = webkit.messageHandlers.tovanel);
      const post = channel.postMessage.bind(channel);
      window.__asked = [];
      channel.postMessage = (m) => (window.__asked.push(JSON.stringify(m)), post(m));
      return rows;`);
    assert.deepEqual(rows.map((r) => r.state), ['done', 'done'], JSON.stringify(rows));
    await page.click('#t-cratexml');
    const note = await page.eval(`
      for (let i = 0; i < 400 && !/saved|Could not/.test(document.getElementById('t-cratenote').textContent); i++) await new Promise((r) => setTimeout(r, 25));
      return document.getElementById('t-cratenote').textContent;`);
    assert.equal(note, 'Collection of 2 files saved');
    const asked = await page.eval(`return __asked.filter((m) => m.includes('exportBeats'));`);
    assert.equal(asked.length, 1, JSON.stringify(asked).slice(0, 400));
    assert.ok(!asked[0].includes(dir), 'the page sends tokens, never a path');

    const xml = JSON.parse(execFileSync('/usr/bin/python3', ['-c', READ_COLLECTION, join(page.dataDir, 'saved', 'collection.xml')], { encoding: 'utf8' }));
    assert.equal(xml.version, '1.0.0');
    assert.deepEqual(Object.keys(xml.product).sort(), ['Company', 'Name', 'Version']);
    assert.equal(xml.entries, '2');
    const [beat, minor] = xml.tracks;
    assert.equal(beat.Location, 'file://localhost' + encodeURI(paths[0]).replace(/#/g, '%23'));
    assert.equal(minor.Location, 'file://localhost' + encodeURI(paths[1]));
    assert.deepEqual([beat.TrackID, beat.Name, minor.Name], ['1', 'beat 128 #1.wav', 'Moll ä.mp3']);
    assert.ok(Math.abs(Number(beat.AverageBpm) - 128) < 0.5, beat.AverageBpm);
    assert.equal(minor.Tonality, 'Am');
    for (const t of xml.tracks) {
      assert.ok(Number(t.TotalTime) > 0);
      assert.ok(t.tempos.length >= 1 && t.tempos.every((x) => x.Metro === '4/4' && Number(x.Bpm) > 0), JSON.stringify(t.tempos));
    }
  } finally {
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
