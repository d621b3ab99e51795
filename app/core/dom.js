// The two DOM helpers every renderer uses.

export const $ = (id) => document.getElementById(id);

// Never rewrites the field being typed in: that would move the caret. A field whose value was
// just committed (Enter or leaving it) is rewritten even while focused, so it shows the value
// actually applied (400 after "5000", 120 after an emptied field) rather than the typed text.
export function setVal(id, v) {
  const el = $(id);
  if (el && (el !== document.activeElement || el.dataset.committed !== undefined)) el.value = v;
}
