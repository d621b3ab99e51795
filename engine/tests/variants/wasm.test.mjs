// The builds of the hot loops in WebAssembly: the variant check built with each module's flags
// (without SIMD, the scalar build alone; with SIMD, the SIMD lanes against the scalar ones).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { WASI } from 'node:wasi';

const CHECKS = (process.env.TOVANEL_VARIANT_CHECKS ?? '').split(';').filter((f) => f !== '');

async function runCheck(file) {
  const dir = mkdtempSync(join(tmpdir(), 'tovanel-variants-'));
  const outFile = join(dir, 'out.txt');
  const out = openSync(outFile, 'w');
  try {
    const wasi = new WASI({ version: 'preview1', args: [basename(file)], env: {}, returnOnExit: true, stdout: out });
    const instance = await WebAssembly.instantiate(await WebAssembly.compile(readFileSync(file)), wasi.getImportObject());
    const status = wasi.start(instance);
    closeSync(out);
    return { status, log: readFileSync(outFile, 'utf8') };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('each WebAssembly build of the hot loops gives the scalar bits', { skip: CHECKS.length === 0 && 'no checks built' }, async (t) => {
  assert.equal(CHECKS.length, 2, 'one check per module');
  const seen = [];
  for (const file of CHECKS) {
    const { status, log } = await runCheck(file);
    t.diagnostic(`${basename(file)}:\n${log}`);
    assert.equal(status, 0, log);
    seen.push(log.split('\n').filter((l) => /identical to scalar$/.test(l)).map((l) => l.split(':')[0]));
  }
  assert.deepEqual(seen, [['scalar'], ['scalar', 'simd128']], 'the builds each module holds');
});
