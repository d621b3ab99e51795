// Real drops, as a user makes them: the real executable runs on an X server of its own with a
// window manager and a private session bus, and a separate GTK program (tovanel-drag-source)
// drags files from its own window onto it with the pointer, over XDND. What the window shows is
// read back the way a user could copy it: select all, copy.
//
// When run as root the program runs as nobody, so that a file without read permission really is
// unreadable to it.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, chownSync, closeSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync,
  rmSync, symlinkSync, writeFileSync, writeSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { REPLIES } from '../page/lib/worker-replies.mjs';

const ROOT = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const BUILD = join(ROOT, 'build');
const APP = process.env.TOVANEL_APP || join(BUILD, 'host', 'tovanel-calculator');
const DRAG = process.env.TOVANEL_DRAG_SOURCE || join(BUILD, 'tests', 'drop', 'tovanel-drag-source');
const AUDIO = process.env.TOVANEL_AUDIO_DIR || join(BUILD, 'tests', 'fixtures', 'audio');
const BPM = process.env.TOVANEL_BPM || join(BUILD, 'engine', 'tovanel-bpm');
const MAKE_LONG = process.env.TOVANEL_MAKE_LONG_AUDIO || join(BUILD, 'tests', 'fixtures', 'tovanel-make-long-audio');
process.env.TOVANEL_PAGE_RUNNER ||= join(BUILD, 'tests', 'page', 'tovanel-page-runner');
const TITLE = 'Tovanel Calculator';
const AS_NOBODY = process.getuid?.() === 0;
const NOBODY = { uid: 65534, gid: 65534 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const owned = []; // processes to end when the file is done
let display;
let dir; // the user's files: readable by the program
let layout; // where the drop zone and a point off it are, in the window's client area

function startXvfb() {
  return new Promise((res, rej) => {
    const args = ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-ac', '-noreset'];
    const x = spawn('Xvfb', args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    owned.push(x);
    let number = '';
    x.on('error', rej);
    x.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) res(`:${number.trim()}`);
    });
  });
}

async function startWindowManager() {
  const ready = join(dir, '.wm-ready');
  const wm = spawn('openbox', ['--sm-disable', '--startup', `touch ${ready}`], {
    env: { ...process.env, DISPLAY: display }, stdio: 'ignore',
  });
  owned.push(wm);
  for (let i = 0; i < 200 && !existsSync(ready); i++) await sleep(50);
  assert.ok(existsSync(ready), 'the window manager did not start');
}

// Runs the drag source; resolves with what it printed.
function dragSource(args, timeoutS = 60) {
  return new Promise((res) => {
    const p = spawn(DRAG, [...args, '--timeout', String(timeoutS)], {
      env: { ...process.env, DISPLAY: display, NO_AT_BRIDGE: '1', XAUTHORITY: '' }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (err += d));
    p.on('close', (status) => {
      const [head, ...rest] = out.split('\ntext:\n');
      const matched = /^matched (\d+)$/m.exec(head);
      res({
        status,
        released: /^released$/m.test(head),
        accepted: /^drop accepted$/m.test(head),
        ms: matched ? Number(matched[1]) : null,
        text: rest.join('\ntext:\n'),
        err,
      });
    });
  });
}

// Drags `paths` (or `text`) onto the point `at` and copies the window's text until it matches.
function drop({ at, paths = [], text, remove, until, timeoutS = 60 }) {
  const args = ['drag', '--window', TITLE, '--at', `${Math.round(at.x)},${Math.round(at.y)}`];
  for (const p of paths) args.push('--uri', pathToFileURL(p).href);
  if (text) args.push('--text', text);
  if (remove) args.push('--remove', remove);
  if (until) args.push('--until', until);
  return dragSource(args, timeoutS);
}

const read = (until, timeoutS = 60) => dragSource(['read', '--window', TITLE, '--until', until], timeoutS);

// The crate's rows from the copied text: the table's lines, cells split at tabs, from the line
// after its header.
function crateRows(text) {
  const lines = text.split('\n');
  const at = lines.findIndex((l) => /^File\tBPM\tKey\tConfidence\tLength\tState/.test(l));
  if (at < 0) return [];
  const rows = [];
  for (const line of lines.slice(at + 1)) {
    const cells = line.split('\t').map((c) => c.trim());
    if (cells.length < 6) break;
    rows.push(cells.slice(0, 6));
  }
  return rows;
}

// The card's two status lines and the info line, from the copied text.
function card(text) {
  const lines = text.split('\n');
  const at = lines.indexOf('Detect BPM from Audio');
  const info = lines.find((l) => / · \d+\.\d s( · |$)/.test(l)) ?? '';
  return { title: lines[at + 1], note: lines[at + 2], info };
}

// Where the zone lies, from the same page at the same window size in the page runner.
async function measureLayout(page) {
  return page.eval(`
    const r = document.getElementById('t-drop').getBoundingClientRect();
    const p = document.querySelector('#tab-tempo .panel').getBoundingClientRect();
    const mid = (id) => {
      const b = document.getElementById(id).getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    };
    return { zone: { x: r.left + r.width / 2, y: r.top + r.height / 2 }, off: { x: p.left + 40, y: p.top + p.height / 2 } };`);
}

function writeFile(name, bytes, mode = 0o644) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  chmodSync(path, mode);
  return path;
}
const fixture = (name, as = name) => writeFile(as, readFileSync(join(AUDIO, name)));

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tovanel-drop-'));
  chmodSync(dir, 0o755);
  display = await startXvfb();
  await startWindowManager();
});

