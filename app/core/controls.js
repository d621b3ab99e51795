// Shared input helpers: live number fields, tempo field with slider, slider fill.
// Placeholder signatures; the page core fills them in.
export function bindLiveNumber(inputId, min, max, apply) {
  void inputId, min, max, apply;
}
export function bindBpm(inputId, sliderId) {
  void inputId, sliderId;
}
export function paintRange(el) {
  void el;
}
export function paintRanges() {}
export function bindControls() {}
