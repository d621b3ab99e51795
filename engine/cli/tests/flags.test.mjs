// tovanel-bpm's options as --help, the manual page and the bash, zsh and fish completions give
// them, against each other and against the parser: one table makes them all, and this holds
// what each generator writes against what the others say.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const BIN = process.env.TOVANEL_BPM ?? 'build/engine/tovanel-bpm';
const PACKAGING = process.env.TOVANEL_PACKAGING_DIR ?? 'build/packaging';
const BASH = join(PACKAGING, 'completions', 'bash', 'tovanel-bpm');
const ZSH = join(PACKAGING, 'completions', 'zsh', '_tovanel-bpm');
const FISH = join(PACKAGING, 'completions', 'fish', 'tovanel-bpm.fish');
const has = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;

const sorted = (names) => [...new Set(names)].sort();

// "  -j, --jobs N         analyse…": the names at the start of each option line.
function helpFlags() {
  const help = spawnSync(BIN, ['--help'], { encoding: 'utf8' }).stdout;
  const block = help.slice(help.indexOf('\n\n') + 2, help.indexOf('\n\nEach file gives'));
  return block.split('\n').filter((l) => /^ {2}-/.test(l))
    .flatMap((l) => l.trim().split(/ {2,}/)[0].split(/, | /).filter((w) => w.startsWith('-')));
}

// ".TP" then ".BR \-j ", " \-\-jobs …": the names of each entry of OPTIONS.
function manualFlags() {
  const page = readFileSync(join(PACKAGING, 'tovanel-bpm.1'), 'utf8');
  const options = page.slice(page.indexOf('.SH OPTIONS'), page.indexOf('.SH OUTPUT FIELDS'));
  const lines = options.split('\n');
  return lines.flatMap((l, i) => (lines[i - 1] === '.TP' ? [l] : []))
    .flatMap((l) => [...l.matchAll(/(?:^|\s)((?:\\-)+[a-z-]*(?:\\-[a-z]+)*)/g)].map((m) => m[1].replaceAll('\\-', '-')));
}

// What bash offers after the words typed, through the completion function itself.
function bashComplete(...words) {
  const script = `source ${JSON.stringify(BASH)}; COMP_WORDS=(${words.map((w) => JSON.stringify(w)).join(' ')}); ` +
    'COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); ' +
    '_tovanel_bpm tovanel-bpm "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"; printf "%s\\n" "${COMPREPLY[@]}"';
  const r = spawnSync('bash', ['-c', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.split('\n').filter((w) => w !== '');
}

function fishComplete(line) {
  const r = spawnSync('fish', ['-c', `source ${FISH}; complete -C ${JSON.stringify(line)}`], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.split('\n').filter((w) => w !== '').map((l) => l.split('\t')[0]);
}

function zshFlags() {
  const text = readFileSync(ZSH, 'utf8');
  return [...text.matchAll(/\{(-\w)\+?,(--[\w-]+)=?\}|'(--[\w-]+)=?\[/g)].flatMap((m) => m.slice(1).filter(Boolean));
}

test('--help, the manual page and the completions name the same options', { skip: !existsSync(BASH) && 'no completions built' }, () => {
  const help = sorted(helpFlags());
  assert.ok(help.includes('--jobs') && help.includes('-j') && help.includes('--'), help.join(' '));
  assert.deepEqual(sorted(manualFlags()), help, 'the manual page');
  // "--" ends the options; the completions offer only options.
  const options = help.filter((f) => f !== '--');
  assert.deepEqual(sorted(bashComplete('tovanel-bpm', '-')), options, 'bash');
  assert.deepEqual(sorted(zshFlags()), options, 'zsh');
  if (has('fish')) assert.deepEqual(sorted(fishComplete('tovanel-bpm -')), options, 'fish');
  if (has('zsh')) assert.equal(spawnSync('zsh', ['-n', ZSH]).status, 0, 'zsh reads its completion');
});

test('the completions offer values the parser takes, and files where a file goes', { skip: !existsSync(BASH) && 'no completions built' }, () => {
  for (const [flag, values] of [['--format', ['csv', 'json', 'text']], ['--key-notation', ['name', 'open', 'wheel']]]) {
    assert.deepEqual(sorted(bashComplete('tovanel-bpm', flag, '')), values, `bash ${flag}`);
    if (has('fish')) assert.deepEqual(sorted(fishComplete(`tovanel-bpm ${flag} `)), values, `fish ${flag}`);
    for (const v of values) {
      const r = spawnSync(BIN, [flag, v, '--version'], { encoding: 'utf8' });
      assert.equal(r.status, 0, `${flag} ${v}: ${r.stderr}`);
    }
  }
  assert.deepEqual(bashComplete('tovanel-bpm', '--jobs', ''), [], 'a number is typed, not completed');
  // Every option offered is one the parser knows.
  for (const flag of bashComplete('tovanel-bpm', '-')) {
    const r = spawnSync(BIN, [flag, ...(['-j', '--jobs'].includes(flag) ? ['2'] : flag === '--range' ? ['70-140'] : []), '--version'], { encoding: 'utf8' });
    assert.doesNotMatch(r.stderr, /unknown option/, flag);
  }
  // After "--", a word starting with '-' is a file.
  assert.deepEqual(bashComplete('tovanel-bpm', '--', '--for'), []);
});
