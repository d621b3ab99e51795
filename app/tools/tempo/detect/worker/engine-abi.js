// The conventions of the engine module's exports (engine/wasm/abi.cpp) that every caller keeps:
// the worker, and the scripts that drive the module in node.

// Samples per block handed to the engine (tov_block, tov_add): 4 MB, a small part of the memory
// an analysis needs.
export const BLOCK_SAMPLES = 1 << 20;

// A tempo range { low, high } as the module takes it: both ends 0 stand for none. Ends that are
// not numbers reach the engine as NaN, and it answers that the range breaks its rule.
export const NO_RANGE = Object.freeze([0, 0]);
export function rangeEnds(range) {
  if (range === undefined || range === null) return NO_RANGE;
  return [Number(range.low), Number(range.high)];
}