after(async () => {
  for (const p of owned.reverse()) {
    try {
      if (p.spawnargs[0] === 'Xvfb' || p.spawnargs[0] === 'openbox') p.kill();
      else process.kill(-p.pid); // the whole group: the program's helpers, the bus's services
    } catch {
      // already gone
    }
    for (const s of [p.stdout, p.stderr]) s?.destroy();
  }
  // The web engine's helpers may still be writing into a profile below it.
  const { removeLater } = await import('../page/harness.mjs');
  await removeLater(dir);
});

test('tokens: each dropped file reads only itself while its row is in the crate; removed, cleared, replaced, forged and path-like ones are refused', async (t) => {
  process.env.TOVANEL_PAGE_DISPLAY = 'inherit';
  process.env.DISPLAY = display;
  const { openPage } = await import('../page/harness.mjs');
  // Before the page's own scripts: note every drop the host reports, read its file at once with
  // the token, and count the runs the card starts.
  const setup = `
    window.__drops = [];
    addEventListener('tovanel-drop', (e) => {
      const d = e.detail;
      const seen = { ...d };
      __drops.push(seen);
      seen.read = fetch('/dropped/' + d.token, { cache: 'no-store' })
        .then(async (r) => ({ ok: r.ok, bytes: (await r.arrayBuffer()).byteLength }), (e) => ({ ok: false, error: String(e) }));
    });
    window.__runs = 0;
    addEventListener('DOMContentLoaded', () => {
      let was = '';
      new MutationObserver(() => {
        // A run sets its title twice (decoding, finding onsets): count the moves into it.
        const now = document.getElementById('t-droptitle').textContent;
        if (now.startsWith('Analysing ') && now !== was) __runs++;
        was = now;
      }).observe(document.getElementById('t-droptitle'), { childList: true, characterData: true, subtree: true });
    });`;
  const page = await openPage({ setup });
  try {
    layout = await measureLayout(page);
    const good = fixture('beat_128.wav');
    const moved = await drop({ at: layout.zone, paths: [good] });
    assert.ok(moved.released && moved.accepted, `the drag was not accepted: ${moved.err}`);
    const state = await page.eval(`
      for (let i = 0; i < 600 && !/^Drop another file$/.test(document.getElementById('t-droptitle').textContent); i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      const d = __drops[0];
      return { drops: __drops.length, name: d?.name, size: d?.size, count: d?.count, token: d?.token, read: await d?.read,
               runs: __runs, title: document.getElementById('t-droptitle').textContent,
               info: document.getElementById('t-detnote').textContent };`);
    assert.equal(state.drops, 1);
    assert.equal(state.title, 'Drop another file', JSON.stringify(state));
    assert.match(state.info, /^beat_128\.wav · 30\.0 s/);
    assert.equal(state.runs, 1, 'one drop is one analysis');
    assert.deepEqual([state.name, state.size, state.count], ['beat_128.wav', readFileSync(good).length, 1]);
    assert.match(state.token, /^[0-9a-f]{64}$/);
    assert.deepEqual(state.read, { ok: true, bytes: readFileSync(good).length }, 'the live token reads the file');

    // Two files and a folder holding a link to a file outside it, in one drag: a token each.
    const other = fixture('hats_110.wav', 'other.wav');
    const outside = fixture('rock_96.flac', 'outside.flac');
    const linked = join(dir, 'linked');
    mkdirSync(linked);
    symlinkSync(outside, join(linked, 'link.flac'));
    const replaced = fixture('loop_95_4bars.flac', 'replaced.flac');
    await drop({ at: layout.zone, paths: [other, replaced, linked] });
    const many = await page.eval(`
      for (let i = 0; i < 200 && __drops.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
      const d = __drops[1];
      const read = async (t) => {
        try {
          const r = await fetch('/dropped/' + t, { cache: 'no-store' });
          return r.ok ? (await r.arrayBuffer()).byteLength : 'status ' + r.status;
        } catch {
          return 'refused';
        }
      };
      return { names: d.files.map((f) => f.name), tokens: d.files.map((f) => f.token),
               reads: await Promise.all(d.files.map((f) => read(f.token))), first: await read(firstToken) };`,
    { firstToken: state.token });
    assert.deepEqual(many.names, ['other.wav', 'replaced.flac', 'link.flac']);
    assert.deepEqual(many.reads, [readFileSync(other).length, readFileSync(replaced).length, readFileSync(outside).length],
      'each token reads its own file; the link out of the folder is followed, as tovanel-bpm -r follows it');
    assert.equal(many.first, readFileSync(good).length, 'a token lives while its row is in the crate');
    assert.equal(new Set([state.token, ...many.tokens]).size, 4);

    // The file moved away and another put under its name: not the file that was dropped.
    renameSync(replaced, replaced + '.old');
    copyFileSync(join(AUDIO, 'loop_95_4bars.flac'), replaced);
    const after = await page.eval(`
      const read = async (t) => {
        try {
          const r = await fetch('/dropped/' + t, { cache: 'no-store' });
          return r.ok ? (await r.arrayBuffer()).byteLength : 'status ' + r.status;
        } catch {
          return 'refused';
        }
      };
      const replaced = await read(tokens[1]);
      // Removing a row ends its token; clearing the crate ends them all.
      const row = [...document.querySelectorAll('#t-craterows tr[data-row]')].find((tr) => tr.cells[0].textContent === 'other.wav');
      row.querySelector('[data-act="remove"]').click();
      await new Promise((r) => setTimeout(r, 300));
      const removed = await read(tokens[0]);
      const kept = await read(tokens[2]);
      document.getElementById('t-crateclear').click();
      await new Promise((r) => setTimeout(r, 300));
      return { replaced, removed, kept, cleared: await read(tokens[2]), first: await read(first) };`,
    { tokens: many.tokens, first: state.token });
    assert.deepEqual(after, { replaced: 'status 412', removed: 'refused', kept: readFileSync(outside).length,
      cleared: 'refused', first: 'refused' });

    const forged = state.token.replace(/^./, (c) => (c === 'a' ? 'b' : 'a'));
    const refused = await page.eval(`
      const tries = {
        reused: '/dropped/' + token,
        forged: '/dropped/' + forged,
        random: '/dropped/' + '0123456789abcdef'.repeat(4),
        upper: '/dropped/' + token.toUpperCase(),
        longer: '/dropped/' + token + '0',
        underneath: '/dropped/' + token + '/x',
        parent: '/dropped/' + token + '/../../../../etc/passwd',
        encoded: '/dropped/%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd',
        doubled: '/dropped//etc/passwd',
        bare: '/etc/passwd',
        path: path,
        other: 'tovanel://elsewhere/dropped/' + token,
        file: 'file://' + path,
      };
      const out = {};
      for (const [k, url] of Object.entries(tries)) {
        try {
          const r = await fetch(url, { cache: 'no-store' });
          out[k] = r.ok ? 'read ' + (await r.arrayBuffer()).byteLength + ' bytes' : 'status ' + r.status;
        } catch {
          out[k] = 'refused';
        }
      }
      return out;`, { token: state.token, forged, path: good });
    t.diagnostic(JSON.stringify(refused));
    for (const [kind, outcome] of Object.entries(refused)) {
      assert.ok(!outcome.startsWith('read'), `${kind}: ${outcome}`);
    }
  } finally {
    await page.close();
  }
});

