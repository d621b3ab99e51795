// The detection card in the real page: real files decoded by the web engine, the real analysis
// engine in a real worker (or inline when workers are taken away).
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { RUNNER, openPage } from './harness.mjs';
import { audioRecorder } from './lib/audio-recorder.mjs';
import { REPLIES } from './lib/worker-replies.mjs';

// In-page helpers, installed before the page's own scripts.
const HELPERS = `
window.__events = [];
window.umami = { track: (fn) => window.__events.push(typeof fn === 'function' ? fn({}).name : fn) };
window.__det = {
  async file(name) {
    const res = await fetch('tovanel-test://audio/' + name);
    return new File([await res.blob()], name);
  },
  async drop(...names) {
    (await this.dropping(...names))();
  },
  // Reads the files first and returns the drop itself, to be made at a chosen moment.
  async dropping(...names) {
    const dt = new DataTransfer();
    for (const n of names) dt.items.add(await this.file(n));
    const zone = document.getElementById('t-drop');
    return () => zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  },
  card() {
    const $ = (id) => document.getElementById(id);
    return {
      title: $('t-droptitle').textContent,
      note: $('t-dropnote').textContent,
      error: $('t-dropnote').classList.contains('derr'),
      busy: $('t-drop').classList.contains('busy'),
      hasResult: $('t-detect').classList.contains('hasresult'),
      det: $('t-det').textContent,
      copy: $('t-detbox').dataset.cv,
      conf: $('t-conftext').textContent,
      info: $('t-detnote').textContent,
      half: $('t-half').textContent,
      double: $('t-double').textContent,
    };
  },
  async settle(limitMs = 90000) {
    const start = performance.now();
    await new Promise((r) => setTimeout(r, 20));
    while (this.card().busy) {
      if (performance.now() - start > limitMs) throw new Error('analysis did not finish: ' + JSON.stringify(this.card()));
      await new Promise((r) => setTimeout(r, 25));
    }
    return this.card();
  },
  // Waits until the crate's queue has no file waiting or under analysis.
  async settleQueue(limitMs = 120000) {
    const start = performance.now();
    await new Promise((r) => setTimeout(r, 50));
    while (this.card().busy || document.querySelector('#t-craterows tr.waiting, #t-craterows tr.analysing')) {
      if (performance.now() - start > limitMs) throw new Error('the queue did not finish: ' + JSON.stringify(this.rows()));
      await new Promise((r) => setTimeout(r, 25));
    }
    return this.card();
  },
  // The crate's rows as shown: file, tempo, key, confidence, length, state.
  rows() {
    return [...document.querySelectorAll('#t-craterows tr[data-row]')].map((tr) =>
      [...tr.querySelectorAll('td:not(.c-acts)')].map((td) => td.textContent));
  },
  // Every title and note the drop zone shows, in order.
  watch() {
    const seen = (this.seen = []);
    const log = () => seen.push(document.getElementById('t-droptitle').textContent + ' | ' + document.getElementById('t-dropnote').textContent);
    new MutationObserver(log).observe(document.getElementById('t-drop'), { subtree: true, childList: true, characterData: true });
  },
  // Canvas pixels: how many are painted, and how many carry the bar-line colour.
  pixels() {
    const cv = document.getElementById('t-wave');
    const data = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
    let painted = 0, bars = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 0) painted++;
      if (data[i + 3] > 150 && data[i] > 100 && data[i] < 140 && data[i + 2] > 140 && data[i + 1] < 115) bars++;
    }
    return { width: cv.width, height: cv.height, css: cv.clientWidth, dpr: devicePixelRatio, painted, bars };
  },
};`;

const NO_WORKERS = `
window.__workerTries = 0;
window.Worker = function () { window.__workerTries++; throw new Error('workers are switched off'); };`;

const open = (extra = '') => openPage({ setup: HELPERS + extra });
const within = (v, target, rel) => Math.abs(v - target) / target <= rel;

test('a real file: tempo, confidence, waveform with grid, and "Use this BPM" for every tool', async () => {
  const page = await open();
  try {
    await page.eval(`await __det.drop('beat_128.wav');`);
    const card = await page.eval(`return __det.settle();`);
    assert.equal(card.title, 'Drop another file', JSON.stringify(card));
    assert.equal(card.error, false);
    assert.ok(card.hasResult);
    assert.ok(within(Number(card.det), 128, 0.005), `detected ${card.det}`);
    assert.match(card.conf, /^(High|Medium|Low) · \d{1,3}%$/);
    assert.match(card.info, /^beat_128\.wav · \d+\.\d s/);
    assert.match(card.half, /^÷2 → \d/);

    const px = await page.eval(`return __det.pixels();`);
    assert.equal(px.width, Math.round(px.css * px.dpr), 'backing store in device pixels');
    assert.ok(px.painted > px.css, 'waveform drawn');
    assert.ok(px.bars > 0, 'bar lines drawn');

    const applied = await page.eval(`
      document.getElementById('t-use').click();
      return { bpm: S.bpm, label: document.getElementById('t-use').textContent,
               summary: document.getElementById('summary').textContent,
               stored: JSON.parse(localStorage.getItem('tovanel')).bpm };`);
    assert.equal(applied.bpm, Number(Number(card.copy).toFixed(2)));
    assert.equal(applied.label, 'Applied');
    assert.equal(applied.stored, applied.bpm);
    assert.ok(applied.summary.includes(`${Math.round(applied.bpm)} BPM`), applied.summary);
    const later = await page.eval(`await new Promise((r) => setTimeout(r, 1000)); return document.getElementById('t-use').textContent;`);
    assert.equal(later, 'Use this BPM');
    const events = await page.eval(`return __events.filter((e) => e && e.includes('bpm'));`);
    assert.deepEqual(events, ['detect-bpm'], 'one usage event per detection, none for using it');
  } finally {
    await page.close();
  }
});

