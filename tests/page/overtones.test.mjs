// The Overtones tool in the real page: the bars and tiles, toggling and sounding harmonics, the
// chord of enabled harmonics, the sweep on a driven clock, copying a bar, and what survives a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { audioRecorder, fakeClock, umamiStandIn } from './lib/index.mjs';

// What sounded (frequency and attack peak of each oscillator), what was counted, and the bars.
const VIEW = `
  const osc = new Map();
  const peakOf = new Map();
  const gainOf = new Map();
  for (const e of __audioLog) {
    if (e.op === 'set' && e.param === 'frequency') osc.set(e.node, e.value);
    if (e.op === 'connect' && osc.has(e.node)) gainOf.set(e.node, e.to);
    if (e.op === 'param' && e.param === 'gain' && e.method === 'linearRampToValueAtTime' && !peakOf.has(e.node))
      peakOf.set(e.node, e.args[0]);
  }
  const tones = [...osc].map(([node, f]) => ({ f: +f.toFixed(2), peak: peakOf.get(gainOf.get(node)) }));
  const cols = [...document.querySelectorAll('#h-bars .h-col')];
  return {
    tones, freqs: tones.map((t) => t.f),
    events: __umamiLog.map((e) => e.payload?.name).filter(Boolean),
    on: cols.filter((c) => !c.classList.contains('off')).map((c) => +c.dataset.n),
    now: cols.filter((c) => c.classList.contains('now')).map((c) => +c.dataset.n),
    hOn: [...S.hOn].sort((a, b) => a - b), sweeping: S.hSweeping, step: S.hStep,
    play: document.getElementById('h-play').disabled,
    sweep: document.getElementById('h-sweep').textContent,
  };`;

let page;
before(async () => {
  page = await openPage({ setup: [fakeClock, audioRecorder, umamiStandIn].join('\n') });
  await page.click('.tool[data-tab="overtones"]');
});
after(() => page?.close());

const advance = (ms) => page.eval('__clock.advance(ms)', { ms });
const forget = () => page.eval('__audioLog.length = 0; __umamiLog.length = 0;');
const choose = (id, value) =>
  page.eval('const s = document.getElementById(id); s.value = value; s.dispatchEvent(new Event("change"));', { id, value });

test('first start: A1 with all sixteen harmonics, tiles, readout and bars', async () => {
  const v = await page.eval(`
    const text = (id) => document.getElementById(id).textContent;
    const cols = [...document.querySelectorAll('#h-bars .h-col')];
    return {
      labels: ['h-m1l', 'h-m2l', 'h-m3l'].map(text), tiles: ['h-m1', 'h-m2', 'h-m3'].map(text),
      copies: [...document.querySelectorAll('#tab-overtones .metric')].map((m) => m.dataset.cv),
      readout: text('h-hz'), pcs: document.getElementById('h-pc').options.length,
      octs: [...document.getElementById('h-oct').options].map((o) => o.textContent),
      heights: cols.map((c) => c.querySelector('.h-bar').getBoundingClientRect().height),
      seventh: [cols[6].querySelector('.h-note').textContent, cols[6].querySelector('.h-c').textContent,
        getComputedStyle(cols[6].querySelector('.h-c')).color, cols[6].title],
      fill: getComputedStyle(cols[0].querySelector('.h-bar')).backgroundColor,
    };`);
  assert.deepEqual(v.labels, ['f₀ · A1', '3× · E3', '5× · C#4']);
  assert.deepEqual(v.tiles, ['55.00 Hz', '165.0 Hz', '275.0 Hz']);
  assert.deepEqual(v.copies, ['55.00', '165.0', '275.0']);
  assert.equal(v.readout, '55.00 Hz');
  assert.equal(v.pcs, 12);
  assert.deepEqual(v.octs, ['Octave 0', 'Octave 1', 'Octave 2', 'Octave 3', 'Octave 4']);
  assert.deepEqual([v.heights[0], v.heights[1], v.heights[15]], [200, 100, 12.5]);
  assert.deepEqual(v.seventh, ['G4', '−31¢', 'rgb(173, 36, 33)', '7× = 385.0 Hz · G4 -31¢ · right-click to copy Hz']);
  assert.equal(v.fill, 'rgba(184, 107, 64, 0.85)');
  const w = await page.eval(VIEW);
  assert.deepEqual(w.on, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]);
  assert.equal(w.play, false);
  await page.click('#h-hz');
  assert.equal(await page.clipboard(), '55.00');
  await advance(700);
  assert.equal(await page.eval(`return document.getElementById('h-hz').textContent`), '55.00 Hz');
});

