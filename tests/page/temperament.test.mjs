// The Temperament tool in the real page: the step table, row audition and copying, the scale
// player on a driven clock, restarts by the divisions controls, and repaired stored settings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { audioRecorder, fakeClock, umamiStandIn } from './lib/index.mjs';

// The page's view of the tool: player state, the rows, the marked row, what sounded, what was counted.
const VIEW = `
  const rows = [...document.querySelectorAll('#et-rows tr')];
  const freqs = __audioLog.filter((e) => e.op === 'set' && e.param === 'frequency').map((e) => +e.value.toFixed(2));
  return {
    playing: S.tetPlaying, step: S.tetStep, n: S.tetN, ref: S.tetRef,
    rows: rows.length,
    marked: rows.filter((r) => r.classList.contains('now')).map((r) => +r.dataset.k),
    button: document.getElementById('et-play').textContent,
    nv: document.getElementById('et-nv').textContent,
    tones: freqs,
    events: __umamiLog.map((e) => e.payload?.name).filter(Boolean),
  };`;

const hz = (ref, k, n) => +(ref * Math.pow(2, k / n)).toFixed(2);

let page;
before(async () => {
  page = await openPage({ setup: [fakeClock, audioRecorder, umamiStandIn].join('\n') });
  await page.click('.tool[data-tab="temperament"]');
});
after(() => page?.close());

// Forgets what sounded and what was counted, and leaves the player idle at N divisions on 440 Hz.
async function reset(n = 12) {
  await page.eval(
    `if (S.tetPlaying) document.getElementById('et-play').click();
     const ref = document.getElementById('et-ref');
     ref.value = '440'; ref.dispatchEvent(new Event('change'));
     while (S.tetN > n) document.getElementById('et-minus').click();
     while (S.tetN < n) document.getElementById('et-plus').click();
     __audioLog.length = 0; __umamiLog.length = 0;`,
    { n },
  );
}
const advance = (ms) => page.eval('__clock.advance(ms)', { ms });

test('first start: 12-TET on 440 Hz, on the grid, drawn in the right colours', async () => {
  const v = await page.eval(`
    const cells = (k) => [...document.querySelectorAll('#et-rows tr')][k].innerText.split('\\t').map((t) => t.trim());
    const drift = document.querySelector('#et-rows tr .drift');
    return {
      tiles: ['et-m1', 'et-m2', 'et-m3'].map((id) => document.getElementById(id).textContent),
      copies: [...document.querySelectorAll('#tab-temperament .metric')].map((m) => m.dataset.cv),
      first: cells(0), last: cells(12), rows: document.querySelectorAll('#et-rows tr').length,
      drifts: [...document.querySelectorAll('#et-rows .drift')].map((d) => d.textContent),
      green: getComputedStyle(drift).color,
      presets: [...document.getElementById('et-preset').options].map((o) => o.value),
      field: document.getElementById('et-ref').value,
    };`);
  assert.deepEqual(v.tiles, ['12-TET', '100.0 ¢', '×1.05946']);
  assert.deepEqual(v.copies, ['12', '100.0', '1.05946']);
  assert.equal(v.rows, 13);
  assert.deepEqual(v.first, ['0', '440.00 Hz', '×1.0000', '0.0 ¢', 'A4 +0¢']);
  assert.deepEqual(v.last, ['octave', '880.00 Hz', '×2.0000', '1200.0 ¢', 'A5 +0¢']);
  assert.deepEqual(new Set(v.drifts), new Set(['+0¢']));
  assert.equal(v.green, 'rgb(107, 143, 77)');
  assert.deepEqual(v.presets, ['', '12', '24', '19', '31', '10', '9', '7', '5']);
  assert.equal(v.field, '440');
});

test('the scale marks each row 300 ms apart and stops itself after the octave', async () => {
  await reset(12);
  await page.click('#et-play');
  let v = await page.eval(VIEW);
  assert.deepEqual([v.playing, v.step, v.marked, v.button], [true, 0, [0], '■ Stop']);
  assert.deepEqual(v.tones, [440]);
  assert.deepEqual(v.events, ['play-temperament']);
  for (let k = 1; k <= 12; k++) {
    await advance(299);
    assert.deepEqual((await page.eval(VIEW)).marked, [k - 1], `still step ${k - 1} just before ${k * 300} ms`);
    await advance(1);
    v = await page.eval(VIEW);
    assert.deepEqual([v.step, v.marked, v.tones.length], [k, [k], k + 1], `step ${k}`);
    assert.equal(v.tones[k], hz(440, k, 12));
  }
  await advance(300);
  v = await page.eval(VIEW);
  assert.deepEqual([v.playing, v.step, v.marked, v.button], [false, null, [], '▶ Play scale']);
  await advance(3000);
  assert.equal((await page.eval(VIEW)).tones.length, 13, 'N + 1 tones and no more');
});

test('"+" at 53, "−" at 1 and a preset restart a playing scale from step 0', async () => {
  const cases = [
    // divisions before, control, divisions after
    [53, '#et-plus', 53],
    [1, '#et-minus', 1],
    [12, '#et-plus', 13],
  ];
  for (const [n, control, after] of cases) {
    await reset(n);
    await page.click('#et-play');
    await advance(n === 1 ? 300 : 900);
    await page.click(control);
    const v = await page.eval(VIEW);
    assert.deepEqual([v.n, v.nv, v.playing, v.step, v.marked], [after, String(after), true, 0, [0]], control + ' at ' + n);
    assert.deepEqual(v.events, ['play-temperament', 'play-temperament'], control + ' at ' + n);
    assert.equal(v.tones.at(-1), 440, 'the restart sounds the reference at once');
    // Only the new timer runs: the whole new scale, once.
    await advance(300 * (after + 2));
    const w = await page.eval(VIEW);
    assert.equal(w.playing, false);
    assert.equal(w.tones.length - v.tones.length, after, control + ' at ' + n);
  }
  await reset(12);
  await page.click('#et-play');
  await advance(600);
  await page.eval(`const p = document.getElementById('et-preset'); p.value = '19'; p.dispatchEvent(new Event('change'));`);
  const v = await page.eval(VIEW);
  const list = await page.eval(`return document.getElementById('et-preset').value`);
  assert.deepEqual([v.n, v.step, v.rows, list], [19, 0, 20, '']);
  assert.equal(v.events.length, 2);
  await page.click('#et-play');
});

