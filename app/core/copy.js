// Click-to-copy. Placeholder signatures; the page core fills them in.
export function copyValue(text, el, mark) {
  void text, el, mark;
}
export function setMetric(id, text, cv) {
  void cv;
  const el = document.getElementById(id);
  if (el) el.textContent = text;
}
export function bindCopy() {}
