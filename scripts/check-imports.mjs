#!/usr/bin/env node
// Checks the import graph of the page's scripts (app/):
//   - no circle: following imports never leads back to where it started;
//   - the core knows no tool: a file in app/core/ imports only app/core/ (not even the list of
//     tools: the composition root hands the tools to the core at start);
//   - tools stand apart: a file of one tool's folder imports nothing from another tool's folder;
//   - the analysis worker's text imports only its own folder (it runs without the page).
//
//   node scripts/check-imports.mjs           prints the verdict; exit status 1 on any problem
//   node scripts/check-imports.mjs --graph   also prints every file with what it imports
//   node scripts/check-imports.mjs --app DIR checks another copy of app/ (an older commit's, say)
//
// `tools:faces` in main.js is the build's list of tool faces (app/build.mjs): it counts as an
// import of every listed tool's tool.js.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { flag, option } from './lib/options.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const APP = join(ROOT, 'app');

const CORE = 'core/';
const TOOLS = 'tools/';
const TOOL_LIST = 'tools/list.js';
const WORKER = 'tools/tempo/detect/worker/';

const posix = (p) => p.split(sep).join('/');

// The specifiers of a script's static imports and re-exports (and of any import() of a literal).
export function importSpecifiers(source) {
  const text = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const specs = [];
  const forms = [
    /(?:^|[;\s])(?:import|export)\s*(?:[\w$*{}\s,]+?\s*from\s*)?['"]([^'"\n]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"\n]+)['"]\s*\)/g,
  ];
  for (const form of forms) for (const m of text.matchAll(form)) specs.push(m[1]);
  return specs;
}

function scripts(dir) {
  return readdirSync(dir, { recursive: true })
    .map(posix)
    .filter((f) => /\.m?js$/.test(f) && !f.split('/').includes('node_modules'))
    .sort();
}

// { files: [app-relative paths], edges: Map(file -> [imported app-relative paths]), problems }
export async function readGraph(appDir = APP) {
  const files = scripts(appDir);
  const edges = new Map();
  const problems = [];
  const listFile = join(appDir, TOOL_LIST);
  const listed = existsSync(listFile) ? (await import(pathToFileURL(listFile).href)).TOOL_LIST : [];
  for (const file of files) {
    const targets = [];
    for (const spec of importSpecifiers(readFileSync(join(appDir, file), 'utf8'))) {
      if (spec === 'tools:faces') {
        targets.push(...listed.map((t) => `${TOOLS}${t.id}/tool.js`));
      } else if (spec.startsWith('.') && spec.endsWith('.json')) {
        // Data (the engine's limits, say): it imports nothing, so it stands outside the graph.
        if (!existsSync(resolve(appDir, dirname(file), spec))) problems.push(`${file} imports ${spec}, which does not exist`);
      } else if (spec.startsWith('.')) {
        const target = posix(relative(appDir, resolve(appDir, dirname(file), spec)));
        if (!files.includes(target)) problems.push(`${file} imports ${spec}, which is no script of app/`);
        else targets.push(target);
      }
      // Anything else is a package or a node module, outside the graph.
    }
    edges.set(file, targets);
  }
  return { files, edges, problems };
}

// The tool folder a file belongs to ('tempo' for tools/tempo/detect/view.js), or null.
const toolOf = (file) => (file.startsWith(TOOLS) && file.indexOf('/', TOOLS.length) > 0 ? file.split('/')[1] : null);

// Every circle, each as the path that closes it: [a, b, …, a].
export function findCircles(edges) {
  const circles = [];
  const state = new Map(); // undefined: not seen, 1: on the current path, 2: done
  const path = [];
  const visit = (file) => {
    state.set(file, 1);
    path.push(file);
    for (const next of edges.get(file) ?? []) {
      if (state.get(next) === 1) circles.push([...path.slice(path.indexOf(next)), next]);
      else if (state.get(next) === undefined) visit(next);
    }
    path.pop();
    state.set(file, 2);
  };
  for (const file of edges.keys()) if (state.get(file) === undefined) visit(file);
  return circles;
}

// The graph's problems, each a sentence; none when the graph is sound.
export function graphProblems(edges) {
  const problems = findCircles(edges).map((c) => `circle: ${c.join(' -> ')}`);
  for (const [file, targets] of edges) {
    for (const target of targets) {
      if (file.startsWith(CORE) && !target.startsWith(CORE)) {
        problems.push(`${file} (core) imports ${target}`);
      }
      const from = toolOf(file);
      const to = toolOf(target);
      if (from && to && from !== to) problems.push(`${file} (tool ${from}) imports ${target} (tool ${to})`);
      if (file.startsWith(WORKER) && !target.startsWith(WORKER)) {
        problems.push(`${file} (worker text) imports ${target} from outside its folder`);
      }
    }
  }
  return problems;
}

async function main() {
  const app = option('--app');
  const { files, edges, problems } = await readGraph(app ? resolve(app) : APP);
  problems.push(...graphProblems(edges));
  const count = [...edges.values()].reduce((n, t) => n + t.length, 0);
  if (flag('--graph')) {
    for (const [file, targets] of edges) console.log(`${file}${targets.length ? ` -> ${targets.join(', ')}` : ''}`);
  }
  if (problems.length) {
    for (const p of problems) console.error(p);
    console.error(`app/ import graph: ${problems.length} problem(s) in ${files.length} scripts`);
    process.exit(1);
  }
  console.log(
    `app/ import graph: ${files.length} scripts, ${count} imports; no circle, no core file imports a tool, ` +
      'no tool imports another tool, the worker text imports only its own folder',
  );
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  main().catch((err) => {
    console.error(err.stack ?? err);
    process.exit(1);
  });
}
