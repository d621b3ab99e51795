// The engine's limits as the page checks a file against them before decoding it: read from the
// engine's own list (engine/limits.json, which its C++ header is made from) when the page is
// built. Data only: the page knows them without loading the engine, also in a build without it.
import LIMITS from '../../../../engine/limits.json' with { type: 'json' };

const FLOAT_BYTES = 4;

// Shorter signals are not analysed.
export const MIN_DURATION = LIMITS.minInputSeconds;
// The engine's copy of the mono mix (32-bit floats) stays below 2 GiB: the worker hands it over
// in one piece of at most 2 GiB - 1 bytes.
export const ENGINE_MAX_BYTES = LIMITS.maxInputSamples * FLOAT_BYTES - 1;
export const ENGINE_MAX_SECONDS = LIMITS.maxInputSeconds;

// A tempo range the engine takes: both ends within RANGE_LOWEST…RANGE_HIGHEST BPM, the highest at
// least RANGE_MIN_RATIO times the lowest.
export const RANGE_LOWEST = LIMITS.rangeLowest;
export const RANGE_HIGHEST = LIMITS.rangeHighest;
export const RANGE_MIN_RATIO = LIMITS.rangeMinRatio;
