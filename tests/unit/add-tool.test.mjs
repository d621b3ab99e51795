// The README's recipe for adding a tool, followed on a copy of app/: one new folder and one line
// in the list, nothing else. The copy must build, keep its import graph sound, and store and
// repair the new tool's settings beside the existing record, which stays as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { graphProblems, readGraph } from '../../scripts/check-imports.mjs';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const GOLDEN = JSON.parse(readFileSync(new URL('./data/stored-records.json', import.meta.url), 'utf8'));

const TOOL_JS = `// The Click tool's face: a click volume in the record, its sound under a key of its own.
import { S, change } from '../../core/state.js';
import { $ } from '../../core/dom.js';
import { oneOf, ownSetting, real, setting } from '../../core/settings.js';

function renderClick() {
  const el = $('k-vol');
  if (el) el.textContent = String(S.clickVol);
}

export default {
  id: 'click',
  bind() {
    $('k-vol')?.addEventListener('click', () => change({ clickVol: 1 }, renderClick));
  },
  render: renderClick,
  settings: {
    stored: { clickVol: setting(0.8, real(0, 1)) },
    own: { clickSound: ownSetting('tovanel.click-sound', 'wood', oneOf(['wood', 'beep'])) },
    live: { clickOn: false },
  },
};
`;
const SECTION = '<section class="tab" id="tab-click"><div id="k-vol"></div></section>\n';
const LINE = "  { id: 'click', name: 'Click', note: 'Click volume', icon: 'metronome', tint: 'fern' },\n";

// Every file under dir, as relative paths.
const filesOf = (dir) =>
  readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath ?? e.path, e.name).slice(dir.length + 1))
    .sort();

function memoryStorage(entries = {}) {
  const m = new Map(Object.entries(entries));
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    entries: () => Object.fromEntries(m),
  };
}

test('a tool added as the README says builds, and its settings are stored and repaired', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'tovanel-add-tool-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const app = join(dir, 'app');
  cpSync(join(ROOT, 'app'), app, { recursive: true });
  for (const table of ['engine/limits.json', 'engine/failures.json', 'host/dropped-file.json']) cpSync(join(ROOT, table), join(dir, table)); // the page reads them
  symlinkSync(join(ROOT, 'node_modules'), join(dir, 'node_modules'));

  // The recipe: the folder…
  mkdirSync(join(app, 'tools', 'click'));
  writeFileSync(join(app, 'tools', 'click', 'tool.js'), TOOL_JS);
  writeFileSync(join(app, 'tools', 'click', 'section.html'), SECTION);
  writeFileSync(join(app, 'tools', 'click', 'click.css'), '#k-vol { font-weight: 700; }\n');
  // …and one line in the list.
  const listFile = join(app, 'tools', 'list.js');
  const list = readFileSync(listFile, 'utf8');
  assert.ok(list.includes('\n];\n'));
  writeFileSync(listFile, list.replace('\n];\n', `\n${LINE}];\n`));

  // Nothing else differs from app/.
  const changed = filesOf(app).filter(
    (f) => !filesOf(join(ROOT, 'app')).includes(f) || !readFileSync(join(app, f)).equals(readFileSync(join(ROOT, 'app', f))),
  );
  assert.deepEqual(changed, ['tools/click/click.css', 'tools/click/section.html', 'tools/click/tool.js', 'tools/list.js']);

  // The page builds with the new tool's sidebar entry and section, and the graph stays sound.
  const out = join(dir, 'index.html');
  execFileSync(process.execPath, [join(app, 'build.mjs'), '--out', out], { cwd: dir, stdio: 'pipe' });
  const html = readFileSync(out, 'utf8');
  assert.match(html, /<div class="tool" data-tab="click"/);
  assert.match(html, /<section class="tab" id="tab-click">/);
  const { edges, problems } = await readGraph(app);
  assert.deepEqual([...problems, ...graphProblems(edges)], []);

  // The copy's core, handed the copy's tools as main.js hands them.
  const state = await import(pathToFileURL(join(app, 'core', 'state.js')).href);
  const { TOOL_LIST } = await import(pathToFileURL(listFile).href);
  const faces = await Promise.all(
    TOOL_LIST.map(async ({ id }) => (await import(pathToFileURL(join(app, 'tools', id, 'tool.js')).href)).default),
  );
  state.setUpState(faces);
  const { S, defaults, loadInto, storedText, loadState, change } = state;

  // Every record stored before keeps its text, the new member following the others.
  for (const { text, stored } of GOLDEN) {
    assert.equal(storedText(loadInto(defaults(), text)), stored.replace(/\}$/, ',"clickVol":0.8}'), String(text));
  }
  // The new member is read back, repaired when damaged, and the open tool may be the new one.
  assert.equal(loadInto(defaults(), '{"clickVol":0.25}').clickVol, 0.25);
  assert.equal(loadInto(defaults(), '{"clickVol":7,"bpm":5000}').clickVol, 1);
  assert.equal(loadInto(defaults(), '{"clickVol":"loud"}').clickVol, 0.8);
  assert.equal(loadInto(defaults(), '{"tab":"click"}').tab, 'click');
  assert.equal(defaults().clickOn, false);
  assert.equal(storedText(defaults()).includes('clickOn'), false, 'a live member is never stored');

  // The setting under a key of its own: loaded and repaired at start, written when it changes.
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
  t.after(() => (saved ? Object.defineProperty(globalThis, 'localStorage', saved) : delete globalThis.localStorage));
  for (const [stored, want] of [['"beep"', 'beep'], ['"horn"', 'wood'], ['not json', 'wood'], [undefined, 'wood']]) {
    const storage = memoryStorage(stored === undefined ? {} : { 'tovanel.click-sound': stored });
    Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true, writable: true });
    state.setUpState(faces);
    loadState();
    assert.equal(S.clickSound, want, `stored ${stored}`);
  }
  const storage = memoryStorage({ tovanel: '{"tab":"click","clickVol":0.5}' });
  Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true, writable: true });
  state.setUpState(faces);
  loadState();
  assert.deepEqual([S.tab, S.clickVol], ['click', 0.5]);
  let drawn = 0;
  change({ clickSound: 'beep' }, () => drawn++);
  change({ clickVol: 0.75 }, () => drawn++);
  assert.equal(drawn, 2);
  assert.equal(storage.entries()['tovanel.click-sound'], '"beep"');
  const record = JSON.parse(storage.entries().tovanel);
  assert.equal(record.clickVol, 0.75);
  assert.equal('clickSound' in record, false, 'an own setting stays out of the record');
});

test('two parts declaring one member are refused at start, so neither loses it silently', async () => {
  const { makeRecord } = await import('../../app/core/state.js');
  const { setting, ownSetting, whole } = await import('../../app/core/settings.js');
  const tool = (id, settings) => ({ id, settings });
  assert.throws(() => makeRecord([tool('a', { stored: { bpm: setting(1, whole(0, 2)) } })]), /bpm of tool a is already declared by the core/);
  assert.throws(
    () => makeRecord([tool('a', { stored: { x: setting(1, whole(0, 2)) } }), tool('b', { live: { x: 0 } })]),
    /x of tool b is already declared by tool a/,
  );
  assert.throws(() => makeRecord([tool('a', { own: { y: ownSetting('tovanel', 0, whole(0, 1)) } })]), /storage key tovanel is taken/);
});
