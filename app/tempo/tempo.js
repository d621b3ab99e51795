// The Tempo tool: placeholder until the tool is built.
export function renderTempo() {}
export function bindTempo() {}
