import test from 'node:test';
import assert from 'node:assert/strict';
import { exportedFile, rowFile } from '../../app/tools/tempo/detect/beat-export.js';

test('an export carries the beats the card draws: the even grid over the whole file, or the tracked beats', () => {
  // 120 BPM, a beat at 1.2 s and the bar starting on the one after: beats from 0.2 s to the end.
  const steady = exportedFile({ name: 'a.wav', bpm: 120, offset: 1.2, downbeat: 1, duration: 3, key: { tonic: 9, minor: true } }, 'tok');
  assert.deepEqual(steady.beats.map((t) => +t.toFixed(6)), [0.2, 0.7, 1.2, 1.7, 2.2, 2.7]);
  assert.equal(steady.firstDownbeat, 3, 'the beat at 1.7 s starts the first bar');
  assert.deepEqual({ varies: steady.varies, token: steady.token, tonic: steady.tonic, minor: steady.minor, seconds: steady.seconds },
    { varies: false, token: 'tok', tonic: 9, minor: true, seconds: 3 });

  // A crate row whose tempo moves keeps its tracked beats; one without a key sends none.
  const row = { name: 'b.flac', token: 't2', tracked: { beats: [0.4, 0.9, 1.5, 2.2], firstDownbeat: 1 },
    result: { bpm: 100, offset: 0.4, downbeat: 0, duration: 2.5, key: null } };
  const moving = rowFile(row);
  assert.deepEqual([moving.beats, moving.firstDownbeat, moving.varies, 'tonic' in moving], [[0.4, 0.9, 1.5, 2.2], 1, true, false]);
  assert.equal(rowFile({ ...row, tracked: null }).varies, false);
  assert.equal(exportedFile({ name: 'c', bpm: 120, offset: 0, downbeat: 0, duration: 1 }, null).token, undefined);
});
