// The page's import graph runs one way: no circle, a core that imports no tool, tools apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TOOL_IDS } from '../../app/tools/list.js';
import { graphProblems, importSpecifiers, readGraph } from '../../scripts/check-imports.mjs';

test('the page itself: no circle, the core imports no tool, tools and the worker text stand apart', async () => {
  const { edges, problems } = await readGraph();
  assert.deepEqual([...problems, ...graphProblems(edges)], []);
  // The graph was really read: main.js reaches every listed tool's face through the build's list.
  const fromMain = edges.get('main.js');
  for (const id of TOOL_IDS) assert.ok(fromMain.includes(`tools/${id}/tool.js`), `main.js does not reach ${id}`);
  assert.ok(edges.get('core/render.js').includes('core/state.js'), 'core/render.js -> core/state.js not seen');
});

test('circles, a core importing a tool, tools importing each other and a leaking worker are caught', () => {
  const cases = [
    // [what, edges, the problem expected (a part of its text), or null for a sound graph]
    ['a sound graph', { 'main.js': ['core/a.js', 'tools/x/tool.js'], 'tools/x/tool.js': ['tools/x/x.js', 'core/a.js'], 'core/a.js': ['core/b.js'] }, null],
    ['core reading the list of tools', { 'core/state.js': ['tools/list.js'], 'tools/list.js': [] }, 'core/state.js (core) imports tools/list.js'],
    ['two files', { 'core/a.js': ['core/b.js'], 'core/b.js': ['core/a.js'] }, 'circle: core/a.js -> core/b.js -> core/a.js'],
    ['three files', { 'tools/x/a.js': ['tools/x/b.js'], 'tools/x/b.js': ['core/c.js'], 'core/c.js': ['tools/x/a.js'] }, 'circle: tools/x/a.js -> tools/x/b.js -> core/c.js -> tools/x/a.js'],
    ['a file and itself', { 'core/a.js': ['core/a.js'] }, 'circle: core/a.js -> core/a.js'],
    ['core fetching a tool', { 'core/render.js': ['tools/x/x.js'], 'tools/x/x.js': [] }, 'core/render.js (core) imports tools/x/x.js'],
    ['core fetching the root', { 'core/a.js': ['main.js'], 'main.js': [] }, 'core/a.js (core) imports main.js'],
    ['one tool using another', { 'tools/space/space.js': ['tools/tempo/tempo.js'], 'tools/tempo/tempo.js': [] }, '(tool space) imports tools/tempo/tempo.js (tool tempo)'],
    ['the worker text using the page', { 'tools/tempo/detect/worker/worker.js': ['core/state.js'], 'core/state.js': [] }, '(worker text) imports core/state.js'],
  ];
  for (const [what, graph, want] of cases) {
    const problems = graphProblems(new Map(Object.entries(graph)));
    if (want === null) assert.deepEqual(problems, [], what);
    else assert.ok(problems.some((p) => p.includes(want)), `${what}: got ${JSON.stringify(problems)}`);
  }
});

test('imports are read in every form the page uses, and nothing else is taken for one', () => {
  const source = `
import { a,
  b } from './multi.js';
import c, { d as e } from "./both.js";
import * as f from './all.js';
import './side.js';
export { g } from './again.js';
export * from './star.js';
const later = import('./later.js');
// import { h } from './commented.js';
/* import i from './blocked.js'; */
export const prompt = 'from ./not-an-import.js';
export function load() { return 'x'; }
import faces from 'tools:faces';
import { build } from 'esbuild';`;
  assert.deepEqual(importSpecifiers(source), [
    './multi.js', './both.js', './all.js', './side.js', './again.js', './star.js',
    'tools:faces', 'esbuild', './later.js',
  ]);
});
