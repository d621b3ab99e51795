// Assembles the page into one self-contained HTML file: sections included, styles and icons
// inlined, the main script bundled by esbuild, the analysis worker's text in its script element.
//
// node app/build.mjs --out build/app/index.html [--wasm engine.wasm] [--tracker-src URL
//   --tracker-site-id ID --tracker-sri sha384-...] [--donate-url URL]
// Without --wasm the page has no analysis engine, and its drop card says so.
import { build } from 'esbuild';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const APP = dirname(fileURLToPath(import.meta.url));
const TOOL_DIRS = ['tempo', 'tools/rhythm', 'tools/space', 'tools/pitch', 'tools/temperament', 'tools/overtones', 'tools/harmony'];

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

const cssFiles = (dir) =>
  existsSync(join(APP, dir))
    ? readdirSync(join(APP, dir)).filter((f) => f.endsWith('.css')).sort().map((f) => join(APP, dir, f))
    : [];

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
  const files = [...cssFiles('styles'), ...TOOL_DIRS.flatMap(cssFiles)];
  return [...files.map((f) => readFileSync(f, 'utf8')), iconRules()].join('\n');
}

function includes(html, depth = 0) {
  if (depth > 4) throw new Error('includes nested too deeply');
  return html.replace(/<!--@include ([\w/.-]+)-->/g, (_, path) =>
    includes(readFileSync(join(APP, path), 'utf8'), depth + 1),
  );
}

async function bundle(entry, define = {}, banner = '') {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    target: 'safari16',
    write: false,
    legalComments: 'none',
    define,
    banner: { js: banner },
  });
  return result.outputFiles[0].text;
}

async function workerText(opts) {
  const entry = join(APP, 'analysis', 'worker.js');
  if (!existsSync(entry)) return '';
  if (opts.wasm && !existsSync(opts.wasm)) throw new Error(`no engine module at ${opts.wasm}`);
  const wasm = opts.wasm ? readFileSync(opts.wasm).toString('base64') : '';
  // Strict mode also when the page runs the text inline as a function body.
  return bundle(entry, { ENGINE_WASM_BASE64: JSON.stringify(wasm) }, '"use strict";');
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
  let html = includes(readFileSync(join(APP, 'index.html'), 'utf8')).replace(
    /<!--@(tracker|donate|styles|worker|script)-->/g,
    (_, key) => parts[key],
  );
  if (!opts.wasm) html = withoutEngine(html);
  const out = resolve(opts.out);
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, html);
}

main().catch((err) => {
  console.error(`page build failed: ${err.message}`);
  process.exit(1);
});
