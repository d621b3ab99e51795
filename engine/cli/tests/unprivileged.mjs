// Root reads anything, so a test of unreadable files runs tovanel-bpm as nobody when it runs as
// root. Nobody may not reach the build folder (a checkout under a private folder), so it runs a
// copy of the executable placed in `dir`.
import * as fs from 'node:fs';
import { join } from 'node:path';

// { bin, options }: the executable to start and the spawn options that go with it.
export function unprivileged(bin, dir) {
  if (process.getuid() !== 0) return { bin, options: {} };
  const copy = join(dir, 'tovanel-bpm');
  fs.copyFileSync(bin, copy);
  fs.chmodSync(copy, 0o755);
  return { bin: copy, options: { uid: 65534, gid: 65534 } };
}