test('in the smallest window the tempo and key are brought into view after a drop', async () => {
  const page = await openPage({ setup: HELPERS, width: 880, height: 560 });
  try {
    await page.eval(`await __det.drop('beat_128.wav');`);
    await page.eval(`return __det.settle();`);
    const seen = await page.eval(`
      await new Promise((r) => setTimeout(r, 300));
      const inView = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; };
      return { tempo: inView('t-det'), key: inView('t-key'), zone: inView('t-drop') };`);
    assert.ok(seen.tempo && seen.key, `tempo in view: ${seen.tempo}, key in view: ${seen.key}`);
  } finally {
    await page.close();
  }
});

test('an exact loop is snapped to its bars; halving removes the claim', async () => {
  const page = await open();
  try {
    await page.eval(`await __det.drop('loop_128_8bars.wav');`);
    const card = await page.eval(`return __det.settle();`);
    assert.match(card.info, /file length fits exactly 8 bars — tempo snapped to the loop/, card.info);
    assert.ok(within(Number(card.det), 128, 0.0001), `eight bars of 4 beats in exactly 15 s: ${card.det}`);
    const after = await page.eval(`document.getElementById('t-half').click(); return __det.card();`);
    assert.doesNotMatch(after.info, /snapped/);
    assert.equal(Number(after.det), Number(card.det) / 2);
  } finally {
    await page.close();
  }
});

test('bad files fail on the card with a message and leave the earlier result in place', async () => {
  const page = await open();
  try {
    await page.eval(`await __det.drop('beat_128.wav');`);
    const good = await page.eval(`return __det.settle();`);
    const cases = [
      ['just_1.19s.wav', /^File is too short to detect a tempo$/],
      ['short_1.0s.wav', /^File is too short to detect a tempo$/],
      ['silence_5s.wav', /^No rhythmic content found in this file$/],
      ['not_audio.wav', /./],
      // As the command line says it.
      ['truncated.wav', /^Truncated or damaged: only 0\.17 s of the 30\.0 s its header declares decode, too short to detect a tempo$/],
    ];
    for (const [file, note] of cases) {
      await page.eval(`await __det.drop(file);`, { file });
      const card = await page.eval(`return __det.settle();`);
      assert.equal(card.title, `Could not analyse ${file}`, `${file}: ${JSON.stringify(card)}`);
      assert.match(card.note, note, file);
      assert.equal(card.error, true, file);
      assert.equal(card.busy, false, file);
      assert.equal(card.det, good.det, `${file}: earlier tempo kept`);
      assert.equal(card.info, good.info, `${file}: earlier result kept`);
    }
    // Exactly 1.2 s is long enough to reach the engine.
    await page.eval(`await __det.drop('just_1.2s.wav');`);
    const edge = await page.eval(`return __det.settle();`);
    assert.notEqual(edge.note, 'File is too short to detect a tempo');
    // Cut files long enough are analysed as far as they go, with the command line's note.
    for (const file of ['cut.w64', 'cut_rf64.wav']) {
      await page.eval(`await __det.drop(file);`, { file });
      const cut = await page.eval(`return __det.settle();`);
      assert.equal(cut.det, '120', `${file}: ${JSON.stringify(cut)}`);
      assert.match(cut.info, /^cut\S* · 10\.0 s · .*truncated or damaged: 10\.00 s of the 20\.0 s its header declares decode; analysed as far as it decodes$/, file);
    }
  } finally {
    await page.close();
  }
});

// The engine's decoder never settles on an empty buffer, and then blocks every later decode in
// the same audio context. HANG_DECODES makes the next N decodes of the card's own contexts never
// settle, as such a file would.
const HANG_DECODES = `
window.__hangNext = 0;
const realDecode = OfflineAudioContext.prototype.decodeAudioData;
OfflineAudioContext.prototype.decodeAudioData = function (...args) {
  if (window.__hangNext > 0) {
    window.__hangNext--;
    return new Promise(() => {});
  }
  return realDecode.apply(this, args);
};
window.__contexts = [];
const RealContext = window.AudioContext;
window.AudioContext = class extends RealContext {
  constructor(...args) {
    super(...args);
    window.__contexts.push(this);
  }
};`;

test('no decode can hang the card: a stuck one ends in a message, and one stuck elsewhere blocks nothing', async () => {
  const page = await open(HANG_DECODES);
  try {
    await page.eval(`await __det.drop('beat_128.wav');`);
    const good = await page.eval(`return __det.settle();`);
    // A real stuck decode in the page's shared audio context, where the card once decoded.
    await page.eval(`
      if (__contexts.length !== 1) throw new Error(__contexts.length + ' audio contexts');
      __contexts[0].decodeAudioData(new ArrayBuffer(0)).catch(() => {});
      await new Promise((r) => setTimeout(r, 200));`);
    await page.eval(`await __det.drop('loop_95_4bars.flac');`);
    const unblocked = await page.eval(`return __det.settle(20000);`);
    assert.match(unblocked.info, /^loop_95_4bars\.flac /, JSON.stringify(unblocked));

    const started = Date.now();
    // A compressed file: PCM never reaches the web engine's decoder.
    await page.eval(`window.__hangNext = 1; await __det.drop('floor_138.ogg');`);
    const stuck = await page.eval(`return __det.settle(40000);`);
    const waited = Date.now() - started;
    assert.equal(stuck.title, 'Could not analyse floor_138.ogg');
    assert.equal(stuck.note, 'Decoding did not finish: the file may be damaged or not audio');
    assert.equal(stuck.error, true);
    assert.equal(stuck.info, unblocked.info, 'the earlier result stays');
    assert.ok(waited < 30000, `the watchdog took ${waited} ms for a small file`);

    // A file dropped while a decode hangs waits in the queue, and is analysed once the stuck one
    // has ended in its message.
    await page.eval(`window.__hangNext = 1; await __det.drop('long_126.mp3');`);
    await page.eval(`await new Promise((r) => setTimeout(r, 300)); await __det.drop('beat_128.wav');`);
    const after = await page.eval(`return __det.settleQueue(60000);`);
    assert.equal(after.title, 'Drop another file', JSON.stringify(after));
    assert.match(after.info, /^beat_128\.wav /);
    assert.equal(after.det, good.det);
  } finally {
    await page.close();
  }
});

