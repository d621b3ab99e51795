// The Overtones tool: sixteen harmonics of a fundamental as bars, with toggles, a chord and a sweep.
import { NAMES, S, change, noteHz } from '../../core/state.js';
import { $ } from '../../core/dom.js';
import { f1, f2 } from '../../core/format.js';
import { stat } from '../../core/stats.js';
import { playPartials, playSine, playStep } from '../../core/sound.js';
import { stepPlayer } from '../../core/player.js';
import { setMetric } from '../../core/copy.js';
import { driftAscii, driftText, driftTone } from '../../core/nearest12.js';
import { HARMONICS, HNUMBERS, barHeight, harmonicInfo, partialsOf } from './harmonics.js';
import { OCTAVES } from './settings.js';

const SWEEP_MS = 220;
const player = stepPlayer('hSweeping', 'hStep');

// The fundamental as it is now: a change of note or tuning applies to whatever sounds next.
const fundamental = () => noteHz(S.hPC, S.hOct);

export const stopSweep = player.stop;

function tick() {
  S.hStep += 1;
  if (S.hStep > HARMONICS) stopSweep();
  else playStep(fundamental() * S.hStep);
  renderOvertones();
}

function startSweep() {
  player.start({ first: 1, ms: SWEEP_MS, sound: () => playStep(fundamental()), tick });
  renderOvertones();
}

// Writes a label unless it is showing a copy confirmation, which restores it when it ends.
function setText(el, text) {
  if (el && !el.classList.contains('copied') && el.textContent !== text) el.textContent = text;
}

function renderBars(f0) {
  const bars = $('h-bars');
  if (!bars) return;
  for (const col of bars.children) {
    const info = harmonicInfo(Number(col.dataset.n), f0, S.a4);
    col.classList.toggle('off', !S.hOn.has(info.n));
    col.classList.toggle('now', S.hStep === info.n);
    col.dataset.ccv = f2(info.freq);
    col.title = `${info.n}× = ${f1(info.freq)} Hz · ${info.name} ${driftAscii(info.cents)} · right-click to copy Hz`;
    setText(col.querySelector('.h-note'), info.name);
    const c = col.querySelector('.h-c');
    c.className = 'h-c ' + driftTone(info.cents);
    c.textContent = driftText(info.cents);
  }
}

export function renderOvertones() {
  const f0 = fundamental();
  const [h1, h3, h5] = [1, 3, 5].map((n) => harmonicInfo(n, f0, S.a4));
  setText($('h-m1l'), `f₀ · ${h1.name}`);
  setText($('h-m2l'), `3× · ${h3.name}`);
  setText($('h-m3l'), `5× · ${h5.name}`);
  setMetric('h-m1', `${f2(h1.freq)} Hz`, f2(h1.freq));
  setMetric('h-m2', `${f1(h3.freq)} Hz`, f1(h3.freq));
  setMetric('h-m3', `${f1(h5.freq)} Hz`, f1(h5.freq));

  const pc = $('h-pc');
  if (pc) pc.value = String(S.hPC);
  const oct = $('h-oct');
  if (oct) oct.value = String(S.hOct);
  const hz = $('h-hz');
  if (hz) {
    hz.dataset.cv = f2(f0);
    setText(hz, `${f2(f0)} Hz`);
  }
  const sweep = $('h-sweep');
  if (sweep) sweep.textContent = S.hSweeping ? '■ Stop' : '↗ Sweep';
  const play = $('h-play');
  if (play) play.disabled = S.hOn.size === 0;
  renderBars(f0);
}

// The two lists and the sixteen bars are made once; renders only update them.
function fillStatic() {
  $('h-pc')?.replaceChildren(...NAMES.map((name, i) => new Option(name, String(i))));
  $('h-oct')?.replaceChildren(...OCTAVES.map((o) => new Option(`Octave ${o}`, String(o))));
  const bars = $('h-bars');
  if (!bars) return;
  bars.replaceChildren(
    ...HNUMBERS.map((n) => {
      const col = document.createElement('div');
      col.className = 'h-col';
      col.dataset.n = String(n);
      col.innerHTML =
        `<div class="h-bar" style="--h:${barHeight(n)}px"></div>` +
        `<div class="h-n">${n}×</div><div class="h-note" data-ccv-mark></div><div class="h-c"></div>`;
      return col;
    }),
  );
}

export function bindOvertones() {
  fillStatic();
  const pick = (id, key) =>
    $(id)?.addEventListener('change', (e) => {
      change({ [key]: Number(e.target.value) }, renderOvertones);
    });
  pick('h-pc', 'hPC');
  pick('h-oct', 'hOct');

  $('h-all')?.addEventListener('click', () => {
    S.hOn = new Set(HNUMBERS);
    renderOvertones();
  });
  $('h-456')?.addEventListener('click', () => {
    S.hOn = new Set([4, 5, 6]);
    renderOvertones();
  });
  $('h-play')?.addEventListener('click', () => {
    stat('play-overtones');
    playPartials(partialsOf(S.hOn, fundamental()));
  });
  $('h-sweep')?.addEventListener('click', () => {
    if (S.hSweeping) stopSweep();
    else startSweep();
    renderOvertones();
  });

  // A left click toggles the harmonic and sounds it alone, whichever way it was switched.
  $('h-bars')?.addEventListener('click', (e) => {
    const col = e.target.closest('.h-col');
    if (!col) return;
    const n = Number(col.dataset.n);
    if (S.hOn.has(n)) S.hOn.delete(n);
    else S.hOn.add(n);
    renderOvertones();
    playSine(fundamental() * n);
  });
}
