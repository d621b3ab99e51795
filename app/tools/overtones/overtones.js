// The Overtones tool: placeholder until the tool is built.

export function renderOvertones() {}

export function bindOvertones() {}

export function stopSweep() {}
