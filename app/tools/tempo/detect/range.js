// The tempo ranges the card offers. "Any" leaves the engine free; the others are the common
// spans of one octave a library analyser offers, each within the engine's rule.
export const RANGE_CHOICES = [
  { id: 'any', label: 'Any', range: null },
  { id: '60-120', label: '60–120', range: { low: 60, high: 120 } },
  { id: '70-140', label: '70–140', range: { low: 70, high: 140 } },
  { id: '80-160', label: '80–160', range: { low: 80, high: 160 } },
  { id: '90-180', label: '90–180', range: { low: 90, high: 180 } },
];

export const RANGE_DEFAULT = 'any';

// The range a choice stands for, or null for "Any" and for a choice the card does not offer.
export function rangeOf(id) {
  return RANGE_CHOICES.find((c) => c.id === id)?.range ?? null;
}

// "70–140": how the card writes a range.
export const rangeText = ({ low, high }) => `${low}–${high}`;