test('an empty file is refused before decoding, chosen or dropped', async () => {
  const page = await open();
  try {
    const card = await page.eval(`
      const zone = document.getElementById('t-drop');
      const dt = new DataTransfer();
      dt.items.add(new File([], 'empty.wav'));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      return __det.settle();`);
    assert.equal(card.title, 'Could not analyse empty.wav');
    assert.equal(card.note, 'File is empty');
    assert.equal(card.error, true);
  } finally {
    await page.close();
  }
});

test('a drop during an analysis joins the queue; every file of a drop is analysed, in order', async () => {
  const page = await open();
  try {
    const seen = await page.eval(`
      __det.watch();
      await __det.drop('long_126.mp3');
      await new Promise((r) => setTimeout(r, 300));
      const second = await __det.dropping('beat_128.wav', 'silence_5s.wav', 'just_1.19s.wav');
      second();
      const during = __det.rows();
      await __det.settleQueue();
      return { during, rows: __det.rows(), seen: __det.seen, card: __det.card(), shown: !document.getElementById('t-crate').hidden };`);
    assert.ok(seen.shown, 'the crate is shown once more than one file is in play');
    assert.deepEqual(seen.during.map((r) => [r[0], r[5]]), [
      ['long_126.mp3', 'analysing…'], ['beat_128.wav', 'waiting'], ['silence_5s.wav', 'waiting'], ['just_1.19s.wav', 'waiting'],
    ], 'the running analysis goes on; the new files wait at the end');
    const rows = Object.fromEntries(seen.rows.map((r) => [r[0], r]));
    assert.equal(rows['long_126.mp3'][5], 'done');
    assert.equal(rows['long_126.mp3'][1], '126');
    assert.equal(rows['beat_128.wav'][5], 'done');
    assert.equal(rows['beat_128.wav'][1], '128');
    assert.equal(rows['just_1.19s.wav'][5], 'File is too short to detect a tempo');
    // One after another, in the order shown: each file's analysis starts after the one before.
    const starts = [];
    for (const line of seen.seen) {
      // A file refused at once (too short) may show its message before any stage of its own.
      const m = /^(?:Analysing|Could not analyse) (\S+) \|/.exec(line);
      if (m && starts.at(-1) !== m[1]) starts.push(m[1]);
    }
    assert.deepEqual(starts, ['long_126.mp3', 'beat_128.wav', 'silence_5s.wav', 'just_1.19s.wav']);
    assert.equal(seen.card.title, 'Could not analyse just_1.19s.wav', 'the last file\'s message');
    assert.match(seen.card.info, /^(beat_128\.wav|silence_5s\.wav) /, 'the last file analysed is shown');
  } finally {
    await page.close();
  }
});

test('without workers the analysis runs inline, and later files go straight there', async () => {
  const page = await open(NO_WORKERS);
  try {
    await page.eval(`await __det.drop('beat_128.wav');`);
    const first = await page.eval(`return __det.settle();`);
    assert.ok(within(Number(first.det), 128, 0.005), JSON.stringify(first));
    await page.eval(`await __det.drop('loop_95_4bars.flac');`);
    const second = await page.eval(`return __det.settle();`);
    assert.match(second.info, /^loop_95_4bars\.flac /, JSON.stringify(second));
    assert.equal(await page.eval(`return window.__workerTries;`), 1, 'one worker attempt in all');
  } finally {
    await page.close();
  }
});

test('the worker and the inline host give the same record for the same file', async () => {
  const page = await open();
  try {
    const both = await page.eval(`
      const bytes = await (await __det.file('rock_96.flac')).arrayBuffer();
      const ctx = new OfflineAudioContext(1, 1, 44100);
      const buf = await ctx.decodeAudioData(bytes);
      const mono = () => {
        const out = new Float32Array(buf.length);
        for (let c = 0; c < buf.numberOfChannels; c++) {
          const d = buf.getChannelData(c);
          for (let i = 0; i < out.length; i++) out[i] += d[i];
        }
        if (buf.numberOfChannels > 1) for (let i = 0; i < out.length; i++) out[i] /= buf.numberOfChannels;
        return out;
      };
      const request = () => ({ kind: 'whole', samples: mono(), sampleRate: buf.sampleRate, duration: buf.duration });
      const source = document.getElementById('bpm-worker').textContent;

      const host = {};
      new Function('self', source)(host);
      let inline;
      host.postMessage = (m) => (inline = m);
      host.onmessage({ data: request() });

      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      const worker = new Worker(url);
      URL.revokeObjectURL(url);
      const replies = [];
      const done = new Promise((resolve) => {
        worker.onmessage = (e) => { replies.push(e.data); if (replies.length === 3) resolve(); };
      });
      const req = request();
      worker.postMessage({ kind: 'ping' });
      worker.postMessage(req, [req.samples.buffer]);
      worker.postMessage({ kind: 'ping' });
      await done;
      worker.terminate();
      return { inline, replies, emptied: req.samples.length };`);
    assert.equal(both.inline.ok, true, both.inline.error);
    assert.deepEqual(both.replies[0], { kind: 'pong', ok: true });
    assert.deepEqual(both.replies[1], both.inline, 'same record from both hosts');
    assert.deepEqual(both.replies[2], { kind: 'pong', ok: true }, 'replies come in order');
    assert.equal(both.emptied, 0, 'the page keeps no copy of transferred samples');
  } finally {
    await page.close();
  }
});

// Logs what the page schedules on buffer sources and gains (there is no sound card to listen to).
const AUDIO_LOG = `
window.__audio = [];
const log = (...e) => window.__audio.push(e);
const wrap = (proto, name, kind) => {
  const orig = proto[name];
  proto[name] = function (...a) { log(kind + '.' + name, ...a); return orig.apply(this, a); };
};
wrap(AudioBufferSourceNode.prototype, 'start', 'src');
wrap(AudioScheduledSourceNode.prototype, 'stop', 'src');
for (const n of ['setValueAtTime', 'linearRampToValueAtTime', 'cancelScheduledValues']) wrap(AudioParam.prototype, n, 'gain');`;

