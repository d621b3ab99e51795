// The Harmony tool in the real page: the wheel and Key Details for a key, the copy texts, and the
// progression player driven by a fake clock with every chord heard through the audio recorder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { audioRecorder, fakeClock, umamiStandIn } from './lib/index.mjs';

const noteHz = (pc, oct, a4 = 440) => a4 * Math.pow(2, ((oct + 1) * 12 + pc - 69) / 12);

// Everything the tab shows, read from the DOM.
const VIEW = `
  const t = (id) => document.getElementById(id).textContent;
  const chips = (sel) => [...document.querySelectorAll(sel)].map((c) => [c.querySelector('.cn').textContent, c.querySelector('.rn').textContent]);
  const fills = {};
  for (const p of document.querySelectorAll('#f-svg path[data-slot]')) {
    const f = getComputedStyle(p).fill;
    if (f !== 'rgba(255, 255, 255, 0.58)') fills[p.dataset.slot + p.dataset.ring] = f;
  }
  const centre = [...document.querySelectorAll('#f-svg .centre text')].map((e) => e.textContent);
  return {
    metrics: ['f-m1', 'f-m2', 'f-m3'].map((id) => [t(id), document.getElementById(id).closest('.metric').dataset.cv]),
    name: t('f-name'), sig: t('f-sig'),
    scale: [...document.querySelectorAll('#f-scale > *')].map((c) => c.textContent),
    tonicChip: [...document.querySelectorAll('#f-scale > *')].map((c) => getComputedStyle(c).backgroundColor === 'rgb(173, 36, 33)'),
    chords: chips('#f-chords [data-d]'), degrees: chips('#f-degrees [data-d]'),
    copyTexts: [...document.querySelectorAll('#f-chords [data-d]')].map((c) => c.dataset.ccv),
    neighbours: [t('f-rel'), t('f-dom'), t('f-sub')],
    fills, centre,
    seq: chips('#f-seq [data-i]'), seqText: t('f-seq'),
    marked: [...document.querySelectorAll('#f-seq [data-i]')].findIndex((c) => c.classList.contains('on')),
    note: t('f-bpmnote'),
    presets: [...document.getElementById('f-preset').options].map((o) => [o.textContent, o.value]),
    presetValue: document.getElementById('f-preset').value,
    play: [t('f-play'), document.getElementById('f-play').disabled], clearDisabled: document.getElementById('f-clear').disabled,
    S: { fIdx: S.fIdx, fMin: S.fMin, prog: S.prog, pPlaying: S.pPlaying, pStep: S.pStep },
    stored: JSON.parse(localStorage.getItem('tovanel') ?? '{}'),
  };`;

// The root frequency of every chord started so far: each triad is three oscillators, root first.
const ROOTS = `
  const freqs = __audioLog.filter((e) => e.op === 'set' && e.param === 'frequency').map((e) => e.value);
  return freqs.filter((_, i) => i % 3 === 0);`;

const SOLID = 'rgb(173, 36, 33)';
const TINT = 'rgba(173, 36, 33, 0.2)';

let page;
const view = () => page.eval(VIEW);
const roots = () => page.eval(ROOTS);
const advance = (ms) => page.eval('__clock.advance(ms)', { ms });
const choosePreset = (value) =>
  page.eval(`const el = document.getElementById('f-preset'); el.value = value; el.dispatchEvent(new Event('change', { bubbles: true }));`, { value });
const segment = (slot, ring) => `#f-svg path[data-slot="${slot}"][data-ring="${ring}"]`;

// Root frequencies heard since the count `from`, rounded to centihertz.
async function heardSince(from) {
  return (await roots()).slice(from).map((f) => Math.round(f * 100) / 100);
}
const r2 = (f) => Math.round(f * 100) / 100;

before(async () => {
  page = await openPage({ setup: [fakeClock, audioRecorder, umamiStandIn].join('\n') });
  await page.click('.tool[data-tab="harmony"]');
});
after(() => page?.close());

