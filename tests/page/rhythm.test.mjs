// The Rhythm tool in the real page: the player's ticks as scheduled on the audio graph under a
// fake clock, the marked dot, restarts and stops, and damaged stored settings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { fakeClock, audioRecorder, umamiStandIn } from './lib/index.mjs';

const ACCENT = 1760;
const SOFT = 1175;

// Oscillator frequencies scheduled so far, the current step, the dot drawn as current, and the
// usage events sent.
const STATE = `
  const freqs = __audioLog.filter((e) => e.op === 'set' && e.param === 'frequency').map((e) => e.value);
  const dots = [...document.querySelectorAll('#r-svg circle.r-dot')];
  return {
    freqs,
    step: S.eStep,
    playing: S.ePlaying,
    marked: dots.map((d, i) => (d.style.stroke.includes('saffron') ? i : -1)).filter((i) => i >= 0),
    dots: dots.length,
    button: document.getElementById('r-play').textContent,
    events: __umamiLog.map((e) => e.payload.name).filter(Boolean),
    errors: __clock.errors,
  };`;

let page;
before(async () => {
  page = await openPage({ setup: [fakeClock, audioRecorder, umamiStandIn].join('\n') });
  await page.click('.tool[data-tab="rhythm"]');
});
after(() => page?.close());

const state = () => page.eval(STATE);
const advance = (ms) => page.eval('__clock.advance(ms)', { ms });

test('the player ticks every step, accented on pulses, and marks the current dot', async () => {
  await page.click('#r-play');
  let s = await state();
  assert.deepEqual([s.playing, s.step, s.marked, s.button], [true, 0, [0], '■ Stop']);
  assert.deepEqual(s.freqs, [ACCENT], 'step 0 of E(3,8) sounds at once, accented');
  assert.deepEqual(s.events, ['tool-rhythm', 'play-rhythm']);

  // 1/16 at 120 BPM: one step every 125 ms.
  await advance(124);
  assert.equal((await state()).freqs.length, 1, 'nothing before the step period is over');
  await advance(1);
  s = await state();
  assert.deepEqual([s.step, s.marked, s.freqs.at(-1)], [1, [1], SOFT]);

  await advance(125 * 8);
  s = await state();
  // x..x..x. twice round, then step 1 again.
  assert.deepEqual(s.freqs, [ACCENT, SOFT, SOFT, ACCENT, SOFT, SOFT, ACCENT, SOFT, ACCENT, SOFT]);
  assert.deepEqual([s.step, s.marked], [1, [1]]);
  assert.deepEqual(s.errors, []);
});

test('the accented click is one enveloped voice on the click timbre', async () => {
  const log = await page.eval(`
    const osc = __audioLog.find((e) => e.op === 'set' && e.param === 'frequency' && e.value === 1760).node;
    const gain = __audioLog.find((e) => e.op === 'connect' && e.node === osc).to;
    const pick = (e) => [e.op, e.method ?? null, e.args ?? e.imag];
    return {
      osc: __audioLog.filter((e) => e.node === osc && e.op !== 'create' && e.op !== 'set').map(pick),
      gain: __audioLog.filter((e) => e.node === gain && e.op === 'param').map((e) => [e.method, ...e.args]),
      out: __audioLog.find((e) => e.op === 'connect' && e.node === gain).to,
      contexts: __audioContexts.length,
    };`);
  const [wave, connect, start, stop] = log.osc;
  assert.deepEqual(wave[2].map((v) => Math.round(v * 100) / 100), [0, 1, 0.35]);
  assert.equal(connect[0], 'connect');
  const t0 = start[2][0];
  assert.ok(Math.abs(stop[2][0] - t0 - 0.09) < 1e-9, 'stops 90 ms after its start');
  const g = log.gain.map(([m, v, t]) => [m, Math.round(v * 1e5) / 1e5, Math.round((t - t0) * 1e6) / 1e3]);
  assert.deepEqual(g, [
    ['setValueAtTime', 0.0001, 0],
    ['linearRampToValueAtTime', 0.5, 8],
    ['exponentialRampToValueAtTime', 0.0055, 50],
    ['linearRampToValueAtTime', 0.0001, 87],
  ]);
  assert.equal(log.out, 'destination');
  assert.equal(log.contexts, 1, 'every tick uses the one audio context');
});