test('preview: fades in and out, seeks by click, stops on its button and on a tool switch', async () => {
  const page = await open(AUDIO_LOG);
  try {
    await page.eval(`await __det.drop('beat_128.wav');`);
    await page.eval(`return __det.settle();`);
    const run = await page.eval(`
      const play = document.getElementById('t-play');
      const out = { labels: [] };
      __audio.length = 0;
      play.click();
      out.labels.push(play.textContent);
      out.start = __audio.splice(0);
      play.click();
      out.labels.push(play.textContent);
      out.stop = __audio.splice(0);
      const wave = document.getElementById('t-wave');
      const r = wave.getBoundingClientRect();
      wave.dispatchEvent(new MouseEvent('click', { clientX: r.right - 0.5, clientY: r.top + 5, bubbles: true }));
      out.labels.push(play.textContent);
      out.seek = __audio.splice(0);
      document.querySelector('.tool[data-tab="rhythm"]').click();
      out.labels.push(play.textContent);
      out.switched = __audio.splice(0);
      return out;`);
    assert.deepEqual(run.labels, ['■ Stop', '▶ Preview', '■ Stop', '▶ Preview']);

    const [set0, rampIn, start] = run.start;
    assert.deepEqual([set0[0], set0[1]], ['gain.setValueAtTime', 0]);
    assert.deepEqual([rampIn[0], rampIn[1]], ['gain.linearRampToValueAtTime', 0.9]);
    assert.ok(Math.abs(rampIn[2] - set0[2] - 0.012) < 1e-9, 'fade-in of 12 ms');
    assert.deepEqual([start[0], start[1], start[2]], ['src.start', set0[2], 0], 'starts at the file start when the fade begins');

    const names = run.stop.map((e) => e[0]);
    assert.deepEqual(names, ['gain.cancelScheduledValues', 'gain.setValueAtTime', 'gain.linearRampToValueAtTime', 'src.stop']);
    const now = run.stop[0][1];
    assert.equal(run.stop[2][1], 0);
    assert.ok(Math.abs(run.stop[2][2] - now - 0.012) < 1e-9, 'fade-out of 12 ms');
    assert.ok(Math.abs(run.stop[3][1] - now - 0.017) < 1e-9, 'source stops after the fade');

    const seekStart = run.seek.find((e) => e[0] === 'src.start');
    assert.ok(Math.abs(seekStart[2] - 29.8) < 1e-6, `a click at the end plays from 0.2 s before it (${seekStart[2]})`);
    assert.ok(run.switched.some((e) => e[0] === 'src.stop'), 'tool switch stops the preview');
  } finally {
    await page.close();
  }
});

test('a result that arrives while another tool shows is drawn when the Tempo tool returns', async () => {
  const page = await open();
  try {
    const out = await page.eval(`
      await __det.drop('beat_128.wav');
      document.querySelector('.tool[data-tab="rhythm"]').click();
      const card = await __det.settle();
      const hidden = document.getElementById('t-wave').clientWidth;
      document.querySelector('.tool[data-tab="tempo"]').click();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await new Promise((r) => setTimeout(r, 50));
      return { card, hidden, events: __events.filter((e) => e === 'detect-bpm').length, px: __det.pixels() };`);
    assert.equal(out.card.title, 'Drop another file');
    assert.equal(out.hidden, 0, 'the canvas had no width while hidden');
    assert.equal(out.events, 1);
    assert.ok(out.px.painted > out.px.css, 'waveform drawn on return');
  } finally {
    await page.close();
  }
});

test('file input: the chooser takes the same file twice, keys open it, stray drops are harmless', async () => {
  const page = await open();
  try {
    const out = await page.eval(`
      const input = document.getElementById('t-file');
      const zone = document.getElementById('t-drop');
      const file = await __det.file('beat_128.wav');
      const starts = () => performance.getEntriesByName('detect:start').length;
      let runs = 0;
      for (let i = 0; i < 2; i++) {
        const dt = new DataTransfer();
        dt.items.add(file);
        input.files = dt.files;
        input.dispatchEvent(new Event('change'));
        runs += starts();
        await __det.settle();
      }
      const emptied = input.value;

      let opened = 0;
      input.click = () => opened++;
      let reachedPage = 0;
      document.addEventListener('keydown', () => reachedPage++);
      for (const key of ['Enter', ' ', 'a']) zone.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

      const before = __det.card();
      const text = new DataTransfer();
      text.setData('text/plain', 'hello');
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: text, bubbles: true, cancelable: true }));
      const elsewhere = new DragEvent('drop', { dataTransfer: new DataTransfer(), bubbles: true, cancelable: true });
      document.querySelector('h1').dispatchEvent(elsewhere);
      return { runs, emptied, opened, reachedPage, before, after: __det.card(), elsewhereStopped: elsewhere.defaultPrevented };`);
    assert.equal(out.runs, 2, 'the same file chosen twice is analysed twice');
    assert.equal(out.emptied, '');
    assert.equal(out.opened, 2, 'Enter and Space open the chooser');
    assert.equal(out.reachedPage, 1, 'only the unrelated key reaches the page (Space is no tap here)');
    assert.deepEqual(out.after, out.before, 'a drop without a file changes nothing');
    assert.equal(out.elsewhereStopped, true, 'a drop beside the zone does not open the file in the view');
  } finally {
    await page.close();
  }
});

// The engine's own answer for a fixture, from the command-line tool built beside the runner: the
// same engine the page runs as WebAssembly (unit.engine-wasm holds them to the same replies), on
// the file as the tool decodes it (the web view may resample, which moves the last digits).
const BUILD = join(dirname(RUNNER), '..', '..');
function engineAnswer(file, ...args) {
  const out = execFileSync(join(BUILD, 'engine', 'tovanel-bpm'), ['--json', ...args, join(BUILD, 'tests', 'fixtures', 'audio', file)], { encoding: 'utf8' });
  return JSON.parse(out);
}

