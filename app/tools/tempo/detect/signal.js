// Sample arithmetic of the detection card: the mono mix sent to the engine and the peak
// envelope the waveform is drawn from. Pure: a "buffer" is anything with numberOfChannels,
// length and getChannelData, as a decoded audio buffer is.

export const PEAK_COLUMNS = 1600;

export function monoMix(buffer) {
  const n = buffer.length;
  const channels = buffer.numberOfChannels;
  const out = new Float32Array(n);
  if (channels < 1) return out;
  // Always a copy: the decoded buffer stays whole for the preview, while the mix is handed away.
  out.set(buffer.getChannelData(0).subarray(0, n));
  if (channels === 1) return out;
  for (let ch = 1; ch < channels - 1; ch++) {
    const data = buffer.getChannelData(ch);
    for (let i = 0; i < n; i++) out[i] += data[i];
  }
  // The last channel's sum and the division in one pass; each step rounds to single precision
  // exactly as summing into the array and then dividing it would.
  const last = buffer.getChannelData(channels - 1);
  for (let i = 0; i < n; i++) out[i] = Math.fround(out[i] + last[i]) / channels;
  return out;
}

export function peakEnvelope(mono, cols = PEAK_COLUMNS) {
  const n = mono.length;
  const step = n / cols;
  const peaks = new Float32Array(cols);
  for (let c = 0; c < cols; c++) {
    const end = Math.min(n, Math.floor((c + 1) * step));
    let peak = 0;
    for (let i = Math.floor(c * step); i < end; i++) {
      const a = Math.abs(mono[i]);
      if (a > peak) peak = a;
    }
    peaks[c] = peak;
  }
  return peaks;
}