test('first start: C major on the wheel, in the tiles and in Key Details', async () => {
  const v = await view();
  assert.deepEqual(v.metrics, [['C', 'C'], ['0', '0'], ['Am', 'Am']]);
  assert.deepEqual(v.fills, { '0maj': SOLID, '1maj': TINT, '11maj': TINT, '0min': TINT });
  assert.deepEqual(v.centre, ['C', 'major', '0']);
  assert.equal(v.name, 'C major');
  assert.equal(v.sig, '0 \u00a0no accidentals');
  assert.deepEqual(v.scale, ['C', 'D', 'E', 'F', 'G', 'A', 'B']);
  assert.deepEqual(v.tonicChip, [true, false, false, false, false, false, false]);
  const chords = [['C', 'I'], ['Dm', 'ii'], ['Em', 'iii'], ['F', 'IV'], ['G', 'V'], ['Am', 'vi'], ['B°', 'vii°']];
  assert.deepEqual(v.chords, chords);
  assert.deepEqual(v.degrees, chords);
  assert.deepEqual(v.copyTexts, ['C', 'Dm', 'Em', 'F', 'G', 'Am', 'B°']);
  assert.deepEqual(v.neighbours, ['Am', 'G', 'F']);
  assert.equal(v.seqText, 'Tap chords above to build a loop');
  assert.deepEqual(v.play, ['▶ Play', true]);
  assert.equal(v.clearDisabled, true);
  assert.equal(v.note, '120 BPM · 2 beats/chord');
  assert.deepEqual(v.presets, [
    ['✦ Presets…', ''], ['I–V–vi–IV', '0,4,5,3'], ['I–vi–IV–V', '0,5,3,4'], ['ii–V–I', '1,4,0'], ['I–IV–vi–V', '0,3,5,4'],
  ]);
});

test('the inner segment at the bottom selects D♯ minor everywhere, sounds it and copies in ASCII', async () => {
  const before = (await roots()).length;
  await page.click(segment(6, 'min'));
  const v = await view();
  assert.deepEqual(v.S, { fIdx: 6, fMin: true, prog: [], pPlaying: false, pStep: null });
  assert.deepEqual([v.stored.fIdx, v.stored.fMin], [6, true]);
  assert.deepEqual(v.metrics, [['D♯m', 'D#m'], ['6♯', '6#'], ['F♯', 'F#']]);
  assert.deepEqual(v.fills, { '6min': SOLID, '6maj': TINT, '5min': TINT, '7min': TINT });
  assert.deepEqual(v.centre, ['D♯m', 'minor', '6♯']);
  assert.equal(v.name, 'D♯ minor');
  assert.equal(v.sig, '6♯ \u00a0F♯\u00a0 C♯\u00a0 G♯\u00a0 D♯\u00a0 A♯\u00a0 E♯');
  assert.deepEqual(v.scale, ['D♯', 'E♯', 'F♯', 'G♯', 'A♯', 'B', 'C♯']);
  assert.deepEqual(v.chords, [['D♯m', 'i'], ['E♯°', 'ii°'], ['F♯', 'III'], ['G♯m', 'iv'], ['A♯m', 'v'], ['B', 'VI'], ['C♯', 'VII']]);
  assert.deepEqual(v.copyTexts, ['D#m', 'E#°', 'F#', 'G#m', 'A#m', 'B', 'C#']);
  assert.deepEqual(v.neighbours, ['F♯', 'B♭m', 'G♯m']);
  // The tonic triad, root D♯3 with a minor third.
  const freqs = await page.eval(`return __audioLog.filter((e) => e.op === 'set' && e.param === 'frequency').map((e) => e.value)`);
  assert.deepEqual(freqs.slice(before * 3).map(r2), [noteHz(3, 3), noteHz(6, 3), noteHz(10, 3)].map(r2));

  await page.click('#f-m1');
  assert.equal(await page.clipboard(), 'D#m');
  await page.click('#f-m2');
  assert.equal(await page.clipboard(), '6#');
  await page.click('#f-scale > :nth-child(5)');
  assert.equal(await page.clipboard(), 'A#');
  assert.equal(await page.eval(`return document.querySelector('#f-scale > :nth-child(5)').textContent`), '✓');

  // Right click copies the chord, confirms on its name line, and neither adds nor plays it.
  await page.eval(`window.__menus = []; addEventListener('contextmenu', (e) => __menus.push(e.defaultPrevented));`);
  const heard = (await roots()).length;
  await page.rightClick('#f-chords [data-d="1"]');
  assert.equal(await page.clipboard(), 'E#°');
  assert.deepEqual(await page.eval('return __menus'), [true], 'no context menu');
  const chip = await page.eval(`const c = document.querySelector('#f-chords [data-d="1"]'); return [c.querySelector('.cn').textContent, c.querySelector('.rn').textContent]`);
  assert.deepEqual(chip, ['Copied', 'ii°']);
  assert.deepEqual([(await view()).S.prog, (await roots()).length], [[], heard]);
  await advance(700);
  assert.equal((await view()).chords[1][0], 'E♯°');
  assert.equal(await page.eval(`return document.querySelector('#f-scale > :nth-child(5)').textContent`), 'A♯');
});

