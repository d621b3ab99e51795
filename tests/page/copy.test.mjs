// Click-to-copy in the real page: real clicks reach the clipboard, the confirmation shows in the
// copy colour for 700 ms (fake clock) and the value comes back; right-click copies only where asked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { fakeClock, umamiStandIn } from './lib/index.mjs';

let page;
before(async () => {
  page = await openPage({ setup: [fakeClock, umamiStandIn].join('\n') });
});
after(() => page?.close());

const advance = (ms) => page.eval('__clock.advance(ms)', { ms });
const look = (id) =>
  page.eval(
    `const el = document.getElementById(id);
     return { text: el.textContent, copied: el.classList.contains('copied'), colour: getComputedStyle(el).color,
              remembered: el.dataset.prev ?? null };`,
    { id },
  );
const DUSK = 'rgb(120, 102, 153)';

test('clicking a tile copies its bare value and confirms in the copy colour for 700 ms', async () => {
  await page.click('.metric:has(#t-m1)');
  assert.equal(await page.clipboard(), '500.00');
  assert.deepEqual(await look('t-m1'), { text: 'Copied', copied: true, colour: DUSK, remembered: '500.00 ms' });
  assert.ok(await page.eval('return __umamiLog.some((e) => e.payload?.name === "copy")'));
  await advance(699);
  assert.equal((await look('t-m1')).text, 'Copied');
  await advance(1);
  const back = await look('t-m1');
  assert.deepEqual([back.text, back.copied, back.remembered], ['500.00 ms', false, null]);
  assert.notEqual(back.colour, DUSK);
});

test('a second click while confirming copies again and the first period restores the value', async () => {
  await page.click('.metric:has(#t-m2)');
  await advance(300);
  await page.click('.metric:has(#t-m2)');
  assert.equal(await page.clipboard(), '375.00');
  assert.deepEqual(await look('t-m2'), { text: 'Copied', copied: true, colour: DUSK, remembered: '375.00 ms' });
  await advance(400);
  assert.equal((await look('t-m2')).text, '375.00 ms');
  await advance(300);
  assert.deepEqual(await look('t-m2').then((l) => [l.text, l.copied]), ['375.00 ms', false]);
});

test('table cells copy their value; the restore redraws from the current state', async () => {
  await page.click('#t-table tr:nth-child(14) td:nth-child(4)'); // 1/128 triplet
  assert.equal(await page.clipboard(), '10.42');
  // The tempo changes while "Copied" shows: the redraw after 700 ms shows the new value.
  await page.eval('S.bpm = 60;');
  await advance(700);
  assert.equal(await page.eval('return document.querySelector("#t-table tr:nth-child(14) td:nth-child(4)").textContent'), '20.83 ms');
  await page.eval('const f = document.getElementById("t-bpm"); f.value = "120"; f.dispatchEvent(new Event("change"));');
});

test('right-click copies only elements that ask for it, confirming in their marked part', async () => {
  // A chip whose left click is taken, as the chord chips have.
  await page.eval(`
    const chip = document.createElement('span');
    chip.id = 'probe';
    chip.className = 'chip';
    chip.dataset.ccv = 'Bbm';
    chip.innerHTML = '<span class="glyph">♪</span><span data-ccv-mark id="probe-name">B♭m</span>';
    document.querySelector('#tab-tempo .titles').append(chip);
    window.__menus = [];
    addEventListener('contextmenu', (e) => __menus.push(e.defaultPrevented));`);
  await page.rightClick('#probe');
  assert.equal(await page.clipboard(), 'Bbm');
  assert.deepEqual(await look('probe-name').then((l) => [l.text, l.copied]), ['Copied', true]);
  assert.equal(await page.eval('return document.querySelector("#probe .glyph").textContent'), '♪');
  await advance(700);
  assert.equal((await look('probe-name')).text, 'B♭m');

  // Elsewhere the context menu is the web view's own: nothing is copied or prevented.
  const cell = await page.eval(`
    const td = document.querySelector('#t-table td.copy');
    td.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    return { text: td.textContent, copied: td.classList.contains('copied') };`);
  assert.deepEqual(cell, { text: '64000.00 ms', copied: false });
  assert.deepEqual(await page.eval('return __menus'), [true, false]);
});
