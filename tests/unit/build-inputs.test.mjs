// An incremental build remakes what an edit changes: the WebAssembly modules depend on every
// file their compiler reads, the page on every file its bundles are made from, and the configure
// on the engine's limits, which it turns into a header. Each declared list (written by the
// configure into the build folder) is held against what the tools really read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const BUILD = process.env.TOVANEL_BUILD_DIR;
const skip = BUILD ? false : 'TOVANEL_BUILD_DIR names no build folder';

const readList = (file) => readFileSync(file, 'utf8').split('\n').filter((l) => l !== '');
// Files of the checkout or of the build itself: system headers are not the build's to watch.
const ours = (path) => path.startsWith(ROOT + '/') || path.startsWith(resolve(BUILD) + '/');
const missing = (read, declared) => read.filter((f) => ours(f) && !declared.has(f));

test('the WebAssembly modules depend on every header their sources include', { skip }, (t) => {
  const listFile = join(BUILD, 'engine', 'wasm-inputs.txt');
  if (!existsSync(listFile)) return t.skip('a build without the engine');
  const lines = readList(listFile);
  const includes = lines.filter((l) => l.startsWith('-I'));
  const declared = new Set(lines.filter((l) => !l.startsWith('-I')));
  const sources = [...declared].filter((f) => f.endsWith('.cpp'));
  // The compiler's own account of what it reads, for the WebAssembly target.
  const r = spawnSync('clang++-14',
    ['--target=wasm32-wasi', '-std=c++20', '-fno-exceptions', '-msimd128', '-MM', ...includes, ...sources],
    { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const read = r.stdout.replace(/\\\n/g, ' ').split(/\s+/).filter((w) => w !== '' && !w.endsWith(':'))
    .map((f) => resolve(f));
  assert.ok(read.some((f) => f.endsWith('/tovanel/result_json.hpp')), 'the compiler was asked about the ABI');
  assert.deepEqual(missing([...new Set(read)], declared), []);
});

test('the page depends on every file its scripts are bundled from', { skip }, async () => {
  const declared = new Set(readList(join(BUILD, 'app', 'page-inputs.txt')));
  const { bundleInputs } = await import('../../app/build.mjs');
  const read = await bundleInputs();
  assert.ok(read.includes(join(ROOT, 'engine', 'limits.json')), 'the page reads the engine limits');
  assert.deepEqual(missing(read, declared), []);
});

test('editing the engine limits configures the build again', { skip }, () => {
  // The generator's list of the files that make it run the configure again.
  const lists = [join(BUILD, 'CMakeFiles', 'Makefile.cmake'), join(BUILD, 'build.ninja')].filter(existsSync);
  assert.ok(lists.length > 0, 'a Makefile or Ninja build');
  const text = lists.map((f) => readFileSync(f, 'utf8')).join('\n');
  assert.ok(text.includes(join(ROOT, 'engine', 'limits.json')), 'engine/limits.json is a configure dependency');
});