// In-page: how often a file is read and audio decoded (a re-analysis does neither).
const COUNT_READS = `
window.__reads = { files: 0, slices: 0, decodes: 0 };
window.__ranges = [];
const post = Worker.prototype.postMessage;
Worker.prototype.postMessage = function (msg, ...rest) {
  // The range of each analysis travels with the first part of its samples.
  if (msg && msg.first === true) __ranges.push(msg.range ?? null);
  return post.call(this, msg, ...rest);
};
const readFile = File.prototype.arrayBuffer;
File.prototype.arrayBuffer = function () { __reads.files++; return readFile.call(this); };
// The card reads a file as a stream, for its progress.
const streamFile = Blob.prototype.stream;
File.prototype.stream = function () { __reads.files++; return streamFile.call(this); };
// A PCM file is read in slices.
const sliceFile = Blob.prototype.slice;
File.prototype.slice = function (...a) { __reads.slices++; return sliceFile.apply(this, a); };
const decodeAudio = BaseAudioContext.prototype.decodeAudioData;
BaseAudioContext.prototype.decodeAudioData = function (...a) { __reads.decodes++; return decodeAudio.apply(this, a); };`;

test('tempo range: a choice re-analyses the held audio, a newer one restarts the run, and it is kept under its own key', async () => {
  const page = await open(COUNT_READS);
  try {
    const first = await page.eval(`
      const shown = () => getComputedStyle(document.getElementById('t-result')).display !== 'none';
      const before = shown();
      await __det.drop('beat_128.wav');
      const card = await __det.settle();
      const seg = [...document.querySelectorAll('#t-range button')].map((b) => [b.textContent, b.classList.contains('on')]);
      return { card, seg, reads: { ...__reads }, result: [before, shown()] };`);
    assert.deepEqual(first.result, [false, true], 'the result area shows with the first result only');
    assert.equal(first.card.det, '128');
    assert.deepEqual(first.seg, [['Any', true], ['60–120', false], ['70–140', false], ['80–160', false], ['90–180', false]]);
    assert.ok(first.reads.slices > 0, JSON.stringify(first.reads));

    // 90–180 chosen and, while that analysis runs, 60–120: the card ends with the newer choice.
    const steered = await page.eval(`
      document.querySelector('#t-range [data-range="90-180"]').click();
      const busy = document.getElementById('t-drop').classList.contains('busy');
      await new Promise((r) => setTimeout(r, 30));
      document.querySelector('#t-range [data-range="60-120"]').click();
      const card = await __det.settle();
      return { card, busy, ranges: __ranges, reads: { ...__reads }, events: __events.filter((e) => e === 'detect-bpm').length,
        alts: [...document.querySelectorAll('#t-altlist button')].map((b) => b.textContent),
        own: localStorage.getItem('tovanel.tempoRange'), record: JSON.parse(localStorage.getItem('tovanel')) };`);
    const want = engineAnswer('beat_128.wav', '--range', '60-120');
    assert.ok(steered.busy, 'the first choice started an analysis');
    assert.deepEqual(steered.ranges.at(-1), { low: 60, high: 120 }, 'the last request asked for 60–120');
    assert.deepEqual(steered.ranges[0], null, 'the file itself was analysed with Any');
    assert.equal(steered.card.det, String(want.bpm), 'the result is the one for 60–120');
    assert.deepEqual(steered.alts, want.alternatives.map(String));
    assert.deepEqual(steered.reads, first.reads, 'no second read or decoding');
    assert.equal(steered.events, 2, 'one detect-bpm per result shown');
    assert.equal(steered.own, '"60-120"');
    assert.ok(!('tRange' in steered.record), 'the main record keeps its form');

    await page.restart();
    const after = await page.eval(`return [...document.querySelectorAll('#t-range button.on')].map((b) => b.textContent);`);
    assert.deepEqual(after, ['60–120'], 'the choice survives a restart');
  } finally {
    await page.close();
  }
});

// Bar lines are the only marks that reach the canvas's top rows: their times, from the pixels.
const BAR_TIMES = `
  const cv = document.getElementById('t-wave');
  const row = cv.getContext('2d').getImageData(0, 2, cv.width, 1).data;
  const xs = [];
  for (let x = 0; x < cv.width; x++) {
    const [r, g, b, a] = row.slice(4 * x, 4 * x + 4);
    if (a > 150 && r > 100 && r < 140 && b > 140 && g < 115 && !(xs.length && x - xs[xs.length - 1].last <= 2)) xs.push({ x, last: x });
    else if (a > 150 && r > 100 && r < 140 && b > 140 && g < 115) xs[xs.length - 1].last = x;
  }
  return xs.map(({ x, last }) => (((x + last + 1) / 2) / cv.width) * 30);`;

// How far t lies from the nearest time of the row t0 + k × step.
const offRow = (t, t0, step) => Math.abs(t - t0 - step * Math.round((t - t0) / step));

// Drops the 128 BPM drums and answers the engine's reply and the index of its 2:3 level: a grid
// whose bars are not the detected grid's.
async function dropDrums(page) {
  const reply = await page.eval(`
    await __det.drop('beat_128.wav');
    await __det.settle();
    return __replies.at(-1);`);
  const alt = reply.alternativeGrids.findIndex((g) => Math.abs(g.bpm - 85.33) < 0.5);
  assert.ok(alt >= 0, 'the engine offers 2/3 of the tempo');
  return [reply, alt];
}

