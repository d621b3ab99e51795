// The Harmony tool: key wheel, key details and the progression player.
import { S, change, noteHz } from '../../core/state.js';
import { $ } from '../../core/dom.js';
import { ascii, compact } from '../../core/format.js';
import { setMetric } from '../../core/copy.js';
import { playTriad } from '../../core/sound.js';
import { stepPlayer } from '../../core/player.js';
import { stat } from '../../core/stats.js';
import { showsKeys } from '../../core/key-handoff.js';
import { slotOfKey } from '../../core/key-names.js';
import {
  CHORD_OCTAVE,
  chordName,
  degreeChord,
  isDegree,
  neighbours,
  relativeName,
  selection,
  sigNotes,
  sigText,
} from './keys.js';
import { SIZE, keyCode, wheelMarkup } from './wheel.js';
import { unitsPerPixel, watchScale } from '../../core/drawn-size.js';
import { PRESET_PROMPT, bpmNote, chordMs, nextStep, parsePreset, presetsFor } from './progression.js';

const NBSP = '\u00a0';

const player = stepPlayer('pPlaying', 'pStep');
let presetMode = null; // the mode the preset list was last built for

// Markup last written into each container. A container is rewritten only when its markup
// changes, so a player tick does not wipe the copy confirmation showing in a chord chip.
const drawn = new Map();
function draw(id, html) {
  const el = $(id);
  if (!el || drawn.get(id) === html) return;
  el.innerHTML = html;
  drawn.set(id, html);
}

// Plays degree d of the key selected now, its root folded into octave 3.
export function playDegree(d) {
  if (!isDegree(d)) return;
  const { pc, quality } = degreeChord(selection(), d);
  playTriad(noteHz(pc, CHORD_OCTAVE), quality);
}

const chordChip = (sel, d) => {
  const name = chordName(sel, d);
  return (
    `<div class="f-chord" data-d="${d}" data-ccv="${ascii(name)}">` +
    `<div class="cn" data-ccv-mark>${name}</div><div class="rn">${sel.romans[d]}</div></div>`
  );
};

function renderDetails(sel) {
  const acc = sel.slot.acc;
  $('f-name').textContent = sel.longName;
  // Shown "F♯ minor · 11A", copied "F# minor, 11A".
  const code = keyCode(sel.idx, sel.isMin, S.fCodes);
  $('f-code').textContent = ` · ${code}`;
  $('f-keyname').dataset.cv = `${ascii(sel.longName)}, ${code}`;
  const notes = sigNotes(acc);
  draw(
    'f-sig',
    `<b>${sigText(acc)}</b> ${NBSP}${notes.length ? notes.join(`${NBSP} `) : 'no accidentals'}`,
  );
  draw(
    'f-scale',
    sel.scale
      .map((n, i) => `<div class="f-note${i === 0 ? ' tonic' : ''}" data-cv="${ascii(n)}" data-mark="✓">${n}</div>`)
      .join(''),
  );
  const chips = sel.romans.map((_, d) => chordChip(sel, d)).join('');
  draw('f-chords', chips);
  draw('f-degrees', chips);
  const { dominant, subdominant } = neighbours(sel);
  $('f-rel').textContent = relativeName(sel);
  $('f-dom').textContent = dominant;
  $('f-sub').textContent = subdominant;
}

// A long loop scrolls the strip sideways; the chord that sounds stays in sight.
function keepInView(strip, chip) {
  if (!chip) return;
  const s = strip.getBoundingClientRect();
  const c = chip.getBoundingClientRect();
  if (c.left < s.left) strip.scrollLeft -= s.left - c.left + 6;
  else if (c.right > s.right) strip.scrollLeft += c.right - s.right + 6;
}

function renderPresets(sel) {
  const mode = sel.isMin ? 'minor' : 'major';
  if (mode === presetMode) return; // rebuilding would close a list the user has open
  presetMode = mode;
  const options = presetsFor(sel.isMin)
    .map((p) => `<option value="${p.degrees.join(',')}">${p.label}</option>`)
    .join('');
  $('f-preset').innerHTML = `<option value="">${PRESET_PROMPT}</option>${options}`;
}

