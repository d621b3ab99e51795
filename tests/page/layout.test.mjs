// Every tool whole in the window sizes a user can give it: from the host's minimum (880 × 560)
// through a half-screen laptop window (1000 × 700) to the default (1200 × 800). A geometric
// check over the real layout: nothing scrolls sideways, no element leaves its panel (or the
// section, outside panels) unless a scroller of its own holds it, nothing is cut off, siblings
// never overlap, the sidebar needs no scrolling, and wheel labels never shrink below a readable
// size. Then real clicks on the Harmony wheel drawn small, and a live window resized.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';

const TOOLS = ['tempo', 'rhythm', 'space', 'pitch', 'temperament', 'overtones', 'harmony'];
const SIZES = [
  [880, 560],
  [1000, 700],
  [1200, 800],
];

// Returns one line per fault found in the active section and the sidebar.
const CHECK = `
  const EPS = 0.5;
  const faults = [];
  const name = (el) => {
    const parts = [];
    for (let e = el; e && e !== document.body; e = e.parentElement) {
      if (e.id) { parts.unshift('#' + e.id); break; }
      const cls = typeof e.className === 'string' ? e.className.trim().split(/\\s+/).filter(Boolean) : [];
      parts.unshift(e.tagName.toLowerCase() + cls.map((c) => '.' + c).join(''));
    }
    return parts.join(' > ');
  };
  const box = (el) => el.getBoundingClientRect();
  // A panel's content box: what reaches into its padding has already spilled out.
  const inner = (el) => {
    const r = box(el);
    const s = getComputedStyle(el);
    const px = (p) => parseFloat(s[p]) || 0;
    return {
      left: r.left + px('borderLeftWidth') + px('paddingLeft'),
      right: r.right - px('borderRightWidth') - px('paddingRight'),
      top: r.top + px('borderTopWidth') + px('paddingTop'),
      bottom: r.bottom - px('borderBottomWidth') - px('paddingBottom'),
    };
  };
  const shown = (el) => {
    const r = box(el);
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  // Inside sideways; and up and down too, unless the outer box scrolls that way (the sidebar).
  const inside = (r, outer, across = true) =>
    r.left >= outer.left - EPS && r.right <= outer.right + EPS &&
    (!across || (r.top >= outer.top - EPS && r.bottom <= outer.bottom + EPS));
  const clips = (el) => {
    const s = getComputedStyle(el);
    return s.overflowX !== 'visible' || s.overflowY !== 'visible';
  };
  const inFlow = (el) => !['absolute', 'fixed'].includes(getComputedStyle(el).position);
  const fmt = (r) => '[' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(' ') + ']';

  for (const el of [document.documentElement, document.querySelector('.content'), document.querySelector('.sidebar')]) {
    if (el.scrollWidth > el.clientWidth) faults.push('scrolls sideways: ' + name(el) + ' ' + el.scrollWidth + ' > ' + el.clientWidth);
  }
  // The sidebar shows whole: the summary and the privacy line never need scrolling to.
  const sidebar = document.querySelector('.sidebar');
  if (sidebar.scrollHeight > sidebar.clientHeight) faults.push('sidebar scrolls: ' + sidebar.scrollHeight + ' > ' + sidebar.clientHeight);

  const section = document.querySelector('.tab.active');
  const roots = [section, document.querySelector('.sidebar')];
  for (const root of roots) {
    // Every element lies inside its panel, or inside the section (the sidebar) outside panels;
    // what a scroller or clipping box holds is that box's business, and the box itself is checked.
    // Only the outermost element that leaves is named.
    const walk = (el, holder) => {
      for (const child of el.children) {
        if (!shown(child) || !inFlow(child)) continue;
        const r = box(child);
        if (!inside(r, inner(holder), holder !== root || !clips(root))) {
          faults.push('outside ' + name(holder) + ': ' + name(child) + ' ' + fmt(r) + ' in ' + fmt(inner(holder)));
          continue;
        }
        if (child instanceof SVGElement) continue;
        if (clips(child)) {
          // A box that hides its overflow (rather than scrolling it) must not be cutting anything.
          const s = getComputedStyle(child);
          const hides = s.overflowX === 'hidden' || s.overflowX === 'clip';
          if (hides && child.scrollWidth > child.clientWidth + 1) faults.push('cut off: ' + name(child) + ' ' + child.scrollWidth + ' > ' + child.clientWidth);
          continue;
        }
        walk(child, child.classList.contains('panel') ? child : holder);
      }
    };
    walk(root, root);

    // Siblings in the flow never overlap (text runs of one inline element are measured as lines).
    const overlap = (a, b) =>
      Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
      Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
    const rects = (el) => (getComputedStyle(el).display === 'inline' ? [...el.getClientRects()] : [box(el)]);
    const pairs = (el) => {
      if (el instanceof SVGElement) return;
      const kids = [...el.children].filter((c) => shown(c) && inFlow(c));
      const at = kids.map(rects);
      for (let i = 0; i < kids.length; i++) {
        for (let j = i + 1; j < kids.length; j++) {
          const hit = at[i].some((a) => at[j].some((b) => overlap(a, b)));
          if (hit) faults.push('overlap: ' + name(kids[i]) + ' ' + fmt(box(kids[i])) + ' and ' + name(kids[j]) + ' ' + fmt(box(kids[j])));
        }
      }
      for (const k of kids) pairs(k);
    };
    pairs(root);
  }

  // Drawn text scales with its drawing; it may shrink to 10 px, never below (nor below its
  // own size when that is smaller still).
  for (const t of section.querySelectorAll('svg text')) {
    if (!shown(t) || !t.textContent.trim()) continue;
    const size = parseFloat(getComputedStyle(t).fontSize);
    const m = t.getScreenCTM();
    const drawn = size * Math.hypot(m.a, m.b);
    if (drawn < Math.min(size, 10) - 0.05) faults.push('text too small: ' + name(t) + ' "' + t.textContent + '" ' + drawn.toFixed(1) + ' px');
  }
  return faults;
`;

