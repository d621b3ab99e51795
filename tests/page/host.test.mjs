// The host as the page sees it, driven through the page test runner: the private scheme, storage
// across a restart, real input, clipboard, window size, navigation policy, and the setup snippets.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { openPage } from './harness.mjs';
import { fakeClock, audioRecorder, umamiStandIn, doNotTrack } from './lib/index.mjs';

// The colour of the top-left pixel of an 8-bit RGB(A) PNG. Whatever a row's filter, its first
// pixel in the first row is stored as is.
function firstPixel(png) {
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const size = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + size));
    at += 12 + size;
  }
  const rows = inflateSync(Buffer.concat(chunks));
  return [...rows.subarray(1, 4)];
}

// Adds a button to the page whose click handler runs `handler` (source text) with `event`.
const addButton = (page, id, handler) =>
  page.eval(
    `const b = document.createElement('button');
     b.id = id; b.textContent = id;
     b.style.cssText = 'position:fixed;left:40px;top:40px;z-index:99999;width:120px;height:40px';
     b.addEventListener('click', new Function('event', handler));
     document.body.append(b);`,
    { id, handler },
  );

describe('the page in the host', () => {
  let page;
  before(async () => {
    page = await openPage();
  });
  after(() => page?.close());

  test('is served as /index.html on the private scheme, not http, https or file', async () => {
    const seen = await page.eval(
      'return { protocol: location.protocol, host: location.host, path: location.pathname, ' +
        'title: document.title, state: typeof window.S, secure: isSecureContext }',
    );
    assert.deepEqual(seen, {
      protocol: 'tovanel:', host: 'localhost', path: '/index.html',
      title: 'Tovanel Calculator', state: 'object', secure: true,
    });
  });

  test('every other path on the scheme is refused, never a file', async () => {
    const outcomes = await page.eval(
      `const out = {};
       for (const p of paths) {
         try { const r = await fetch(p); out[p] = 'served ' + r.status; }
         catch { out[p] = 'refused'; }
       }
       return out;`,
      { paths: ['sw.js', 'manifest.webmanifest', '/../etc/passwd', '/%2e%2e/etc/passwd',
        '../assets/icon-512.png', 'tovanel://other/index.html', '/'] },
    );
    for (const [path, outcome] of Object.entries(outcomes)) assert.equal(outcome, 'refused', path);
  });

  test('the window opens at 1200 × 800 and the screenshot shows the page', async () => {
    const size = await page.eval('return [innerWidth, innerHeight, devicePixelRatio]');
    assert.deepEqual(size, [1200, 800, 1]);
    const dir = mkdtempSync(join(tmpdir(), 'tovanel-shot-'));
    try {
      const file = join(dir, 'view.png');
      await page.screenshot(file);
      const png = readFileSync(file);
      assert.equal(png.subarray(1, 4).toString(), 'PNG');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1200, 800]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('the window cannot be made smaller than 880 × 560, and grows freely', async () => {
    assert.deepEqual(await page.resize(600, 400), [880, 560]);
    assert.deepEqual(await page.resize(1500, 900), [1500, 900]);
    assert.deepEqual(await page.resize(1200, 800), [1200, 800]);
  });

  test('with nothing painted the view shows the base colour #f2ebdb, not white', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tovanel-shot-'));
    try {
      const file = join(dir, 'bare.png');
      await page.eval("document.documentElement.style.display = 'none'");
      await page.screenshot(file);
      await page.eval("document.documentElement.style.display = ''");
      assert.deepEqual(firstPixel(readFileSync(file)), [242, 235, 219]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a real click and a real key reach the page as trusted user input', async () => {
    await addButton(page, 'probe-click',
      'window.__probe = (window.__probe || 0) + (event.isTrusted ? 1 : 100)');
    await page.click('#probe-click');
    assert.equal(await page.eval('return window.__probe'), 1);
    await page.eval(`window.__menus = [];
      addEventListener('contextmenu', (e) => __menus.push([e.isTrusted, e.button]));`);
    await page.rightClick('#probe-click');
    assert.deepEqual(await page.eval('return __menus'), [[true, 2]]);

    await page.eval(`window.__keys = [];
      addEventListener('keydown', (e) => __keys.push([e.key, e.isTrusted, e.ctrlKey]));`);
    await page.key('Enter');
    await page.key('space');
    await page.key('a');
    assert.deepEqual(await page.eval('return __keys'),
      [['Enter', true, false], [' ', true, false], ['a', true, false]]);
  });

  test('Web Audio can start and a worker runs from a Blob address', async () => {
    const got = await page.eval(
      `const ctx = new AudioContext();
       await Promise.race([ctx.resume(), new Promise((r) => setTimeout(r, 5000))]);
       const src = URL.createObjectURL(new Blob(['onmessage = (e) => postMessage(e.data * 2)'], { type: 'text/javascript' }));
       const w = new Worker(src);
       const doubled = await new Promise((res, rej) => {
         w.onmessage = (e) => res(e.data);
         w.onerror = () => rej(new Error('the worker did not start'));
         w.postMessage(21);
       });
       w.terminate();
       const state = ctx.state;
       await ctx.close();
       return { state, doubled };`,
    );
    assert.deepEqual(got, { state: 'running', doubled: 42 });
  });

  test('a click handler can write the clipboard', async () => {
    await addButton(page, 'probe-copy', "navigator.clipboard.writeText('tovanel 123.5')");
    await page.click('#probe-copy');
    let text = null;
    for (let i = 0; i < 100 && text !== 'tovanel 123.5'; i++) {
      text = await page.clipboard();
      if (text !== 'tovanel 123.5') await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal(text, 'tovanel 123.5');
  });

  test('zoom shortcuts and Ctrl+wheel leave the scale alone', async () => {
    for (const key of ['Control+plus', 'Control+equal', 'Control+minus', 'Control+0', 'Control+KP_Add']) {
      await page.key(key);
    }
    await page.wheel('main', { ctrl: true, up: true });
    await page.wheel('main', { ctrl: true, up: true });
    await page.wheel('main', { ctrl: true });
    assert.deepEqual(await page.eval('return [innerWidth, innerHeight, devicePixelRatio]'), [1200, 800, 1]);
  });

  test('the view never leaves the page; only http(s) new-context links go to the browser', async () => {
    await page.eval(
      `for (const [id, href] of links) {
         const a = document.createElement('a');
         a.id = id; a.href = href; a.target = '_blank'; a.textContent = id;
         a.style.cssText = 'position:fixed;left:200px;top:40px;z-index:99999;display:block;width:80px;height:30px';
         document.body.append(a);
       }`,
      { links: [['l-https', 'https://example.org/coffee'], ['l-file', 'file:///etc/passwd'],
        ['l-http', 'http://example.org/tea'], ['l-data', 'data:text/html,hi']] },
    );
    for (const id of ['l-https', 'l-file', 'l-http', 'l-data']) {
      await page.eval('for (const a of document.querySelectorAll("a[id^=l-]")) a.style.visibility = a.id === id ? "visible" : "hidden"', { id });
      await page.click(`#${id}`);
    }
    await page.eval("location.href = 'file:///etc/passwd'");
    await page.eval("location.href = 'https://example.org/'");
    const opened = await page.eval("return window.open('https://example.org/w') === null");
    assert.equal(opened, true, 'window.open without a click gives no view');
    assert.equal(await page.eval('return location.href'), 'tovanel://localhost/index.html');
    assert.deepEqual(await page.externalUris(),
      ['https://example.org/coffee', 'http://example.org/tea']);
  });

  test('localStorage written before a restart is read back after it', async () => {
    await page.eval("localStorage.setItem('host-probe', JSON.stringify({ n: 42 }))");
    await page.restart();
    assert.equal(await page.eval("return localStorage.getItem('host-probe')"), '{"n":42}');
    assert.equal(await page.eval('return location.protocol'), 'tovanel:');
  });
});

describe('the audio fixture scheme', () => {
  let page;
  before(async () => {
    page = await openPage();
  });
  after(() => page?.close());

  test('serves plain file names from the fixture directory', async () => {
    const got = await page.eval(
      `const r = await fetch('tovanel-test://audio/manifest.tsv');
       const wav = await fetch('tovanel-test://audio/beat_128.wav');
       const bytes = new Uint8Array(await wav.arrayBuffer());
       return [r.status, (await r.text()).split('\\n')[0], wav.headers.get('content-type'),
               String.fromCharCode(...bytes.slice(0, 4))];`,
    );
    assert.deepEqual(got, [200, 'file\tbpm\tbars\tnote\tbar1', 'audio/wav', 'RIFF']);
  });

  test('refuses anything that is not a plain file name in that directory', async () => {
    const outcomes = await page.eval(
      `const out = {};
       for (const n of names) {
         try { const r = await fetch('tovanel-test://audio/' + n); out[n] = 'served ' + r.status; }
         catch { out[n] = 'refused'; }
       }
       try { await fetch('tovanel-test://other/manifest.tsv'); out.host = 'served'; } catch { out.host = 'refused'; }
       return out;`,
      { names: ['..%2F..%2Fmain%2FMakefile', '%2e%2e', '..', '.', '', 'missing.wav',
        '%2Fetc%2Fpasswd', '..%5C..%5Cetc'] },
    );
    for (const [name, outcome] of Object.entries(outcomes)) assert.equal(outcome, 'refused', name);
  });
});

describe('setup snippets', () => {
  let page;
  before(async () => {
    page = await openPage({ setup: [fakeClock, audioRecorder, umamiStandIn, doNotTrack('1')].join('\n') });
  });
  after(() => page?.close());

  test('fakeClock holds time still and runs due callbacks in order when advanced', async () => {
    const got = await page.eval(
      `const t0 = performance.now(), d0 = Date.now(), seen = [];
       setTimeout(() => seen.push('b@' + (performance.now() - t0)), 20);
       setTimeout(() => seen.push('a@' + (performance.now() - t0)), 10);
       const iv = setInterval(() => seen.push('i@' + (performance.now() - t0)), 15);
       setTimeout(() => { seen.push('c'); setTimeout(() => seen.push('nested@' + (performance.now() - t0)), 5); }, 20);
       const gone = setTimeout(() => seen.push('cancelled'), 5);
       clearTimeout(gone);
       requestAnimationFrame((ts) => seen.push('frame'));
       const still = performance.now() === t0;
       __clock.advance(30);
       clearInterval(iv);
       __clock.advance(100);
       return { still, seen, elapsed: performance.now() - t0, date: Date.now() - d0 };`,
    );
    assert.equal(got.still, true);
    assert.deepEqual(got.seen, ['a@10', 'i@15', 'frame', 'b@20', 'c', 'nested@25', 'i@30']);
    assert.equal(got.elapsed, 130);
    assert.equal(got.date, 130);
  });

  test('audioRecorder logs oscillators, gain automation and start/stop, with real nodes', async () => {
    const log = await page.eval(
      `const ctx = new AudioContext();
       const osc = ctx.createOscillator(), g = ctx.createGain();
       osc.type = 'triangle';
       osc.frequency.value = 440;
       g.gain.setValueAtTime(0, 1);
       g.gain.linearRampToValueAtTime(0.5, 1.01);
       g.gain.exponentialRampToValueAtTime(0.001, 1.5);
       osc.setPeriodicWave(ctx.createPeriodicWave(new Float32Array([0, 0]), new Float32Array([0, 1])));
       osc.connect(g); g.connect(ctx.destination);
       osc.start(1); osc.stop(1.5);
       if (!(osc instanceof OscillatorNode)) throw new Error('not a real node');
       return __audioLog.map(({ at, ctx, ...e }) => e);`,
    );
    assert.deepEqual(log, [
      { op: 'create', node: 1, kind: 'oscillator' },
      { op: 'create', node: 2, kind: 'gain' },
      { op: 'type', node: 1, value: 'triangle' },
      { op: 'set', node: 1, param: 'frequency', value: 440 },
      { op: 'param', node: 2, param: 'gain', method: 'setValueAtTime', args: [0, 1] },
      { op: 'param', node: 2, param: 'gain', method: 'linearRampToValueAtTime', args: [0.5, 1.01] },
      { op: 'param', node: 2, param: 'gain', method: 'exponentialRampToValueAtTime', args: [0.001, 1.5] },
      { op: 'periodicWave', node: 1, real: [0, 0], imag: [0, 1] },
      { op: 'connect', node: 1, to: 2 },
      { op: 'connect', node: 2, to: 'destination' },
      { op: 'start', node: 1, args: [1] },
      { op: 'stop', node: 1, args: [1.5] },
    ]);
    assert.equal(typeof (await page.eval('return __clock.audioTime()')), 'number');
  });

  test('umamiStandIn records calls and doNotTrack sets what the page reads', async () => {
    const got = await page.eval(
      `umami.track((p) => ({ ...p, name: 'x' }));
       umami.track('copy', { v: 1 });
       return { log: __umamiLog, dnt: [navigator.doNotTrack, window.doNotTrack] };`,
    );
    const own = got.log.slice(-2);
    assert.deepEqual(own, [
      { kind: 'fn', payload: { url: '/x', title: 't', website: 'id', name: 'x' } },
      { kind: 'event', name: 'copy', data: { v: 1 } },
    ]);
    assert.deepEqual(got.dnt, ['1', '1']);
  });
});
