// The two-ring circle of fifths as SVG markup, 430 units square. Slot i is centred on
// 30·i − 90 degrees (clockwise from three o'clock, so slot 0 is at the top).
import { SLOTS, sigText } from './keys.js';

export const SIZE = 430;
const C = SIZE / 2;
export const RINGS = {
  maj: { inner: 155, outer: 212 },
  min: { inner: 101, outer: 149 },
};
const HALF_SPAN = 15 - 1.4; // leaves a 2.8° gap between neighbouring segments
const DISC_R = 61;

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

const text = (x, y, style, s) =>
  `<text x="${x}" y="${y}" text-anchor="middle" style="${style}">${s}</text>`;

export function wheelMarkup(sel) {
  const { idx: fIdx, isMin: fMin } = sel;
  const out = [];
  SLOTS.forEach((slot, i) => {
    for (const ring of ['maj', 'min']) {
      out.push(
        `<path class="seg" d="${segmentPath(i, ring)}" data-slot="${i}" data-ring="${ring}"` +
          ` style="fill:${segmentFill(i, ring, fIdx, fMin)}"/>`,
      );
    }
    const th = slotAngle(i);
    const majOn = i === fIdx && !fMin;
    const minOn = i === fIdx && fMin;
    const [mx, my] = at(184, th);
    const [nx, ny] = at(125, th);
    out.push(
      `<g class="lbl">` +
        text(mx, my, `font-size:16px;font-weight:600;fill:var(${majOn ? '--porcelain' : '--ink'})`, slot.maj) +
        text(
          mx,
          my + 13,
          `font-size:9px;font-family:var(--mono);fill:${majOn ? 'rgba(242,235,219,0.8)' : 'var(--ink3)'}`,
          sigText(slot.acc),
        ) +
        text(nx, ny + 4, `font-size:12px;font-weight:600;fill:var(${minOn ? '--porcelain' : '--ink2'})`, slot.min) +
        `</g>`,
    );
  });
  out.push(
    `<circle class="disc" cx="${C}" cy="${C}" r="${DISC_R}" style="fill:var(--panel);stroke:var(--stroke)"/>`,
    `<g class="lbl centre">` +
      text(C, 211, 'font-size:26px;font-weight:700', sel.name) +
      text(C, 229, 'font-size:10.5px;font-weight:500;fill:var(--ink2)', fMin ? 'minor' : 'major') +
      text(C, 245, 'font-size:11.5px;font-weight:600;font-family:var(--mono);fill:var(--lacquer)', sigText(sel.slot.acc)) +
      `</g>`,
  );
  return out.join('');
}
