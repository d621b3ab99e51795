// "Export…": the beats of the file shown, as the host's request for a beat-map export wants them.
// The host writes the file with the command line's writers; the page sends the beats it draws and
// the file's token, never a path.
import { beatTimes } from './grid.js';

// The formats, by the names tovanel-bpm --export gives them, with the words the menu shows.
export const BEAT_FORMATS = [
  { format: 'midi', label: 'MIDI tempo map', title: 'A tempo map a DAW follows: a tempo event where the beat changes, in 4/4' },
  { format: 'labels', label: 'Label track', title: 'One label a beat, numbered bar.beat, for an audio editor' },
  { format: 'beats-csv', label: 'Beats CSV', title: 'One row a beat: its time, bar, beat in the bar and tempo' },
  { format: 'xml', label: 'Collection XML', title: 'The tempo, key and grid as a collection DJ software imports' },
];

// The file shown as one of the request's files: the beats of the grid shown over the whole file
// (the tracked ones when the tempo moves), the first that starts a bar, the tempo and key.
export function exportedFile(det, token) {
  const beats = beatTimes(det);
  const first = beats.findIndex((b) => b.bar);
  return {
    name: String(det.name ?? ''),
    ...(token ? { token } : {}),
    beats: beats.map((b) => b.t),
    firstDownbeat: Math.max(0, first),
    varies: Array.isArray(det.beats),
    bpm: det.bpm,
    seconds: det.duration,
    ...(det.key ? { tonic: det.key.tonic, minor: Boolean(det.key.minor) } : {}),
  };
}

// A done row of the crate as one of the collection's files: its grid, or the beats tracked when
// its tempo moves, and its token, by which the host finds the file's path.
export function rowFile(row) {
  const r = row.result;
  const det = { name: row.name, bpm: r.bpm, offset: r.offset, downbeat: r.downbeat, duration: r.duration, key: r.key };
  return exportedFile(row.tracked ? { ...det, ...row.tracked } : det, row.token);
}

// What the card says once the host has answered.
export function exportNote(format, answer) {
  const label = BEAT_FORMATS.find((f) => f.format === format)?.label ?? 'Export';
  if (answer === 'saved') return `${label} saved`;
  if (answer === null) return 'Exports need the desktop window';
  return '';
}
