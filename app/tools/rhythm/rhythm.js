// The Rhythm tool: counters, step length, presets, the wheel and the click-track player.
import { S, change, clampBpm } from '../../core/state.js';
import { $ } from '../../core/dom.js';
import { f1, compact } from '../../core/format.js';
import { setMetric } from '../../core/copy.js';
import { stat } from '../../core/stats.js';
import { playTick } from '../../core/sound.js';
import { stepPlayer } from '../../core/player.js';
import { labelLift, liftedAbout, unitsPerPixel, watchScale } from '../../core/drawn-size.js';
import { euclid, stepMs as stepOf, patternName, applyCounter, parsePreset, WHEEL, stepPoint, dotRadius } from './euclid.js';

const player = stepPlayer('ePlaying', 'eStep');

export const stepMs = () => stepOf(clampBpm(S.bpm), S.eNote);

function tickCurrent() {
  const pattern = euclid(S.eK, S.eN, S.eR);
  playTick(pattern[S.eStep] === true);
}

// Every step sounds, rests as soft ticks. The period is fixed here; each tick reads the current
// pattern, so counter changes take effect at the next step.
export function startEuclid() {
  stat('play-rhythm');
  player.start({ first: 0, ms: stepMs(), sound: tickCurrent, tick: advance });
  renderRhythm();
}

function advance() {
  const n = Math.max(S.eN, 1);
  const prev = Number.isInteger(S.eStep) ? S.eStep : -1;
  S.eStep = (prev + 1) % n;
  tickCurrent();
  renderRhythm();
}

export const stopEuclid = player.stop;

// k: design units per screen pixel (see unitsPerPixel). The centre disc and its two lines grow
// together so the small line stays readable, at most to twice their size (still well inside
// the ring of dots).
function wheelMarkup(pattern, k) {
  const n = pattern.length;
  const { cx, cy, ring } = WHEEL;
  const pts = pattern.map((_, i) => stepPoint(i, n));
  const xy = ([x, y]) => `${x.toFixed(2)},${y.toFixed(2)}`;
  const parts = [`<circle cx="${cx}" cy="${cy}" r="${ring}" style="fill:none;stroke:var(--stroke)"/>`];
  const pulses = pts.filter((_, i) => pattern[i]);
  if (pulses.length >= 2) {
    parts.push(
      `<polygon points="${pulses.map(xy).join(' ')}" style="fill:rgba(107,143,77,0.09);stroke:rgba(107,143,77,0.5);stroke-width:1.5"/>`,
    );
  }
  const rad = dotRadius(n);
  pts.forEach(([x, y], i) => {
    const fill = pattern[i] ? 'var(--fern)' : 'var(--quiet)';
    const stroke = i === S.eStep ? 'stroke:var(--saffron);stroke-width:3' : 'stroke:var(--stroke);stroke-width:1';
    parts.push(`<circle class="r-dot" cx="${x.toFixed(2)}" cy="${y.toFixed(2)}" r="${rad}" style="fill:${fill};${stroke}"/>`);
  });
  const centre =
    `<circle cx="${cx}" cy="${cy}" r="62" style="fill:var(--panel);stroke:var(--stroke)"/>` +
    `<text x="${cx}" y="213" text-anchor="middle" style="font-size:24px;font-weight:700;fill:var(--ink)">${patternName(S.eK, S.eN)}</text>` +
    `<text x="${cx}" y="233" text-anchor="middle" style="font-size:11px;font-weight:600;fill:var(--ink2);font-family:var(--mono)">1/${S.eNote} · ${f1(stepMs())} ms</text>`;
  parts.push(liftedAbout(centre, Math.min(labelLift(11, k), 2), cx, cy));
  return parts.join('');
}

function drawWheel() {
  const svg = $('r-svg');
  svg.innerHTML = wheelMarkup(euclid(S.eK, S.eN, S.eR), unitsPerPixel(svg));
}

export function renderRhythm() {
  if (!$('tab-rhythm')) return;
  const step = stepMs();
  const name = patternName(S.eK, S.eN);
  setMetric('r-m1', name);
  $('r-m2l').textContent = `Step 1/${S.eNote}`;
  setMetric('r-m2', `${f1(step)} ms`, f1(step));
  const cycle = String(Math.round(step * S.eN));
  setMetric('r-m3', `${cycle} ms`, cycle);
  $('r-nv').textContent = S.eN;
  $('r-kv').textContent = S.eK;
  $('r-rv').textContent = S.eR;
  $('r-bpmnote').textContent = `${compact(S.bpm)} BPM from the Tempo tab`;
  for (const b of $('r-note').querySelectorAll('button[data-n]')) {
    b.classList.toggle('on', Number(b.dataset.n) === S.eNote);
  }
  const play = $('r-play');
  play.textContent = S.ePlaying ? '■ Stop' : '▶ Play';
  // Without pulses there is nothing to start, but a running player can always be stopped.
  play.disabled = S.eK === 0 && !S.ePlaying;
  drawWheel();
}

export function bindRhythm() {
  const tab = $('tab-rhythm');
  if (!tab) return;
  watchScale($('r-svg'), WHEEL.size, drawWheel);
  tab.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-r]');
    if (!b || !tab.contains(b)) return;
    const next = applyCounter({ n: S.eN, k: S.eK, r: S.eR }, b.dataset.r);
    change({ eN: next.n, eK: next.k, eR: next.r }, renderRhythm);
  });
  $('r-note').addEventListener('click', (e) => {
    const b = e.target.closest('[data-n]');
    if (!b) return;
    change({ eNote: Number(b.dataset.n) }, renderRhythm);
    if (S.ePlaying) startEuclid(); // restarts from step 0 at the new length
  });
  $('r-preset').addEventListener('change', (e) => {
    const p = parsePreset(e.target.value);
    e.target.value = '';
    if (!p) return;
    change({ eK: p.k, eN: p.n, eR: 0 }, renderRhythm);
  });
  $('r-play').addEventListener('click', () => {
    if (S.ePlaying) stopEuclid();
    else startEuclid();
    renderRhythm();
  });
}
