// The key on the detection card, in the real page: the build's synthesised songs and drums,
// decoded by the web engine and analysed by the real engine in its worker.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { audioRecorder } from './lib/index.mjs';

// In-page helpers: drop one of the build's fixtures on the card and wait for the result.
const HELPERS = `
window.__key = {
  async drop(name) {
    const res = await fetch('tovanel-test://audio/' + name);
    const dt = new DataTransfer();
    dt.items.add(new File([await res.blob()], name));
    document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    const start = performance.now();
    await new Promise((r) => setTimeout(r, 20));
    while (document.getElementById('t-drop').classList.contains('busy')) {
      if (performance.now() - start > 90000) throw new Error('analysis did not finish');
      await new Promise((r) => setTimeout(r, 25));
    }
    return this.card();
  },
  card() {
    const $ = (id) => document.getElementById(id);
    return {
      title: $('t-droptitle').textContent,
      key: $('t-key').textContent,
      code: $('t-keycode').textContent,
      copy: $('t-keybox').dataset.cv ?? null,
      conf: $('t-keyconf').textContent,
      alt: $('t-keyalt').textContent,
      changes: $('t-keychanges').textContent,
      copyWithCode: $('t-keybox').dataset.ccv ?? null,
      openDisabled: $('t-usekey').disabled,
      det: $('t-det').textContent,
    };
  },
};`;

// Chord progressions over drums (tests/fixtures, keys.tsv), and drums alone.
const EB_MINOR = 'key_eb_minor.ogg';
const DB_MAJOR = 'key_db_major.wav';
const F_SHARP_MAJOR = 'key_fs_major.flac';
const DRUMS = 'beat_128.wav';
const C_THEN_D = 'key_c_then_d.ogg'; // I-IV-V-I in C major for 80 s, then in D major

test('the key is named as the Harmony tool writes it with its key-wheel code, the name copied in ASCII, and left alone by ÷2 and ×2', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    const keys = [[EB_MINOR, 'D♯ minor', '2A'], [DB_MAJOR, 'D♭ major', '3B'], [F_SHARP_MAJOR, 'F♯ major', '2B']];
    for (const [file, name, code] of keys) {
      const card = await page.eval(`return __key.drop(file);`, { file });
      assert.equal(card.title, 'Drop another file', JSON.stringify(card));
      assert.equal(card.key, name, JSON.stringify(card));
      assert.equal(card.code, ` · ${code}`);
      assert.equal(card.copy, name.replace('♯', '#').replace('♭', 'b'));
      assert.match(card.conf, /^(High|Medium|Low) confidence · \d+%$/);
      assert.equal(card.openDisabled, false);
    }
    await page.click('#t-keybox');
    assert.equal(await page.clipboard(), 'F# major');
    // The confirmation shows in place of the name for a moment.
    await page.eval(`while (document.getElementById('t-key').textContent !== 'F♯ major') await new Promise((r) => setTimeout(r, 50));`);

    const before = await page.eval(`return __key.card();`);
    await page.click('#t-half');
    await page.click('#t-double');
    await page.click('#t-double');
    const after = await page.eval(`return __key.card();`);
    assert.notEqual(after.det, before.det, 'the tempo changed');
    assert.equal(after.key, 'F♯ major');
    assert.equal(after.conf, before.conf);
  } finally {
    await page.close();
  }
});

test('a song that moves up a step shows both keys with the minute of the move; an unsure key names its runner-up; a steady one neither', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    const moving = await page.eval(`return __key.drop(file);`, { file: C_THEN_D });
    assert.equal(moving.title, 'Drop another file', JSON.stringify(moving));
    const [, at] = /^C major → D major at (\d:\d\d)$/.exec(moving.changes) ?? [];
    assert.ok(at, JSON.stringify(moving));
    const [m, sec] = at.split(':').map(Number);
    assert.ok(Math.abs(60 * m + sec - 80) <= 8, `the move heard at ${at}, made at 1:20`);
    // Heard whole, the song fits neither key well: the card says so and names the next key.
    assert.match(moving.conf, /^(Low|Medium) confidence · \d+%$/);
    assert.match(moving.alt, /^or [A-G][♯♭]? (major|minor) · \d{1,2}[AB]$/);
    const steady = await page.eval(`return __key.drop(file);`, { file: EB_MINOR });
    assert.deepEqual([steady.key, steady.changes], ['D♯ minor', '']);
    assert.equal(steady.copyWithCode, 'D# minor, 2A');
    await page.rightClick('#t-keybox');
    assert.equal(await page.clipboard(), 'D# minor, 2A');
  } finally {
    await page.close();
  }
});

test('drums alone: "no clear key", nothing to copy, and no way into Harmony', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    // A key first, so the card must also clear what it showed.
    assert.equal((await page.eval(`return __key.drop(file);`, { file: DB_MAJOR })).key, 'D♭ major');
    const card = await page.eval(`return __key.drop(file);`, { file: DRUMS });
    assert.equal(card.title, 'Drop another file', JSON.stringify(card));
    assert.equal(card.key, 'no clear key');
    assert.equal(card.copy, null);
    assert.equal(card.conf, '');
    assert.deepEqual([card.alt, card.changes, card.copyWithCode], ['', '', null]);
    assert.equal(card.openDisabled, true);
  } finally {
    await page.close();
  }
});

test('"Open in Harmony" selects the key as a pick on the wheel would, silently, and shows Harmony', async () => {
  const page = await openPage({ setup: HELPERS + audioRecorder });
  try {
    await page.eval(`return __key.drop(file);`, { file: EB_MINOR });
    const sounds = await page.eval(`return __audioLog.filter((e) => e.op === 'start').length`);
    // Scrolled down the Tempo tool, as a user reading the result would be.
    const scrolled = await page.eval(`
      const content = document.getElementById('content');
      content.scrollTop = 200;
      return content.scrollTop;`);
    assert.ok(scrolled > 0, 'the Tempo tool scrolls');
    await page.click('#t-usekey');
    const state = await page.eval(`return {
      tab: S.tab, fIdx: S.fIdx, fMin: S.fMin,
      active: document.querySelector('.tool.active')?.dataset.tab,
      shown: document.querySelector('section.tab.active')?.id,
      key: document.getElementById('f-m1').textContent,
      starts: __audioLog.filter((e) => e.op === 'start').length,
      top: document.getElementById('content').scrollTop,
    }`);
    assert.deepEqual(state, {
      tab: 'harmony', fIdx: 6, fMin: true, active: 'harmony', shown: 'tab-harmony', key: 'D♯m', starts: sounds, top: 0,
    });
    // Stored like a pick on the wheel: still selected after a restart.
    await page.restart();
    assert.deepEqual(await page.eval(`return { tab: S.tab, fIdx: S.fIdx, fMin: S.fMin }`),
      { tab: 'harmony', fIdx: 6, fMin: true });
    // The sidebar too opens each tool at its top.
    await page.eval(`document.getElementById('content').scrollTop = 250;
      if (document.getElementById('content').scrollTop === 0) throw new Error('Harmony does not scroll');`);
    await page.click('.tool[data-tab="pitch"]');
    assert.equal(await page.eval(`return document.getElementById('content').scrollTop`), 0, 'Pitch opens at its top');
  } finally {
    await page.close();
  }
});
