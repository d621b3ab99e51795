// The two DOM helpers every renderer uses.

export const $ = (id) => document.getElementById(id);

// Never rewrites the field being typed in: that would move the caret.
export function setVal(id, v) {
  const el = $(id);
  if (el && el !== document.activeElement) el.value = v;
}