test('alternatives: a click shows that tempo with its own grid, the card says so, and the detected tempo comes back', async () => {
  const page = await open(REPLIES);
  try {
    const [want, alt] = await dropDrums(page);
    const g = want.alternativeGrids[alt];
    const out = await page.eval(`
      const view = async () => {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const bars = (() => { ${BAR_TIMES} })();
        const shown = document.getElementById('t-shown');
        return { card: __det.card(), bars, shown: shown.hidden ? null : shown.textContent,
          on: [...document.querySelectorAll('#t-altlist button.on')].map((b) => b.textContent) };
      };
      const detected = await view();
      document.querySelector('#t-altlist [data-alt="${alt}"]').click();
      const alternative = await view();
      document.getElementById('t-half').click();
      const halved = await view();
      document.getElementById('t-back').click();
      const back = await view();
      return { detected, alternative, halved, back };`);
    const barOf = (grid) => [grid.beatOffset + grid.downbeat * (60 / grid.bpm), 4 * (60 / grid.bpm)];
    // Within two pixels of a 30 s file (the lines are anti-aliased across pixels).
    const onBars = (times, [t0, step]) => times.length > 2 && times.every((t) => offRow(t, t0, step) < 0.07);
    const [wantAlt, wantOpen] = [barOf(g), barOf(want)];

    assert.ok(onBars(out.detected.bars, wantOpen), `detected bars ${out.detected.bars}`);
    assert.equal(out.detected.shown, null);
    assert.deepEqual(out.alternative.on, [String(want.alternatives[alt])]);
    assert.ok(onBars(out.alternative.bars, wantAlt), `alternative bars ${out.alternative.bars} not at ${wantAlt}`);
    assert.ok(!onBars(out.alternative.bars, wantOpen), 'the grid moved');
    assert.match(out.alternative.shown, new RegExp(`^Showing an alternative: ${want.alternatives[alt]} BPM`));
    assert.match(out.alternative.shown, /Back to the detected 128 BPM$/);
    assert.equal(out.halved.card.det, (g.bpm / 2).toFixed(2), '÷2 halves the tempo shown');
    assert.equal(out.alternative.card.det, g.bpm.toFixed(2));
    assert.equal(out.back.card.det, '128');
    assert.equal(out.back.shown, null);
    assert.ok(onBars(out.back.bars, wantOpen), 'the detected grid is back');
    assert.match(out.back.card.info, /file length fits exactly 16 bars/, 'and its loop claim');
  } finally {
    await page.close();
  }
});

test('an unsure level: the likeliest other tempo beside the answer, one click away; a sure one shows neither it nor the hint', async () => {
  const page = await open(REPLIES);
  try {
    const out = await page.eval(`
      const view = () => {
        const or = document.getElementById('t-orlevel');
        return { card: __det.card(), or: or.hidden ? null : or.textContent, label: document.getElementById('t-detlabel').textContent };
      };
      const views = {};
      for (const name of ['rock_96.flac', 'beat_128.wav']) {
        await __det.drop(name);
        await __det.settle();
        views[name] = { reply: __replies.at(-1), before: view() };
        if (!document.getElementById('t-orlevel').hidden) {
          document.getElementById('t-orlevel').click();
          views[name].after = view();
        }
      }
      return views;`);
    const unsure = out['rock_96.flac'];
    assert.ok(unsure.reply.levelConfidence < 0.7, `level confidence ${unsure.reply.levelConfidence}`);
    const other = unsure.reply.alternatives[0];
    assert.equal(unsure.before.or, `or ${Number.isInteger(other) ? other : other.toFixed(2)}?`);
    assert.match(unsure.before.card.info, /check the grid against the waveform; ÷2 and ×2 fix octave mistakes/);
    assert.equal(unsure.after.label, 'Alternative tempo');
    assert.equal(Number(unsure.after.card.det), Number(unsure.reply.alternativeGrids[0].bpm.toFixed(2)));
    assert.equal(unsure.after.or, null, 'gone while the other tempo is shown');

    const sure = out['beat_128.wav'];
    assert.ok(sure.reply.levelConfidence >= 0.7, `level confidence ${sure.reply.levelConfidence}`);
    assert.equal(sure.before.or, null);
    assert.doesNotMatch(sure.before.card.info, /check the grid/);
    assert.equal(sure.after, undefined);
  } finally {
    await page.close();
  }
});

