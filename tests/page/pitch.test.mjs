// The Pitch tool in the real page: the concert-pitch field, slider and reset, the note table,
// and every other place that follows the concert pitch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

const VIEW = `
  const $ = (id) => document.getElementById(id);
  const rows = [...document.querySelectorAll('#p-table tbody tr')];
  return {
    a4: S.a4,
    field: $('p-a4').value,
    slider: $('p-slider').value,
    tiles: ['p-m1', 'p-m2', 'p-m3'].map((id) => $(id).textContent),
    c0: rows[0].cells[1].textContent,
    a4cell: rows[9].cells[5].textContent,
    highlighted: [...document.querySelectorAll('#p-table td')].filter((td) => getComputedStyle(td).fontWeight === '700' &&
      td.cellIndex > 0).map((td) => td.parentElement.rowIndex + ':' + td.cellIndex),
    b8: rows[11].cells[9].textContent,
    summary: $('summary').textContent.split('\\n')[0],
    overtones: $('h-m1').textContent,
  };`;

let page;
before(async () => {
  page = await openPage();
  await page.click('.tool[data-tab="pitch"]');
});
after(() => page?.close());

const view = () => page.eval(VIEW);
const type = (text, commit = false) =>
  page.eval(`const f = document.getElementById('p-a4'); f.focus(); f.value = text;
    f.dispatchEvent(new Event('input', { bubbles: true }));
    if (commit) { f.dispatchEvent(new Event('change', { bubbles: true })); f.blur(); }`, { text, commit });

test('first start: A4 440 and the full table', async () => {
  const v = await view();
  assert.deepEqual(v.tiles, ['440.0', '261.6', '220.0']);
  assert.deepEqual([v.c0, v.a4cell, v.b8], ['16.4', '440.0', '7902.1']);
  assert.deepEqual(v.highlighted, ['10:5'], 'only the A4 cell is highlighted');
  assert.equal(await page.eval('return document.querySelectorAll("#p-table tbody tr").length'), 12);
});

test('typing 432.5 retunes the page; half-typed values wait', async () => {
  for (const text of ['4', '43']) {
    await type(text);
    assert.equal((await view()).a4, 440, text);
  }
  await type('432');
  assert.equal((await view()).tiles[1], '256.9');
  await type('432.5');
  let v = await view();
  assert.deepEqual([v.a4, v.field, v.slider], [432.5, '432.5', '433']);
  assert.deepEqual(v.tiles, ['432.5', '257.2', '216.3']);
  assert.equal(v.a4cell, '432.5');
  assert.equal(v.summary, 'A4 = 432.5 Hz');
  assert.match(v.overtones, /^54\.06/, 'Overtones follows the concert pitch');
  await type('432.5', true);
  await page.restart();
  v = await view();
  assert.deepEqual([v.a4, v.field, v.tiles[1]], [432.5, '432.5', '257.2']);
});

test('reset, slider and committed values out of range', async () => {
  await page.click('#p-reset');
  let v = await view();
  assert.deepEqual([v.a4, v.field, v.tiles[1], v.summary], [440, '440', '261.6', 'A4 = 440 Hz']);
  assert.match(v.overtones, /^55\.00/);
  await page.eval(`const s = document.getElementById('p-slider'); s.value = '400';
    s.dispatchEvent(new Event('input', { bubbles: true }));`);
  v = await view();
  assert.deepEqual([v.a4, v.field, v.tiles[1]], [400, '400', '237.8']);
  await type('500', true);
  assert.deepEqual([(await view()).a4, (await view()).tiles[1]], [480, '285.4']);
  await type('', true);
  assert.equal((await view()).a4, 440);
});

test('a value cell copies exactly its text', async () => {
  await page.click('#p-table tbody tr:nth-child(1) td:nth-child(6)');
  assert.equal(await page.clipboard(), '261.6');
});
