// Drives the real compiled-in page in WebKitGTK through tovanel-page-runner.
//
//   import { openPage } from './harness.mjs';
//   const page = await openPage({ setup, dataDir });   // both optional
//   const small = await openPage({ width: 880, height: 560 });   // window size, default 1200 × 800
//   const bpm = await page.eval('return S.bpm');
//   await page.eval('document.querySelector(sel).value = v', { sel: '#t-bpm', v: '90' });
//   await page.click('#tab-tempo .metric');  await page.key('space');
//   const text = await page.clipboard();
//   await page.restart();                    // same data directory, same setup
//   const { reloadMs } = await page.crash(); // the web process ends; the window reloads the page
//   await page.close();
//
// `setup` is script source run at document start, before the page's own scripts (see lib/).
// eval runs `body` as the body of an async function; the keys of `args` are its local variables;
// it resolves with the JSON value the body returns and rejects with the message of a throw.
// click/rightClick/key/wheel send real input events (user gestures). Runner path: env
// TOVANEL_PAGE_RUNNER, default build/tests/page/tovanel-page-runner. Timeouts: env
// TOVANEL_PAGE_TIMEOUT_MS per command (default 30000). TOVANEL_PAGE_VERBOSE=1 shows the
// runner's stderr. Each test file runs its pages on a private Xvfb display (see ownDisplay).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const RUNNER =
  process.env.TOVANEL_PAGE_RUNNER || join(ROOT, 'build', 'tests', 'page', 'tovanel-page-runner');
const TIMEOUT_MS = Number(process.env.TOVANEL_PAGE_TIMEOUT_MS) || 30000;
const VERBOSE = !!process.env.TOVANEL_PAGE_VERBOSE;
const MARK = '@@tovanel ';
const IDENT = /^[A-Za-z_$][\w$]*$/;

// Each test file gets an X server of its own: the clipboard and keyboard focus are per display,
// and ctest runs several files at once. Without Xvfb, or with TOVANEL_PAGE_DISPLAY=inherit, the
// runners use the DISPLAY this process was given.
let displayPromise;
function ownDisplay() {
  if (process.env.TOVANEL_PAGE_DISPLAY === 'inherit') return Promise.resolve(process.env.DISPLAY);
  displayPromise ??= new Promise((res) => {
    // Its own output goes nowhere: a closed pipe would end it with SIGPIPE at its next message.
    const args = ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'];
    const x = spawn('Xvfb', args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let number = '';
    const fallBack = () => res(process.env.DISPLAY);
    x.on('error', fallBack);
    x.on('exit', () => {
      displayPromise = undefined; // should it ever end, the next page starts a new one
      fallBack(); // resolving twice is harmless
    });
    x.stdio[3].on('data', (d) => {
      number += d;
      if (!number.includes('\n')) return;
      // From here on the server must not keep this process alive.
      x.unref();
      x.stdio[3].destroy();
      res(`:${number.trim()}`);
    });
    const stop = () => { try { x.kill(); } catch { /* already gone */ } };
    process.once('exit', stop);
    for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => { stop(); process.exit(1); });
  });
  return displayPromise;
}

const b64 = (text) => Buffer.from(String(text), 'utf8').toString('base64');

// The body runs inside an inner async arrow, so `return` works; the outer function turns the
// result, or the message of a throw, into JSON text to cross into the runner.
function wrapBody(body, keys) {
  const locals = keys.length ? `const { ${keys.join(', ')} } = JSON.parse(__args);\n` : '';
  return `${locals}let __value;\ntry {\n__value = await (async () => {\n${body}\n})();\n} catch (e) {\n` +
    "  return JSON.stringify({ e: e instanceof Error ? e.message : String(e) });\n}\n" +
    'return JSON.stringify({ v: __value === undefined ? null : __value });';
}

