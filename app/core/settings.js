// The words a tool declares its stored settings with: each setting is its default value and a
// repair rule, which returns the value a tool could have written or undefined (keep the default).
// Pure, and no tool's names: tools import these, the core assembles the record from them.
//
// A tool's declaration is the `settings` member of its face (tools/NAME/tool.js), or none:
//
//   settings: {
//     stored: { eN: setting(8, whole(1, 16)), ... },      // members of the one stored record
//     own: { range: ownSetting('tovanel.range', { lo: 60, hi: 180 }, repairRange) },
//                                                         // a member kept under a key of its own
//     live: { ePlaying: false, eStep: null },             // page-lifetime members of S, never stored
//     settle(s) { s.eK = Math.min(s.eK, s.eN); },         // after loading: members that depend on
//   }                                                     // each other (optional)
//
// Defaults are copied afresh for every record (structuredClone), so a list or a set in one is
// never shared with another.

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// A finite number, held within lo…hi.
export const real = (lo, hi) => (v) => (isNum(v) ? clamp(v, lo, hi) : undefined);
// A finite number, rounded and held within lo…hi.
export const whole = (lo, hi) => (v) => (isNum(v) ? clamp(Math.round(v), lo, hi) : undefined);
// One of the values offered, as it is.
export const oneOf = (allowed) => (v) => (allowed.includes(v) ? v : undefined);
export const bool = (v) => (typeof v === 'boolean' ? v : undefined);
// A list keeps the items that pass `keep`; anything else is no list.
export const listOf = (keep) => (v) => (Array.isArray(v) ? v.filter(keep) : undefined);

// A member of the one stored record.
export const setting = (value, repair) => ({ value, repair });

// A member stored under a local-storage key of its own, as the JSON text of its value. It loads
// and repairs like a member of the record, and is written only when it changes.
export const ownSetting = (key, value, repair) => ({ key, value, repair });
