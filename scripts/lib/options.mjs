// How every script reads its command line: `--name VALUE` options and `--name` switches anywhere,
// the rest positional; and the one way to name the folder of audio a script reads.
import { join, resolve } from 'node:path';

export const ROOT = resolve(new URL('../..', import.meta.url).pathname);

const ARGS = process.argv.slice(2);

// The value after `name`, or the fallback when it is absent or has no value.
export function option(name, fallback, args = ARGS) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

// Whether the switch `name` is given.
export const flag = (name, args = ARGS) => args.includes(name);

// The arguments that are neither an option of `valued` (names taking a value), its value, nor a
// switch (anything else starting with --).
export function positional(valued = [], args = ARGS) {
  const rest = [];
  for (let i = 0; i < args.length; i++) {
    if (valued.includes(args[i])) i++;
    else if (!args[i].startsWith('--')) rest.push(args[i]);
  }
  return rest;
}

// The folder of audio: --audio DIR, else the environment's TOVANEL_AUDIO_DIR, else the recorded
// corpus beside the checkout (../shared/audio). The build's fixtures: build/tests/fixtures/audio.
export const audioDir = () =>
  resolve(option('--audio', process.env.TOVANEL_AUDIO_DIR || join(ROOT, '../shared/audio')));
