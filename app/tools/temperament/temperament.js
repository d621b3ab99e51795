// The Temperament tool: placeholder until the tool is built.

export function renderTemperament() {}

export function bindTemperament() {}

export function stopTet() {}
