// The window outlives its page: when the page's web process ends, the window loads the page again
// with its stored settings and the page says once why; a page that keeps ending is not reloaded
// in a loop. And a file that cannot be decoded on this machine is turned away before it is tried.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

const notices = (page) =>
  page.eval(`return [...document.querySelectorAll('.reload-notice')].map((n) => n.textContent)`);

test('after its process ends the page comes back with its settings and says so once', async () => {
  const page = await openPage();
  try {
    assert.deepEqual(await notices(page), []);
    await page.click('.tool[data-tab="rhythm"]');
    const { reloadMs } = await page.crash();
    assert.ok(reloadMs > 0);
    assert.deepEqual(await page.eval('return [S.tab, location.href]'), ['rhythm', 'tovanel://localhost/index.html']);
    assert.deepEqual(await page.eval(`return [...document.querySelectorAll('section.tab.active')].map((s) => s.id)`), ['tab-rhythm']);
    const shown = await notices(page);
    assert.equal(shown.length, 1);
    assert.match(shown[0], /^The page was reloaded.*had to start again; your settings are kept\..*too large to decode in memory.*tovanel-bpm/);
    // It does not stand in the way: the tools still answer, and it goes when dismissed.
    await page.click('.tool[data-tab="pitch"]');
    assert.equal(await page.eval('return S.tab'), 'pitch');
    assert.equal((await notices(page)).length, 1);
    await page.click('.reload-close');
    assert.deepEqual(await notices(page), []);
    // Said once: an ordinary start afterwards has nothing to tell.
    await page.restart();
    assert.deepEqual(await notices(page), []);
    assert.equal(await page.eval('return S.tab'), 'pitch');
  } finally {
    await page.close();
  }
});

test('a page that keeps ending is not reloaded in a loop', async () => {
  const page = await openPage();
  try {
    assert.ok((await page.crash()).reloadMs > 0);
    assert.ok((await page.crash()).reloadMs > 0);
    // The third ending within a minute: the window shows its message and waits for the user.
    assert.deepEqual(await page.crash(), { stopped: true });
    // Asked to, it loads the page again, which says why; one more ending stops it at once.
    assert.ok((await page.pressButton('Load the page again')).reloadMs > 0);
    assert.equal((await notices(page)).length, 1);
    assert.deepEqual(await page.crash(), { stopped: true });
  } finally {
    await page.close();
  }
});

// The host reports 64 MiB of memory; the page builds its own WAV files from a header and silence.
const SMALL_MACHINE = `history.replaceState(null, '', location.pathname + '#memory=' + 64 * 2 ** 20);
window.__wav = (name, seconds) => {
  const rate = 8000, data = seconds * rate; // 8-bit mono
  const h = new DataView(new ArrayBuffer(44));
  const put = (at, s) => [...s].forEach((c, i) => h.setUint8(at + i, c.charCodeAt(0)));
  put(0, 'RIFF'); h.setUint32(4, 36 + data, true); put(8, 'WAVE'); put(12, 'fmt ');
  h.setUint32(16, 16, true); h.setUint16(20, 1, true); h.setUint16(22, 1, true); h.setUint32(24, rate, true);
  h.setUint32(28, rate, true); h.setUint16(32, 1, true); h.setUint16(34, 8, true); put(36, 'data'); h.setUint32(40, data, true);
  return new File([h, new Uint8Array(data).fill(128)], name, { type: 'audio/wav' });
};
window.__drop = async (file) => {
  const dt = new DataTransfer();
  dt.items.add(file);
  document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  await new Promise((r) => setTimeout(r, 20));
  while (document.getElementById('t-drop').classList.contains('busy')) await new Promise((r) => setTimeout(r, 20));
  const note = document.getElementById('t-dropnote');
  return { title: document.getElementById('t-droptitle').textContent, note: note.textContent, error: note.classList.contains('derr') };
};`;

test('a file too long for the memory of this machine is refused on the card, naming tovanel-bpm', async () => {
  const page = await openPage({ setup: SMALL_MACHINE });
  try {
    // Half an hour, read at its own 8 kHz, needs its channel and the engine's copy of the mix:
    // 30 × 60 × 8000 × 2 × 4 bytes, far over 64 MiB.
    const card = await page.eval(`return __drop(__wav('long take.wav', 1800))`);
    assert.equal(card.title, 'Could not analyse long take.wav');
    assert.match(card.note, /^Too long to decode here: it needs at least 1\d\d MB of memory and this computer has 64 MB\. tovanel-bpm, the command-line tool, streams long files\.$/);
    assert.equal(card.error, true);
    // What fits, or may fit, is analysed as ever on the same machine: 30 s of WAV, and 3 minutes
    // of MP3, whose header bounds its length only from below.
    for (const [name, bpm] of [['beat_128.wav', '128'], ['long_126.mp3', '126']]) {
      const card = await page.eval(
        `const file = new File([await (await fetch('tovanel-test://audio/' + name)).blob()], name);
         const card = await __drop(file);
         return { ...card, bpm: document.getElementById('t-det').textContent };`,
        { name },
      );
      assert.deepEqual(card, { title: 'Drop another file', note: card.note, error: false, bpm }, name);
    }
  } finally {
    await page.close();
  }
});
