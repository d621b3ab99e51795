// The Tempo tool in the real page: the matrix at the default tempo, tap tempo by button and by the
// Space key, driven by a fake clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { fakeClock, umamiStandIn } from './lib/index.mjs';

let page;
before(async () => {
  page = await openPage({ setup: [fakeClock, umamiStandIn].join('\n') });
});
after(() => page?.close());

const bpm = () => page.eval('return S.bpm');
const advance = (ms) => page.eval('__clock.advance(ms)', { ms });
const tapEvents = () => page.eval('return __umamiLog.filter((e) => e.payload?.name === "tap-tempo").length');

test('the matrix at 120 BPM: values, copy texts, row classes and note bars', async () => {
  const t = await page.eval(`
    const rows = [...document.querySelectorAll('#t-table tr')];
    return {
      head: [...rows[0].cells].map((c) => c.textContent),
      rows: rows.slice(1).map((r) => ({
        cls: r.className,
        cells: [...r.cells].map((c) => c.textContent),
        cv: [...r.cells].slice(1).map((c) => c.dataset.cv),
        copy: [...r.cells].slice(1).every((c) => c.classList.contains('copy')),
        bar: getComputedStyle(r.querySelector('.notebar')).backgroundColor,
      })),
      tiles: ['t-m1', 't-m2', 't-m3'].map((id) => [document.getElementById(id).textContent, document.getElementById(id).closest('.metric').dataset.cv]),
    };`);
  assert.deepEqual(t.head, ['Note', 'Straight', 'Dotted', 'Triplet', 'Hz']);
  assert.deepEqual(t.tiles, [['500.00 ms', '500.00'], ['375.00 ms', '375.00'], ['8.00', '8.00']]);
  assert.equal(t.rows.length, 13);
  const byNote = Object.fromEntries(t.rows.map((r) => [r.cells[0], r]));
  assert.deepEqual(byNote['1/4'].cells, ['1/4', '500.00 ms', '750.00 ms', '333.33 ms', '2.00']);
  assert.deepEqual(byNote['1/4'].cv, ['500.00', '750.00', '333.33', '2.00']);
  assert.deepEqual(byNote['1/128'].cells, ['1/128', '15.63 ms', '23.44 ms', '10.42 ms', '64.00']);
  assert.deepEqual([byNote['32/1'].cells[4], byNote['16/1'].cells[4], byNote['1/1'].cells[4]], ['0.0156', '0.0313', '0.500']);
  assert.deepEqual(t.rows.map((r) => r.cls), ['', 'stripe', '', 'stripe', '', 'stripe whole-note', '', 'stripe', '', 'stripe', '', 'stripe', '']);
  assert.ok(t.rows.every((r) => r.copy));
  assert.equal(byNote['1/1'].bar, 'rgb(41, 140, 140)');
  assert.equal(byNote['1/4'].bar, 'rgb(235, 163, 61)');
  assert.equal(byNote['1/8'].bar, 'rgba(0, 0, 0, 0.2)');
});

test('taps on the button: steady intervals give the tempo, one event per series', async () => {
  const cases = [
    [500, 120],
    [497, 121],
    [600, 100],
  ];
  for (const [ms, want] of cases) {
    await advance(3000); // a fresh series
    const before = await bpm();
    const events = await tapEvents();
    await page.click('#t-tap');
    assert.equal(await bpm(), before, 'a single tap changes nothing');
    for (let i = 0; i < 3; i++) {
      await advance(ms);
      await page.click('#t-tap');
    }
    assert.equal(await bpm(), want, `taps ${ms} ms apart`);
    assert.equal(await tapEvents(), events + 1, 'one tap-tempo event per series');
    const shown = await page.eval('return [document.getElementById("t-bpm").value, document.getElementById("t-m1").textContent, JSON.parse(localStorage.getItem("tovanel")).bpm]');
    assert.deepEqual(shown, [String(want), (60000 / want).toFixed(2) + ' ms', want]);
  }
});

test('the Space key taps on Tempo and Space only, and never while a field has the keyboard', async () => {
  await advance(3000);
  // The tap button keeps the focus after a click; Space must not also click it.
  await page.click('#t-tap');
  await advance(400);
  await page.key('space');
  assert.equal(await bpm(), 150);

  // Typed into the tempo field, Space is just a character.
  await advance(3000);
  await page.click('#t-bpm');
  await page.key('space');
  await advance(500);
  await page.key('space');
  assert.equal(await bpm(), 150);
  await page.click('#tab-tempo h1');

  const tapTwice = async () => {
    await advance(3000);
    await page.key('space');
    await advance(750);
    await page.key('space');
    return bpm();
  };
  await page.click('.tool[data-tab="pitch"]');
  assert.equal(await tapTwice(), 150, 'Space does nothing on the Pitch tool');
  await page.click('.tool[data-tab="space"]');
  assert.equal(await tapTwice(), 80, 'Space taps on the Space tool');
  await page.click('.tool[data-tab="tempo"]');
  assert.equal(await page.eval('return document.getElementById("t-m1").textContent'), '750.00 ms');
});
