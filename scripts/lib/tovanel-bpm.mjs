// What the evaluation scripts share: the tool they run (--bin, else TOVANEL_BPM, else the build's),
// and one run of tovanel-bpm --json over many files read back as a map from file to record.
import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { ROOT, option } from './options.mjs';

export const bpmTool = () =>
  resolve(option('--bin', process.env.TOVANEL_BPM ?? join(ROOT, 'build/engine/tovanel-bpm')));

// Runs the tool once over `files` (with `args` before them); a tool that cannot run ends the
// script with status 2.
export function recordsOf(bin, files, args = []) {
  const run = spawnSync(bin, ['--json', ...args, '--', ...files], { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (run.error || run.status === null || run.status > 1) {
    console.error(`tovanel-bpm failed to run: ${run.error?.message ?? run.signal ?? run.status}`);
    if (run.stderr) console.error(run.stderr);
    process.exit(2);
  }
  return new Map(run.stdout.trim().split('\n').map((line) => {
    const rec = JSON.parse(line);
    return [rec.file, rec];
  }));
}
