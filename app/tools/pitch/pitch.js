// The Pitch tool: placeholder until the tool is built.

export function renderPitch() {}

export function bindPitch() {}
