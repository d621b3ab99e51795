// The analysis worker's text as the page build makes it, with the engine module when one is built.
import { build } from 'esbuild';
import { existsSync, readFileSync } from 'node:fs';

export function engineWasmPath() {
  const candidates = [process.env.TOVANEL_ENGINE_WASM, 'build/engine/tovanel-engine.wasm'];
  return candidates.find((p) => p && existsSync(p)) ?? null;
}

export async function workerText(wasmPath = engineWasmPath()) {
  const wasm = wasmPath ? readFileSync(wasmPath).toString('base64') : '';
  const out = await build({
    entryPoints: ['app/tools/tempo/detect/worker/worker.js'],
    bundle: true,
    format: 'iife',
    target: 'safari16',
    write: false,
    define: { ENGINE_WASM_BASE64: JSON.stringify(wasm) },
    banner: { js: '"use strict";' },
  });
  return out.outputFiles[0].text;
}

// Runs the text the way the page's inline host does and returns a function sending one message.
export function inlineHost(text) {
  const self = {};
  new Function('self', text)(self);
  return (data) => {
    const replies = [];
    self.postMessage = (msg) => replies.push(msg);
    self.onmessage({ data });
    return replies;
  };
}
