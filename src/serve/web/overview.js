// The overview of the indexed pages: a grid of cells, one a page, or one a run of pages
// (a bucket of /api/series) while they are more than the grid holds, coloured by a
// figure per page or by its deviation from the prediction, with a legend. A click (or
// Enter) on a run zooms into it, on a page opens that page's map (#page=P); − zooms out.
import { fetchJson, serverWords } from './api.js';
import { decimal } from './charts.js';
import { FIGURES } from './figures.js';
import { currentLanguage, grouped, say } from './words.js';

const COLUMNS = 50;
const CELLS = 1500;  // at most this many cells: 30 rows of 50
const GAP = 1;       // screen pixels between cells
// The figures the overview colours by: those /api/series has (the counts and the largest gap).
const SHOWN = FIGURES.filter((f) => f.total === 'sum' || f.key === 'max_gap');

const view = { from: null, to: null, stack: [], answer: null, cells: [], focus: 0, serial: 0 };
window.zemtarOverview = view;

const $ = (id) => document.getElementById(id);

// A colour of t in 0..1: dark blue through green to yellow, as viridis runs.
function ramp(t) {
  const stops = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  const x = Math.min(Math.max(t, 0), 1) * (stops.length - 1);
  const i = Math.min(Math.floor(x), stops.length - 2);
  const f = x - i;
  const c = stops[i].map((v, k) => Math.round(v + f * (stops[i + 1][k] - v)));
  return `rgb(${c[0]},${c[1]},${c[2]})`;
}
// A deviation in -1..1: blue below, white at 0, red above.
function diverging(t) {
  const s = Math.min(Math.max(t, -1), 1);
  const a = Math.round(255 * (1 - Math.abs(s)));
  return s < 0 ? `rgb(${a},${a},255)` : `rgb(255,${a},${a})`;
}

// Each cell's value: the figure per page, or (deviation) counted / predicted - 1; the
// prediction per page where there is no index.
function cellValue(b, answer, mode) {
  const held = Number(b.pages);
  if (!answer.indexed) {
    const span = Number(BigInt(b.last) - BigInt(b.first) + 1n);
    return mode === 'deviation' || b.expected === null ? null : b.expected / span;
  }
  if (held === 0) return null;
  const perPage = Number(b.sum) / held;
  if (mode !== 'deviation') return perPage;
  return b.expected > 0 ? Number(b.sum) / b.expected - 1 : null;
}

function figureKey() { return $('overview-figure').value; }
// The deviation unless there is no index to deviate (then the prediction per page, and
// the choice of the deviation is given up).
function mode() {
  const indexed = !view.answer || view.answer.indexed;
  const deviation = document.querySelector('input[name=overview-mode][value=deviation]');
  deviation.disabled = !indexed;
  return indexed ? document.querySelector('input[name=overview-mode]:checked').value : 'value';
}

// The range shown read again and drawn.
function load() {
  const serial = ++view.serial;
  const range = view.from === null ? '' : `&from=${view.from}&to=${view.to}`;
  $('overview').dataset.state = 'loading';
  fetchJson(`/api/series?figure=${figureKey()}&points=${CELLS}${range}`).then((r) => {
    if (serial !== view.serial) return;
    if (!r.ok) {
      $('overview').dataset.state = 'failed';
      $('overview-note').textContent = say('seriesFailed', serverWords(r.status, r.body));
      return;
    }
    view.answer = r.body;
    view.focus = Math.min(view.focus, r.body.buckets.length - 1);
    draw();
  }, () => {
    if (serial !== view.serial) return;
    $('overview').dataset.state = 'failed';
    $('overview-note').textContent = say('seriesFailed', serverWords(0));
  });
}

// The cells drawn from the last answer, the legend beside them.
function draw() {
  const answer = view.answer;
  if (!answer) return;
  const canvas = $('overview-cells');
  const m = mode();
  const values = answer.buckets.map((b) => cellValue(b, answer, m));
  const known = values.filter((v) => v !== null);
  const low = known.length ? Math.min(...known) : 0;
  const high = known.length ? Math.max(...known) : 0;
  const reach = Math.max(Math.abs(low), Math.abs(high)) || 1;
  const width = Math.max(200, canvas.parentElement.clientWidth - 4);
  const size = Math.max(4, Math.floor(width / COLUMNS));
  const rows = Math.ceil(answer.buckets.length / COLUMNS);
  canvas.width = COLUMNS * size;
  canvas.height = rows * size;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  view.cells = answer.buckets.map((b, i) => {
    const x = (i % COLUMNS) * size;
    const y = Math.floor(i / COLUMNS) * size;
    const v = values[i];
    ctx.fillStyle = v === null ? '#303030' : m === 'deviation' ? diverging(v / reach) : ramp(high > low ? (v - low) / (high - low) : 0.5);
    ctx.fillRect(x, y, size - GAP, size - GAP);
    return { x, y, size, bucket: b, value: v };
  });
  if (view.cells[view.focus]) {
    const c = view.cells[view.focus];
    ctx.strokeStyle = '#55ffff';
    ctx.lineWidth = 2;
    ctx.strokeRect(c.x + 1, c.y + 1, c.size - GAP - 2, c.size - GAP - 2);
  }
  drawLegend(m, low, high, reach, answer);
  const note = $('overview-note');
  note.textContent = answer.indexed
    ? say('indexedRange', grouped(answer.pages), grouped(answer.from), grouped(answer.to), grouped(answer.width))
    : say('noIndex');
  note.dataset.indexed = String(answer.indexed);
  $('overview-out').disabled = view.stack.length === 0;
  $('overview').dataset.state = 'done';
  $('overview').dataset.width = answer.width;
  describe(view.focus);
}

