// Number and name texts. toFixed writes the decimal nearest to the exact binary value, exact
// halves away from zero, which is the rounding every figure of the product uses.

export const f1 = (v) => v.toFixed(1);
export const f2 = (v) => v.toFixed(2);

// A value that is often whole: no decimals when it is whole to three decimals, else one.
export function compact(v) {
  const t = v.toFixed(3);
  return Number.isInteger(Number(t)) ? String(Math.round(v)) : v.toFixed(1);
}

// Names go to the clipboard in plain ASCII.
export const ascii = (s) => String(s).replaceAll('♯', '#').replaceAll('♭', 'b');
