// The current detection result `det` (replaced only by a newer successful analysis, never
// cleared), the running preview `pv` and whether the click sounds over it. Page-lifetime only:
// nothing here is stored.
export const current = { det: null, pv: null, click: false };
