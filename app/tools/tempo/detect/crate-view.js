// The crate's table under the card: shown once more than one file is in play (one file keeps the
// card as it was). Rebuilt from the crate when rows come, go or move; one row redrawn otherwise.
// Only the rows in and near the table's scrolled view exist as elements (spacers stand for the
// rest): every laid-out row costs the page tens of kilobytes, and a crate holds thousands.
import { $ } from '../../../core/dom.js';
import { mixingRows, progressOf, rowView, shownRows, timeLeftText } from './crate.js';
import { crate, crateInPlay, queue, waitingCount } from './crate-queue.js';

export const SORT_LABELS = [
  { id: 'added', label: 'Added' },
  { id: 'name', label: 'Name' },
  { id: 'tempo', label: 'Tempo' },
  { id: 'key', label: 'Key' },
];

const COLUMNS = ['name', 'tempo', 'key', 'confidence', 'length', 'state'];
const ROW_PX = 26; // until a row has been measured
const AROUND = 20; // rows made beyond the view, each way
const VIEW_PX = 360; // the scroll box's height, while it has none (hidden)

let rowPx = 0;
let windowStart = -1;

function cell(text, cls) {
  const td = document.createElement('td');
  td.className = cls;
  td.textContent = text;
  return td;
}

function button(act, text, title) {
  const b = document.createElement('button');
  b.type = 'button';
  b.dataset.act = act;
  b.textContent = text;
  b.title = title;
  return b;
}

function fillRow(tr, row, marked) {
  const v = rowView(row);
  tr.dataset.row = String(row.id);
  tr.className = `crow ${row.state}`;
  tr.classList.toggle('sel', crate.selected === row.id);
  tr.classList.toggle('mix', marked.has(row.id));
  tr.classList.toggle('shown', crate.shown === row.id);
  const cells = COLUMNS.map((c) => cell(v[c], 'c-' + c));
  if (v.code) {
    const code = document.createElement('span');
    code.className = 'ccode';
    code.textContent = ' ' + v.code;
    cells[2].append(code);
  }
  cells[0].title = row.name;
  if (row.state === 'failed') {
    cells[5].title = row.error;
    tr.title = row.error;
  }
  const acts = document.createElement('td');
  acts.className = 'c-acts';
  if (row.result) acts.append(button('copy', 'Copy', 'Copy this row: tempo, key and code'));
  if (row.state === 'failed' && (row.token || row.file)) acts.append(button('retry', 'Retry', 'Analyse this file again'));
  acts.append(button('remove', '×', 'Remove this file from the crate'));
  tr.replaceChildren(...cells, acts);
}

function renderBar() {
  const running = queue.active;
  const waiting = waitingCount();
  let text = '';
  if (running) {
    const total = queue.finished + waiting + crate.rows.filter((r) => r.state === 'analysing').length;
    const p = progressOf(crate, { total, finished: queue.finished, elapsedMs: queue.elapsedMs });
    text = [p.text, timeLeftText(p.leftMs), queue.stopping ? 'stopping after this file' : ''].filter(Boolean).join(' · ');
  } else {
    const n = crate.rows.length;
    text = `${n} ${n === 1 ? 'file' : 'files'}` + (waiting ? ` · ${waiting} waiting` : '');
  }
  $('t-crateprogress').textContent = text;
  const stop = $('t-cratestop');
  stop.textContent = running || waiting === 0 ? 'Stop' : 'Go on';
  stop.disabled = running ? queue.stopping : waiting === 0;
  $('t-crateclear').disabled = crate.rows.length === 0;
  $('t-cratenote').textContent = crate.note ?? '';
  for (const b of $('t-cratesort').children) {
    const on = b.dataset.sort === crate.sort;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', String(on));
  }
}

export function buildCrateSort() {
  const seg = $('t-cratesort');
  if (!seg || seg.children.length) return;
  for (const { id, label } of SORT_LABELS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.sort = id;
    b.textContent = label;
    seg.append(b);
  }
}

// `full`: rows came, went or moved; else only `row` changed (and the bar).
export function renderCrate(full = true, row = null) {
  const box = $('t-crate');
  if (!box) return;
  box.hidden = !crateInPlay();
  renderBar();
  const marked = mixingRows(crate, $('t-cratetempo').checked);
  const body = $('t-craterows');
  if (!full && row) {
    const tr = body.querySelector(`tr[data-row="${row.id}"]`);
    if (tr) fillRow(tr, row, marked);
    return; // a row out of view is made when it comes into view
  }
  const all = shownRows(crate);
  const wrap = $('t-cratewrap');
  const height = rowPx || ROW_PX;
  const first = Math.max(0, Math.floor(wrap.scrollTop / height) - AROUND);
  const last = Math.min(all.length, first + Math.ceil((wrap.clientHeight || VIEW_PX) / height) + 2 * AROUND);
  windowStart = first;
  const rows = document.createDocumentFragment();
  if (first > 0) rows.append(spacer(first * height));
  for (const r of all.slice(first, last)) {
    const tr = document.createElement('tr');
    fillRow(tr, r, marked);
    rows.append(tr);
  }
  if (last < all.length) rows.append(spacer((all.length - last) * height));
  body.replaceChildren(rows);
  if (!rowPx) rowPx = body.querySelector('tr[data-row]')?.getBoundingClientRect().height || 0;
}

function spacer(px) {
  const tr = document.createElement('tr');
  tr.className = 'cspace';
  tr.style.height = px + 'px';
  tr.setAttribute('aria-hidden', 'true');
  return tr;
}

// Scrolling the table makes the rows that come into view.
export function followCrateScroll() {
  const wrap = $('t-cratewrap');
  let pending = false;
  wrap.addEventListener('scroll', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      const at = Math.max(0, Math.floor(wrap.scrollTop / (rowPx || ROW_PX)) - AROUND);
      if (Math.abs(at - windowStart) >= AROUND / 2) renderCrate(true);
    });
  });
}