// The waveform as drawn: the stretch shown, and where bar lines (the only marks in the top rows)
// and beat ticks (saffron, in the upper third) are, in CSS pixels, read from the canvas pixels.
const WAVE_STATE = `
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const cv = document.getElementById('t-wave');
  const ctx = cv.getContext('2d');
  const dpr = cv.width / cv.clientWidth;
  const marks = (y, is) => {
    const row = ctx.getImageData(0, Math.round(y * dpr), cv.width, 1).data;
    const runs = [];
    for (let x = 0; x < cv.width; x++) {
      const [r, g, b, a] = row.slice(4 * x, 4 * x + 4);
      if (!is(r, g, b, a)) continue;
      const last = runs[runs.length - 1];
      if (last && x - last.to <= 2) last.to = x;
      else runs.push({ from: x, to: x });
    }
    return runs.map(({ from, to }) => (from + to + 1) / 2 / dpr);
  };
  const h = cv.clientHeight;
  const rect = cv.getBoundingClientRect();
  return {
    start: Number(cv.dataset.start), span: Number(cv.dataset.span), w: cv.clientWidth,
    left: rect.left, top: rect.top, height: h,
    bars: marks(2, (r, g, b, a) => a > 150 && r > 100 && r < 140 && b > 140 && g < 115),
    beats: marks(0.25 * h, (r, g, b, a) => a > 60 && r > 150 && r - b > 90),
    play: document.getElementById('t-play').textContent,
  };`;

