// Sample arithmetic of the detection card: the mono mix sent to the engine and the peak
// envelope the waveform is drawn from. Pure: a "buffer" is anything with numberOfChannels,
// length and getChannelData, as a decoded audio buffer is. monoMix and peakEnvelope define the
// two; mixWithPeaks makes both at once, in slices, the way the card does.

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

// Samples mixed between two pauses: a few milliseconds of work.
const SLICE_SAMPLES = 1 << 20;

// Mixes samples from .. end - 1 of the channels into mono (sample i at mono[i - base]) and
// returns their absolute peak, each value rounded exactly as monoMix rounds it.
function mixRange(data, mono, from, end, base = 0) {
  let peak = 0;
  const count = data.length;
  if (count === 1) {
    const a = data[0];
    for (let i = from; i < end; i++) {
      const v = a[i];
      mono[i - base] = v;
      const m = Math.abs(v);
      if (m > peak) peak = m;
    }
  } else if (count === 2) {
    const a = data[0];
    const b = data[1];
    for (let i = from; i < end; i++) {
      const v = Math.fround(Math.fround(a[i] + b[i]) / 2);
      mono[i - base] = v;
      const m = Math.abs(v);
      if (m > peak) peak = m;
    }
  } else {
    for (let i = from; i < end; i++) {
      let sum = data[0][i];
      for (let ch = 1; ch < count - 1; ch++) sum = Math.fround(sum + data[ch][i]);
      const v = Math.fround(Math.fround(sum + data[count - 1][i]) / count);
      mono[i - base] = v;
      const m = Math.abs(v);
      if (m > peak) peak = m;
    }
  }
  return peak;
}

// monoMix(buffer) and peakEnvelope(of it, cols) in one pass over the channels, column by
// column, awaiting pause() after every slice of about a million samples so that the page keeps
// answering; pause resolving to false abandons the work (the result is then null).
// With handOver, the mix goes out in parts as it is made: handOver(part) gets each slice's
// samples, in order, as an array of their own before the pause that follows them, and the
// result's mono is null.
export async function mixWithPeaks(buffer, cols = PEAK_COLUMNS, pause = null, handOver = null) {
  const n = buffer.length;
  const channels = buffer.numberOfChannels;
  const peaks = new Float32Array(cols);
  const step = n / cols;
  // A part holds a slice: whole columns up to a little over SLICE_SAMPLES.
  const room = handOver ? Math.min(n, SLICE_SAMPLES + Math.ceil(step) + 1) : n;
  let mono = new Float32Array(room);
  let base = 0; // the first sample in mono
  const send = (end) => {
    handOver(end - base === mono.length ? mono : mono.subarray(0, end - base));
    base = end;
    mono = new Float32Array(Math.min(room, n - end));
  };
  if (channels < 1) {
    // Silence: its parts are zeros.
    if (handOver) {
      send(Math.min(n, room));
      while (base < n) send(Math.min(n, base + room));
    }
    return { mono: handOver ? null : mono, peaks };
  }
  const data = [];
  for (let ch = 0; ch < channels; ch++) data.push(buffer.getChannelData(ch));
  let done = 0; // samples mixed
  let since = 0; // samples mixed since the last pause
  for (let c = 0; c < cols; c++) {
    const from = Math.floor(c * step);
    const end = Math.min(n, Math.floor((c + 1) * step));
    if (end <= from) continue;
    peaks[c] = mixRange(data, mono, from, end, base);
    done = end;
    since += end - from;
    if (pause && since >= SLICE_SAMPLES && done < n) {
      since = 0;
      if (handOver) send(done);
      if (!(await pause())) return null;
    } else if (handOver && !pause && done - base >= SLICE_SAMPLES && done < n) {
      send(done);
    }
  }
  // A column boundary rounded below the last sample leaves it outside every column: still mixed.
  if (done < n) mixRange(data, mono, done, n, base);
  if (handOver) send(n);
  return { mono: handOver ? null : mono, peaks };
}
