// The current detection result `det` (replaced only by a newer successful analysis, never
// cleared), the running preview `pv` and whether the click sounds over it, and the waveform's
// view: `view` the stretch shown of the result's audio (null: the whole file), `dragging` while
// a hand scrolls it. Page-lifetime only: nothing here is stored.
export const current = { det: null, pv: null, click: false, view: null, dragging: false };
