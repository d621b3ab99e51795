// The frame in the real page: first start, the tool switch and its survival across a restart,
// stored records good and damaged, and the live tempo field.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

const TOOLS = ['tempo', 'rhythm', 'space', 'pitch', 'temperament', 'overtones', 'harmony'];

// What the page shows of the frame and the shared values.
const FRAME = `
  const act = (sel) => [...document.querySelectorAll(sel)].filter((e) => e.classList.contains('active'));
  return {
    entries: act('.tool').map((e) => e.dataset.tab),
    sections: act('section.tab').map((e) => e.id),
    visible: [...document.querySelectorAll('section.tab')].filter((e) => e.offsetParent !== null).map((e) => e.id),
    summary: document.getElementById('summary').textContent,
    field: document.getElementById('t-bpm').value,
    slider: document.getElementById('t-slider').value,
    fill: document.getElementById('t-slider').style.getPropertyValue('--fill'),
    stored: localStorage.getItem('tovanel'),
    S: { tab: S.tab, bpm: S.bpm, a4: S.a4, eN: S.eN, eK: S.eK, eR: S.eR, cBars: S.cBars, hPC: S.hPC,
         hOct: S.hOct, fIdx: S.fIdx, fMin: S.fMin, prog: S.prog, tetN: S.tetN, tetRef: S.tetRef },
  };`;

const DEFAULTS = {
  tab: 'tempo', bpm: 120, a4: 440, eN: 8, eK: 3, eR: 0, cBars: 1, hPC: 9, hOct: 1, fIdx: 0, fMin: false,
  prog: [], tetN: 12, tetRef: 440,
};

let page;
before(async () => {
  // A stand-in tracker records the usage events the page sends.
  page = await openPage({ setup: 'window.__events = []; window.umami = { track: (f) => __events.push(f({ url: "x" }).name) };' });
});
after(() => page?.close());

// Puts text (or removes the record for null) under the storage key and starts the program again.
async function restartWith(text) {
  await page.eval('if (text === null) localStorage.removeItem("tovanel"); else localStorage.setItem("tovanel", text);', { text });
  await page.restart();
  return page.eval(FRAME);
}

test('first start: Tempo is active and the summary shows the default pitch and tempo', async () => {
  const f = await page.eval(FRAME);
  assert.deepEqual(f.entries, ['tempo']);
  assert.deepEqual(f.sections, ['tab-tempo']);
  assert.deepEqual(f.visible, ['tab-tempo']);
  assert.equal(f.summary, 'A4 = 440 Hz\n120 BPM = 500 ms');
  assert.equal(f.field, '120');
  assert.equal(f.slider, '120');
  assert.equal(f.fill, '26.316%'); // (120 - 20) / 380
  assert.deepEqual(f.S, DEFAULTS);
});

test('each tool entry switches on a real click, reports the switch and survives a restart', async () => {
  for (const tool of [...TOOLS.slice(1), 'tempo', 'overtones']) {
    await page.click(`.tool[data-tab="${tool}"]`);
    const f = await page.eval(FRAME);
    assert.deepEqual([f.entries, f.sections, f.visible], [[tool], ['tab-' + tool], ['tab-' + tool]], tool);
    assert.equal(JSON.parse(f.stored).tab, tool);
  }
  const events = await page.eval('return __events');
  assert.deepEqual(events.filter((e) => String(e).startsWith('tool-')), [...TOOLS.slice(1), 'tempo', 'overtones'].map((t) => 'tool-' + t));
  await page.restart();
  const f = await page.eval(FRAME);
  assert.deepEqual([f.entries, f.sections], [['overtones'], ['tab-overtones']]);
  // Entries are not keyboard stops.
  assert.equal(await page.eval('return [...document.querySelectorAll(".tool")].filter((e) => e.tabIndex >= 0).length'), 0);
  await page.click('.tool[data-tab="tempo"]');
});

test('stored records: unreadable ones give every default, an unknown tool opens Tempo with the rest taken', async () => {
  for (const text of [null, 'not json {', 'null', '[1,2,3]']) {
    const f = await restartWith(text);
    assert.deepEqual(f.S, DEFAULTS, `stored ${text}`);
    assert.deepEqual(f.sections, ['tab-tempo']);
  }
  const f = await restartWith(JSON.stringify({ tab: 'metronome', bpm: 95, a4: 432, eN: 12, fMin: true, prog: [0, 3], tetN: 19 }));
  assert.deepEqual(f.sections, ['tab-tempo']);
  assert.deepEqual(f.S, { ...DEFAULTS, bpm: 95, a4: 432, eN: 12, fMin: true, prog: [0, 3], tetN: 19 });
  assert.equal(f.summary, 'A4 = 432 Hz\n95 BPM = 631.6 ms');
});

