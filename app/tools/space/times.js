// Reverb and delay times locked to the bar. Pure: every function takes the bar length in ms.

// Five reverb presets, in display order: name, what they suit, total length in bars, and the
// pre-delay as the bar divided by this number.
export const RPRESETS = [
  { name: 'Tight Ambience', suits: 'drums, percussion', bars: 0.25, div: 256 },
  { name: 'Small Room', suits: 'guitars, keys', bars: 0.5, div: 128 },
  { name: 'Medium Room', suits: 'vocals, snare', bars: 1, div: 64 },
  { name: 'Large Hall', suits: 'ballad vocals, pads', bars: 2, div: 32 },
  { name: 'Epic Wash', suits: 'ambient, cinematic', bars: 4, div: 16 },
];

// Delay picks as fractions of a bar. The dotted value sits before its straight one and the
// eighth triplet before the dotted sixteenth: musicians look them up in this order.
export const DPICKS = [
  ['1/4', 1 / 4],
  ['1/8D', 1.5 / 8],
  ['1/8', 1 / 8],
  ['1/8T', 2 / 24],
  ['1/16D', 1.5 / 16],
  ['1/16', 1 / 16],
  ['1/32', 1 / 32],
];

export const BAR_CHOICES = [0.25, 0.5, 1, 2, 4, 8];
export const PRE_CHOICES = [256, 128, 64, 32, 16];

// Pre-delay, decay and total of a space of `bars` bars with a pre-delay of bar / div. The decay
// cannot go below zero, whatever combination is asked for.
export function spaceTimes(bar, bars, div) {
  const total = bar * bars;
  const pre = bar / div;
  return { pre, decay: Math.max(total - pre, 0), total };
}

export function lengthLabel(bars) {
  if (bars === 0.25) return '¼ bar';
  if (bars === 0.5) return '½ bar';
  return `${bars} ${bars > 1 ? 'bars' : 'bar'}`;
}

export const subLine = (p) => `${p.suits} · ${lengthLabel(p.bars)} · pre 1/${p.div}`;