test('the waveform under a real pointer: the wheel zooms around it, a drag pans, a double click shows the whole file; lines sit on the grid', async (t) => {
  assert.ok(layout, 'the layout comes from the first test');
  const { openPage } = await import('../page/harness.mjs');
  const page = await openPage({ setup: REPLIES });
  const pointer = async (command, at, extra = []) => {
    const r = await dragSource([command, '--window', TITLE, '--at', `${Math.round(at.x)},${Math.round(at.y)}`, ...extra]);
    assert.equal(r.status, 0, `${command}: ${r.err}`);
  };
  try {
    const moved = await drop({ at: layout.zone, paths: [fixture('long_126.mp3')] });
    assert.ok(moved.accepted, moved.err);
    const det = await page.eval(`
      for (let i = 0; i < 1200 && document.getElementById('t-droptitle').textContent !== 'Drop another file'; i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      document.getElementById('t-wave').scrollIntoView({ block: 'center' });
      await new Promise((r) => setTimeout(r, 300));
      const g = __replies.at(-1);
      return { bpm: g.bpm, offset: g.beatOffset, downbeat: g.downbeat, title: document.getElementById('t-droptitle').textContent };`);
    assert.equal(det.title, 'Drop another file');
    const period = 60 / det.bpm;
    const state = () => page.eval(WAVE_STATE);
    // Every line within two pixels of a grid time: beats, or the bars (every 4th from the downbeat).
    const onGrid = (xs, v, bars) => {
      const step = bars ? 4 * period : period;
      const t0 = det.offset + (bars ? det.downbeat * period : 0);
      const px = (2 * v.span) / v.w;
      return xs.every((x) => offRow(v.start + (x / v.w) * v.span, t0, step) < px);
    };
    const at = (v, frac) => ({ x: v.left + frac * v.w, y: v.top + v.height / 2 });

    const whole = await state();
    t.diagnostic(`whole: ${whole.span.toFixed(1)} s, ${whole.bars.length} bar lines, ${whole.beats.length} beat ticks`);
    assert.ok(whole.span > 170 && whole.start === 0, JSON.stringify(whole));
    assert.ok(whole.bars.length > 20 && whole.beats.length === 0, 'three minutes: bar lines only');
    assert.ok(onGrid(whole.bars, whole, true), `bar lines off the grid: ${whole.bars.slice(0, 8)}`);

    // Zooming in around a point 30 % across: the time under the pointer stays under it.
    const under = whole.start + 0.3 * whole.span;
    let near = whole;
    for (let i = 0; i < 8 && near.beats.length === 0; i++) {
      await pointer('wheel', at(near, 0.3), ['--dir', 'up', '--count', '2']);
      near = await state();
    }
    t.diagnostic(`beats: ${near.span.toFixed(2)} s, ${near.bars.length} bars, ${near.beats.length} beats`);
    assert.ok(near.span < whole.span / 2, `the wheel did not zoom: ${JSON.stringify(near)}`);
    assert.ok(Math.abs(near.start + 0.3 * near.span - under) < (1.5 * near.span) / near.w, 'zoomed around the pointer');
    assert.ok(near.beats.length >= 8, 'beats show once they are a few pixels apart');
    assert.ok(onGrid(near.beats, near, false), `beat ticks off the grid: ${near.beats.slice(0, 8)}`);
    assert.ok(onGrid(near.bars, near, true), `bar lines off the grid: ${near.bars.slice(0, 8)}`);

    // A press that moves pans by what it moved, and plays nothing.
    await pointer('pan', at(near, 0.6), ['--to', `${Math.round(near.left + 0.3 * near.w)},${Math.round(near.top + near.height / 2)}`]);
    const panned = await state();
    const want = near.start + 0.3 * near.span;
    assert.ok(Math.abs(panned.start - want) < (3 * near.span) / near.w, `panned to ${panned.start}, not ${want}`);
    assert.equal(panned.span, near.span);
    assert.equal(panned.play, '▶ Preview', 'a drag is not a click');
    assert.ok(onGrid(panned.beats, panned, false) && onGrid(panned.bars, panned, true), 'the grid moved with the view');

    // All the way in: two beats across the canvas, their lines on the grid.
    let close = panned;
    for (let i = 0; i < 12 && close.span > 2.05 * period; i++) {
      await pointer('wheel', at(close, 0.5), ['--dir', 'up', '--count', '3']);
      close = await state();
    }
    t.diagnostic(`closest: ${close.span.toFixed(3)} s, ${close.beats.length + close.bars.length} lines`);
    assert.ok(Math.abs(close.span - 2 * period) < 1e-6, `closest view ${close.span} s, two beats are ${2 * period}`);
    const lines = [...close.beats, ...close.bars];
    assert.ok(lines.length >= 2, 'two beats show their lines');
    assert.ok(onGrid(close.beats, close, false) && onGrid(close.bars, close, true), `lines ${lines} off the grid`);

    // A click that does not move plays from there; a double click shows the whole file again.
    await pointer('click', at(close, 0.5));
    const playing = await state();
    assert.equal(playing.play, '■ Stop', 'a click without movement starts the preview');
    await pointer('dblclick', at(close, 0.5));
    const back = await state();
    assert.equal(back.span, whole.span, 'the whole file again');
    await page.eval(`if (document.getElementById('t-play').textContent === '■ Stop') document.getElementById('t-play').click();`);
  } finally {
    await page.close();
  }
});

test('Write tags from the window: the same fields as tovanel-bpm --write-tags, WAV skipped, the rewritten file granted anew', async () => {
  const { openPage } = await import('../page/harness.mjs');
  const page = await openPage({ setup: `addEventListener('tovanel-drop', (e) => (window.__last = e.detail));` });
  try {
    const available = await page.eval(`await new Promise((r) => setTimeout(r, 500)); return !document.getElementById('t-cratetags').hidden;`);
    if (!available) return; // a build without the engine has no such button
    const mp3 = fixture('long_126.mp3', 'tag me.mp3');
    const flac = fixture('rock_96.flac', 'tag me.flac');
    const wav = fixture('hats_110.wav', 'tag me.wav');
    const wavBefore = readFileSync(wav);
    await drop({ at: layout.zone, paths: [mp3, flac, wav] });
    await page.eval(`
      for (let i = 0; i < 2400 && !/^3 files$/.test(document.getElementById('t-crateprogress').textContent); i++) await new Promise((r) => setTimeout(r, 50));
      return 1;`);
    await page.click('#t-cratetags');
    const asked = await page.eval(`return document.getElementById('t-cratetags').textContent;`);
    assert.equal(asked, 'Write tags to 3 files?');
    await page.click('#t-cratetags');
    const done = await page.eval(`
      for (let i = 0; i < 600 && !/^Tags written/.test(document.getElementById('t-cratenote').textContent); i++) await new Promise((r) => setTimeout(r, 50));
      const rows = [...document.querySelectorAll('#t-craterows tr[data-row]')].map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent, tr.cells[5].textContent]);
      const read = async (t) => { try { const r = await fetch('/dropped/' + t, { cache: 'no-store' }); return r.ok ? (await r.arrayBuffer()).byteLength : 'status ' + r.status; } catch { return 'refused'; } };
      return { note: document.getElementById('t-cratenote').textContent, rows, mp3: await read(__last.files[0].token) };`);
    assert.equal(done.note, 'Tags written to 2 of 3 files', JSON.stringify(done));
    assert.deepEqual(done.rows.map((r) => r[2]), ['tags written', 'tags written', 'tags skipped: WAV files have no established tempo tag']);
    const tagged = readFileSync(mp3);
    assert.ok(tagged.includes(Buffer.from('TBPM')), 'the MP3 has its tempo frame');
    assert.ok(tagged.includes(Buffer.from(done.rows[0][1])), 'with the tempo shown');
    assert.ok(readFileSync(flac).includes(Buffer.from('BPM=')), 'the FLAC has its tempo comment');
    assert.ok(readFileSync(wav).equals(wavBefore), 'the WAV is untouched');
    assert.equal(done.mp3, tagged.length, 'the rewritten file is granted anew: its token reads it');
  } finally {
    await page.close();
  }
});