function renderPlayer(sel) {
  draw(
    'f-seq',
    S.prog.length === 0
      ? '<span class="f-empty">Tap chords above to build a loop</span>'
      : S.prog
          .map(
            (d, i) =>
              `<div class="f-step${i === S.pStep ? ' on' : ''}" data-i="${i}">` +
              `<div class="cn">${chordName(sel, d)}</div><div class="rn">${sel.romans[d]}</div></div>`,
          )
          .join(''),
  );
  if (S.pPlaying) keepInView($('f-seq'), $('f-seq').querySelector('.f-step.on'));
  $('f-bpmnote').textContent = bpmNote(compact(S.bpm));
  renderPresets(sel);
  const empty = S.prog.length === 0;
  $('f-clear').disabled = empty;
  const play = $('f-play');
  play.disabled = empty;
  play.textContent = S.pPlaying ? '■ Stop' : '▶ Play';
}

export function renderHarmony() {
  if (!$('tab-harmony')) return;
  const sel = selection();
  setMetric('f-m1', sel.name, ascii(sel.name));
  setMetric('f-m2', sigText(sel.slot.acc), ascii(sigText(sel.slot.acc)));
  setMetric('f-m3', relativeName(sel), ascii(relativeName(sel)));
  renderDetails(sel);
  drawWheel(sel);
  renderPlayer(sel);
}

function drawWheel(sel = selection()) {
  draw('f-svg', wheelMarkup(sel, unitsPerPixel($('f-svg')), S.fCodes));
  for (const b of document.querySelectorAll('#tab-harmony [data-codes]')) {
    b.classList.toggle('on', b.dataset.codes === S.fCodes);
    b.setAttribute('aria-pressed', String(b.dataset.codes === S.fCodes));
  }
}

export const stopProg = player.stop;

function tick() {
  if (S.prog.length === 0) {
    stopProg();
    renderHarmony();
    return;
  }
  S.pStep = nextStep(S.pStep, S.prog.length);
  playDegree(S.prog[S.pStep]);
  renderHarmony();
}

function startProg() {
  if (S.pPlaying || S.prog.length === 0) return;
  stat('play-progression');
  // The period is fixed at start: the tempo can only change on other tools, which stop the loop.
  player.start({ first: 0, ms: chordMs(S.bpm), sound: () => playDegree(S.prog[0]), tick });
  renderHarmony();
}

function selectKey(slot, minor) {
  change({ fIdx: slot, fMin: minor }, renderHarmony);
  const sel = selection();
  playTriad(noteHz(sel.tonicPC, CHORD_OCTAVE), sel.isMin ? 'min' : 'maj');
}

function addChord(d) {
  if (!isDegree(d)) return;
  change({ prog: [...S.prog, d] }, renderHarmony);
  playDegree(d);
}

function removeStep(i) {
  if (!(i >= 0 && i < S.prog.length)) return;
  const prog = S.prog.filter((_, j) => j !== i);
  if (prog.length === 0) stopProg();
  change({ prog }, renderHarmony);
}

function choosePreset(select) {
  const degrees = parsePreset(select.value);
  if (!degrees) return;
  select.value = '';
  change({ prog: degrees }, renderHarmony);
}

function onChordClick(e) {
  const chip = e.target.closest('[data-d]');
  if (chip) addChord(Number(chip.dataset.d));
}

export function bindHarmony() {
  if (!$('tab-harmony')) return;
  // A key found elsewhere (the detection card) opens here; the tool switch stores and draws it.
  showsKeys('harmony', ({ tonic, minor }) => {
    S.fIdx = slotOfKey(tonic, minor);
    S.fMin = minor;
  });
  watchScale($('f-svg'), SIZE, () => drawWheel());
  $('f-svg').addEventListener('click', (e) => {
    const seg = e.target.closest('[data-slot]');
    if (seg) selectKey(Number(seg.dataset.slot), seg.dataset.ring === 'min');
  });
  for (const b of document.querySelectorAll('#tab-harmony [data-codes]')) {
    b.addEventListener('click', () => change({ fCodes: b.dataset.codes }, renderHarmony));
  }
  $('f-chords').addEventListener('click', onChordClick);
  $('f-degrees').addEventListener('click', onChordClick);
  $('f-seq').addEventListener('click', (e) => {
    const chip = e.target.closest('[data-i]');
    if (chip) removeStep(Number(chip.dataset.i));
  });
  $('f-preset').addEventListener('change', (e) => choosePreset(e.target));
  $('f-clear').addEventListener('click', () => {
    stopProg();
    change({ prog: [] }, renderHarmony);
  });
  $('f-play').addEventListener('click', () => {
    if (S.pPlaying) stopProg();
    else startProg();
    renderHarmony();
  });
}
