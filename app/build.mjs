// Assembles the page into one self-contained HTML file: sidebar entries and sections made from
// the list of tools, styles and icons inlined, the main script bundled by esbuild, the analysis
// worker's text in its script element. Refuses to build when the list and the tools' folders
// disagree.
//
// node app/build.mjs --out build/app/index.html [--wasm engine.wasm [--wasm-simd engine-simd.wasm]] [--tracker-src URL
//   --tracker-site-id ID --tracker-sri sha384-...] [--donate-url URL]
// Without --wasm the page has no analysis engine, and its drop card says so.
import { build } from 'esbuild';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { TOOL_LIST } from './tools/list.js';
import { A4_HIGH, A4_LOW, BPM_HIGH, BPM_LOW } from './core/state.js';

const APP = dirname(fileURLToPath(import.meta.url));
const TOOLS_DIR = join(APP, 'tools');
const WORKER_ENTRY = join(TOOLS_DIR, 'tempo', 'detect', 'worker', 'worker.js');

// Values every included part may name as {{NAME}}, so the page's ranges stand in one place.
const PAGE_VALUES = { BPM_LOW, BPM_HIGH, A4_LOW, A4_HIGH };

function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    if (!key.startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument: ${key}`);
    opts[key.slice(2)] = argv[i + 1];
  }
  if (!opts.out) throw new Error('--out is required');
  return opts;
}

const escapeHtml = (s) =>
  s.replaceAll('&', '&amp;').replaceAll('"', '&quot;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');

// Text inside <script> or <style> must not close its element early.
const inlineSafe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);

// The .css files of a folder, with those of its subfolders, in path order.
const cssFiles = (dir, deep = false) =>
  existsSync(join(APP, dir))
    ? readdirSync(join(APP, dir), { recursive: deep })
        .filter((f) => f.endsWith('.css'))
        .sort()
        .map((f) => join(APP, dir, f))
    : [];

// Every listed tool has its folder with a face and a section, every tool folder is listed, and
// the sidebar's icons exist: a tool missing from either side would be half on the page.
export function checkTools(list = TOOL_LIST, appDir = APP) {
  const toolsDir = join(appDir, 'tools');
  const problems = [];
  const ids = list.map((t) => t.id);
  for (const t of list) {
    if (!/^[a-z][a-z0-9-]*$/.test(t.id ?? '')) problems.push(`tool id ${JSON.stringify(t.id)} is not a folder name`);
    if (ids.indexOf(t.id) !== ids.lastIndexOf(t.id)) problems.push(`tool ${t.id} is listed twice`);
    for (const key of ['name', 'note', 'icon', 'tint']) {
      if (typeof t[key] !== 'string' || t[key] === '') problems.push(`tool ${t.id} has no ${key}`);
    }
    for (const file of ['tool.js', 'section.html']) {
      if (!existsSync(join(toolsDir, t.id, file))) problems.push(`tool ${t.id} has no tools/${t.id}/${file}`);
    }
    const section = join(toolsDir, t.id, 'section.html');
    if (existsSync(section) && !readFileSync(section, 'utf8').includes(`id="tab-${t.id}"`)) {
      problems.push(`tools/${t.id}/section.html is not the section tab-${t.id}`);
    }
    if (t.tint && !/^[a-z][a-z0-9-]*$/.test(t.tint)) problems.push(`tool ${t.id}: tint ${JSON.stringify(t.tint)} is no colour name`);
    if (t.icon && !existsSync(join(appDir, 'icons', `${t.icon}.svg`))) problems.push(`tool ${t.id}: no icon icons/${t.icon}.svg`);
  }
  for (const entry of readdirSync(toolsDir, { withFileTypes: true })) {
    if (entry.isDirectory() && !ids.includes(entry.name)) problems.push(`tools/${entry.name} is not in tools/list.js`);
  }
  if (problems.length) throw new Error(`the list of tools and the tools disagree: ${problems.join('; ')}`);
}

const sidebarEntries = () =>
  TOOL_LIST.map(
    (t) =>
      `      <div class="tool" data-tab="${t.id}" style="--tint:var(--${t.tint})"><span class="sfi sfi-${t.icon}"></span>` +
      `<div><div class="tt">${escapeHtml(t.name)}</div><div class="td">${escapeHtml(t.note)}</div></div></div>`,
  ).join('\n');

// Each section gets its tool's icon and name (for its header, core/section-head.html).
const sectionIncludes = () =>
  TOOL_LIST.map(
    (t) => `<!--@include tools/${t.id}/section.html icon=${t.icon} eyebrow="${escapeHtml(t.name.toUpperCase())}"-->`,
  ).join('\n');

function iconRules() {
  const dir = join(APP, 'icons');
  if (!existsSync(dir)) return '';
  return readdirSync(dir)
    .filter((f) => f.endsWith('.svg'))
    .sort()
    .map((f) => {
      const data = readFileSync(join(dir, f)).toString('base64');
      return `.sfi-${f.slice(0, -4)}{--icon:url("data:image/svg+xml;base64,${data}")}`;
    })
    .join('\n');
}

function styles() {
  const files = [...cssFiles('styles'), ...cssFiles('core'), ...TOOL_LIST.flatMap((t) => cssFiles(`tools/${t.id}`, true))];
  return [...files.map((f) => readFileSync(f, 'utf8')), iconRules()].join('\n');
}

// <!--@include PATH NAME=VALUE NAME="VALUE WITH SPACES" ...--> becomes the file at PATH (from app/),
// its {{NAME}}s filled from the directive, then from the directives that included this one, then
// from PAGE_VALUES. Values are markup, put in as written. A name left unfilled stops the build.
const INCLUDE = /<!--@include ([\w/.-]+)((?: [\w-]+=(?:[\w-]+|"[^"]*"))*)-->/g;
const PARAM = /([\w-]+)=(?:([\w-]+)|"([^"]*)")/g;

function includes(html, depth = 0, outer = PAGE_VALUES) {
  if (depth > 4) throw new Error('includes nested too deeply');
  return html.replace(INCLUDE, (_, path, params) => {
    const values = { ...outer };
    for (const [, name, plain, quoted] of params.matchAll(PARAM)) values[name] = plain ?? quoted;
    const text = readFileSync(join(APP, path), 'utf8').replace(/\{\{(\w+)\}\}/g, (whole, name) => {
      if (!(name in values)) throw new Error(`${path} needs a value for {{${name}}}`);
      return String(values[name]);
    });
    return includes(text, depth + 1, values);
  });
}

// The page's list of faces, `tools:faces` in main.js: each listed tool's tool.js, in list order.
const facesPlugin = {
  name: 'tool-faces',
  setup(b) {
    b.onResolve({ filter: /^tools:faces$/ }, () => ({ path: 'faces', namespace: 'tool-faces' }));
    b.onLoad({ filter: /.*/, namespace: 'tool-faces' }, () => ({
      contents:
        TOOL_LIST.map((t, i) => `import tool${i} from './${t.id}/tool.js';`).join('\n') +
        `\nexport default [${TOOL_LIST.map((_, i) => `tool${i}`).join(', ')}];\n`,
      resolveDir: TOOLS_DIR,
      loader: 'js',
    }));
  },
};

const bundleOptions = (entry, define = {}, banner = '') => ({
  entryPoints: [entry],
  bundle: true,
  format: 'iife',
  target: 'safari16',
  write: false,
  legalComments: 'none',
  define,
  banner: { js: banner },
  plugins: [facesPlugin],
});

async function bundle(entry, define = {}, banner = '') {
  const result = await build(bundleOptions(entry, define, banner));
  return result.outputFiles[0].text;
}

// Every file the page's two scripts are made from, as absolute paths: the build must remake the
// page when any of them changes, also those outside app/ (a test holds the build's list of the
// page's inputs against this one).
export async function bundleInputs() {
  const inputs = new Set();
  for (const entry of [join(APP, 'main.js'), WORKER_ENTRY]) {
    const { metafile } = await build({ ...bundleOptions(entry), metafile: true });
    for (const input of Object.keys(metafile.inputs)) {
      if (!/^[a-z-]+:/.test(input)) inputs.add(resolve(input));  // a plugin's namespace is no file
    }
  }
  return [...inputs].sort();
}

async function workerText(opts) {
  const entry = WORKER_ENTRY;
  if (!existsSync(entry)) return '';
  if (opts.wasm && !existsSync(opts.wasm)) throw new Error(`no engine module at ${opts.wasm}`);
  if (opts['wasm-simd'] && !existsSync(opts['wasm-simd'])) throw new Error(`no engine module at ${opts['wasm-simd']}`);
  const wasm = opts.wasm ? readFileSync(opts.wasm).toString('base64') : '';
  // The SIMD build goes in only beside the plain one, which every engine can run.
  const simd = opts.wasm && opts['wasm-simd'] ? readFileSync(opts['wasm-simd']).toString('base64') : '';
  // Strict mode also when the page runs the text inline as a function body.
  return bundle(
    entry,
    { ENGINE_WASM_BASE64: JSON.stringify(wasm), ENGINE_WASM_SIMD_BASE64: JSON.stringify(simd) },
    '"use strict";',
  );
}

// Hash list of an integrity attribute: one or more sha256/384/512 digests in base64.
const SRI = /^(sha256|sha384|sha512)-[A-Za-z0-9+/]+={0,2}( +(sha256|sha384|sha512)-[A-Za-z0-9+/]+={0,2})*$/;

function trackerTag(opts) {
  const src = opts['tracker-src'];
  if (!src) return '';
  // The tracker is code fetched from another server: it runs only if it is the script we checked.
  const sri = opts['tracker-sri'] ?? '';
  if (!SRI.test(sri)) {
    throw new Error('a tracker address needs the Subresource Integrity hash of its script (--tracker-sri sha384-…)');
  }
  if (!/^https:\/\//i.test(src)) throw new Error('the tracker address must be an https address');
  const attrs = [
    `defer src="${escapeHtml(src)}"`,
    `data-website-id="${escapeHtml(opts['tracker-site-id'] ?? '')}"`,
    'data-auto-track="false"',
    `integrity="${escapeHtml(sri)}"`,
    'crossorigin="anonymous"',
  ];
  return `<script ${attrs.join(' ')}></script>`;
}

function donateTag(opts) {
  if (!opts['donate-url']) return '';
  return (
    `<a class="donate" id="donate" href="${escapeHtml(opts['donate-url'])}" target="_blank" rel="noopener" aria-label="Buy me a coffee">` +
    '<span class="cup">☕</span><span class="dl">Buy me a coffee</span></a>'
  );
}

// A page built without the engine says so on the drop card before anyone drops a file.
const NO_ENGINE_NOTE = 'Tempo detection is not part of this build';

function withoutEngine(html) {
  const note = /(<div class="dropnote" id="t-dropnote">)[^<]*(<\/div>)/;
  if (!note.test(html)) throw new Error('the drop card has no note to say that detection is missing');
  return html.replace(note, (_, open, close) => `${open}${NO_ENGINE_NOTE}${close}`);
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  checkTools();
  const script = await bundle(join(APP, 'main.js'));
  const worker = await workerText(opts);
  const parts = {
    tracker: trackerTag(opts),
    donate: donateTag(opts),
    styles: inlineSafe(styles(), 'style'),
    worker: inlineSafe(worker, 'script'),
    script: inlineSafe(script, 'script'),
  };
  // A function replacement, so "$&" and friends inside the inlined texts stay literal.
  const frame = readFileSync(join(APP, 'index.html'), 'utf8')
    .replace('<!--@tools-->', sidebarEntries)
    .replace('<!--@sections-->', sectionIncludes);
  let html = includes(frame).replace(
    /<!--@(tracker|donate|styles|worker|script)-->/g,
    (_, key) => parts[key],
  );
  if (!opts.wasm) html = withoutEngine(html);
  const out = resolve(opts.out);
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, html);
}

// Run as a program; imported (by a test of checkTools), it builds nothing.
if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  main().catch((err) => {
    console.error(`page build failed: ${err.message}`);
    process.exit(1);
  });
}
