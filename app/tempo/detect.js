// Tempo detection card: placeholder until detection is built.
export function bindDetect() {}
export function stopPreview() {}
