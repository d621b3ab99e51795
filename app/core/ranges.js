// Slider fill: the page draws each slider's track, coloured up to the thumb.

// The share of the track left of the thumb, for the page-drawn track.
export function fillShare(value, min, max) {
  return max > min ? (value - min) / (max - min) : 0;
}

const attrNum = (el, name, dflt) => {
  const v = parseFloat(el.getAttribute(name));
  return Number.isFinite(v) ? v : dflt;
};

export function paintRange(el) {
  if (!el) return;
  const share = fillShare(parseFloat(el.value), attrNum(el, 'min', 0), attrNum(el, 'max', 100));
  el.style.setProperty('--fill', (share * 100).toFixed(3) + '%');
}

export function paintRanges() {
  for (const el of document.querySelectorAll('input[type="range"]')) paintRange(el);
}