test('click: ticks on the audio clock on the grid shown, after a start, a seek, a switch and a new range, none after stop', async () => {
  const page = await open(audioRecorder + REPLIES);
  try {
    const [want, alt] = await dropDrums(page);
    const log = await page.eval(`
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      const ctx = () => window.__audioContexts[window.__audioContexts.length - 1];
      const marks = {};
      __audioLog.length = 0;
      document.getElementById('t-click').click();
      document.getElementById('t-play').click();
      await wait(1200);
      const wave = document.getElementById('t-wave');
      const r = wave.getBoundingClientRect();
      marks.seek = ctx().currentTime;
      wave.dispatchEvent(new MouseEvent('click', { clientX: r.left + r.width / 3, clientY: r.top + 5, bubbles: true }));
      await wait(1200);
      marks.switch = ctx().currentTime;
      document.querySelector('#t-altlist [data-alt="${alt}"]').click();
      await wait(1200);
      // Another range: the same audio analysed again, the preview plays on.
      marks.ranging = ctx().currentTime;
      document.querySelector('#t-range [data-range="60-120"]').click();
      await __det.settle();
      marks.range = ctx().currentTime;
      const playing = document.getElementById('t-play').textContent;
      await wait(1200);
      marks.stop = ctx().currentTime;
      document.getElementById('t-play').click();
      await wait(400);
      return { marks, playing, log: __audioLog.filter((e) => e.ctx === __audioContexts.length - 1) };`);
    const { marks } = log;
    const ranged = await page.eval(`return __replies.at(-1);`);
    assert.deepEqual(ranged.range, { low: 60, high: 120, outside: false });
    assert.equal(log.playing, '■ Stop', 'a new range does not stop the preview');
    // Sources: the preview's plays, { at, t0, from }. Ticks: oscillators at 1760 or 1175 Hz with
    // their start time, and whether their gain stage was cut off.
    const plays = log.log.filter((e) => e.op === 'start' && e.args.length === 2).map((e) => ({ t0: e.args[0], from: e.args[1], at: e.at }));
    const freq = new Map(log.log.filter((e) => e.op === 'set' && e.param === 'frequency').map((e) => [e.node, e.value]));
    const gainOf = new Map(log.log.filter((e) => e.op === 'connect' && freq.has(e.node)).map((e) => [e.node, e.to]));
    const cut = new Map(log.log.filter((e) => e.op === 'disconnect').map((e) => [e.node, e.at]));
    const ticks = log.log.filter((e) => e.op === 'start' && freq.has(e.node) && [1760, 1175].includes(freq.get(e.node)))
      .map((e) => ({ when: e.args[0], accent: freq.get(e.node) === 1760, made: e.at, cutAt: cut.get(gainOf.get(e.node)) }));
    assert.equal(plays.length, 2, 'the start and the seek');

    // Each phase: the ticks made in it that sound, against the grid and the play they belong to.
    const check = (what, from, to, play, grid) => {
      const made = ticks.filter((t) => t.made >= from && t.made < to && t.cutAt === undefined);
      assert.ok(made.length >= 1, `${what}: no tick`);
      const period = 60 / grid.bpm;
      for (const t of made) {
        const beat = play.from + (t.when - play.t0);
        const n = Math.round((beat - grid.beatOffset) / period);
        assert.ok(Math.abs(beat - grid.beatOffset - n * period) < 1e-6, `${what}: tick at file time ${beat} is off the grid`);
        assert.ok(beat >= play.from - 1e-9, `${what}: tick before the play's start`);
        assert.equal(t.accent, (((n - grid.downbeat) % 4) + 4) % 4 === 0, `${what}: accent of beat ${n}`);
      }
      return made;
    };
    const started = check('start', 0, marks.seek, plays[0], want);
    assert.ok(Math.abs(started[0].when - plays[0].t0 - (want.beatOffset % (60 / want.bpm))) < 1e-6, 'the first beat after the start');
    check('seek', marks.seek, marks.switch, plays[1], want);
    const switched = check('switch', marks.switch + 0.001, marks.ranging, plays[1], want.alternativeGrids[alt]);
    assert.ok(switched.every((t) => t.when >= marks.switch), 'the new grid ticks from the switch on');
    check('new range', marks.range + 0.001, marks.stop, plays[1], ranged);
    // Every tick planned for after a seek, a switch or the stop was cut off before it began.
    for (const t of ticks) {
      for (const mark of [marks.seek, marks.switch, marks.stop]) {
        if (t.made < mark && t.when > mark + 0.001) assert.ok(t.cutAt !== undefined && t.cutAt <= t.when, `tick at ${t.when}, planned before ${mark}, still sounds`);
      }
    }
    assert.ok(ticks.every((t) => t.made <= marks.stop + 0.05), 'nothing planned after the stop');
  } finally {
    await page.close();
  }
});

// A drum pattern whose tempo glides from 108 to 128 BPM, made in the page as a WAV file.
const RAMP = `
window.__ramp = (() => {
  const rate = 22050;
  const beats = [1.5];
  for (let i = 1; i < 130; i++) beats.push(beats[i - 1] + 60 / (108 + (20 * (i - 1)) / 128));
  const n = Math.ceil((beats.at(-1) + 1.5) * rate);
  const bytes = new DataView(new ArrayBuffer(44 + 2 * n));
  const str = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
  str(0, 'RIFF'); bytes.setUint32(4, 36 + 2 * n, true); str(8, 'WAVEfmt ');
  bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true);
  bytes.setUint32(24, rate, true); bytes.setUint32(28, 2 * rate, true); bytes.setUint16(32, 2, true);
  bytes.setUint16(34, 16, true); str(36, 'data'); bytes.setUint32(40, 2 * n, true);
  const x = new Float32Array(n);
  let seed = 7;
  beats.forEach((t, beat) => {
    const start = Math.round(t * rate);
    for (let i = 0; i < 0.08 * rate && start + i < n; i++) {
      const s = i / rate;
      seed = (seed * 1664525 + 1013904223) >>> 0;
      let v = 0.3 * ((seed / 2 ** 32) * 2 - 1) * Math.exp(-s * 200);
      if (beat % 4 === 0) v += 0.8 * Math.sin(2 * Math.PI * 60 * s) * Math.exp(-s * 30);
      x[start + i] += v;
    }
  });
  for (let i = 0; i < n; i++) bytes.setInt16(44 + 2 * i, Math.max(-32768, Math.min(32767, Math.round(x[i] * 32767))), true);
  return { beats, seconds: n / rate, file: new File([bytes.buffer], 'ramp.wav', { type: 'audio/wav' }) };
})();`;

test('a tempo that moves: the card says so and the bar lines stand on the kicks to the end', async () => {
  const page = await open(RAMP);
  try {
    const out = await page.eval(`
      const dt = new DataTransfer();
      dt.items.add(__ramp.file);
      document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      const card = await __det.settle();
      // Columns of the canvas that carry the bar-line colour.
      const cv = document.getElementById('t-wave');
      const data = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
      const columns = new Set();
      for (let i = 0; i < data.length; i += 4)
        if (data[i + 3] > 150 && data[i] > 100 && data[i] < 140 && data[i + 2] > 140 && data[i + 1] < 115) columns.add((i / 4) % cv.width);
      // Halved, the grid is an even one again; doubled back, the tracked beats return.
      document.getElementById('t-half').click();
      const halved = __det.card().info;
      document.getElementById('t-double').click();
      const back = __det.card().info;
      return { card, halved, back, columns: [...columns], width: cv.width, beats: __ramp.beats, seconds: __ramp.seconds };`);
    assert.match(out.card.info, /^ramp\.wav · \d+\.\d s · Tempo varies: 1[01]\d–12\d BPM/, out.card.info);
    assert.ok(!out.halved.includes('Tempo varies'), out.halved);
    assert.equal(out.back, out.card.info);
    // The kicks of the last bars, where an even grid has long drifted off: a bar line within
    // two device pixels of each.
    const kicks = out.beats.filter((_, i) => i % 4 === 0).slice(-8);
    for (const t of kicks) {
      const x = (t / out.seconds) * out.width;
      assert.ok(out.columns.some((c) => Math.abs(c - x) <= 2.5), `a bar line at ${t.toFixed(2)} s (x ${x.toFixed(1)})`);
    }
  } finally {
    await page.close();
  }
});