test('ii–V–I in C major relabels in A minor, and the preset list follows the mode', async () => {
  await page.click(segment(0, 'maj'));
  const heard = (await roots()).length;
  await choosePreset('1,4,0');
  let v = await view();
  assert.deepEqual(v.seq, [['Dm', 'ii'], ['G', 'V'], ['C', 'I']]);
  assert.deepEqual([v.S.prog, v.stored.prog, v.presetValue], [[1, 4, 0], [1, 4, 0], '']);
  assert.deepEqual([v.S.pPlaying, v.play, v.clearDisabled], [false, ['▶ Play', false], false]);
  assert.equal((await roots()).length, heard, 'a preset plays nothing');

  await page.click(segment(0, 'min'));
  v = await view();
  assert.deepEqual(v.seq, [['B°', 'ii°'], ['Em', 'v'], ['Am', 'i']]);
  assert.deepEqual(v.presets.map((p) => p[0]), ['✦ Presets…', 'i–VI–III–VII', 'i–iv–v–i', 'i–VII–VI–v', 'ii°–v–i']);

  // The same preset twice in a row, and a left click on a Key Details chip appends and plays it.
  await choosePreset('0,3,4,0');
  await choosePreset('0,3,4,0');
  assert.deepEqual((await view()).S.prog, [0, 3, 4, 0]);
  await page.click('#f-chords [data-d="6"]');
  v = await view();
  assert.deepEqual([v.S.prog, v.stored.prog, v.seq.at(-1)], [[0, 3, 4, 0, 6], [0, 3, 4, 0, 6], ['G', 'VII']]);
  assert.deepEqual((await heardSince(-1)), [r2(noteHz(7, 3))]);

  await page.click('#f-clear');
  v = await view();
  assert.deepEqual([v.S.prog, v.seqText, v.play], [[], 'Tap chords above to build a loop', ['▶ Play', true]]);
});

test('at 120 BPM the loop plays a chord every 1000 ms and follows a key change', async () => {
  await page.click(segment(0, 'maj'));
  await choosePreset('0,4,5,3');
  const events = async () => (await page.eval('return __umamiLog')).filter((e) => e.payload?.name === 'play-progression').length;
  const started = await events();
  const from = (await roots()).length;
  await page.click('#f-play');
  let v = await view();
  assert.deepEqual([v.S.pPlaying, v.S.pStep, v.marked, v.play[0]], [true, 0, 0, '■ Stop']);
  assert.deepEqual(await heardSince(from), [noteHz(0, 3)].map(r2), 'the first chord sounds at once');
  assert.equal(await events(), started + 1);

  await advance(999);
  assert.equal((await heardSince(from)).length, 1, 'nothing before 1000 ms');
  await advance(1);
  await advance(2000);
  await advance(1000); // the fifth chord is the first again
  assert.deepEqual(await heardSince(from), [0, 7, 9, 5, 0].map((pc) => r2(noteHz(pc, 3))));
  assert.equal((await view()).marked, 0);

  // G major while playing: relabelled at once, the next chord (V) sounds in G with its root in octave 3.
  await page.click(segment(1, 'maj'));
  v = await view();
  assert.deepEqual(v.seq.map((c) => c[0]), ['G', 'D', 'Em', 'C']);
  assert.equal(v.S.pPlaying, true);
  const mark = (await roots()).length;
  await advance(1000);
  assert.deepEqual(await heardSince(mark), [r2(noteHz(2, 3))]);
  assert.equal(await events(), started + 1, 'one usage event per start');

  await page.click('#f-play');
  v = await view();
  assert.deepEqual([v.S.pPlaying, v.S.pStep, v.marked, v.play[0]], [false, null, -1, '▶ Play']);
  const stopped = (await roots()).length;
  await advance(5000);
  assert.equal((await roots()).length, stopped, 'no chord after stopping');
});

