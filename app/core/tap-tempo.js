// Tap tempo arithmetic, apart from the clock and the page so it can be tested with plain numbers.
import { clampBpm } from './state.js';

// A longer pause than this starts a new series.
export const TAP_PAUSE_MS = 2500;
// The tempo is the mean of the intervals between the last nine taps.
export const TAP_WINDOW = 9;

// The tempo of a series of tap times (ms, oldest first): whole BPM, halves upward, within 20–400.
export function tapBpm(times) {
  const last = times.slice(-TAP_WINDOW);
  let sum = 0;
  for (let i = 1; i < last.length; i++) sum += last[i] - last[i - 1];
  const avg = sum / (last.length - 1);
  return clampBpm(Math.floor(60000 / avg + 0.5));
}

// Adds the tap at time now to series (changed in place). first tells that this tap opened a
// series; bpm is the new tempo, or null while the series has a single tap.
export function addTap(series, now) {
  if (series.length > 0 && now - series[series.length - 1] > TAP_PAUSE_MS) series.length = 0;
  series.push(now);
  // Older taps no longer count; dropping them keeps a long tapping session small.
  if (series.length > TAP_WINDOW) series.splice(0, series.length - TAP_WINDOW);
  return { first: series.length === 1, bpm: series.length < 2 ? null : tapBpm(series) };
}
