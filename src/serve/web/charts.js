// The charts of the indexed pages (Chart.js, the classic script that sets window.Chart):
// primes, twins and quadruplets per page as the ratio of what was counted to what number
// theory predicts (1 where they agree; without an index the prediction per page alone),
// pi(x) - li(x) where pi is known, and the largest gap per page against (ln p)^2 with
// the known maximal gaps marked. Each point is a bucket of /api/series; its tooltip
// names the bucket's exact figures, the strings of the answer, never a rounded double.
// The charts are kept in window.zemtarCharts.
import { fetchJson, serverWords } from './api.js';
import { PER_PAGE } from './geometry.js';
import { chartLocale, grouped, say } from './words.js';

const POINTS = 500;
const COLOURS = { counted: '#ff5555', predicted: '#55ffff', cramer: '#ffff55', records: '#ffffff' };
// What each chart shows: the figure asked of the server and the words of its heading.
const COUNT_CHARTS = [
  { id: 'primes', figure: 'primes', head: 'chartPrimes' },
  { id: 'twins', figure: 'twins', head: 'chartTwins' },
  { id: 'quadruplets', figure: 'quadruplets', head: 'chartQuadruplets' },
];

let series = null;  // {primes, twins, quadruplets, max_gap}: the answers, once read
let loading = null;
const charts = {};
window.zemtarCharts = charts;

// A double in the language's digits: "1,234.5" or "1.234,5"; never "-0".
export function decimal(v, digits = 1) {
  if (v === null || v === undefined) return '–';
  return new Intl.NumberFormat(chartLocale(), {
    minimumFractionDigits: digits, maximumFractionDigits: digits, signDisplay: 'negative',
  }).format(v);
}

// An axis tick with as many decimals as the step between ticks needs (0.995, 1.000,
// 1.005 rather than 1.00 three times), a tick at zero written 0 (never "-0.00" from
// the rounding of the step's sums).
export function tick(v, index, ticks) {
  const step = ticks && ticks.length > 1 ? Math.abs(ticks[1].value - ticks[0].value) : Math.abs(v);
  const digits = step > 0 && step < 1 ? Math.min(12, Math.ceil(-Math.log10(step) - 1e-9)) : 0;
  const value = step > 0 && Math.abs(v) < step * 1e-6 ? 0 : v;
  return decimal(value, digits);
}

// Every figure the charts draw, read once: a second view of the charts draws them again
// from what was read.
export function loadSeries() {
  if (!loading) {
    const figures = ['primes', 'twins', 'quadruplets', 'max_gap'];
    loading = Promise.all(figures.map((f) => fetchJson(`/api/series?figure=${f}&points=${POINTS}`)))
      .then((answers) => {
        const failed = answers.find((r) => !r.ok);
        if (failed) throw new Error(serverWords(failed.status, failed.body));
        series = Object.fromEntries(figures.map((f, i) => [f, answers[i].body]));
        return series;
      })
      .catch((e) => {
        loading = null;
        throw e;
      });
  }
  return loading;
}

// The pages a bucket spans, as a number (exact: pages stay below 2^53).
const spanOf = (b) => Number(BigInt(b.last) - BigInt(b.first) + 1n);

// The lines of a bucket's tooltip that every chart shares.
function pagesLine(b) {
  return b.first === b.last ? `${say('tipPage', grouped(b.first))} (${grouped(b.pages)})`
    : say('tipPages', grouped(b.first), grouped(b.last), grouped(b.pages));
}

function baseOptions(xTitle, yTitle) {
  return {
    animation: false,
    responsive: true,
    maintainAspectRatio: false,
    parsing: false,
    normalized: true,
    interaction: { mode: 'nearest', axis: 'x', intersect: false },
    scales: {
      x: {
        type: 'linear',
        title: { display: true, text: xTitle },
        ticks: { callback: (v) => (Number.isFinite(v) && Math.abs(v) < 1e21 ? grouped(BigInt(Math.round(v))) : v), maxTicksLimit: 6, maxRotation: 0 },
      },
      y: { title: { display: true, text: yTitle }, ticks: { callback: tick } },
    },
    plugins: { legend: { labels: { boxWidth: 12 } }, tooltip: { callbacks: {} } },
  };
}