test('a reference typed while the scale plays applies to the remaining steps', async () => {
  await reset(12);
  await page.click('#et-play');
  await advance(300);
  await page.eval(`const r = document.getElementById('et-ref'); r.value = '300'; r.dispatchEvent(new Event('input'));`);
  await advance(300);
  const v = await page.eval(VIEW);
  assert.deepEqual(v.tones, [440, hz(440, 1, 12), hz(300, 2, 12)]);
  assert.equal(v.ref, 300);
  await page.click('#et-play');
});

test('the reference field: live within 20–2000, clamped or 440 on commit', async () => {
  await reset(12);
  const type = (text, ev) =>
    page.eval(
      `const r = document.getElementById('et-ref'); r.value = text; r.dispatchEvent(new Event(ev));
       return [S.tetRef, document.querySelector('#et-rows tr .freq').textContent];`,
      { text, ev },
    );
  assert.deepEqual(await type('1', 'input'), [440, '440.00 Hz']);
  assert.deepEqual(await type('10', 'input'), [440, '440.00 Hz']);
  assert.deepEqual(await type('100', 'input'), [100, '100.00 Hz']);
  assert.deepEqual(await type('10', 'change'), [20, '20.00 Hz']);
  assert.deepEqual(await type('5000', 'change'), [2000, '2000.00 Hz']);
  assert.deepEqual(await type('abc', 'change'), [440, '440.00 Hz']);
});

test('a copy cell copies and plays nothing; the Step and nearest-note cells play', async () => {
  await reset(19);
  const row = '#et-rows tr[data-k="8"]';
  await page.click(`${row} td.freq`);
  assert.equal(await page.clipboard(), '589.12');
  assert.deepEqual((await page.eval(VIEW)).tones, []);
  await page.click(`${row} td:nth-child(3)`);
  assert.equal(await page.clipboard(), '1.33890', 'the ratio copies five decimals, showing ×1.3389');
  assert.deepEqual((await page.eval(VIEW)).tones, []);
  await page.click(`${row} td.step`);
  await page.click(`${row} td.near`);
  assert.deepEqual((await page.eval(VIEW)).tones, [589.12, 589.12]);
  const near = await page.eval(`
    const d = document.querySelector('${row} .drift');
    return [document.querySelector('${row} td.near').textContent, getComputedStyle(d).color];`);
  assert.deepEqual(near, ['D5 +5¢', 'rgb(235, 163, 61)']);
  await advance(700);
});

test('damaged stored settings are repaired so the table keeps 2 to 54 rows', async () => {
  const cases = [
    // stored, rows, first frequency shown
    [{ tetN: 0, tetRef: -5 }, 2, '20.00 Hz'],
    [{ tetN: 99, tetRef: 1e9 }, 54, '2000.00 Hz'],
    [{ tetN: 7.4, tetRef: 'abc' }, 8, '440.00 Hz'],
    [{ tetN: '12x', tetRef: null }, 13, '440.00 Hz'],
    [{ tetN: 1.6, tetRef: 123.5 }, 3, '123.50 Hz'],
  ];
  for (const [stored, rows, first] of cases) {
    await page.eval(`localStorage.setItem('tovanel', JSON.stringify({ ...stored, tab: 'temperament' }))`, { stored });
    await page.restart();
    const v = await page.eval(`return {
      rows: document.querySelectorAll('#et-rows tr').length,
      first: document.querySelector('#et-rows tr .freq').textContent,
      n: S.tetN, errors: __clock.errors }`);
    assert.deepEqual([v.rows, v.first], [rows, first], JSON.stringify(stored));
    assert.ok(Number.isInteger(v.n) && v.n >= 1 && v.n <= 53);
    await page.click('#et-play');
    await advance(300 * (rows + 1));
    const w = await page.eval(VIEW);
    assert.equal(w.tones.length, rows, 'the whole scale plays');
  }
});

test('the nearest-note column follows the concert pitch of the Pitch tool, not the reference', async () => {
  await reset(12);
  const setA4 = (v) =>
    page.eval(`const f = document.getElementById('p-a4'); f.value = v; f.dispatchEvent(new Event('input'));`, { v });
  await setA4('432');
  const v = await page.eval(`return {
    drifts: [...document.querySelectorAll('#et-rows .drift')].map((d) => d.textContent),
    colour: getComputedStyle(document.querySelector('#et-rows .drift')).color,
    first: document.querySelector('#et-rows tr .freq').textContent,
    overtones: [document.getElementById('h-hz').textContent,
      document.querySelector('#h-bars .h-col[data-n="7"] .h-note').textContent,
      document.querySelector('#h-bars .h-col[data-n="7"] .h-c').textContent] }`);
  await setA4('440');
  assert.deepEqual(new Set(v.drifts), new Set(['+32¢']));
  assert.equal(v.drifts.length, 13);
  assert.equal(v.colour, 'rgb(173, 36, 33)');
  assert.equal(v.first, '440.00 Hz');
  assert.deepEqual(v.overtones, ['54.00 Hz', 'G4', '−31¢'], 'Overtones moves its Hz, not its names or cents');
});
