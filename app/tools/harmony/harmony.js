// The Harmony tool: placeholder until the tool is built.

export function renderHarmony() {}

export function bindHarmony() {}

export function stopProg() {}
