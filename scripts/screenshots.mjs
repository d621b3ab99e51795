#!/usr/bin/env node
// Screenshots of the real page, one PNG per tool.
//
//   node scripts/screenshots.mjs OUTDIR [tool ...] [--setup FILE] [--size WIDTHxHEIGHT]
//
// Opens the compiled-in page in the page runner on a fresh data directory (default settings),
// clicks each named tool in the sidebar (all seven when none is named) and writes OUTDIR/TOOL.png.
// --setup FILE runs that JavaScript in the page before its scripts, e.g. to pre-fill
// localStorage; --size opens the window at that size (default 1200x800). The runner comes from TOVANEL_PAGE_RUNNER, as for the page tests; run under a
// display (xvfb-run -a).
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openPage } from '../tests/page/harness.mjs';
import { TOOL_IDS } from '../app/tools/list.js';
import { flag, option, positional } from './lib/options.mjs';

const TOOLS = TOOL_IDS;

function parseArgs() {
  const setupFile = option('--setup');
  if (flag('--setup') && setupFile === undefined) throw new Error('--setup needs a file');
  const setup = setupFile === undefined ? undefined : readFileSync(setupFile, 'utf8');
  let size = {};
  if (flag('--size')) {
    const m = /^(\d+)x(\d+)$/.exec(option('--size', ''));
    if (!m) throw new Error('--size wants WIDTHxHEIGHT, e.g. 880x560');
    size = { width: Number(m[1]), height: Number(m[2]) };
  }
  const [outDir, ...tools] = positional(['--setup', '--size']);
  if (!outDir) throw new Error('usage: node scripts/screenshots.mjs OUTDIR [tool ...] [--setup FILE] [--size WIDTHxHEIGHT]');
  const unknown = tools.filter((t) => !TOOLS.includes(t));
  if (unknown.length) throw new Error(`unknown tool: ${unknown.join(', ')} (tools: ${TOOLS.join(', ')})`);
  return { outDir: resolve(outDir), tools: tools.length ? tools : TOOLS, setup, size };
}

async function main() {
  const { outDir, tools, setup, size } = parseArgs();
  mkdirSync(outDir, { recursive: true });
  const page = await openPage({ ...(setup ? { setup } : {}), ...size });
  try {
    for (const tool of tools) {
      await page.click(`.tool[data-tab="${tool}"]`);
      // Two frames: the render pass has run and the new section has been laid out and painted.
      await page.eval('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
      const file = join(outDir, `${tool}.png`);
      await page.screenshot(file);
      console.log(file);
    }
  } finally {
    await page.close();
  }
}

main().catch((err) => {
  console.error(err.message ?? err);
  process.exit(1);
});