// With an index: counted / predicted per bucket of pages held, beside the line at 1 where
// the two agree. Without one there is nothing to compare: the prediction per page alone.
function countChart(chart, answer) {
  if (!answer.indexed) return predictionChart(answer);
  const ratio = [];
  const one = [];
  for (const b of answer.buckets) {
    const x = Number(b.first);
    const known = Number(b.pages) > 0 && b.expected !== null && b.expected > 0;
    ratio.push({ x, y: known ? Number(b.sum) / b.expected : null, b });
    one.push({ x, y: 1, b });
  }
  const options = baseOptions(say('axisPage'), say('axisRatio'));
  options.plugins.tooltip.filter = (item) => item.datasetIndex === 0;
  options.plugins.tooltip.callbacks = {
    title: (items) => pagesLine(items[0].raw.b),
    label: (item) => {
      const b = item.raw.b;
      if (b.sum === null || Number(b.pages) === 0) return say('notIndexed');
      return [say('tipSum', grouped(b.sum), grouped(b.min), grouped(b.max)), say('tipExpected', decimal(b.expected)),
        say('tipRatio', decimal(item.raw.y, 4))];
    },
  };
  return {
    type: 'line',
    data: {
      datasets: [
        { label: say('countedByPredicted'), data: ratio, borderColor: COLOURS.counted, backgroundColor: COLOURS.counted, pointRadius: 0, borderWidth: 1.5, spanGaps: false },
        // Drawn over the counts (a lower order is drawn later), so that it stays in sight.
        { label: say('agree'), data: one, borderColor: COLOURS.predicted, backgroundColor: COLOURS.predicted, pointRadius: 0, borderWidth: 1.5, borderDash: [5, 3], order: -1 },
      ],
    },
    options,
  };
}

function predictionChart(answer) {
  const predicted = answer.buckets.map((b) => {
    const span = spanOf(b);
    return { x: Number(b.first), y: b.expected !== null && span > 0 ? b.expected / span : null, b };
  });
  const options = baseOptions(say('axisPage'), say('axisPerPage'));
  options.plugins.tooltip.callbacks = {
    title: (items) => pagesLine(items[0].raw.b),
    label: (item) => say('tipExpectedPerPage', decimal(item.raw.y)),
  };
  return {
    type: 'line',
    data: { datasets: [{ label: say('predictedPerPage'), data: predicted, borderColor: COLOURS.predicted, backgroundColor: COLOURS.predicted, pointRadius: 0, borderWidth: 1.5, borderDash: [5, 3] }] },
    options,
  };
}

// pi(x) - li(x) at the end of each bucket where pi is known (the index holds every page
// from 0 to there); null when it is known nowhere.
function piChart(answer) {
  const points = answer.buckets.filter((b) => b.pi !== null).map((b) => ({ x: Number(b.last_number), y: b.pi_minus_li, b }));
  if (points.length === 0) return null;
  const options = baseOptions(say('axisX'), say('piMinusLi'));
  options.plugins.tooltip.callbacks = {
    title: (items) => pagesLine(items[0].raw.b),
    label: (item) => [say('tipPi', grouped(item.raw.b.last_number), grouped(item.raw.b.pi)), say('tipPiLi', decimal(item.raw.b.pi_minus_li))],
  };
  return {
    type: 'line',
    data: { datasets: [{ label: say('piMinusLi'), data: points, borderColor: COLOURS.counted, backgroundColor: COLOURS.counted, pointRadius: 0, borderWidth: 1.5 }] },
    options,
  };
}

