// The Space tool in the real page: its tempo controls share the tempo with the Tempo tool, the
// figures follow, the custom space is stored, and values copy as bare numbers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { fakeClock } from './lib/index.mjs';

const VIEW = `
  const $ = (id) => document.getElementById(id);
  const v = (id) => $(id).querySelector('.v').textContent;
  return {
    bpm: S.bpm,
    field: $('s-bpm').value,
    tempoField: $('t-bpm').value,
    sliders: [$('s-slider').value, $('t-slider').value],
    fills: [$('s-slider').style.getPropertyValue('--fill'), $('t-slider').style.getPropertyValue('--fill')],
    tiles: ['s-m1', 's-m2', 's-m3'].map((id) => $(id).textContent),
    custom: ['s-cpre', 's-cdec', 's-ctot'].map((id) => [v(id), $(id).dataset.cv]),
    picks: [...document.querySelectorAll('#s-delays .chip')].map((c) => c.textContent),
    rows: [...document.querySelectorAll('#s-table tbody tr')].map((r) => [...r.cells].slice(1).map((c) => c.textContent)),
    on: [document.querySelector('#s-bars .on')?.dataset.b, document.querySelector('#s-pre .on')?.dataset.p],
  };`;

let page;
before(async () => {
  page = await openPage({ setup: fakeClock });
  await page.click('.tool[data-tab="space"]');
});
after(() => page?.close());

const view = () => page.eval(VIEW);

test('defaults at 120 BPM', async () => {
  const v = await view();
  assert.deepEqual(v.tiles, ['2000.0 ms', '500.0 ms', '31.3 ms']);
  assert.deepEqual(v.rows[0], ['7.8 ms', '492.2 ms', '500.0 ms']);
  assert.deepEqual(v.rows[1], ['15.6 ms', '984.4 ms', '1000.0 ms']);
  assert.deepEqual(v.picks, [
    '1/4500.0 ms', '1/8D375.0 ms', '1/8250.0 ms', '1/8T166.7 ms', '1/16D187.5 ms', '1/16125.0 ms', '1/3262.5 ms',
  ]);
  assert.deepEqual(v.custom, [['31.3 ms', '31.3'], ['1968.8 ms', '1968.8'], ['2000.0 ms', '2000.0']]);
  assert.deepEqual(v.on, ['1', '64']);
});

test('a table cell and a delay chip copy the bare number', async () => {
  await page.click('#s-table tbody tr:nth-child(2) td:nth-child(3)');
  assert.equal(await page.clipboard(), '984.4');
  await page.eval('__clock.advance(800)');
  await page.click('#s-delays .chip:nth-child(4)');
  assert.equal(await page.clipboard(), '166.7');
  await page.eval('__clock.advance(800)');
  const v = await view();
  assert.equal(v.picks[3], '1/8T166.7 ms', 'the label stays while the confirmation shows in the value');
});

test('the Space slider moves the Tempo slider, with the same fill, and every figure follows', async () => {
  await page.eval(`const s = document.getElementById('s-slider'); s.value = '128';
    s.dispatchEvent(new Event('input', { bubbles: true }));`);
  const v = await view();
  assert.equal(v.bpm, 128);
  assert.deepEqual(v.sliders, ['128', '128']);
  assert.deepEqual(v.fills, ['28.421%', '28.421%']);
  assert.deepEqual([v.field, v.tempoField], ['128', '128']);
  assert.equal(v.tiles[1], '468.8 ms');
  assert.equal(v.picks[3], '1/8T156.3 ms');
});

test('typing a tempo applies each valid keystroke without rewriting the field', async () => {
  const type = (text, commit = false) =>
    page.eval(`const f = document.getElementById('s-bpm'); f.focus(); f.value = text;
      f.dispatchEvent(new Event('input', { bubbles: true }));
      if (commit) { f.dispatchEvent(new Event('change', { bubbles: true })); f.blur(); }`, { text, commit });
  await type('9');
  assert.equal((await view()).bpm, 128, 'a half-typed tempo waits');
  await type('090');
  let v = await view();
  assert.deepEqual([v.bpm, v.field, v.tempoField, v.tiles[0]], [90, '090', '90', '2666.7 ms']);
  await type('5000', true);
  v = await view();
  assert.deepEqual([v.bpm, v.field, v.tiles[0]], [400, '400', '600.0 ms']);
  assert.deepEqual(v.rows[0], ['2.3 ms', '147.7 ms', '150.0 ms']);
});

test('the tap button sets the shared tempo', async () => {
  await page.click('#s-tap');
  await page.eval('__clock.advance(500)');
  await page.click('#s-tap');
  const v = await view();
  assert.deepEqual([v.bpm, v.field, v.tempoField], [120, '120', '120']);
});

test('the custom space: choices redraw the results and survive a restart', async () => {
  await page.click('#s-bars [data-b="0.25"]');
  await page.click('#s-pre [data-p="16"]');
  let v = await view();
  assert.deepEqual(v.on, ['0.25', '16']);
  assert.deepEqual(v.custom, [['125.0 ms', '125.0'], ['375.0 ms', '375.0'], ['500.0 ms', '500.0']]);
  await page.restart();
  v = await view();
  assert.deepEqual(v.on, ['0.25', '16']);
  assert.equal(v.custom[2][0], '500.0 ms');
});