test('counters while playing: a shrinking pattern never puts the step outside it', async () => {
  await advance(125 * 5); // step 6 of 8
  for (let i = 0; i < 4; i++) await page.click('[data-r="n-"]');
  await advance(125);
  const s = await state();
  assert.equal(await page.eval('return S.eN'), 4);
  assert.equal(s.step, 7 % 4);
  assert.deepEqual(s.marked, [3]);
  assert.equal(s.dots, 4);
  for (let i = 0; i < 4; i++) await page.click('[data-r="n+"]');
  assert.deepEqual((await state()).errors, []);
});

test('a step-length change restarts from step 0 at the new period and counts as a new start', async () => {
  const before = await state();
  await page.click('#r-note [data-n="8"]');
  let s = await state();
  assert.deepEqual([s.playing, s.step, s.marked], [true, 0, [0]]);
  assert.equal(s.freqs.length, before.freqs.length + 1, 'step 0 sounds at once');
  assert.equal(s.freqs.at(-1), ACCENT);
  assert.deepEqual(s.events.slice(before.events.length), ['play-rhythm']);
  await advance(249);
  assert.equal((await state()).step, 0, '1/8 at 120 BPM is 250 ms');
  await advance(1);
  assert.equal((await state()).step, 1);
});

test('switching tools stops the player', async () => {
  await page.click('.tool[data-tab="space"]');
  const n = (await state()).freqs.length;
  await advance(5000);
  const s = await state();
  assert.deepEqual([s.playing, s.step, s.freqs.length], [false, null, n]);
  await page.click('.tool[data-tab="rhythm"]');
  assert.equal((await state()).button, '▶ Play');
});

test('without pulses nothing can start, but a running player can still be stopped', async () => {
  await page.eval('S.eK = 1; S.eN = 8; S.eR = 0;');
  await page.click('#r-play');
  await page.click('[data-r="k-"]');
  let s = await state();
  assert.equal(s.playing, true);
  assert.equal(await page.eval('return document.getElementById("r-play").disabled'), false);
  await page.click('#r-play');
  s = await state();
  assert.equal(s.playing, false);
  assert.equal(await page.eval('return document.getElementById("r-play").disabled'), true);
  assert.equal(await page.eval('return document.querySelector("#r-svg polygon")'), null);
});

test('a preset loads its pattern at rotation 0 and the list returns to its resting entry', async () => {
  await page.eval('S.eR = 3;');
  const got = await page.eval(`const sel = document.getElementById('r-preset');
    sel.value = '7,12';
    sel.dispatchEvent(new Event('change', { bubbles: true }));
    return { n: S.eN, k: S.eK, r: S.eR, shown: sel.selectedOptions[0].textContent,
      tile: document.getElementById('r-m1').textContent, stored: JSON.parse(localStorage.getItem('tovanel')).eN };`);
  assert.deepEqual(got, { n: 12, k: 7, r: 0, shown: '✦ Presets…', tile: 'E(7,12)', stored: 12 });
});

test('damaged stored Rhythm and Space settings open as values the tools offer', async () => {
  const cases = [
    [{ eN: 0, eK: 5, eR: -3, cBars: 3, cPre: 7 }, { n: '1', k: '1', r: '0', dots: 1, bars: '1', pre: '1/64' }],
    [{ eN: 99, eK: 120, eR: 40, eNote: 5 }, { n: '16', k: '16', r: '15', dots: 16, bars: '1', pre: '1/64' }],
  ];
  for (const [stored, want] of cases) {
    await page.eval('localStorage.setItem("tovanel", text)', { text: JSON.stringify({ tab: 'rhythm', ...stored }) });
    await page.restart();
    const got = await page.eval(`
      const t = (id) => document.getElementById(id).textContent;
      return {
        n: t('r-nv'), k: t('r-kv'), r: t('r-rv'),
        dots: document.querySelectorAll('#r-svg circle.r-dot').length,
        bars: document.querySelector('#s-bars .on')?.textContent,
        pre: document.querySelector('#s-pre .on')?.textContent,
        svg: document.getElementById('r-svg').innerHTML,
        step: t('r-m2'),
      };`);
    assert.ok(!/NaN|Infinity|undefined/.test(got.svg), `wheel drawn from ${JSON.stringify(stored)}`);
    assert.equal(got.step, '125.0 ms');
    delete got.svg;
    delete got.step;
    assert.deepEqual(got, want, JSON.stringify(stored));
    await page.click('#r-play');
    await advance(125 * 20);
    const s = await state();
    assert.equal(s.playing, true);
    assert.ok(s.step >= 0 && s.step < want.dots && s.marked.length === 1, `step ${s.step}`);
    assert.deepEqual(s.errors, []);
  }
});
