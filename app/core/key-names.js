// Keys on the circle of fifths: twelve slots in clockwise order from C, each with a major key and
// its relative minor. The one spelling of keys on the page: the Harmony tool's wheel and the key
// the tempo detection finds in a file both name keys from this table.
export const SLOTS = [
  { maj: 'C', min: 'Am', acc: 0, scale: ['C', 'D', 'E', 'F', 'G', 'A', 'B'] },
  { maj: 'G', min: 'Em', acc: 1, scale: ['G', 'A', 'B', 'C', 'D', 'E', 'F♯'] },
  { maj: 'D', min: 'Bm', acc: 2, scale: ['D', 'E', 'F♯', 'G', 'A', 'B', 'C♯'] },
  { maj: 'A', min: 'F♯m', acc: 3, scale: ['A', 'B', 'C♯', 'D', 'E', 'F♯', 'G♯'] },
  { maj: 'E', min: 'C♯m', acc: 4, scale: ['E', 'F♯', 'G♯', 'A', 'B', 'C♯', 'D♯'] },
  { maj: 'B', min: 'G♯m', acc: 5, scale: ['B', 'C♯', 'D♯', 'E', 'F♯', 'G♯', 'A♯'] },
  { maj: 'F♯', min: 'D♯m', acc: 6, scale: ['F♯', 'G♯', 'A♯', 'B', 'C♯', 'D♯', 'E♯'] },
  { maj: 'D♭', min: 'B♭m', acc: -5, scale: ['D♭', 'E♭', 'F', 'G♭', 'A♭', 'B♭', 'C'] },
  { maj: 'A♭', min: 'Fm', acc: -4, scale: ['A♭', 'B♭', 'C', 'D♭', 'E♭', 'F', 'G'] },
  { maj: 'E♭', min: 'Cm', acc: -3, scale: ['E♭', 'F', 'G', 'A♭', 'B♭', 'C', 'D'] },
  { maj: 'B♭', min: 'Gm', acc: -2, scale: ['B♭', 'C', 'D', 'E♭', 'F', 'G', 'A'] },
  { maj: 'F', min: 'Dm', acc: -1, scale: ['F', 'G', 'A', 'B♭', 'C', 'D', 'E'] },
];

// "D♯ minor", "D♭ major": the key at a slot and ring, written out.
export function longKeyName(slot, minor) {
  const s = SLOTS[slot];
  return minor ? `${s.min.slice(0, -1)} minor` : `${s.maj} major`;
}

// The slot of the key whose tonic is pitch class `tonic` (C = 0): slot i holds the major key
// 7i semitones above C and the minor key three semitones below that.
export function slotOfKey(tonic, minor) {
  const pc = (((Math.trunc(tonic) || 0) % 12) + 12) % 12;
  return (7 * (minor ? pc + 3 : pc)) % 12;
}

// The key's code on the DJ key wheel: twelve hours round the circle of fifths, A minor at 8A and
// C major at 8B, one hour per fifth ("D♯ minor" is 2A).
export function wheelCode(slot, minor) {
  return `${((slot + 7) % 12) + 1}${minor ? 'A' : 'B'}`;
}

// The same wheel in the open notation: C major is 1d, A minor 1m, one step per fifth.
export function openCode(slot, minor) {
  return `${slot + 1}${minor ? 'm' : 'd'}`;
}

// The keys that mix with the key at a slot and ring: itself, one fifth either way on the same ring
// (±1 on the wheel), and its relative on the other ring (the A/B swap of the same number). The one
// rule for harmonic mixing on the page: the crate marks its rows by it and Harmony its wheel.
export function mixingKeys(slot, minor) {
  const s = ((Math.trunc(slot) % 12) + 12) % 12;
  return [
    { slot: s, minor },
    { slot: (s + 11) % 12, minor },
    { slot: (s + 1) % 12, minor },
    { slot: s, minor: !minor },
  ];
}

// Whether two keys mix by that rule.
export function keysMix(a, b) {
  return mixingKeys(a.slot, a.minor).some((k) => k.slot === b.slot && k.minor === b.minor);
}