test('damaged stored settings are repaired and the page works on', async () => {
  const f = await restartWith(
    JSON.stringify({ tab: 42, bpm: 'fast', a4: 9000, eN: 99, eK: 50, eR: -3, cBars: 3, hPC: 12, hOct: -1, fIdx: 12.5, fMin: 'yes', prog: 'I-IV-V', tetN: 500, tetRef: null }),
  );
  assert.deepEqual(f.S, { ...DEFAULTS, a4: 480, eN: 16, eK: 16, hPC: 11, hOct: 0, fIdx: 11, tetN: 53 });
  assert.deepEqual(f.sections, ['tab-tempo']);
  assert.equal(f.summary, 'A4 = 480 Hz\n120 BPM = 500 ms');
  const g = await restartWith('{"tetN":0,"prog":[1,9,"2",4]}');
  assert.deepEqual([g.S.tetN, g.S.prog], [1, [1, 4]]);
});

test('a fractional tempo is kept whole in storage and shown rounded', async () => {
  const f = await restartWith('{"bpm":123.45}');
  assert.equal(f.field, '123.5');
  assert.equal(f.slider, '123');
  assert.equal(f.summary, 'A4 = 440 Hz\n123.5 BPM = 486.0 ms');
  assert.equal(await page.eval('return document.getElementById("t-m1").textContent'), '486.03 ms');
  // A switch stores the record again: the tempo stays 123.45.
  await page.click('.tool[data-tab="tempo"]');
  assert.match(await page.eval('return localStorage.getItem("tovanel")'), /"bpm":123\.45,/);
});

test('the tempo field applies valid keystrokes, commits with clamping and falls back when emptied', async () => {
  await restartWith(null);
  await page.click('#t-bpm');
  await page.eval('const el = document.getElementById("t-bpm"); el.select();');
  const state = () => page.eval('return { bpm: S.bpm, field: document.getElementById("t-bpm").value, focused: document.activeElement.id, summary: document.getElementById("summary").textContent, slider: document.getElementById("t-slider").value, stored: JSON.parse(localStorage.getItem("tovanel") ?? "{}").bpm ?? null }');

  await page.key('5');
  assert.deepEqual(await state(), { bpm: 120, field: '5', focused: 't-bpm', summary: 'A4 = 440 Hz\n120 BPM = 500 ms', slider: '120', stored: null });
  await page.key('0');
  // The field being typed in is never rewritten; everything else follows.
  assert.deepEqual(await state(), { bpm: 50, field: '50', focused: 't-bpm', summary: 'A4 = 440 Hz\n50 BPM = 1200 ms', slider: '50', stored: 50 });
  await page.key('0');
  await page.key('0');
  assert.equal((await state()).bpm, 50, '500 and 5000 are out of range while typing');
  await page.key('Return');
  assert.deepEqual(await state(), { bpm: 400, field: '400', focused: 't-bpm', summary: 'A4 = 440 Hz\n400 BPM = 150 ms', slider: '400', stored: 400 });

  for (let i = 0; i < 3; i++) await page.key('BackSpace');
  await page.click('#tab-tempo h1'); // leaving the field commits it
  assert.deepEqual(await state(), { bpm: 120, field: '120', focused: '', summary: 'A4 = 440 Hz\n120 BPM = 500 ms', slider: '120', stored: 120 });
});

test('moving the slider sets the tempo and repaints its fill', async () => {
  const r = await page.eval(`
    document.activeElement?.blur();
    const sl = document.getElementById('t-slider');
    sl.value = '210';
    sl.dispatchEvent(new Event('input', { bubbles: true }));
    return { bpm: S.bpm, field: document.getElementById('t-bpm').value, fill: sl.style.getPropertyValue('--fill'),
             stored: JSON.parse(localStorage.getItem('tovanel')).bpm };`);
  assert.deepEqual(r, { bpm: 210, field: '210', fill: '50.000%', stored: 210 });
});
