// Usage statistics in the real page, against a stand-in tracker: what is sent when allowed, that
// nothing is sent when switched off or under Do Not Track, and the page view's retry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { fakeClock, umamiStandIn, doNotTrack } from './lib/index.mjs';

const SENT = 'return __umamiLog.map((e) => e.payload)';
const LINK = `const a = document.getElementById('stats-toggle');
  return { text: a.textContent, pointer: getComputedStyle(a).pointerEvents, off: S.statsOff };`;

// A little of everything that counts: tool switches, a copy, a tap, a player start.
async function useTheTools(page) {
  await page.click('.tool[data-tab="tempo"]');
  await page.click('#t-tap');
  await page.click('.tool[data-tab="pitch"]');
  await page.click('#p-m1');
  await page.eval('__clock.advance(800)');
  await page.click('.tool[data-tab="rhythm"]');
  await page.click('#r-play');
  await page.eval('__clock.advance(5000)');
}

test('allowed: one page view and each counted action, all with the url /index.html', async () => {
  const page = await openPage({ setup: [fakeClock, umamiStandIn].join('\n') });
  try {
    await useTheTools(page);
    const sent = await page.eval(SENT);
    assert.deepEqual(sent[0], { url: '/index.html', title: 'Tovanel Calculator', website: 'id' }, 'the page view');
    assert.deepEqual(sent.slice(1).map((p) => p.name), ['tool-tempo', 'tap-tempo', 'tool-pitch', 'copy', 'tool-rhythm', 'play-rhythm']);
    for (const p of sent) assert.equal(p.url, '/index.html');
    assert.deepEqual(await page.eval(LINK), { text: 'turn off', pointer: 'auto', off: false });
  } finally {
    await page.close();
  }
});

test('switched off, or Do Not Track "1": nothing is ever sent', async () => {
  const cases = [
    ['switched off', 'localStorage.setItem("tovanel", JSON.stringify({ statsOff: true }));', { text: 'turn on', pointer: 'auto', off: true }],
    ['Do Not Track', doNotTrack('1'), { text: 'off (Do Not Track)', pointer: 'none', off: false }],
  ];
  for (const [name, extra, link] of cases) {
    const page = await openPage({ setup: [fakeClock, umamiStandIn, extra].join('\n') });
    try {
      await useTheTools(page);
      assert.deepEqual(await page.eval(SENT), [], name);
      assert.deepEqual(await page.eval(LINK), link, name);
      // Under Do Not Track the link is inert even to a script's click.
      await page.eval('document.getElementById("stats-toggle").click()');
      if (name === 'Do Not Track') assert.equal((await page.eval(LINK)).off, false);
      await page.eval('__clock.advance(5000)');
      if (name === 'Do Not Track') assert.deepEqual(await page.eval(SENT), []);
    } finally {
      await page.close();
    }
  }
});

test('the switch: stored, and the next action after switching on is counted', async () => {
  const page = await openPage({ setup: [fakeClock, umamiStandIn].join('\n') });
  try {
    await page.click('#stats-toggle');
    assert.deepEqual(await page.eval(LINK), { text: 'turn on', pointer: 'auto', off: true });
    await page.click('.tool[data-tab="space"]');
    await page.restart();
    assert.deepEqual(await page.eval(SENT), [], 'no page view after a restart while off');
    assert.equal((await page.eval(LINK)).text, 'turn on');
    await page.click('#stats-toggle');
    assert.deepEqual(await page.eval(SENT), [], 'switching on sends nothing by itself');
    await page.click('.tool[data-tab="space"]');
    assert.deepEqual((await page.eval(SENT)).map((p) => p.name), ['tool-space']);
  } finally {
    await page.close();
  }
});

test('the page view waits for a late tracker, and switching off cancels it', async () => {
  const late = (page) => page.eval(`__clock.advance(2400); ${umamiStandIn}`);
  let page = await openPage({ setup: fakeClock });
  try {
    await late(page);
    assert.deepEqual(await page.eval(SENT), [], 'not before the next attempt');
    await page.eval('__clock.advance(800)');
    const sent = await page.eval(SENT);
    assert.equal(sent.length, 1);
    assert.deepEqual([sent[0].url, sent[0].title, sent[0].name], ['/index.html', 'Tovanel Calculator', undefined]);
    await page.eval('__clock.advance(8000)');
    assert.equal((await page.eval(SENT)).length, 1, 'one page view per start');
  } finally {
    await page.close();
  }
  page = await openPage({ setup: fakeClock });
  try {
    await page.eval('__clock.advance(1000)');
    await page.click('#stats-toggle'); // off while the page view still waits
    await page.click('#stats-toggle'); // and on again
    await late(page);
    await page.eval('__clock.advance(8000)');
    assert.deepEqual(await page.eval(SENT), [], 'the page view of this run is cancelled');
    assert.equal(await page.eval('return __clock.pending()'), 0, 'no retry left waiting');
  } finally {
    await page.close();
  }
});

test('a failing tracker never stops the action that raised the event', async () => {
  const page = await openPage({ setup: [fakeClock, umamiStandIn, 'window.__umamiFail = true;'].join('\n') });
  try {
    await page.click('.tool[data-tab="rhythm"]');
    await page.click('#r-play');
    assert.equal(await page.eval('return S.ePlaying'), true);
    assert.deepEqual(await page.eval('return __clock.errors'), []);
  } finally {
    await page.close();
  }
});