test('4:5:6 plays as one chord at 1/n amplitudes; disabling the last harmonic disables Play and still sounds it', async () => {
  await forget();
  await page.click('#h-456');
  await page.click('#h-play');
  let v = await page.eval(VIEW);
  assert.deepEqual(v.on, [4, 5, 6]);
  assert.deepEqual(v.freqs, [220, 275, 330]);
  const sum = 1 / 4 + 1 / 5 + 1 / 6;
  v.tones.forEach((t, i) => assert.ok(Math.abs(t.peak - (0.55 * (1 / (4 + i))) / sum) < 1e-6, `peak of ${t.f} Hz`));
  assert.deepEqual(v.events, ['play-overtones']);

  for (const n of [4, 5, 6]) await page.click(`#h-bars .h-col[data-n="${n}"]`);
  v = await page.eval(VIEW);
  assert.deepEqual([v.on, v.hOn, v.play], [[], [], true]);
  assert.deepEqual(v.freqs.slice(3), [220, 275, 330], 'each click sounds its harmonic, the last one too');
  await page.click(`#h-bars .h-col[data-n="7"]`);
  v = await page.eval(VIEW);
  assert.deepEqual([v.on, v.play, v.freqs.at(-1)], [[7], false, 385]);
  await page.click('#h-all');
  assert.equal((await page.eval(VIEW)).on.length, 16);
});

test('a right click copies the bar\'s Hz, confirms in its note label and neither toggles nor sounds', async () => {
  await forget();
  // What the page hands to the clipboard: WebKitGTK refuses clipboard writes from a right click
  // (no user activation), so the text is read where the page writes it.
  await page.eval(`window.__written = [];
    const write = navigator.clipboard.writeText.bind(navigator.clipboard);
    navigator.clipboard.writeText = (t) => { __written.push(t); return write(t); };`);
  await page.rightClick('#h-bars .h-col[data-n="7"]');
  assert.deepEqual(await page.eval('return __written'), ['385.00']);
  const label = () => page.eval(`return document.querySelector('#h-bars .h-col[data-n="7"] .h-note').textContent`);
  assert.equal(await label(), 'Copied');
  const v = await page.eval(VIEW);
  assert.deepEqual([v.on.length, v.freqs], [16, []]);
  await advance(700);
  assert.equal(await label(), 'G4');
});

test('the sweep sounds all sixteen, 220 ms apart, disabled ones too, and stops by itself', async () => {
  await page.click('#h-456');
  await forget();
  await page.click('#h-sweep');
  let v = await page.eval(VIEW);
  assert.deepEqual([v.sweeping, v.step, v.now, v.sweep, v.freqs], [true, 1, [1], '■ Stop', [55]]);
  for (let n = 2; n <= 16; n++) {
    await advance(220);
    v = await page.eval(VIEW);
    assert.deepEqual([v.step, v.now, v.freqs.length, v.freqs.at(-1)], [n, [n], n, 55 * n], `harmonic ${n}`);
  }
  const outline = await page.eval(
    `return getComputedStyle(document.querySelector('#h-bars .h-col[data-n="16"] .h-bar')).outlineColor`,
  );
  assert.equal(outline, 'rgb(235, 163, 61)');
  await advance(220);
  v = await page.eval(VIEW);
  assert.deepEqual([v.sweeping, v.step, v.now, v.sweep], [false, null, [], '↗ Sweep']);
  assert.equal(new Set(v.tones.map((t) => t.peak)).size, 1, 'every step at the same level');
  await advance(2000);
  assert.equal((await page.eval(VIEW)).freqs.length, 16);
  assert.deepEqual(v.events, [], 'the sweep is not counted');
});

test('a new fundamental during the sweep moves its remaining steps', async () => {
  await forget();
  await page.click('#h-sweep');
  await choose('h-oct', '2');
  await advance(220);
  const v = await page.eval(VIEW);
  assert.deepEqual(v.freqs, [55, 220]);
  await page.click('#h-sweep');
  await choose('h-oct', '1');
});

test('switching tools stops both players', async () => {
  await forget();
  await page.click('#h-sweep');
  await page.eval(`document.getElementById('et-play').click()`);
  assert.deepEqual(await page.eval('return [S.hSweeping, S.tetPlaying]'), [true, true]);
  await page.click('.tool[data-tab="pitch"]');
  const v = await page.eval('return [S.hSweeping, S.hStep, S.tetPlaying, S.tetStep, __audioLog.length]');
  assert.deepEqual(v.slice(0, 4), [false, null, false, null]);
  await advance(2000);
  assert.equal(await page.eval('return __audioLog.length'), v[4], 'nothing sounds after the switch');
  await page.click('.tool[data-tab="overtones"]');
});

test('after a restart the fundamental is back and all sixteen harmonics are on', async () => {
  await choose('h-pc', '11');
  await choose('h-oct', '4');
  await page.click('#h-456');
  await page.restart();
  const v = await page.eval(`return {
    pc: document.getElementById('h-pc').value, oct: document.getElementById('h-oct').value,
    readout: document.getElementById('h-hz').textContent, on: S.hOn.size,
    top: document.querySelector('#h-bars .h-col[data-n="16"] .h-note').textContent,
    off: document.querySelectorAll('#h-bars .h-col.off').length }`);
  assert.deepEqual(v, { pc: '11', oct: '4', readout: '493.88 Hz', on: 16, top: 'B8', off: 0 });
});

test('a stored fundamental out of range is repaired on load', async () => {
  await page.eval(`localStorage.setItem('tovanel', JSON.stringify({ tab: 'overtones', hPC: 12, hOct: -1 }))`);
  await page.restart();
  const v = await page.eval(`return [S.hPC, S.hOct, document.getElementById('h-pc').value,
    document.getElementById('h-oct').value, document.getElementById('h-m1l').textContent]`);
  assert.deepEqual(v, [11, 0, '11', '0', 'f₀ · B0']);
});