test('at 90.5 BPM a chord lasts 120000 / 90.5 ms', async () => {
  await page.eval(`const f = document.getElementById('t-bpm'); f.value = '90.5'; f.dispatchEvent(new Event('input', { bubbles: true }));`);
  assert.equal((await view()).note, '90.5 BPM · 2 beats/chord');
  const from = (await roots()).length;
  await page.click('#f-play');
  const counts = [];
  for (const step of [1325, 1, 1325, 1]) {
    await advance(step); // chords due at 1325.97 and 2651.93 ms
    counts.push((await heardSince(from)).length);
  }
  assert.deepEqual(counts, [1, 2, 2, 3]);
  await page.click('#f-play');
  await page.eval(`const f = document.getElementById('t-bpm'); f.value = '120'; f.dispatchEvent(new Event('input', { bubbles: true }));`);
});

test('edits while playing act on the next tick', async () => {
  await page.click(segment(0, 'maj'));
  await page.click('#f-clear');
  for (const d of [0, 3, 4, 5]) await page.click(`#f-degrees [data-d="${d}"]`);
  assert.deepEqual((await view()).seq.map((c) => c[0]), ['C', 'F', 'G', 'Am']);
  await page.click('#f-play');
  await advance(3000);
  assert.equal((await view()).marked, 3);

  // Removing the first chip: F G Am with nothing marked; the next tick is index 1, G.
  let from = (await roots()).length;
  await page.click('#f-seq [data-i="0"]');
  let v = await view();
  assert.deepEqual([v.seq.map((c) => c[0]), v.marked, v.S.pStep, v.S.pPlaying], [['F', 'G', 'Am'], -1, 3, true]);
  assert.deepEqual(v.stored.prog, [3, 4, 5]);
  assert.equal((await roots()).length, from, 'removing plays nothing');
  await advance(1000);
  v = await view();
  assert.deepEqual([await heardSince(from), v.marked], [[r2(noteHz(7, 3))], 1]);

  // A preset replaces the loop without stopping it; counting goes on modulo its length.
  await choosePreset('0,5,3,4');
  from = (await roots()).length;
  await advance(1000);
  v = await view();
  assert.deepEqual([v.S.pPlaying, v.S.pStep, await heardSince(from)], [true, 2, [r2(noteHz(5, 3))]]);

  // Appending joins the loop.
  await page.click('#f-degrees [data-d="1"]');
  from = (await roots()).length;
  await advance(2000);
  assert.deepEqual(await heardSince(from), [noteHz(7, 3), noteHz(2, 3)].map(r2));

  // Removing every chip: the last one stops the player.
  for (let i = 0; i < 5; i++) await page.click('#f-seq [data-i="0"]');
  v = await view();
  assert.deepEqual([v.S.prog, v.S.pPlaying, v.S.pStep, v.seqText, v.play], [[], false, null, 'Tap chords above to build a loop', ['▶ Play', true]]);
  from = (await roots()).length;
  await advance(3000);
  assert.equal((await roots()).length, from);
});

test('a loop longer than the strip scrolls it so the sounding chord stays in sight', async () => {
  await page.click(segment(0, 'maj'));
  await page.eval(`for (let i = 0; i < 30; i++) document.querySelector('#f-degrees [data-d="' + (i % 7) + '"]').click()`);
  await page.click('#f-play');
  const inSight = `const s = document.getElementById('f-seq').getBoundingClientRect();
    const c = document.querySelector('#f-seq .on').getBoundingClientRect();
    return c.left >= s.left && c.right <= s.right`;
  const seen = [];
  for (let i = 0; i < 30; i++) {
    await advance(1000);
    seen.push(await page.eval(inSight));
  }
  assert.deepEqual(seen.map((ok, i) => (ok ? -1 : i)).filter((i) => i >= 0), [], 'steps out of sight');
  await page.click('#f-clear');
});

