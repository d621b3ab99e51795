// The analysis worker's text as the page build makes it, with the engine module when one is built.
import { build } from 'esbuild';
import { existsSync, readFileSync } from 'node:fs';

export function engineWasmPath() {
  const candidates = [process.env.TOVANEL_ENGINE_WASM, 'build/engine/tovanel-engine.wasm'];
  return candidates.find((p) => p && existsSync(p)) ?? null;
}

// The SIMD build beside it, when there is one.
export function engineSimdWasmPath(wasmPath = engineWasmPath()) {
  const candidates = [process.env.TOVANEL_ENGINE_WASM_SIMD, wasmPath?.replace(/\.wasm$/, '-simd.wasm')];
  return candidates.find((p) => p && existsSync(p)) ?? null;
}

// The text with the plain build only, or with both when simdPath is given (as the page has them).
export async function workerText(wasmPath = engineWasmPath(), simdPath = null) {
  const wasm = wasmPath ? readFileSync(wasmPath).toString('base64') : '';
  const simd = simdPath ? readFileSync(simdPath).toString('base64') : '';
  const out = await build({
    entryPoints: ['app/tools/tempo/detect/worker/worker.js'],
    bundle: true,
    format: 'iife',
    target: 'safari16',
    write: false,
    define: { ENGINE_WASM_BASE64: JSON.stringify(wasm), ENGINE_WASM_SIMD_BASE64: JSON.stringify(simd) },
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
