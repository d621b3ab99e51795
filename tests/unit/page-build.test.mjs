// The page build's settings: the tracker element only with an address and its integrity hash,
// the donation pill only with an address, the engine module or a drop card that says it is absent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SRI = 'sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC';

function buildPage(args) {
  const dir = mkdtempSync(join(tmpdir(), 'tovanel-page-'));
  const out = join(dir, 'index.html');
  try {
    execFileSync(process.execPath, ['app/build.mjs', '--out', out, ...args], { stdio: 'pipe' });
    return { html: readFileSync(out, 'utf8') };
  } catch (err) {
    return { error: String(err.stderr) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const scriptTags = (html) => html.match(/<script\b[^>]*>/g) ?? [];

test('with no settings the page has neither tracker nor donation pill', () => {
  const { html } = buildPage([]);
  assert.ok(!scriptTags(html).some((t) => t.includes(' src=')), 'no remote script');
  assert.ok(!html.includes('class="donate"'), 'no donation pill');
  assert.match(html, /<script type="text\/js-worker" id="bpm-worker">/);
});

test('a tracker address comes with its integrity hash, deferred and without automatic tracking', () => {
  const { html } = buildPage([
    '--tracker-src', 'https://stats.example.org/script.js',
    '--tracker-site-id', 'abc-123',
    '--tracker-sri', SRI,
  ]);
  const tag = scriptTags(html).find((t) => t.includes('stats.example.org'));
  assert.ok(tag, 'tracker element present');
  for (const attr of ['defer', 'data-website-id="abc-123"', 'data-auto-track="false"',
    `integrity="${SRI}"`, 'crossorigin="anonymous"']) {
    assert.ok(tag.includes(attr), `tracker element lacks ${attr}: ${tag}`);
  }
});

test('a tracker that could not be checked is refused at build time', () => {
  for (const args of [
    ['--tracker-src', 'https://stats.example.org/script.js'],
    ['--tracker-src', 'https://stats.example.org/script.js', '--tracker-sri', 'md5-abc'],
    ['--tracker-src', 'http://stats.example.org/script.js', '--tracker-sri', SRI],
  ]) {
    const { html, error } = buildPage(args);
    assert.equal(html, undefined, `built with ${args.join(' ')}`);
    assert.match(error, /page build failed: .*(integrity|https)/i);
  }
});

test('a donation address gives the pill, opening in a new browsing context', () => {
  const { html } = buildPage(['--donate-url', 'https://example.org/coffee?a=1&b="2"']);
  const pill = html.match(/<a class="donate"[^>]*>/)?.[0] ?? '';
  assert.ok(pill.includes('href="https://example.org/coffee?a=1&amp;b=&quot;2&quot;"'), pill);
  assert.ok(pill.includes('target="_blank"') && pill.includes('rel="noopener"'), pill);
  assert.ok(pill.includes('aria-label="Buy me a coffee"'), pill);
});

test('without the engine module the drop card says that detection is not part of the build', () => {
  const dropNote = (html) => html.match(/id="t-dropnote">([^<]*)</)?.[1];
  assert.equal(dropNote(buildPage([]).html), 'Tempo detection is not part of this build');

  const dir = mkdtempSync(join(tmpdir(), 'tovanel-wasm-'));
  try {
    const wasm = join(dir, 'engine.wasm');
    writeFileSync(wasm, Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
    const { html } = buildPage(['--wasm', wasm]);
    assert.match(dropNote(html), /analysed on your device/);
    assert.ok(html.includes(Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]).toString('base64').slice(0, 8)), 'module inlined');

    const missing = buildPage(['--wasm', join(dir, 'nowhere.wasm')]);
    assert.equal(missing.html, undefined, 'a named module that is missing fails the build');
    assert.match(missing.error, /page build failed: no engine module/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the sidebar and the sections come from the list of tools, in its order', async () => {
  const { TOOL_LIST } = await import('../../app/tools/list.js');
  const { html } = buildPage([]);
  const entries = [...html.matchAll(/<div class="tool" data-tab="([\w-]+)"/g)].map((m) => m[1]);
  const sections = [...html.matchAll(/<section class="tab" id="tab-([\w-]+)"/g)].map((m) => m[1]);
  const ids = TOOL_LIST.map((t) => t.id);
  assert.deepEqual(entries, ids);
  assert.deepEqual(sections, ids);
  assert.ok(html.includes('<div class="td">Reverb &amp; delay times</div>'), 'sidebar texts are escaped');
  // The shared tempo control keeps each tool's element ids and the page's tempo range.
  for (const p of ['t', 's']) {
    assert.match(html, new RegExp(`id="${p}-bpm" type="number" min="20" max="400"`));
    assert.match(html, new RegExp(`id="${p}-slider" min="20" max="400"`));
    assert.ok(html.includes(`id="${p}-tap"`), `${p}-tap`);
  }
  // Every section's header comes from the one include: the tool's icon and name from the list,
  // its title and metrics from its directive (quoted values keep their spaces and entities).
  const eyebrows = [...html.matchAll(/<div class="eyebrow"><span class="sfi sfi-([\w-]+)"><\/span>([^<]+)<\/div>/g)];
  assert.deepEqual(eyebrows.map((m) => [m[1], m[2]]), TOOL_LIST.map((t) => [t.icon, t.name.toUpperCase()]));
  assert.ok(html.includes('<h1>Reverb &amp; Delay Times</h1>'));
  assert.ok(html.includes('<div class="l" id="t-m2l">1/8 dotted</div><div class="v" id="t-m2"></div>'));
  assert.equal(html.match(/<header class="head">/g).length, TOOL_LIST.length);
  assert.ok(!html.includes('{{'), 'a part was left unfilled');
});

test('the build refuses a list of tools that disagrees with the tools folders', async () => {
  const { checkTools } = await import('../../app/build.mjs');
  const tool = (id, extra = {}) => ({ id, name: id, note: 'n', icon: 'i', tint: 'fern', ...extra });
  const cases = [
    // [what, listed tools, folders as { id: section markup or null for no section }, problem]
    ['agreeing', [tool('a'), tool('b')], { a: 'tab-a', b: 'tab-b' }, null],
    ['a folder not listed', [tool('a')], { a: 'tab-a', b: 'tab-b' }, 'tools/b is not in tools/list.js'],
    ['a listed tool without its section', [tool('a'), tool('b')], { a: 'tab-a', b: null }, 'no tools/b/section.html'],
    ['a section of another id', [tool('a')], { a: 'tab-b' }, 'is not the section tab-a'],
    ['a tool listed twice', [tool('a'), tool('a')], { a: 'tab-a' }, 'listed twice'],
    ['an icon that does not exist', [tool('a', { icon: 'nope' })], { a: 'tab-a' }, 'no icon icons/nope.svg'],
  ];
  for (const [what, list, folders, problem] of cases) {
    const dir = mkdtempSync(join(tmpdir(), 'tovanel-tools-'));
    try {
      mkdirSync(join(dir, 'icons'));
      writeFileSync(join(dir, 'icons', 'i.svg'), '<svg/>');
      for (const [id, section] of Object.entries(folders)) {
        mkdirSync(join(dir, 'tools', id), { recursive: true });
        writeFileSync(join(dir, 'tools', id, 'tool.js'), 'export default {};');
        if (section) writeFileSync(join(dir, 'tools', id, 'section.html'), `<section class="tab" id="${section}"></section>`);
      }
      if (problem === null) assert.doesNotThrow(() => checkTools(list, dir), what);
      else assert.throws(() => checkTools(list, dir), { message: new RegExp(problem.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')) }, what);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
});