// Why pi(x) - li(x) is drawn where it is (or not at all): pi needs every page from 0.
function piWords(answer) {
  const known = answer.buckets.filter((b) => b.pi !== null);
  if (!answer.indexed) return say('piNoIndex');
  if (known.length === 0) return say('piNoPageZero');
  const last = known[known.length - 1];
  if (last !== answer.buckets[answer.buckets.length - 1]) return say('piUntil', grouped(last.last));
  return '';
}

function gapChart(answer) {
  const largest = [];
  const cramer = [];
  const records = [];
  for (const b of answer.buckets) {
    const x = Number(b.first);
    largest.push({ x, y: b.max !== null ? Number(b.max) : null, b });
    cramer.push({ x, y: b.cramer, b });
    for (const r of b.records) records.push({ x: Number(BigInt(r.prime) / BigInt(PER_PAGE)), y: Number(r.gap), b, r });
  }
  const options = baseOptions(say('axisPage'), say('axisGap'));
  options.plugins.tooltip.callbacks = {
    title: (items) => pagesLine(items[0].raw.b),
    label: (item) => {
      const { b, r } = item.raw;
      if (item.datasetIndex === 0) return b.max === null ? say('notIndexed') : say('tipGap', grouped(b.max), grouped(b.max_start));
      if (item.datasetIndex === 1) return say('tipCramer', decimal(b.cramer), grouped(b.last_number));
      return say('tipRecord', grouped(r.gap), grouped(r.prime));
    },
  };
  return {
    type: 'line',
    data: {
      datasets: [
        { label: say('largestGap'), data: largest, borderColor: COLOURS.counted, backgroundColor: COLOURS.counted, pointRadius: 0, borderWidth: 1.5, spanGaps: false },
        { label: say('cramerLine'), data: cramer, borderColor: COLOURS.cramer, backgroundColor: COLOURS.cramer, pointRadius: 0, borderWidth: 1.5, borderDash: [5, 3] },
        { label: say('recordGaps'), data: records, type: 'scatter', showLine: false, borderColor: COLOURS.records, backgroundColor: COLOURS.records, pointRadius: 3.5, pointStyle: 'rectRot' },
      ],
    },
    options,
  };
}

function draw(id, config) {
  if (charts[id]) charts[id].destroy();
  delete charts[id];
  const canvas = document.getElementById(`chart-${id}`);
  canvas.hidden = config === null;
  if (config !== null) charts[id] = new window.Chart(canvas, config);
}

// Draws every chart from the answers (again, after a change of language).
function drawAll() {
  if (!series) return;
  const view = document.getElementById('charts');
  const primes = series.primes;
  const note = document.getElementById('charts-note');
  note.textContent = primes.indexed
    ? say('indexedRange', grouped(primes.pages), grouped(primes.from), grouped(primes.to), grouped(primes.width))
    : say('noIndex');
  note.dataset.indexed = String(primes.indexed);
  window.Chart.defaults.color = '#dddddd';
  window.Chart.defaults.borderColor = '#333333';
  window.Chart.defaults.font.family = '"DejaVu Sans", Arial, Helvetica, sans-serif';
  for (const chart of COUNT_CHARTS) draw(chart.id, countChart(chart, series[chart.figure]));
  const pi = piChart(primes);
  draw('pili', pi);
  const piNote = document.getElementById('pili-note');
  piNote.textContent = piWords(primes);
  piNote.hidden = piNote.textContent === '';
  piNote.classList.toggle('instead', pi === null);
  draw('gaps', gapChart(series.max_gap));
  view.dataset.state = 'done';
}

// The charts, read when first shown and drawn again while shown.
export function showCharts() {
  const view = document.getElementById('charts');
  if (series) {
    drawAll();
    return;
  }
  view.dataset.state = 'loading';
  document.getElementById('charts-note').textContent = say('seriesLoading');
  loadSeries().then(drawAll, (e) => {
    view.dataset.state = 'failed';
    document.getElementById('charts-note').textContent = say('seriesFailed', e.message);
  });
}

document.addEventListener('zemtar-language', () => {
  if (!document.getElementById('charts').hidden) drawAll();
});
