// The Rhythm tool: placeholder until the tool is built.

export function renderRhythm() {}

export function bindRhythm() {}

export function stopEuclid() {}
