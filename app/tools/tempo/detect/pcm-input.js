// A dropped or chosen PCM file read in pieces into an audio buffer at the file's own rate (the
// preview resamples it as it plays, the engine analyses it at that rate): size no longer matters
// for the page's responsiveness, and codings the web engine does not decode (24-bit AIFF, ADPCM,
// Wave64) are read as well. Anything else goes to the web engine's decoder.
import { pcmLayout } from './pcm/layout.js';
import { readPcm } from './pcm/read.js';

export const NOT_PCM = Symbol('not PCM');
export const NOTHING_DECODES = 'File is damaged: it holds no audio';
// A cut file's note beside its result, by its buffer, in the command line's words.
const notes = new WeakMap();
export const decodeNote = (buffer) => (buffer && notes.get(buffer)) ?? null;

const seconds = (s) => `${s < 10 ? s.toFixed(2) : s.toFixed(1)} s`;

// What a cut file says: its note beside the result, or its error when what is left is too short.
export function cutTexts(frames, declared, rate) {
  const got = seconds(frames / rate);
  const all = seconds(declared / rate);
  return {
    note: `truncated or damaged: ${got} of the ${all} its header declares decode; analysed as far as it decodes`,
    tooShort: `Truncated or damaged: only ${got} of the ${all} its header declares decode, too short to detect a tempo`,
  };
}

// The rates an audio buffer can hold.
const LOWEST_RATE = 3000;
const HIGHEST_RATE = 384000;

function makeBuffer(channels, length, sampleRate) {
  return new AudioBuffer({ numberOfChannels: channels, length, sampleRate });
}

// { buffer, frames, declared } for a PCM file (declared > frames: the file is cut short), null
// once the run is no longer current, NOT_PCM for a file the web engine's decoder is to take.
export async function readPcmFile(file, { pause, onProgress, minSeconds = 0 }) {
  const layout = await pcmLayout(file);
  if (!layout || layout.sampleRate < LOWEST_RATE || layout.sampleRate > HIGHEST_RATE) return NOT_PCM;
  if (layout.frames < 1) throw new Error(NOTHING_DECODES);
  let buffer = makeBuffer(layout.channels, layout.frames, layout.sampleRate);
  const out = [];
  for (let ch = 0; ch < layout.channels; ch++) out.push(buffer.getChannelData(ch));
  const frames = await readPcm(file, layout, out, { pause, onProgress });
  if (frames === null) return null;
  if (frames < 1) throw new Error(NOTHING_DECODES);
  if (frames < layout.frames) {
    const shorter = makeBuffer(layout.channels, frames, layout.sampleRate);
    for (let ch = 0; ch < layout.channels; ch++) shorter.copyToChannel(out[ch].subarray(0, frames), ch);
    buffer = shorter;
  }
  if (layout.declared > frames) {
    const texts = cutTexts(frames, layout.declared, layout.sampleRate);
    if (frames / layout.sampleRate < minSeconds) throw new Error(texts.tooShort);
    notes.set(buffer, texts.note);
  }
  return { buffer, frames, declared: layout.declared };
}
