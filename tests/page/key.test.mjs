// The key on the detection card, in the real page: files synthesised here (chords comped on the
// beat, or drums alone), decoded by the web engine and analysed by the real engine in its worker.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { audioRecorder } from './lib/index.mjs';

// In-page helpers: a 16-bit WAV of a chord progression (or of clicks alone) built from sines,
// dropped on the card as a file.
const HELPERS = `
window.__key = {
  wav(spec) {
    const rate = 22050, seconds = 14, beat = 60 / spec.bpm;
    const x = new Float32Array(rate * seconds);
    const MAJOR = [0, 2, 4, 5, 7, 9, 11], MINOR = [0, 2, 3, 5, 7, 8, 10];
    const step = (d) => (spec.minor ? MINOR : MAJOR)[d % 7] + 12 * Math.floor(d / 7);
    const note = (at, length, midi, level) => {
      const hz = 440 * 2 ** ((midi - 69) / 12);
      const from = Math.floor(at * rate), n = Math.floor(length * rate);
      for (let i = 0; i < n && from + i < x.length; i++) {
        const t = i / rate, env = Math.exp(-t * 2.5) * Math.min(1, t * 200);
        let v = 0;
        for (let h = 1; h <= 4; h++) v += Math.sin(2 * Math.PI * h * hz * t) / (h * h);
        x[from + i] += level * env * v;
      }
    };
    for (let b = 0; b * beat < seconds; b++) {
      const at = b * beat;
      for (let i = 0; i < 0.03 * rate; i++) {
        const j = Math.floor(at * rate) + i;
        if (j < x.length) x[j] += 0.5 * Math.sin(2 * Math.PI * 1800 * i / rate) * Math.exp(-i / rate * 150);
      }
      if (!spec.degrees) continue;
      const d = spec.degrees[Math.floor(b / 4) % spec.degrees.length] - 1;
      const triad = [step(d), step(d + 2), step(d + 4)];
      if (spec.minor && d === 4) triad[1] += 1; // the raised leading tone of the dominant
      for (const s of triad) note(at, beat, 60 + spec.tonic + s, 0.1);
      if (b % 2 === 0) note(at, 2 * beat, 36 + spec.tonic + triad[0], 0.25);
    }
    const bytes = new DataView(new ArrayBuffer(44 + 2 * x.length));
    const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF'); bytes.setUint32(4, 36 + 2 * x.length, true); text(8, 'WAVEfmt ');
    bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true);
    bytes.setUint32(24, rate, true); bytes.setUint32(28, 2 * rate, true);
    bytes.setUint16(32, 2, true); bytes.setUint16(34, 16, true);
    text(36, 'data'); bytes.setUint32(40, 2 * x.length, true);
    x.forEach((v, i) => bytes.setInt16(44 + 2 * i, Math.round(32767 * Math.max(-1, Math.min(1, v))), true));
    return new File([bytes.buffer], spec.name, { type: 'audio/wav' });
  },
  async drop(spec) {
    const dt = new DataTransfer();
    dt.items.add(this.wav(spec));
    document.getElementById('t-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    const start = performance.now();
    await new Promise((r) => setTimeout(r, 20));
    while (document.getElementById('t-drop').classList.contains('busy')) {
      if (performance.now() - start > 90000) throw new Error('analysis did not finish');
      await new Promise((r) => setTimeout(r, 25));
    }
    return this.card();
  },
  card() {
    const $ = (id) => document.getElementById(id);
    return {
      title: $('t-droptitle').textContent,
      key: $('t-key').textContent,
      copy: $('t-keybox').dataset.cv ?? null,
      conf: $('t-keyconf').textContent,
      openDisabled: $('t-usekey').disabled,
      det: $('t-det').textContent,
    };
  },
};`;

const EB_MINOR = { name: 'eb-minor.wav', tonic: 3, minor: true, degrees: [1, 6, 4, 5], bpm: 96 };
const DB_MAJOR = { name: 'db-major.wav', tonic: 1, minor: false, degrees: [1, 4, 5, 1], bpm: 120 };
const F_SHARP_MAJOR = { name: 'fs-major.wav', tonic: 6, minor: false, degrees: [1, 6, 4, 5], bpm: 110 };
const DRUMS = { name: 'drums.wav', bpm: 120 };

test('the key is named as the Harmony tool writes it, copied in ASCII, and left alone by ÷2 and ×2', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    for (const [spec, name] of [[EB_MINOR, 'D♯ minor'], [DB_MAJOR, 'D♭ major'], [F_SHARP_MAJOR, 'F♯ major']]) {
      const card = await page.eval(`return __key.drop(spec);`, { spec });
      assert.equal(card.title, 'Drop another file', JSON.stringify(card));
      assert.equal(card.key, name, JSON.stringify(card));
      assert.equal(card.copy, name.replace('♯', '#').replace('♭', 'b'));
      assert.match(card.conf, /^(High|Medium|Low) confidence · \d+%$/);
      assert.equal(card.openDisabled, false);
    }
    await page.click('#t-keybox');
    assert.equal(await page.clipboard(), 'F# major');
    // The confirmation shows in place of the name for a moment.
    await page.eval(`while (document.getElementById('t-key').textContent !== 'F♯ major') await new Promise((r) => setTimeout(r, 50));`);

    const before = await page.eval(`return __key.card();`);
    await page.click('#t-half');
    await page.click('#t-double');
    await page.click('#t-double');
    const after = await page.eval(`return __key.card();`);
    assert.notEqual(after.det, before.det, 'the tempo changed');
    assert.equal(after.key, 'F♯ major');
    assert.equal(after.conf, before.conf);
  } finally {
    await page.close();
  }
});

test('drums alone: "no clear key", nothing to copy, and no way into Harmony', async () => {
  const page = await openPage({ setup: HELPERS });
  try {
    // A key first, so the card must also clear what it showed.
    assert.equal((await page.eval(`return __key.drop(spec);`, { spec: DB_MAJOR })).key, 'D♭ major');
    const card = await page.eval(`return __key.drop(spec);`, { spec: DRUMS });
    assert.equal(card.title, 'Drop another file', JSON.stringify(card));
    assert.equal(card.key, 'no clear key');
    assert.equal(card.copy, null);
    assert.equal(card.conf, '');
    assert.equal(card.openDisabled, true);
  } finally {
    await page.close();
  }
});

test('"Open in Harmony" selects the key as a pick on the wheel would, silently, and shows Harmony', async () => {
  const page = await openPage({ setup: HELPERS + audioRecorder });
  try {
    await page.eval(`return __key.drop(spec);`, { spec: EB_MINOR });
    const sounds = await page.eval(`return __audioLog.filter((e) => e.op === 'start').length`);
    await page.click('#t-usekey');
    const state = await page.eval(`return {
      tab: S.tab, fIdx: S.fIdx, fMin: S.fMin,
      active: document.querySelector('.tool.active')?.dataset.tab,
      shown: document.querySelector('section.tab.active')?.id,
      key: document.getElementById('f-m1').textContent,
      starts: __audioLog.filter((e) => e.op === 'start').length,
    }`);
    assert.deepEqual(state, {
      tab: 'harmony', fIdx: 6, fMin: true, active: 'harmony', shown: 'tab-harmony', key: 'D♯m', starts: sounds,
    });
    // Stored like a pick on the wheel: still selected after a restart.
    await page.restart();
    assert.deepEqual(await page.eval(`return { tab: S.tab, fIdx: S.fIdx, fMin: S.fMin }`),
      { tab: 'harmony', fIdx: 6, fMin: true });
  } finally {
    await page.close();
  }
});
