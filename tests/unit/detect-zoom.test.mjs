// Zooming and scrolling the waveform, the grid each view can show, and the overview it is drawn from.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clampView, closestSpan, followView, scrollBy, wheelFactor, zoomAround } from '../../app/tools/tempo/detect/zoom.js';
import { beatTimes, gridDetail, gridLinesIn, seekTime } from '../../app/tools/tempo/detect/grid.js';
import { overviewBuilder, overviewSpan, OVERVIEW_BIN } from '../../app/tools/tempo/detect/worker/overview.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('zoom keeps the point under the pointer, stops at two beats and at the whole file, and stays inside the file', () => {
  const D = 120;
  const least = closestSpan(D, 120); // two beats at 120 BPM: 1 s
  assert.equal(least, 1);
  const whole = { start: 0, span: D };
  const v = zoomAround(whole, 4, 0.25, D, least);
  assert.ok(near(v.span, 30) && near(v.start + 0.25 * v.span, 30), JSON.stringify(v));
  let deep = v;
  for (let i = 0; i < 40; i++) deep = zoomAround(deep, 2, 0.25, D, least);
  assert.ok(near(deep.span, 1), 'no closer than two beats');
  let out = deep;
  for (let i = 0; i < 40; i++) out = zoomAround(out, 0.5, 0.9, D, least);
  assert.deepEqual(out, whole, 'zooming out ends at the whole file');
  // Near the end the view is pushed back inside, not past the end.
  assert.deepEqual(zoomAround(whole, 10, 1, D, least), { start: 108, span: 12 });
  assert.equal(wheelFactor(-50), 1.5);
  assert.ok(near(wheelFactor(50), 1 / 1.5));
  // A file shorter than two beats is always shown whole.
  assert.equal(closestSpan(0.8, 120), 0.8);
});

test('scrolling moves by the pixels dragged and stops at either end; a playhead leaving the view turns the page', () => {
  const view = { start: 10, span: 20 };
  assert.deepEqual(scrollBy(view, 100, 1000, 60, 1), { start: 12, span: 20 });
  assert.deepEqual(scrollBy(view, -1e6, 1000, 60, 1), { start: 0, span: 20 });
  assert.deepEqual(scrollBy(view, 1e6, 1000, 60, 1), { start: 40, span: 20 });
  assert.equal(followView(view, 29.9, 60, 1), view, 'inside: unchanged');
  assert.deepEqual(followView(view, 30, 60, 1), { start: 29, span: 20 });
  assert.deepEqual(followView(view, 59, 60, 1), { start: 40, span: 20 });
  assert.deepEqual(clampView({ start: NaN, span: NaN }, 60, 1), { start: 0, span: 60 });
  // A click seeks in the stretch shown.
  assert.equal(seekTime(500, 1000, 60, view), 20);
});

test('each view shows the grid its detail allows: beats when a few pixels apart, else bars, else phrases', () => {
  const det = { bpm: 128, offset: 0.3, downbeat: 1, duration: 1800 };
  const period = 60 / 128;
  const cases = [
    // [span, what is drawn, lines per bar]
    [2 * period, true, 1],
    [16 * period, true, 1],
    [120, false, 1], // 2 min: beats 3.9 px apart on 1000 px, bars 15.6
    [1800, false, 16], // 30 min: bars 1 px apart, every 16th (16 px)
  ];
  for (const [span, beats, bars] of cases) {
    assert.deepEqual(gridDetail(det.bpm, span, 1000), { beats, bars }, `span ${span}`);
  }
  // Close in: every beat in view, at the grid's times, bars on the downbeat's count.
  const view = { start: 600, span: 4 * period };
  const lines = gridLinesIn(det, view, 1000);
  assert.ok(lines.length >= 4 && lines.length <= 5);
  for (const l of lines) {
    const n = Math.round((l.t - det.offset) / period);
    assert.ok(near(l.t, det.offset + n * period, 1e-6));
    assert.ok(near(l.x, ((l.t - view.start) / view.span) * 1000));
    assert.equal(l.bar, (((n - 1) % 4) + 4) % 4 === 0);
  }
  // The whole mix: phrase lines only, 16 bars apart, starting from a downbeat.
  const phrases = gridLinesIn(det, { start: 0, span: 1800 }, 1000);
  assert.ok(phrases.length > 10 && phrases.every((l) => l.bar));
  assert.ok(near(phrases[1].t - phrases[0].t, 64 * period, 1e-6));
  // beatTimes covers the stretch asked for and nothing beyond the file.
  const beats = beatTimes({ ...det, duration: 3 }, -5, 10);
  assert.ok(beats[0].t >= 0 && beats.at(-1).t <= 3 && beats.length === Math.floor((3 - 0.3) / period) + 1);
});

test('the overview, made in uneven parts, holds every sample between its lowest and highest at each level', () => {
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31) * 2 - 1;
  const n = 200000 + 77; // not a whole number of bins
  const signal = Float32Array.from({ length: n }, (_, i) => rnd() * (i % 9000 < 4000 ? 0.1 : 0.9));
  const b = overviewBuilder(n);
  for (let at = 0, size = 1; at < n; at += size, size = (size * 7 + 13) % 30011) b.add(signal.subarray(at, Math.min(n, at + size)));
  const ov = b.finish();
  assert.equal(ov.count, n);
  assert.equal(ov.levels[0].min.length, Math.ceil(n / OVERVIEW_BIN));
  assert.equal(ov.levels.at(-1).min.length, 1);
  const exact = (from, to) => {
    let lo = Infinity, hi = -Infinity;
    for (let i = from; i < to; i++) {
      lo = Math.min(lo, signal[i]);
      hi = Math.max(hi, signal[i]);
    }
    return [lo, hi];
  };
  for (const [from, to] of [[0, 256], [1000, 5000], [3999, 4001 + 4096], [123, n], [n - 300, n]]) {
    const got = overviewSpan(ov, from, to);
    const [lo, hi] = exact(from, to);
    assert.ok(got[0] <= lo && got[1] >= hi, `${from}…${to}: ${got} does not hold ${lo}…${hi}`);
  }
  // On whole bins the values are the samples' own, to one 8-bit step.
  const [lo, hi] = exact(4096, 8192);
  const got = overviewSpan(ov, 4096, 8192);
  assert.ok(lo - got[0] <= 1 / 127 && got[1] - hi <= 1 / 127, `${got} vs ${lo}…${hi}`);
  assert.equal(overviewSpan(ov, 10, 100), null, 'shorter than a bin: read the samples');
});