class Runner {
  constructor(dataDir, setupFile, size, display) {
    this.pending = new Map();
    this.nextId = 1;
    this.stderr = '';
    this.exited = false;
    const args = ['--data-dir', dataDir];
    if (setupFile) args.push('--setup', setupFile);
    if (size) args.push('--size', size);
    this.child = spawn(RUNNER, args, {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: display ? { ...process.env, DISPLAY: display } : process.env,
    });
    this.exitPromise = new Promise((res) => this.child.once('exit', (code, signal) => {
      this.exited = true;
      this.failAll(`page runner ended (${signal || code})`);
      res();
    }));
    this.ready = new Promise((res, rej) => { this.onReady = res; this.onFailed = rej; });
    this.child.on('error', (e) => this.onFailed(new Error(`cannot start the page runner ${RUNNER}: ${e.message}`)));
    let buffered = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      buffered += chunk;
      let nl;
      while ((nl = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, nl);
        buffered = buffered.slice(nl + 1);
        if (line.startsWith(MARK)) this.message(JSON.parse(line.slice(MARK.length)));
      }
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => {
      if (VERBOSE) process.stderr.write(chunk);
      this.stderr = (this.stderr + chunk).slice(-4000);
    });
    this.child.stdin.on('error', () => {}); // a dead runner is reported through 'exit'
    // An idle runner does not keep node alive: a test file that forgets page.close() still ends
    // (the runner then sees its input close and quits). Waiting commands hold their own timers.
    this.child.unref();
    for (const stream of [this.child.stdin, this.child.stdout, this.child.stderr]) stream.unref?.();
  }

  message(m) {
    if (m.event === 'ready') return this.onReady(m.ms);
    if (m.event === 'failed') {
      this.onFailed(new Error(m.error));
      return this.failAll(m.error);
    }
    const p = this.pending.get(m.id);
    if (!p) return;
    this.pending.delete(m.id);
    clearTimeout(p.timer);
    if (m.ok) p.resolve(m.value);
    else p.reject(new Error(m.error));
  }

  failAll(reason) {
    const why = this.stderr ? `${reason}\n--- runner stderr (tail) ---\n${this.stderr}` : reason;
    this.onFailed?.(new Error(why));
    for (const p of this.pending.values()) {
      clearTimeout(p.timer);
      p.reject(new Error(`${p.what}: ${why}`));
    }
    this.pending.clear();
  }

  send(command, ...args) {
    if (this.exited) return Promise.reject(new Error(`${command}: the page runner is not running`));
    const id = this.nextId++;
    return new Promise((res, rej) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        rej(new Error(`${command}: no answer from the page within ${TIMEOUT_MS} ms`));
      }, TIMEOUT_MS);
      this.pending.set(id, { resolve: res, reject: rej, timer, what: command });
      this.child.stdin.write([id, command, ...args.map(b64)].join('\t') + '\n');
    });
  }

  async stop() {
    if (this.exited) return;
    const forced = setTimeout(() => this.child.kill('SIGKILL'), TIMEOUT_MS);
    try {
      await this.send('quit');
    } catch {
      // fall through to waiting for the exit (or the kill)
    }
    this.child.stdin.end();
    await this.exitPromise;
    clearTimeout(forced);
  }
}

async function start(dataDir, setupFile, size) {
  const runner = new Runner(dataDir, setupFile, size, await ownDisplay());
  let timer;
  const timeout = new Promise((_, rej) => {
    timer = setTimeout(() => rej(new Error(`the page did not load within ${TIMEOUT_MS} ms`)), TIMEOUT_MS);
  });
  try {
    runner.startupMs = await Promise.race([runner.ready, timeout]);
  } catch (e) {
    runner.child.kill('SIGKILL');
    throw e;
  } finally {
    clearTimeout(timer);
  }
  return runner;
}

class Page {
  constructor(runner, dataDir, setupFile, size, ownsDir) {
    this.runner = runner;
    this.dataDir = dataDir;
    this.setupFile = setupFile;
    this.size = size;
    this.ownsDir = ownsDir;
  }

  // Milliseconds from the runner's start to the page's load event.
  get startupMs() {
    return this.runner.startupMs;
  }

  async eval(body, args = {}) {
    const keys = Object.keys(args);
    const bad = keys.find((k) => !IDENT.test(k) || k.startsWith('__'));
    if (bad !== undefined) throw new Error(`eval: "${bad}" cannot be a local variable name`);
    const text = await this.runner.send('eval', wrapBody(body, keys), JSON.stringify(args));
    const result = text == null ? { v: null } : JSON.parse(text);
    if ('e' in result) throw new Error(result.e);
    return result.v;
  }

