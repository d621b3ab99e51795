// Hands a signal to the WebAssembly engine the way the page's worker does: a block at a time
// into one reused buffer of the module's memory, then the analysis. Returns the reply's address.
import { BLOCK_SAMPLES, NO_RANGE } from '../../app/tools/tempo/detect/worker/engine-abi.js';

export { BLOCK_SAMPLES };

export function analyzeInBlocks(exports, samples, rate, duration, low = NO_RANGE[0], high = NO_RANGE[1]) {
  exports.tov_begin(rate, samples.length, low, high);
  const at = exports.tov_block(BLOCK_SAMPLES);
  for (let from = 0; from < samples.length; from += BLOCK_SAMPLES) {
    const part = samples.subarray(from, from + BLOCK_SAMPLES);
    // A fresh view each time: the memory may have grown during the last block.
    new Float32Array(exports.memory.buffer, at, part.length).set(part);
    exports.tov_add(part.length);
  }
  return exports.tov_finish(duration);
}
