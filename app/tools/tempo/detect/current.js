// The current detection result `det` (replaced only by a newer successful analysis, never
// cleared) and the running preview `pv`. Page-lifetime only: nothing here is stored.
export const current = { det: null, pv: null };