test('each key shows its code, the keys that mix with the selection are marked, and the key copies with its code', async () => {
  await page.click(segment(3, 'min')); // F♯ minor, 11A
  const wheel = () => page.eval(`
    const codes = {};
    for (const t of document.querySelectorAll('#f-svg text.code')) codes[t.textContent] = getComputedStyle(t).fontWeight;
    return { codes, mix: [...document.querySelectorAll('#f-svg .seg.mix')].map((p) => p.dataset.slot + p.dataset.ring).sort(),
             name: document.getElementById('f-keyname').textContent };`);
  let w = await wheel();
  assert.equal(Object.keys(w.codes).length, 24);
  assert.deepEqual([w.codes['8B'], w.codes['8A'], w.codes['2A']], ['500', '500', '500'], 'C major, A minor, D♯ minor: plain');
  // Same code, one either way on the wheel, and the A/B swap.
  assert.deepEqual(w.mix, ['2min', '3maj', '3min', '4min']);
  assert.deepEqual([w.codes['11A'], w.codes['10A'], w.codes['12A'], w.codes['11B']], ['700', '700', '700', '700']);
  assert.equal(w.name, 'F♯ minor · 11A');
  await page.click('#f-keyname');
  assert.equal(await page.clipboard(), 'F# minor, 11A');
  await advance(700);
  // The open notation, kept under a key of its own across a restart.
  await page.click('#f-codes-open');
  w = await wheel();
  assert.equal(w.name, 'F♯ minor · 4m');
  assert.ok(w.codes['1d'] && w.codes['1m'] && !w.codes['8B']);
  assert.equal(await page.eval(`return localStorage.getItem('tovanel.keyCodes')`), '"open"');
  await page.restart();
  await page.click('.tool[data-tab="harmony"]');
  assert.equal((await wheel()).name, 'F♯ minor · 4m');
  await page.click('#f-codes-wheel');
  assert.equal((await wheel()).name, 'F♯ minor · 11A');
});

test('leaving the tool or restarting stops the player; a restart keeps the progression and the key', async () => {
  await page.click(segment(10, 'min'));
  await choosePreset('0,6,5,4');
  await page.click('#f-play');
  // Leaving the tool stops the loop.
  await page.click('.tool[data-tab="pitch"]');
  const from = (await roots()).length;
  await advance(3000);
  assert.deepEqual([(await view()).S.pPlaying, (await roots()).length], [false, from]);
  await page.click('.tool[data-tab="harmony"]');
  await page.click('#f-play');
  await page.restart();
  await page.click('.tool[data-tab="harmony"]');
  const v = await view();
  assert.deepEqual(v.S, { fIdx: 10, fMin: true, prog: [0, 6, 5, 4], pPlaying: false, pStep: null });
  assert.deepEqual([v.seq.map((c) => c[0]), v.marked, v.play], [['Gm', 'F', 'E♭', 'Dm'], -1, ['▶ Play', false]]);
});

test('a damaged stored key and progression still give a working tool, tuned to the stored A4', async () => {
  await page.eval(`localStorage.setItem('tovanel', JSON.stringify({ tab: 'harmony', a4: 432, fIdx: 14.2, fMin: 'yes', prog: [4, 9, -1, 'x', 1.5, 0] }))`);
  await page.restart();
  const v = await view();
  assert.deepEqual(v.S, { fIdx: 11, fMin: false, prog: [4, 0], pPlaying: false, pStep: null });
  assert.deepEqual([v.name, v.seq], ['F major', [['C', 'V'], ['F', 'I']]]);
  const from = (await roots()).length;
  await page.click('#f-play');
  await advance(2000);
  assert.deepEqual(await heardSince(from), [0, 5, 0].map((pc) => r2(noteHz(pc, 3, 432))));
  await page.click('#f-play');
});