  // Counts trusted input events of `type` that reached the page, so a test can wait for them.
  async #watch(type) {
    return this.eval(
      `if (!window.__tovanelSeen) {
         window.__tovanelSeen = {};
         for (const t of ['mouseup', 'contextmenu', 'keyup', 'wheel']) addEventListener(t, (e) => {
           if (e.isTrusted) window.__tovanelSeen[t] = (window.__tovanelSeen[t] || 0) + 1;
         }, true);
       }
       return window.__tovanelSeen[type] || 0;`,
      { type },
    );
  }

  async #arrived(type, before) {
    const deadline = Date.now() + TIMEOUT_MS;
    while ((await this.#watch(type)) <= before) {
      if (Date.now() > deadline) throw new Error(`${type} never reached the page`);
      await new Promise((r) => setTimeout(r, 5));
    }
  }

  async #centre(selector) {
    return this.eval(
      `const el = document.querySelector(selector);
       if (!el) throw new Error('no element matches ' + selector);
       el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
       const r = el.getBoundingClientRect();
       if (!r.width || !r.height) throw new Error(selector + ' is not visible');
       return [r.left + r.width / 2, r.top + r.height / 2];`,
      { selector },
    );
  }

  async #clickAt(selector, button) {
    const at = await this.#centre(selector);
    // The right button's release may be taken by the web view's menu handling; its context-menu
    // event always reaches the page.
    const type = button === 3 ? 'contextmenu' : 'mouseup';
    const before = await this.#watch(type);
    await this.runner.send('click', at[0], at[1], button);
    await this.#arrived(type, before);
  }

  click(selector) {
    return this.#clickAt(selector, 1);
  }

  // A left click at a point of the viewport (CSS pixels), for targets that are not boxes.
  async clickPoint(x, y) {
    const before = await this.#watch('mouseup');
    await this.runner.send('click', x, y, 1);
    await this.#arrived('mouseup', before);
  }

  rightClick(selector) {
    return this.#clickAt(selector, 3);
  }

  // One notch of the mouse wheel over the element, up or down, optionally with Ctrl held.
  async wheel(selector, { up = false, ctrl = false } = {}) {
    const at = await this.#centre(selector);
    const before = await this.#watch('wheel');
    await this.runner.send('wheel', at[0], at[1], up ? 'up' : 'down', ctrl ? 'ctrl' : '');
    await this.#arrived('wheel', before);
  }

  // GDK key names ("space", "Return", "Escape", "a", "Control+plus") or DOM ones ("Enter", " ").
  async key(name) {
    const before = await this.#watch('keyup');
    await this.runner.send('key', name);
    await this.#arrived('keyup', before);
  }

  clipboard() {
    return this.runner.send('clipboard');
  }

  async screenshot(path) {
    await this.runner.send('screenshot', resolve(path));
  }

  // Asks for a new inner window size; resolves with the size the page then sees, [w, h].
  async resize(width, height) {
    const before = await this.eval('return [innerWidth, innerHeight]');
    await this.runner.send('resize', width, height);
    const deadline = Date.now() + 2000;
    let now = before;
    while (Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 20));
      now = await this.eval('return [innerWidth, innerHeight]');
      if (now[0] === width && now[1] === height) break;
    }
    return now;
  }

  // The whole window as the user sees it, also when it shows a message instead of the page.
  async windowShot(path) {
    await this.runner.send('window-shot', resolve(path));
  }

  // Ends the page's web process as a crash would. Resolves with { reloadMs } once the window has
  // loaded the page again, or { stopped: true } when it shows its message instead.
  async crash() {
    return JSON.parse(await this.runner.send('crash'));
  }

  // Clicks the window's own button showing `label` (outside the page) and answers as crash does.
  async pressButton(label) {
    return JSON.parse(await this.runner.send('press', label));
  }

  // http(s) addresses the page asked to open in a new browsing context (handed to the browser).
  // Gives the window files on disk, as the command line or "Open with" does.
  async openFiles(...paths) {
    await this.runner.send('open', ...paths);
  }

  async externalUris() {
    return JSON.parse(await this.runner.send('external'));
  }

  async restart() {
    await this.runner.stop();
    this.runner = await start(this.dataDir, this.setupFile, this.size);
  }

  async close() {
    await this.runner.stop();
    if (this.ownsDir) await removeLater(this.ownsDir);
  }
}

// The web engine's helper processes (storage, network) may outlive the runner by a few seconds
// and still write into the profile or remove their own files: a folder not yet empty is tried
// again for up to ten seconds, and then left to the system's temporary folder. Tidying up is not
// what a test checks, so it never fails one.
export async function removeLater(dir) {
  for (let i = 0; i < 40; i++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}

// width and height open the window at that size (both or neither); a restart keeps it.
export async function openPage({ setup, dataDir, width, height } = {}) {
  if ((width === undefined) !== (height === undefined)) throw new Error('openPage: give width and height together');
  const size = width === undefined ? undefined : `${Math.round(width)}x${Math.round(height)}`;
  const scratch = mkdtempSync(join(tmpdir(), 'tovanel-page-'));
  const dir = dataDir ? resolve(dataDir) : join(scratch, 'profile');
  mkdirSync(dir, { recursive: true });
  let setupFile;
  if (setup) {
    setupFile = join(scratch, 'setup.js');
    writeFileSync(setupFile, setup);
  }
  try {
    return new Page(await start(dir, setupFile, size), dir, setupFile, size, scratch);
  } catch (e) {
    rmSync(scratch, { recursive: true, force: true });
    throw e;
  }
}