// The Debian interpreter, which has mido (python3-mido).
const PYTHON = process.env.TOVANEL_PYTHON ?? '/usr/bin/python3';

// The MIDI tempo map read back by an independent reader: each beat's time from the ticks and
// tempo events, as a DAW's grid puts it.
const MIDI_BEATS = `
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
tick, tempos, markers = 0, [], []
for msg in f.tracks[0]:
    tick += msg.time
    if msg.type == 'set_tempo':
        tempos.append((tick, msg.tempo))
    if msg.type == 'marker':
        markers.append([msg.text, tick])
# Beat k of the file's grid stands at tick k * ppq, up to the end of the track.
times, tempo, at, t, e = [], 500000, 0, 0.0, 0
for target in range(0, tick + 1, f.ticks_per_beat):
    while e < len(tempos) and tempos[e][0] <= target:
        t += mido.tick2second(tempos[e][0] - at, f.ticks_per_beat, tempo)
        at, tempo = tempos[e]
        e += 1
    times.append(t + mido.tick2second(target - at, f.ticks_per_beat, tempo))
print(json.dumps({'ppq': f.ticks_per_beat, 'type': f.type, 'markers': markers, 'times': times}))
`;

test('Export…: a moving tempo as a MIDI tempo map and a label track, on the beats the page draws', async (t) => {
  const page = await open(RAMP);
  try {
    const sent = await page.eval(`
      // What the page asks of the host, kept as it goes.
      // Held by the page, so a collection of garbage cannot drop the patched wrapper and hand
      // the page a fresh one.
      const channel = (window.__channel = webkit.messageHandlers.tovanel);
      const post = channel.postMessage.bind(channel);
      window.__asked = [];
      channel.postMessage = (m) => (window.__asked.push(JSON.parse(JSON.stringify(m))), post(m));
      const dt = new DataTransfer();
      dt.items.add(__ramp.file);
      document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      await __det.settle();
      return { hidden: document.getElementById('t-export').hidden };`);
    assert.equal(sent.hidden, false, 'a build with the engine offers Export…');
    await page.click('#t-export');
    const settled = async (format) => {
      await page.click(`#t-exportlist [data-format="${format}"]`);
      return page.eval(`
        for (let i = 0; i < 400 && !document.getElementById('t-exportnote').textContent; i++) await new Promise((r) => setTimeout(r, 25));
        return { note: document.getElementById('t-exportnote').textContent, asked: __asked.filter((m) => m.request === 'exportBeats').at(-1) };`);
    };
    const midi = await settled('midi');
    assert.equal(midi.note, 'MIDI tempo map saved');
    const file = midi.asked.files[0];
    assert.equal(file.varies, true);
    assert.ok(file.beats.length > 100, `${file.beats.length} beats`);
    assert.equal(file.token, undefined, 'a file given by the page itself has no token');

    const read = JSON.parse(
      execFileSync(PYTHON, ['-c', MIDI_BEATS, join(page.dataDir, 'saved', 'ramp.tempo.mid')], { encoding: 'utf8' }),
    );
    assert.equal(read.type, 1);
    // Tick 0 is the file's start: the lead-in's beats come first, then every beat of the map.
    const lead = read.times.length - 1 - file.beats.length;
    assert.ok(lead >= 1, `lead-in ${lead}`);
    const off = file.beats.map((b, i) => Math.abs(read.times[lead + i] - b));
    off.forEach((d, i) => assert.ok(d < 0.001, `beat ${i}: ${read.times[lead + i]} for ${file.beats[i]}`));
    t.diagnostic(`${file.beats.length} beats, ${lead} lead-in, at most ${(Math.max(...off) * 1e6).toFixed(1)} µs off`);
    const marker = read.markers.find((m) => m[0] === 'Bar 1');
    assert.equal(marker?.[1], (lead + file.firstDownbeat) * read.ppq, 'the marker stands on the first downbeat');

    const labels = await settled('labels');
    assert.equal(labels.note, 'Label track saved');
    const lines = readFileSync(join(page.dataDir, 'saved', 'ramp.labels.txt'), 'utf8').trim().split('\n');
    assert.equal(lines.length, file.beats.length);
    const down = lines[file.firstDownbeat].split('\t');
    assert.equal(down[2], '1.1');
    assert.ok(Math.abs(Number(down[0]) - file.beats[file.firstDownbeat]) < 1e-6);

    // The collection names the file by its path, which only a file the host granted has.
    const xml = await settled('xml');
    assert.match(xml.note, /^The collection needs the file itself/);
    // The host checks what it is sent: a token it never gave, a format it does not write, beats
    // that are not a map of the file; a path from the page is no part of any request.
    const refused = await page.eval(`
      const ask = (m) => webkit.messageHandlers.tovanel.postMessage({ request: 'exportBeats', ...m }).then((v) => 'answered ' + v, (e) => 'refused: ' + e.message);
      const f = __asked.filter((m) => m.request === 'exportBeats')[0].files[0];
      return [await ask({ format: 'xml', files: [{ ...f, token: 'a'.repeat(64), path: '/etc/passwd' }] }),
              await ask({ format: 'wav', files: [f] }),
              await ask({ format: 'midi', files: [{ ...f, beats: [...f.beats].reverse() }] }),
              await ask({ format: 'midi', files: [f, f] })];`);
    assert.deepEqual(refused, ["refused: a file is not one of the crate's", 'refused: no such export format',
      "refused: a file's beats are not a beat map", "refused: files must be a list of the crate's"]);
  } finally {
    await page.close();
  }
});
