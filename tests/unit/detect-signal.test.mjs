import test from 'node:test';
import assert from 'node:assert/strict';
import { mixWithPeaks, monoMix, peakEnvelope } from '../../app/tools/tempo/detect/signal.js';

const fakeBuffer = (channels) => ({
  numberOfChannels: channels.length,
  length: channels[0].length,
  getChannelData: (c) => Float32Array.from(channels[c]),
});

test('monoMix averages the channels and passes mono through unchanged', () => {
  assert.deepEqual([...monoMix(fakeBuffer([[0.5, -1, 0.25]]))], [0.5, -1, 0.25]);
  assert.deepEqual([...monoMix(fakeBuffer([[1, 0.5, -1], [0, 0.5, 1]]))], [0.5, 0.5, 0]);
  assert.deepEqual([...monoMix(fakeBuffer([[0.75, 0], [0, 0], [0, 0.75]]))], [0.25, 0.25]);
});

test('peakEnvelope takes the absolute peak of each column', () => {
  const mono = Float32Array.from([0.1, -0.9, 0.2, 0.3, -0.4, 0.05, 0, 0.5]);
  assert.deepEqual([...peakEnvelope(mono, 4)].map((v) => +v.toFixed(2)), [0.9, 0.3, 0.4, 0.5]);
});

test('peakEnvelope splits an uneven count on floor boundaries and leaves empty columns at 0', () => {
  // 5 samples in 3 columns: step 5/3 gives [0,1) [1,3) [3,5).
  const mono = Float32Array.from([0.1, 0.2, -0.3, 0.4, -0.5]);
  assert.deepEqual([...peakEnvelope(mono, 3)].map((v) => +v.toFixed(2)), [0.1, 0.3, 0.5]);
  // Fewer samples than columns: some columns cover nothing.
  assert.deepEqual([...peakEnvelope(Float32Array.from([1, -1]), 4)], [0, 1, 0, 1]);
  assert.equal(peakEnvelope(new Float32Array(0), 1600).length, 1600);
});

test('peakEnvelope covers every sample exactly once', () => {
  const n = 44100 * 3 + 7;
  const mono = new Float32Array(n);
  mono[n - 1] = -0.8; // the very last sample lands in the last column
  mono[0] = 0.6;
  const peaks = peakEnvelope(mono, 1600);
  assert.equal(peaks[0], mono[0]);
  assert.equal(peaks[1599], 0.800000011920929);
});

test('monoMix rounds like summing into single precision and then dividing', () => {
  // Values whose sums are not representable in single precision.
  const chans = [
    [0.1, 1 / 3, -0.7, 1e-8],
    [0.2, 1 / 7, 0.30000001, 0.9999999],
    [0.3, -1 / 9, 0.1, -0.5],
  ];
  for (const count of [2, 3]) {
    const used = chans.slice(0, count).map((c) => Float32Array.from(c));
    const want = new Float32Array(4);
    for (const c of used) for (let i = 0; i < 4; i++) want[i] += c[i];
    for (let i = 0; i < 4; i++) want[i] /= count;
    const got = monoMix({ numberOfChannels: count, length: 4, getChannelData: (k) => used[k] });
    assert.deepEqual([...got], [...want], `${count} channels`);
  }
});

test('monoMix returns a copy, never the decoded channel itself', () => {
  const data = Float32Array.from([0.5, 0.25]);
  const mono = monoMix({ numberOfChannels: 1, length: 2, getChannelData: () => data });
  mono[0] = 0;
  assert.equal(data[0], 0.5);
});

test('mixWithPeaks gives exactly monoMix and its peakEnvelope, pausing on long files', async () => {
  const noise = (n, seed) => {
    let x = seed;
    return Float32Array.from({ length: n }, () => ((x = (Math.imul(x, 1664525) + 1013904223) >>> 0) / 2 ** 31) - 1);
  };
  const cases = [
    [[0.5, -1, 0.25]],
    [noise(4801, 1), noise(4801, 2)],
    [noise(1000, 3), noise(1000, 4), noise(1000, 5)],
    [noise(2_500_003, 6), noise(2_500_003, 7)],
  ];
  for (const channels of cases) {
    const b = fakeBuffer(channels);
    let pauses = 0;
    const got = await mixWithPeaks(b, 1600, async () => (++pauses, true));
    const mono = monoMix(b);
    assert.ok(Buffer.from(got.mono.buffer).equals(Buffer.from(mono.buffer)), `mix of ${channels.length} × ${b.length}`);
    assert.deepEqual([...got.peaks], [...peakEnvelope(mono, 1600)], `peaks of ${channels.length} × ${b.length}`);
    assert.equal(pauses > 0, b.length > 2_000_000, `pauses on ${b.length} samples`);
    // Handed over in parts: the same samples, each part sent before the pause after it.
    const parts = [];
    let sentAtPause = 0;
    const inParts = await mixWithPeaks(b, 1600, async () => ((sentAtPause = parts.length), true), (p) => parts.push(p));
    assert.equal(inParts.mono, null);
    assert.deepEqual([...inParts.peaks], [...got.peaks], `peaks of ${channels.length} × ${b.length} in parts`);
    const joined = new Float32Array(b.length);
    let at = 0;
    for (const p of parts) (joined.set(p, at), (at += p.length));
    assert.equal(at, b.length, 'parts cover every sample once');
    assert.ok(Buffer.from(joined.buffer).equals(Buffer.from(mono.buffer)), `mix of ${channels.length} × ${b.length} in parts`);
    assert.equal(parts.length, pauses + 1, 'a part before each pause and one at the end');
    assert.equal(sentAtPause, pauses, 'the part of a slice goes out before its pause');
  }
  // No channels (no decoder gives that, but the count must still hold): parts of silence.
  const none = [];
  await mixWithPeaks({ numberOfChannels: 0, length: 2_500_003, getChannelData: () => null }, 1600, null, (p) => none.push(p));
  assert.equal(none.reduce((sum, p) => sum + p.length, 0), 2_500_003, 'silence in parts covers the length');
  assert.ok(none.every((p) => p.every((v) => v === 0)));
  const long = fakeBuffer([noise(2_500_003, 8)]);
  assert.equal(await mixWithPeaks(long, 1600, async () => false), null, 'a pause answering false abandons the mix');
});
