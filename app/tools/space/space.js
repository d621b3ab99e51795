// The Space tool: placeholder until the tool is built.

export function renderSpace() {}

export function bindSpace() {}