// Drops eight seconds of clicks at 120 BPM on the Tempo tool and waits for the result row,
// waveform and buttons that then open in the detection card.
const DROP_CLICKS = `
  const rate = 22050, n = rate * 8;
  const v = new DataView(new ArrayBuffer(44 + n * 2));
  const str = (o, s) => [...s].forEach((c, i) => v.setUint8(o + i, c.charCodeAt(0)));
  str(0, 'RIFF'); v.setUint32(4, 36 + n * 2, true); str(8, 'WAVE'); str(12, 'fmt ');
  v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
  v.setUint32(24, rate, true); v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true);
  str(36, 'data'); v.setUint32(40, n * 2, true);
  for (let i = 0; i < n; i++) {
    const t = i % (rate / 2);
    v.setInt16(44 + i * 2, t < 2000 ? Math.round(Math.sin(i * 0.3) * Math.exp(-t / 300) * 26000) : 0, true);
  }
  const dt = new DataTransfer();
  dt.items.add(new File([v.buffer], 'clicks.wav', { type: 'audio/wav' }));
  const zone = document.getElementById('t-drop');
  zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  await new Promise((r) => setTimeout(r, 50));
  while (zone.classList.contains('busy')) await new Promise((r) => setTimeout(r, 25));
  return document.getElementById('t-detect').classList.contains('hasresult');
`;

const settle = (page) =>
  page.eval('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');

// Where on screen a point of the Harmony wheel's drawing (design units) lands, brought into view.
const WHEEL_POINT = `
  const svg = document.getElementById('f-svg');
  svg.scrollIntoView({ block: 'center', behavior: 'instant' });
  const a = ((30 * slot - 90) * Math.PI) / 180;
  const p = new DOMPoint(215 + r * Math.cos(a), 215 + r * Math.sin(a)).matrixTransform(svg.getScreenCTM());
  const hit = document.elementFromPoint(p.x, p.y)?.closest('[data-slot]');
  return { x: p.x, y: p.y, hit: hit ? [Number(hit.dataset.slot), hit.dataset.ring] : null, width: svg.getBoundingClientRect().width };
`;

for (const [width, height] of SIZES) {
  test(`at ${width} × ${height}`, async (t) => {
    const page = await openPage({ width, height });
    try {
      assert.deepEqual(await page.eval('return [innerWidth, innerHeight]'), [width, height]);

      await t.test('every tool shows whole, the Tempo tool also with a detection result', async () => {
        const faults = [];
        for (const tool of TOOLS) {
          await page.click(`.tool[data-tab="${tool}"]`);
          await settle(page);
          for (const f of await page.eval(CHECK)) faults.push(`${tool}: ${f}`);
        }
        await page.click('.tool[data-tab="tempo"]');
        assert.equal(await page.eval(DROP_CLICKS), true, 'the detection card shows a result');
        await settle(page);
        for (const f of await page.eval(CHECK)) faults.push(`tempo with a detection result: ${f}`);
        assert.deepEqual(faults, []);
      });

      if (width >= 1200) {
        await t.test('resized to the minimum and back, the wheels are redrawn for each size', async () => {
          const show = async (tool) => {
            await page.click(`.tool[data-tab="${tool}"]`);
            await settle(page);
          };
          const wheels = `return ['f-svg', 'r-svg'].map((id) => document.getElementById(id).innerHTML)`;
          await show('harmony');
          const designed = await page.eval(wheels);
          assert.deepEqual(await page.resize(880, 560), [880, 560]);
          await settle(page);
          assert.deepEqual(await page.eval(CHECK), [], 'harmony at 880 × 560');
          await show('rhythm');
          assert.deepEqual(await page.eval(CHECK), [], 'rhythm at 880 × 560');
          assert.deepEqual(await page.resize(width, height), [width, height]);
          await show('harmony');
          assert.deepEqual(await page.eval(wheels), designed);
        });
        return; // the wheel is at its design size: harmony.test.mjs clicks it there
      }
      await t.test('a click on the Harmony wheel selects the segment under the pointer', async () => {
        await page.click('.tool[data-tab="harmony"]');
        await settle(page);
        // On the labels' anchors (the labels let clicks through) and near a ring's edges.
        const cases = [
          [1, 'maj', 184, 'G major', [1, false]],
          [1, 'min', 125, 'E minor', [1, true]],
          [10, 'maj', 209, 'B♭ major', [10, false]],
          [3, 'min', 104, 'F♯ minor', [3, true]],
        ];
        for (const [slot, ring, r, name, selected] of cases) {
          const at = await page.eval(WHEEL_POINT, { slot, r });
          assert.ok(at.width < 430, `the wheel is drawn smaller than its design size (${at.width} px)`);
          assert.deepEqual(at.hit, [slot, ring], `${name}: the segment lies under the point`);
          await page.clickPoint(at.x, at.y);
          const now = await page.eval(`return [document.getElementById('f-name').textContent, [S.fIdx, S.fMin]]`);
          assert.deepEqual(now, [name, selected]);
        }
      });
    } finally {
      await page.close();
    }
  });
}
