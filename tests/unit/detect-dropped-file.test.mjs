// A dropped file as the card reads it: through the page's own scheme with the host's token; every
// answer the host can give turns into the card's message.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { READ_FAILURES, UNREADABLE, droppedAddress, droppedFile } from '../../app/tools/tempo/detect/dropped-file.js';
import { DECODE_BASE_MS, decodeLimitMs } from '../../app/tools/tempo/detect/decode.js';

const TOKEN = 'ab'.repeat(32);

function host(answer) {
  const calls = [];
  const fetchFn = async (url, init = {}) => {
    calls.push({ url, method: init.method ?? 'GET', range: init.headers?.Range ?? null });
    return answer(url, init);
  };
  return { calls, fetchFn };
}

const body = (bytes, status = 200) => ({ ok: status >= 200 && status < 300, status, arrayBuffer: async () => bytes });

test('reads the whole file or one range at the token address, and ends the grant on release', async () => {
  const { calls, fetchFn } = host(() => body(new ArrayBuffer(4)));
  const file = droppedFile({ name: 'a.wav', size: 4, token: TOKEN }, fetchFn);
  assert.equal(file.name, 'a.wav');
  assert.equal(file.size, 4);
  assert.equal((await file.slice(0, 65536).arrayBuffer()).byteLength, 4);
  assert.equal((await file.arrayBuffer()).byteLength, 4);
  file.release();
  assert.deepEqual(calls, [
    { url: `/dropped/${TOKEN}`, method: 'GET', range: 'bytes=0-65535' },
    { url: `/dropped/${TOKEN}`, method: 'GET', range: null },
    { url: `/dropped/${TOKEN}`, method: 'DELETE', range: null },
  ]);
});

test('each refusal of the host reads as the card\'s message', async () => {
  const cases = [
    [403, 'File cannot be read: permission denied'],
    [409, 'This is a folder: drop an audio file'],
    [410, 'File was moved or deleted'],
    [415, 'This is not a plain file: drop an audio file'],
    [500, UNREADABLE],
  ];
  for (const [status, message] of cases) {
    const { fetchFn } = host(() => body(new ArrayBuffer(0), status));
    const file = droppedFile({ name: 'x', size: 10, token: TOKEN }, fetchFn);
    await assert.rejects(file.arrayBuffer(), { message }, `status ${status}`);
    if (READ_FAILURES[status]) assert.equal(READ_FAILURES[status], message);
  }
  const { fetchFn } = host(() => Promise.reject(new TypeError('Load failed')));
  await assert.rejects(droppedFile({ name: 'x', size: 1, token: TOKEN }, fetchFn).arrayBuffer(), { message: UNREADABLE },
    'a token the host no longer knows');
});

test('a size the host could not learn is unknown, not empty', () => {
  const file = droppedFile({ name: 'gone.wav', size: -1, token: TOKEN }, async () => body(new ArrayBuffer(0)));
  assert.ok(Number.isNaN(file.size));
  assert.notEqual(file.size, 0);
});

test('the decode watchdog grows with the file and leaves healthy files far inside it', () => {
  assert.equal(decodeLimitMs(0), DECODE_BASE_MS);
  assert.ok(decodeLimitMs(7e6) > decodeLimitMs(1e6));
  // A six-minute MP3 (7 MB) decodes here in under 3 s; a six-minute WAV (64 MB) in under 4 s.
  assert.ok(decodeLimitMs(7e6) >= 20000);
  assert.ok(decodeLimitMs(64e6) >= 100000);
});

// The host answers with the constants its build made from the same list the page reads: the
// prefix and each failure's status, as compiled into the host.
test("the host's prefix and statuses are the page's", { skip: !process.env.TOVANEL_BUILD_DIR && 'no build folder' }, () => {
  const header = readFileSync(join(process.env.TOVANEL_BUILD_DIR, 'generated', 'tovanel', 'dropped_file.hpp'), 'utf8');
  const constant = (name) => header.match(new RegExp(`${name} = (.+);`))?.[1];
  assert.equal(constant('kDroppedPrefix'), JSON.stringify(droppedAddress('')));
  const statuses = ['PermissionDenied', 'Folder', 'Gone', 'NotPlainFile', 'Changed'].map((n) => Number(constant(`kDropped${n}`)));
  assert.deepEqual(statuses.sort(), Object.keys(READ_FAILURES).map(Number).sort());
  assert.deepEqual(Object.keys(READ_FAILURES).map(Number), [403, 409, 410, 412, 415], 'the statuses the host has always answered, and 412 for a file replaced since its drop');
});