function drawLegend(m, low, high, reach, answer) {
  const legend = $('overview-legend');
  legend.replaceChildren();
  const bar = document.createElement('span');
  bar.className = 'legend-bar';
  const stops = [];
  for (let i = 0; i <= 10; i++) stops.push(m === 'deviation' ? diverging(-1 + i / 5) : ramp(i / 10));
  bar.style.background = `linear-gradient(to right, ${stops.join(', ')})`;
  const lowText = document.createElement('span');
  const highText = document.createElement('span');
  if (m === 'deviation') {
    lowText.textContent = `−${decimal(100 * reach, 2)} %`;
    highText.textContent = `+${decimal(100 * reach, 2)} %`;
  } else {
    const digits = answer.width === '1' && answer.indexed ? 0 : 1;
    lowText.textContent = `${say('legendLow')} ${decimal(low, digits)}`;
    highText.textContent = `${decimal(high, digits)} ${say('legendHigh')}`;
  }
  const none = document.createElement('span');
  none.className = 'legend-none';
  none.textContent = say('notIndexed');
  legend.append(lowText, bar, highText, none);
}

// The words of cell i: its pages and their exact figures.
function describe(i) {
  const c = view.cells[i];
  const out = $('overview-cell');
  if (!c) {
    out.textContent = '';
    return;
  }
  const b = c.bucket;
  const f = SHOWN.find((s) => s.key === view.answer.figure);
  const name = f[currentLanguage()];
  const span = Number(BigInt(b.last) - BigInt(b.first) + 1n);
  if (b.sum === null) {
    const per = b.expected === null ? null : b.expected / span;
    out.textContent = say('cellEmpty', grouped(b.first), grouped(b.last), decimal(per));
  } else if (b.first === b.last) {
    out.textContent = say('cellPage', grouped(b.first), grouped(b.sum), name, decimal(b.expected));
  } else {
    out.textContent = say('cellValue', name, decimal(Number(b.sum) / Number(b.pages)), grouped(b.first), grouped(b.last),
      grouped(b.pages), grouped(b.sum));
  }
  if (c.value !== null && mode() === 'deviation') {
    const sign = c.value > 0 ? '+' : c.value < 0 ? '−' : '';
    out.textContent += ` · ${say('cellDeviation', `${sign}${decimal(Math.abs(100 * c.value), 2)} %`)}`;
  }
  out.dataset.first = b.first;
  out.dataset.last = b.last;
}

// A cell chosen: a run zooms in, a page opens its map.
function open(i) {
  const c = view.cells[i];
  if (!c) return;
  const b = c.bucket;
  if (b.first === b.last) {
    location.hash = `#page=${b.first}`;
    document.dispatchEvent(new CustomEvent('zemtar-view', { detail: 'map' }));
    return;
  }
  view.stack.push({ from: view.from, to: view.to, focus: i });
  view.from = b.first;
  view.to = b.last;
  view.focus = 0;
  load();
}

function zoomOut() {
  const back = view.stack.pop();
  if (!back) return;
  view.from = back.from;
  view.to = back.to;
  view.focus = back.focus;
  load();
}

function cellAt(e) {
  const canvas = $('overview-cells');
  const r = canvas.getBoundingClientRect();
  const x = (e.clientX - r.left) * (canvas.width / r.width);
  const y = (e.clientY - r.top) * (canvas.height / r.height);
  return view.cells.findIndex((c) => x >= c.x && x < c.x + c.size && y >= c.y && y < c.y + c.size);
}

let wired = false;
function wire() {
  if (wired) return;
  wired = true;
  const select = $('overview-figure');
  for (const f of SHOWN) {
    const option = document.createElement('option');
    option.value = f.key;
    select.append(option);
  }
  nameFigures();
  select.addEventListener('change', load);
  for (const radio of document.querySelectorAll('input[name=overview-mode]')) radio.addEventListener('change', draw);
  $('overview-out').addEventListener('click', zoomOut);
  $('overview-all').addEventListener('click', () => {
    view.stack = [];
    view.from = null;
    view.to = null;
    view.focus = 0;
    load();
  });
  const canvas = $('overview-cells');
  canvas.addEventListener('mousemove', (e) => {
    const i = cellAt(e);
    if (i >= 0) describe(i);
  });
  canvas.addEventListener('click', (e) => {
    const i = cellAt(e);
    if (i < 0) return;
    view.focus = i;
    open(i);
  });
  canvas.addEventListener('keydown', (e) => {
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -COLUMNS, ArrowDown: COLUMNS };
    if (moves[e.key] !== undefined) {
      const next = view.focus + moves[e.key];
      if (next >= 0 && next < view.cells.length) {
        view.focus = next;
        draw();
      }
    } else if (e.key === 'Enter' || e.key === ' ') {
      open(view.focus);
    } else if (e.key === '-' || e.key === 'Backspace') {
      zoomOut();
    } else {
      return;
    }
    e.preventDefault();
  });
  window.addEventListener('resize', () => { if (!$('overview').hidden) draw(); });
}

function nameFigures() {
  for (const option of $('overview-figure').options) option.textContent = SHOWN.find((f) => f.key === option.value)[currentLanguage()];
}

export function showOverview() {
  wire();
  if (view.answer) draw();
  else load();
}

document.addEventListener('zemtar-language', () => {
  if (!wired) return;
  nameFigures();
  if (!$('overview').hidden) draw();
});
