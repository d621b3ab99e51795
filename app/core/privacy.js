// The privacy switch in the sidebar. Placeholder until usage statistics are built.
export function renderPrivacy() {}
export function bindPrivacy() {}
