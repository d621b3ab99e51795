// The two-ring circle of fifths as SVG markup, 430 units square. Slot i is centred on
// 30·i − 90 degrees (clockwise from three o'clock, so slot 0 is at the top).
import { SLOTS, sigText } from './keys.js';
import { mixingKeys, openCode, wheelCode } from '../../core/key-names.js';
import { labelLift, liftedAbout } from '../../core/drawn-size.js';

export const SIZE = 430;
const C = SIZE / 2;
export const RINGS = {
  maj: { inner: 155, outer: 212 },
  min: { inner: 101, outer: 149 },
};
const HALF_SPAN = 15 - 1.4; // leaves a 2.8° gap between neighbouring segments
const DISC_R = 61;
// Drawn smaller than this many pixels, the ring drops its signature line (the centre, the tiles
// and Key Details still show the selected key's).
const SIG_MIN_PX = 240;
// The centre grows at most this much: the disc then still clears the inner ring.
const CENTRE_MAX_LIFT = 1.6;

export const FILL_SOLID = 'var(--lacquer)';
export const FILL_TINT = 'rgba(173,36,33,0.20)';
export const FILL_QUIET = 'var(--quiet)';

const rad = (deg) => (deg * Math.PI) / 180;
const at = (r, deg) => [C + r * Math.cos(rad(deg)), C + r * Math.sin(rad(deg))];
export const slotAngle = (i) => 30 * i - 90;

// Outline of one ring segment: outer arc clockwise, in, inner arc back, close.
export function segmentPath(i, ring) {
  const { inner, outer } = RINGS[ring];
  const a0 = slotAngle(i) - HALF_SPAN;
  const a1 = slotAngle(i) + HALF_SPAN;
  const [x0, y0] = at(outer, a0);
  const [x1, y1] = at(outer, a1);
  const [x2, y2] = at(inner, a1);
  const [x3, y3] = at(inner, a0);
  return (
    `M${x0} ${y0}A${outer} ${outer} 0 0 1 ${x1} ${y1}` +
    `L${x2} ${y2}A${inner} ${inner} 0 0 0 ${x3} ${y3}Z`
  );
}

// The selection solid; its relative and its two neighbours on its own ring tinted.
export function segmentFill(i, ring, fIdx, fMin) {
  const selRing = fMin ? 'min' : 'maj';
  const dist = Math.min((((i - fIdx) % 12) + 12) % 12, (((fIdx - i) % 12) + 12) % 12);
  if (i === fIdx && ring === selRing) return FILL_SOLID;
  if (i === fIdx || (dist === 1 && ring === selRing)) return FILL_TINT;
  return FILL_QUIET;
}

// A key's code in the notation asked for: 'wheel' (A minor 8A) or 'open' (A minor 1m).
export function keyCode(slot, minor, codes = 'wheel') {
  return codes === 'open' ? openCode(slot, minor) : wheelCode(slot, minor);
}

const text = (x, y, style, s) =>
  `<text x="${x}" y="${y}" text-anchor="middle" style="${style}">${s}</text>`;

// k: design units per screen pixel (see unitsPerPixel). Each label grows about its own anchor
// so that its smallest text stays readable however small the wheel is drawn; the segments,
// and so what a click hits, are untouched.
//
// codes: 'wheel' or 'open', the notation of the code drawn above each key's name. The keys that
// mix with the selection (mixingKeys) carry the class "mix" and their codes are drawn strong.

export function wheelMarkup(sel, k = 1, codes = 'wheel') {
  const { idx: fIdx, isMin: fMin } = sel;
  const withSig = k <= SIZE / SIG_MIN_PX;
  const mixes = mixingKeys(fIdx, fMin);
  const mixing = (i, ring) => mixes.some((m) => m.slot === i && m.minor === (ring === 'min'));
  const codeStyle = (on, mix) =>
    `font-size:9px;font-family:var(--mono);font-weight:${mix ? 700 : 500};` +
    `fill:${on ? 'rgba(242,235,219,0.9)' : mix ? 'var(--lacquer)' : 'var(--ink3)'}`;
  const majLift = withSig ? labelLift(9, k) : labelLift(16, k);
  const minLift = labelLift(12, k);
  const codeLift = labelLift(9, k);
  const out = [];
  SLOTS.forEach((slot, i) => {
    for (const ring of ['maj', 'min']) {
      out.push(
        `<path class="seg${mixing(i, ring) ? ' mix' : ''}" d="${segmentPath(i, ring)}" data-slot="${i}" data-ring="${ring}"` +
          ` style="fill:${segmentFill(i, ring, fIdx, fMin)}"/>`,
      );
    }
    const th = slotAngle(i);
    const majOn = i === fIdx && !fMin;
    const minOn = i === fIdx && fMin;
    const [mx, my] = at(184, th);
    const [nx, ny] = at(125, th);
    const majName = (y) =>
      text(mx, y, `font-size:16px;font-weight:600;fill:var(${majOn ? '--porcelain' : '--ink'})`, slot.maj);
    const major = withSig
      ? majName(my) +
        text(
          mx,
          my + 13,
          `font-size:9px;font-family:var(--mono);fill:${majOn ? 'rgba(242,235,219,0.8)' : 'var(--ink3)'}`,
          sigText(slot.acc),
        )
      : majName(my + 6); // alone, centred on its anchor
    const minor = text(nx, ny + 4, `font-size:12px;font-weight:600;fill:var(${minOn ? '--porcelain' : '--ink2'})`, slot.min);
    // Each code sits above its key's name and grows about its own anchor; like the signatures,
    // the codes are left out of a wheel drawn too small for them.
    const code = (x, y, on, ring) =>
      liftedAbout(
        text(x, y, codeStyle(on, mixing(i, ring)), keyCode(i, ring === 'min', codes)).replace('<text ', '<text class="code" '),
        codeLift,
        x,
        y,
      );
    const codesOf = withSig ? code(mx, my - 16, majOn, 'maj') + code(nx, ny - 9, minOn, 'min') : '';
    out.push(
      `<g class="lbl">` + liftedAbout(major, majLift, mx, my) + liftedAbout(minor, minLift, nx, ny) + codesOf + `</g>`,
    );
  });
  const centre =
    `<circle class="disc" cx="${C}" cy="${C}" r="${DISC_R}" style="fill:var(--panel);stroke:var(--stroke)"/>` +
    `<g class="lbl centre">` +
    text(C, 211, 'font-size:26px;font-weight:700', sel.name) +
    text(C, 229, 'font-size:10.5px;font-weight:500;fill:var(--ink2)', fMin ? 'minor' : 'major') +
    text(C, 245, 'font-size:11.5px;font-weight:600;font-family:var(--mono);fill:var(--lacquer)', sigText(sel.slot.acc)) +
    `</g>`;
  out.push(liftedAbout(centre, Math.min(labelLift(10.5, k), CENTRE_MAX_LIFT), C, C));
  return out.join('');
}
