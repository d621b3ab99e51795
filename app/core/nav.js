// Tool switch. Placeholder; the page core fills it in.
export function markActive() {}
export function bindNav() {}
