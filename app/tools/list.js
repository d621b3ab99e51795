// The page's tools, in sidebar order: the one list of them. Each entry names a folder of tools/
// holding the tool's face (tool.js), its section (section.html) and its styles. The build makes
// the sidebar, the sections and the page's list of faces from these lines; the composition root
// hands those faces, with the settings they declare, to the core.
export const TOOL_LIST = [
  { id: 'tempo', name: 'Tempo', note: 'BPM, ms, Hz', icon: 'metronome', tint: 'saffron' },
  { id: 'rhythm', name: 'Rhythm', note: 'Euclidean patterns', icon: 'euclid', tint: 'fern' },
  { id: 'space', name: 'Space', note: 'Reverb & delay times', icon: 'waves', tint: 'dusk' },
  { id: 'pitch', name: 'Pitch', note: 'Notes, octaves, tuning', icon: 'piano', tint: 'teal' },
  { id: 'temperament', name: 'Temperament', note: 'N-TET experiments', icon: 'dial', tint: 'lake' },
  { id: 'overtones', name: 'Overtones', note: 'Harmonic series', icon: 'waveformpath', tint: 'copper' },
  { id: 'harmony', name: 'Harmony', note: 'Circle of fifths', icon: 'fifths', tint: 'lacquer' },
];

export const TOOL_IDS = TOOL_LIST.map((t) => t.id);
