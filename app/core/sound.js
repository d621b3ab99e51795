// Sound engine: one lazily created audio context, two timbres, one enveloped voice.
// Placeholder signatures; the real engine replaces this file.

export function audio() {
  throw new Error('audio: not available yet');
}
export function playTriad(rootHz, quality) {
  void rootHz, quality;
}
export function playTick(accent) {
  void accent;
}
export function playPartials(partials) {
  void partials;
}
export function playSine(hz) {
  playPartials([{ freq: hz, amp: 1 }]);
}