// Every note the drop zone shows, with the time it showed (before the page's own scripts).
const NOTES = `
window.__notes = [];
addEventListener('DOMContentLoaded', () => {
  const note = document.getElementById('t-dropnote');
  new MutationObserver(() => __notes.push({ at: performance.now(), note: note.textContent,
    title: document.getElementById('t-droptitle').textContent })).observe(note, { childList: true, characterData: true, subtree: true });
  document.getElementById('t-cancel').addEventListener('click', () => (window.__cancelAt = performance.now()), true);
});`;

const CARD_STATE = `
  const $ = (id) => document.getElementById(id);
  return { title: $('t-droptitle').textContent, note: $('t-dropnote').textContent, busy: $('t-drop').classList.contains('busy'),
    earlier: $('t-result').classList.contains('earlier'), label: $('t-earlier').hidden ? null : $('t-earlier').textContent,
    progress: !$('t-progress').hidden, info: $('t-detnote').textContent, det: $('t-det').textContent, play: $('t-play').textContent };`;

test('a long file shows its progress, Cancel brings the earlier result back at once, and a failure never sits under it as current', async (t) => {
  assert.ok(layout, 'the layout comes from the first test');
  const long = join(dir, 'long mix.flac');
  execFileSync(MAKE_LONG, [long, '600', '44100', '1'], { env: { ...process.env, TOVANEL_COMPRESSION: '0' } });
  const { openPage } = await import('../page/harness.mjs');
  const page = await openPage({ setup: NOTES });
  const until = (cond, ms = 60000) => page.eval(`
    for (let i = 0; i < ${ms / 25}; i++) {
      const s = (() => { ${CARD_STATE} })();
      if (${cond}) return s;
      await new Promise((r) => setTimeout(r, 25));
    }
    return { timeout: true, ...(() => { ${CARD_STATE} })() };`);
  try {
    await drop({ at: layout.zone, paths: [fixture('beat_128.wav')] });
    const good = await until(`s.title === 'Drop another file'`);
    assert.equal(good.timeout, undefined, JSON.stringify(good));

    // The long file analysed to its end: its stages in order, each count rising.
    await drop({ at: layout.zone, paths: [long] });
    const busy = await until(`s.busy && /^decoding/.test(s.note)`);
    assert.equal(busy.timeout, undefined, `no decoding stage: ${JSON.stringify(busy)}`);
    assert.equal(busy.title, 'Analysing long mix.flac');
    assert.ok(busy.progress, 'the progress row shows');
    assert.ok(busy.earlier, 'the earlier result is dimmed');
    assert.equal(busy.label, 'Earlier result: beat_128.wav');
    const whole = await until(`s.title === 'Drop another file'`);
    assert.match(whole.info, /^long mix\.flac · /, JSON.stringify(whole));
    assert.deepEqual([whole.earlier, whole.label, whole.progress], [false, null, false], 'the new result is current');
    const notes = await page.eval(`return __notes.filter((n) => n.title === 'Analysing long mix.flac').map((n) => n.note);`);
    const counts = (stage) => notes.filter((n) => n.startsWith(stage)).map((n) => Number(/(\d+)%/.exec(n)?.[1])).filter(Number.isFinite);
    const stages = [...new Set(notes.map((n) => n.replace(/ \d+%| · .*|…/g, '')))];
    t.diagnostic(`stages: ${stages.join(' → ')}; reading ${counts('reading').join(' ')}; onsets ${counts('finding onsets').join(' ')}`);
    assert.deepEqual(stages, ['reading', 'decoding', 'finding onsets', 'finding the beat grid']);
    for (const stage of ['reading', 'finding onsets']) {
      const c = counts(stage);
      assert.ok(c.every((v, i) => i === 0 || v >= c[i - 1]), `${stage} never falls: ${c}`);
    }
    const onsets = counts('finding onsets');
    assert.ok(new Set(onsets).size >= 2 && onsets.at(-1) > onsets[0], `a rising percentage: ${onsets}`);
    assert.ok(notes.some((n) => / · \d+ s$/.test(n)), `the time taken shows: ${notes.slice(-3)}`);

    // Again, cancelled while the web engine decodes it or the engine analyses it.
    await drop({ at: layout.zone, paths: [fixture('beat_128.wav')] });
    const again = await until(`s.title === 'Drop another file' && s.info.startsWith('beat_128.wav')`);
    assert.equal(again.timeout, undefined, JSON.stringify(again));
    await drop({ at: layout.zone, paths: [long] });
    const going = await until(`s.busy && /^(decoding|finding)/.test(s.note)`);
    assert.equal(going.timeout, undefined, JSON.stringify(going));
    const button = await page.eval(`const r = document.getElementById('t-cancel').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    const click = await dragSource(['click', '--window', TITLE, '--at', `${Math.round(button.x)},${Math.round(button.y)}`]);
    assert.equal(click.status, 0, click.err);
    const back = await until(`!s.busy`, 5000);
    const timing = await page.eval(`
      const idle = __notes.find((n) => n.at >= __cancelAt && n.title === 'Drop another file');
      const last = __notes.filter((n) => n.at < __cancelAt).at(-1);
      return { cancelAt: __cancelAt ?? null, idleMs: idle ? idle.at - __cancelAt : null, during: last?.note };`);
    t.diagnostic(`cancelled during "${timing.during}": back ${timing.idleMs?.toFixed(1)} ms after the click`);
    assert.ok(timing.cancelAt !== null, 'the click reached Cancel');
    assert.ok(timing.idleMs !== null && timing.idleMs < 1000, `the run ended ${timing.idleMs} ms after Cancel`);
    assert.equal(back.title, 'Drop another file');
    assert.equal(back.earlier, false, 'the earlier result is the current one again');
    assert.equal(back.label, null);
    assert.equal(back.progress, false);
    assert.deepEqual([back.info, back.det], [again.info, again.det]);

    // The earlier audio is still there to play; nothing of the cancelled run turns up later.
    const played = await page.eval(`document.getElementById('t-play').click(); const s = (() => { ${CARD_STATE} })();
      document.getElementById('t-play').click(); await new Promise((r) => setTimeout(r, 4000)); return { played: s.play, later: (() => { ${CARD_STATE} })() };`);
    assert.equal(played.played, '■ Stop', 'the earlier file plays');
    assert.deepEqual([played.later.title, played.later.info], ['Drop another file', again.info], 'the cancelled run stays cancelled');

    // A file that fails: the message is about it, and the good file's numbers are labelled as earlier.
    await drop({ at: layout.zone, paths: [writeFile('notes.wav', 'These are my notes, not a recording.\n')] });
    const failed = await until(`s.title === 'Could not analyse notes.wav'`);
    assert.equal(failed.timeout, undefined, JSON.stringify(failed));
    assert.equal(failed.busy, false);
    assert.equal(failed.earlier, true, 'the good file\'s result is not shown as current');
    assert.equal(failed.label, 'Earlier result: beat_128.wav');
  } finally {
    await page.close();
    rmSync(long, { force: true });
  }
});

// How far t lies from the nearest time of the row t0 + k × step.
const offRow = (t, t0, step) => Math.abs(t - t0 - step * Math.round((t - t0) / step));

test('the real program: a file dragged onto the drop zone is analysed; off the zone, text and extra files do nothing more', async (t) => {
  assert.ok(layout, 'the layout comes from the first test');
  const home = join(dir, 'home');
  mkdirSync(join(home, 'run'), { recursive: true });
  chmodSync(join(home, 'run'), 0o700);
  let exe = APP;
  if (AS_NOBODY) {
    // Nobody may not reach the build folder (a checkout under a private folder): run a copy.
    exe = join(dir, 'tovanel-calculator');
    copyFileSync(APP, exe);
    chmodSync(exe, 0o755);
    for (const d of [home, join(home, 'run')]) chownSync(d, NOBODY.uid, NOBODY.gid);
  }
  const env = {
    ...process.env, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'),
    XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'),
    NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11',
  };
  delete env.WAYLAND_DISPLAY;
  delete env.XAUTHORITY; // another server's key (xvfb-run's); this server takes no key
  const user = AS_NOBODY ? NOBODY : {};
  // A session bus of its own: the program's single-instance name, and whatever the web engine
  // starts on it, live and end with this test. Each leads a process group, ended whole.
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address'],
    { env, stdio: ['ignore', 'pipe', 'ignore'], detached: true, ...user });
  owned.push(bus);
  env.DBUS_SESSION_BUS_ADDRESS = await new Promise((res) => {
    let out = '';
    bus.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) res(out.trim());
    });
    bus.on('exit', () => res(''));
  });
  bus.stdout.destroy();
  assert.ok(env.DBUS_SESSION_BUS_ADDRESS, 'the session bus did not start');
  const app = spawn(exe, [], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true, ...user });
  owned.push(app);
  let appErr = '';
  app.stderr.on('data', (d) => (appErr = (appErr + d).slice(-4000)));
  const ready = await read('^Drop an audio file here$', 90);
  assert.ok(ready.ms !== null, `the program did not show its page: ${ready.err}`);

  await t.test('dropped on the zone: analysed, with the same result a chosen file gets', async () => {
    const path = fixture('beat_128.wav');
    const r = await drop({ at: layout.zone, paths: [path], until: '^Drop another file$' });
    assert.ok(r.accepted && r.ms !== null, `no result: ${JSON.stringify(card(r.text))} ${r.err}`);
    assert.match(card(r.text).info, /^beat_128\.wav · 30\.0 s/);
    assert.match(r.text, /^Detected tempo\n128BPM$/m);
  });

  await t.test('dropped off the zone: nothing happens and the page stays', async () => {
    const path = fixture('hats_110.wav');
    const r = await drop({ at: layout.off, paths: [path] });
    assert.ok(r.released);
    const after = await read('Analysing hats_110|^hats_110\\.wav · ', 4);
    assert.equal(after.ms, null, 'a drop beside the zone started an analysis');
    assert.equal(card(after.text).title, 'Drop another file', 'the page is still there');
    assert.match(card(after.text).info, /^beat_128\.wav /);
  });

  await t.test('three files and a folder in one drag: every audio file analysed once, in order; a drop during the queue joins it', async () => {
    const files = [fixture('loop_95_4bars.flac', 'one.flac'), fixture('hats_110.wav', 'two.wav'), fixture('rock_96.flac', 'three.flac')];
    const folder = join(dir, 'my crate');
    mkdirSync(join(folder, 'sub'), { recursive: true });
    copyFileSync(join(AUDIO, 'beat_128.wav'), join(folder, 'b.wav'));
    copyFileSync(join(AUDIO, 'loop_95_4bars.flac'), join(folder, 'A.flac'));
    copyFileSync(join(AUDIO, 'hats_110.wav'), join(folder, 'sub', 'c.wav'));
    writeFileSync(join(folder, 'notes.txt'), 'not audio');
    copyFileSync(join(AUDIO, 'beat_128.wav'), join(folder, '.hidden.wav'));
    const r = await drop({ at: layout.zone, paths: [...files, folder], until: '^one\\.flac\\t' });
    assert.ok(r.accepted && r.ms !== null, `no crate: ${r.text.slice(0, 2000)}`);
    // While the queue runs, one more file: it joins the end.
    const late = await drop({ at: layout.zone, paths: [fixture('beat_128.wav', 'late.wav')], until: '^late\\.wav\\t' });
    assert.ok(late.ms !== null, late.text.slice(0, 2000));
    const all = await read('^late\\.wav\\t128\\t', 120);
    assert.ok(all.ms !== null, `the queue did not reach the late file: ${all.text.slice(-2000)}`);
    const rows = crateRows(all.text);
    t.diagnostic(JSON.stringify(rows));
    const names = rows.map((row) => row[0]);
    assert.deepEqual(names.slice(-7), ['one.flac', 'two.wav', 'three.flac', 'A.flac', 'b.wav', 'c.wav', 'late.wav'],
      'every audio file once, in the order given and walked; no hidden file, no text file');
    const byName = Object.fromEntries(rows.map((row) => [row[0], row]));
    for (const [name, bpm] of [['one.flac', '95'], ['two.wav', '109.96'], ['three.flac', '96'], ['A.flac', '95'], ['b.wav', '128'], ['c.wav', '109.96'], ['late.wav', '128']]) {
      assert.equal(byName[name][1], bpm, `${name}: ${byName[name].join(' | ')}`);
      assert.equal(byName[name].at(-1), 'done', name);
    }
  });

  await t.test('dropped text does nothing', async () => {
    const r = await drop({ at: layout.zone, text: 'hello there' });
    assert.ok(r.released);
    const after = await read('Analysing|Could not analyse', 3);
    assert.equal(after.ms, null, JSON.stringify(card(after.text)));
    assert.match(card(after.text).info, /^late\.wav /);
  });

  await t.test('a second start with files adds them to the running window\'s crate', async () => {
    const path = fixture('hats_110.wav', 'second start.wav');
    const second = spawn(exe, [path], { env, stdio: ['ignore', 'ignore', 'pipe'], ...user });
    let err = '';
    second.stderr.on('data', (d) => (err += d));
    const status = await new Promise((res) => second.on('close', res));
    assert.equal(status, 0, `the second start did not hand over and end: ${err}`);
    const r = await read('^second start\\.wav\\t109\\.96\\t', 60);
    assert.ok(r.ms !== null, `not in the crate: ${r.text.slice(-1500)}`);
  });

  // Each hostile file ends in its message within seconds, and a good file analyses right after.
  const HOSTILE = [
    ['empty.wav', () => writeFile('empty.wav', ''), 'File is empty'],
    ['empty.mp3', () => writeFile('empty.mp3', ''), 'File is empty'],
    // A folder is walked for its audio files; this one holds none.
    ['a folder.wav', () => (mkdirSync(join(dir, 'a folder.wav')), join(dir, 'a folder.wav')), 'Drop audio files, or folders that hold them',
      { title: 'No audio files in a folder.wav' }],
    ['locked.wav', () => writeFile('locked.wav', readFileSync(join(AUDIO, 'beat_128.wav')), 0o000), 'File cannot be read: permission denied'],
    ['gone.wav', () => fixture('beat_128.wav', 'gone.wav'), 'File was moved or deleted', { vanish: true }],
    ['notes.wav', () => writeFile('notes.wav', 'These are my notes, not a recording.\n'), 'Unsupported file'],
    ['cut.wav', () => fixture('truncated.wav', 'cut.wav'), 'Truncated or damaged: only 0.17 s of the 30.0 s its header declares decode, too short to detect a tempo'],
    ['cut.mp3', () => writeFile('cut.mp3', readFileSync(join(AUDIO, 'long_126.mp3')).subarray(0, 3000)), 'File is too short to detect a tempo'],
  ];
  const goods = [fixture('rock_96.flac'), fixture('beat_128.wav', 'again.wav')];
  for (const [i, [name, make, message, how = {}]] of HOSTILE.entries()) {
    await t.test(`${name}: "${message}", then a good file analyses`, async () => {
      const path = make();
      const title = how.title ?? `Could not analyse ${name}`;
      const r = await drop({
        at: layout.zone, paths: [path], remove: how.vanish ? path : undefined,
        until: `^${escape(title)}\\n`, timeoutS: 30,
      });
      assert.ok(r.ms !== null, `${name}: no message within 30 s: ${JSON.stringify(card(r.text))}`);
      assert.deepEqual(card(r.text).title, title);
      assert.equal(card(r.text).note, message, name);
      const good = goods[i % 2];
      const next = await drop({ at: layout.zone, paths: [good], until: '^Drop another file$', timeoutS: 60 });
      assert.ok(next.ms !== null, `after ${name} a good file did not analyse: ${JSON.stringify(card(next.text))}`);
      assert.ok(card(next.text).info.startsWith(good.split('/').pop() + ' · '), card(next.text).info);
    });
  }
  // Codings the web engine does not decode: the page reads them itself, to the command line's tempo.
  await t.test('24-bit AIFF, IMA ADPCM WAV and Wave64 are analysed, with the tempo the command line gives', async () => {
    for (const name of ['pcm/int24.aiff', 'pcm/ima.wav', 'pcm/int16.w64']) {
      const base = name.split('/').pop();
      const path = fixture(name, base);
      const told = /: ([\d.]+) BPM/.exec(execFileSync(BPM, [path], { encoding: 'utf8' }));
      assert.ok(told, `the command line gave no tempo for ${base}`);
      const r = await drop({ at: layout.zone, paths: [path], until: `^${escape(base)} · `, timeoutS: 60 });
      assert.ok(r.ms !== null, `${base}: ${JSON.stringify(card(r.text))}`);
      const shown = /^Detected tempo\n([\d.]+)BPM$/m.exec(r.text);
      assert.ok(shown, `${base}: no tempo shown`);
      assert.ok(Math.abs(Number(shown[1]) - Number(told[1])) < 0.05, `${base}: ${shown[1]} shown, ${told[1]} from the command line`);
    }
  });

  // A few hundred megabytes of WAV, made here and removed after: the window keeps answering while
  // it is read and analysed. How fast is measured, not asserted.
  await t.test('a 300 MB WAV is analysed while the window keeps answering', async (t) => {
    const path = join(dir, 'big.wav');
    const src = readFileSync(join(AUDIO, 'beat_128.wav'));
    const data = src.subarray(src.indexOf('data') + 8);
    const bytes = 300e6 - (300e6 % data.length);
    const h = Buffer.alloc(44);
    h.write('RIFF', 0); h.writeUInt32LE(36 + bytes, 4); h.write('WAVE', 8); h.write('fmt ', 12);
    h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(2, 22); h.writeUInt32LE(44100, 24);
    h.writeUInt32LE(44100 * 4, 28); h.writeUInt16LE(4, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
    h.writeUInt32LE(bytes, 40);
    const fd = openSync(path, 'w');
    writeSync(fd, h);
    for (let left = bytes; left > 0; left -= data.length) writeSync(fd, data);
    closeSync(fd);
    try {
      const r = await drop({ at: layout.zone, paths: [path], until: '^Analysing big\\.wav$', timeoutS: 30 });
      assert.ok(r.ms !== null, JSON.stringify(card(r.text)));
      // Each read selects and copies the window's text: it comes back once the page has answered.
      const answers = [];
      let last;
      for (let i = 0; i < 40; i++) {
        last = await read('^Drop another file$|^Analysing big\\.wav$', 30);
        answers.push(last.ms);
        if (card(last.text).title === 'Drop another file') break;
      }
      const done = await read('^big\\.wav · ', 120);
      assert.ok(done.ms !== null, JSON.stringify(card(done.text)));
      assert.match(done.text, /^Detected tempo\n128BPM$/m);
      t.diagnostic(`the window answered ${answers.length} copies during the analysis, the slowest in ${Math.max(...answers)} ms`);
    } finally {
      rmSync(path, { force: true });
    }
  });

  // Last: a chooser that fails to open stays modal over the window.
  await t.test('a click on the zone opens the audio chooser; the chosen file is analysed', async (t) => {
    const path = fixture('hats_110.wav', 'chosen.wav');
    const at = `${Math.round(layout.zone.x)},${Math.round(layout.zone.y)}`;
    const click = await dragSource(['click', '--window', TITLE, '--at', at]);
    assert.equal(click.status, 0, click.err);
    // The chooser is found by its title; typing a path and Return chooses that file. Its first
    // opening can take a while on a loaded machine.
    const started = Date.now();
    const chose = await dragSource(['type', '--window', 'Choose an audio file to detect its tempo', '--text', path], 90);
    t.diagnostic(`the chooser was answered after ${Date.now() - started} ms`);
    if (chose.status !== 0) t.diagnostic(`the program said:\n${appErr}`);
    assert.equal(chose.status, 0, `no chooser with that title, or it did not close: ${chose.err}`);
    const r = await read('^chosen\\.wav · ', 60);
    assert.ok(r.ms !== null, JSON.stringify(card(r.text)));
  });
});
