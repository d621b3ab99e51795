// Benchmark (not a test): the crate in the real page, fed through the host as a user feeds it.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node scripts/bench-crate.mjs [--csv]
//
// 1. Memory: the web process's resident size with 10 rows, 200 rows and 400 rows, each crate
//    given as a folder dragged onto the card by tovanel-drag-source (a real XDND drag), every
//    file analysed. The folder holds links to one fixture, under names of their own.
// 2. With --csv: the window's "Save as CSV…" (the host's save dialog, answered by typing a path)
//    against `tovanel-bpm --format csv` for the same fixture files, line by line.
// Needs a build (build/): the page runner, the drag source, tovanel-bpm and the audio fixtures.
process.env.TOVANEL_PAGE_DISPLAY = 'inherit';
process.env.TOVANEL_PAGE_TIMEOUT_MS ||= '300000';
import { execSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = resolve(fileURLToPath(new URL('..', import.meta.url)));
const BUILD = join(ROOT, 'build');
const AUDIO = join(BUILD, 'tests', 'fixtures', 'audio');
const DRAG = join(BUILD, 'tests', 'drop', 'tovanel-drag-source');
process.env.TOVANEL_PAGE_RUNNER ||= join(BUILD, 'tests', 'page', 'tovanel-page-runner');
const { openPage } = await import('../tests/page/harness.mjs');

const root = mkdtempSync(join(tmpdir(), 'tovanel-crate-bench-'));
const page = await openPage({});

// The web process under this page's runner (other pages may run beside it).
function webKiB() {
  const runner = page.runner.child.pid;
  const parentOf = (p) => Number(/PPid:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]);
  const pids = execSync('pgrep -f WebKitWebProcess || true', { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  const mine = pids.filter((p) => {
    try {
      for (let q = Number(p); q > 1; q = parentOf(q)) if (q === runner) return true;
    } catch {
      // gone meanwhile
    }
    return false;
  });
  return mine.reduce((sum, p) => sum + Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]), 0);
}

async function dragFolder(dir) {
  const zone = await page.eval(`const r = document.getElementById('t-drop').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  const r = spawnSync(DRAG, ['drag', '--window', 'Tovanel Calculator', '--at', `${zone.x},${zone.y}`,
    '--uri', pathToFileURL(dir).href, '--timeout', '30'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('the drag failed: ' + r.stderr);
}

// Until the queue has ended ("200 files"), then a moment for the page to settle.
const settle = () => page.eval(`
  await new Promise((r) => setTimeout(r, 500));
  const bar = () => document.getElementById('t-crateprogress').textContent;
  while (!/^\\d+ files$/.test(bar())) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 3000));
  return bar();`);

function folderOf(name, from, count) {
  const dir = join(root, name);
  mkdirSync(dir);
  for (let i = from; i < from + count; i++) {
    symlinkSync(join(AUDIO, 'loop_174_2bars.wav'), join(dir, `t${String(i).padStart(4, '0')}.wav`));
  }
  return dir;
}

try {
  const figures = { startKiB: webKiB() };
  for (const [rows, from, count] of [[10, 0, 10], [200, 10, 190], [400, 200, 200]]) {
    const started = Date.now();
    await dragFolder(folderOf(`to-${rows}`, from, count));
    const bar = await settle();
    figures[rows] = { bar, kiB: webKiB(), seconds: (Date.now() - started - 3500) / 1000 };
  }
  console.log('web process, resident KiB:', JSON.stringify(figures));

  if (process.argv.includes('--csv')) {
    await page.eval(`document.getElementById('t-crateclear').click(); return 1;`);
    const names = ['key_a_minor.mp3', 'key_db_major.wav', 'key_eb_minor.ogg', 'key_fs_major.flac', 'key_g_minor.wav',
      'beat_128.wav', 'hats_110.wav', 'loop_95_4bars.flac', 'just_1.19s.wav'];
    const dir = join(root, 'csv');
    mkdirSync(dir);
    for (const n of names) symlinkSync(join(AUDIO, n), join(dir, n));
    await dragFolder(dir);
    await settle();
    const saved = join(root, 'window.csv');
    await page.click('#t-cratecsv');
    const typed = spawnSync(DRAG, ['type', '--window', 'Save As', '--text', saved, '--timeout', '30'], { encoding: 'utf8' });
    if (typed.status !== 0) throw new Error('no save dialog: ' + typed.stderr);
    await new Promise((r) => setTimeout(r, 1000));
    const windowLines = readFileSync(saved, 'utf8').split('\n');
    const cli = spawnSync(join(BUILD, 'engine', 'tovanel-bpm'), ['--format', 'csv', ...[...names].sort()], { cwd: AUDIO, encoding: 'utf8' });
    const cliLines = cli.stdout.split('\n');
    let same = 0;
    for (let i = 0; i < Math.max(windowLines.length, cliLines.length); i++) {
      if (windowLines[i] === cliLines[i]) same++;
      else console.log(`line ${i + 1} differs:\n  window: ${windowLines[i]}\n  cli:    ${cliLines[i]}`);
    }
    console.log(`CSV: ${same} of ${cliLines.length} lines the same`);
  }
} finally {
  await page.close();
  rmSync(root, { recursive: true, force: true });
}
