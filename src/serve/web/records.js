// The maximal gaps between primes below 2^64, and the published ones past it, as a table
// folded in the panel: each row links to the gap on its page, says what the server's
// index shows of it, and (below 2^64) has a button that asks the server to check the
// gap there and then. The table is asked for
// when it is first opened; its words follow the language shown.
import { fetchJson, serverWords } from './api.js';
import { oeisLinks } from './oeis.js';
import { $ } from './panel.js';
import { state } from './state.js';
import { currentLanguage, grouped, say, tableLocale } from './words.js';

const STATUS_WORDS = {
  confirmed: 'recordConfirmed',
  shares_page: 'recordSharesPage',
  not_searched: 'recordNotSearched',
  contradicted: 'recordContradicted',
  no_index: 'recordNoIndex',
  past_2_64: 'recordPast2To64',
};

let answer = null;           // the server's /api/records, once there
let loading = false;
const checks = new Map();    // "prime/gap" -> {state, body, status}

// A decimal in the language shown: 35.31 or 35,31.
function decimal(text, digits) {
  const locale = tableLocale();
  return new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(Number(text));
}

// The address of the gap's first prime, in the language kept in the address.
function gapLink(prime) {
  const lang = state.langInAddress ? `&lang=${currentLanguage()}` : '';
  return `#n=${prime}${lang}`;
}

export function wireRecords() {
  const panel = $('records-panel');
  $('records-oeis').replaceChildren(...oeisLinks('max_gap').flatMap((a, i) => (i === 0 ? [a] : [' ', a])));
  panel.addEventListener('toggle', () => {
    if (panel.open) loadRecords();
  });
}

// The table opened and the focus on its head (the R key).
export function openRecords() {
  const panel = $('records-panel');
  panel.open = true;
  loadRecords();
  panel.querySelector('summary').focus();
}

function loadRecords() {
  if (answer || loading) return;
  loading = true;
  const table = $('records');
  table.dataset.state = 'loading';
  $('records-note').textContent = '…';
  fetchJson('/api/records').then((r) => {
    loading = false;
    if (!r.ok) {
      table.dataset.state = 'failed';
      $('records-note').textContent = say('recordsFailed', serverWords(r.status, r.body));
      return;
    }
    answer = r.body;
    drawRecords();
  }, () => {
    loading = false;
    table.dataset.state = 'failed';
    $('records-note').textContent = say('recordsFailed', serverWords(0));
  });
}

// The rows, again in the words of the language shown when it changes.
export function relabelRecords() {
  if (answer) drawRecords();
}

function drawRecords() {
  const note = answer.index_error ? say('recordsIndexError', answer.index_error)
    : !answer.index ? say('recordsNoIndex')
      : answer.index_last_page === null ? say('recordsIndexLacksZero')
        : say('recordsIndex', grouped(answer.index_last_page));
  $('records-note').textContent = note;
  const rows = answer.records.map(recordRow);
  $('records').tBodies[0].replaceChildren(...rows);
  $('records').dataset.state = 'done';
}

function recordRow(r) {
  const tr = document.createElement('tr');
  tr.dataset.gap = r.gap;
  tr.dataset.prime = r.prime;
  tr.dataset.status = r.status;
  const gap = document.createElement('td');
  gap.className = 'num';
  gap.textContent = grouped(r.gap);
  const after = document.createElement('td');
  const link = document.createElement('a');
  link.className = 'gap-link num';
  link.href = gapLink(r.prime);
  link.textContent = grouped(r.prime);
  link.title = say('recordLinkTip', grouped(r.page));
  after.append(link);
  const merit = document.createElement('td');
  merit.className = 'num';
  merit.textContent = decimal(r.merit, 2);
  // The index's word and the answer of a check under the link: the panel is narrow.
  const status = document.createElement('span');
  status.className = `record-status ${r.status}`;
  status.textContent = say(STATUS_WORDS[r.status] || 'recordNoIndex');
  const out = document.createElement('span');
  out.className = 'check';
  out.setAttribute('role', 'status');
  after.append(status, out);
  const check = document.createElement('td');
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'confirm';
  button.textContent = say('confirm');
  button.title = say('confirmTip', grouped(r.gap), grouped(r.prime));
  // The server checks gaps below 2^64 only.
  if (r.status === 'past_2_64') button.hidden = true;
  check.append(button);
  tr.append(gap, after, merit, check);
  button.addEventListener('click', () => confirmGap(r, tr));
  showCheck(r, tr);
  return tr;
}

function checkKey(r) {
  return `${r.prime}/${r.gap}`;
}

function confirmGap(r, tr) {
  const key = checkKey(r);
  if (checks.get(key)?.state === 'checking') return;
  checks.set(key, { state: 'checking' });
  showCheck(r, tr);
  fetchJson(`/api/verify-gap?p=${r.prime}&g=${r.gap}`).then((reply) => {
    checks.set(key, reply.ok ? { state: reply.body.consecutive ? 'consecutive' : 'not', body: reply.body }
      : { state: 'failed', status: reply.status, body: reply.body });
    redrawCheck(r);
  }, () => {
    checks.set(key, { state: 'failed', status: 0 });
    redrawCheck(r);
  });
}

// The row may have been drawn again (a change of language) while the server checked.
function redrawCheck(r) {
  for (const tr of $('records').tBodies[0].rows) {
    if (tr.dataset.prime === r.prime && tr.dataset.gap === r.gap) showCheck(r, tr);
  }
}

function showCheck(r, tr) {
  const c = checks.get(checkKey(r));
  const out = tr.querySelector('.check');
  const button = tr.querySelector('button.confirm');
  if (!c) {
    delete tr.dataset.check;
    out.textContent = '';
    return;
  }
  tr.dataset.check = c.state;
  button.disabled = c.state === 'checking';
  if (c.state === 'checking') out.textContent = say('checking');
  else if (c.state === 'consecutive') out.textContent = say('gapConsecutive', grouped(c.body.g), decimal(c.body.merit, 2));
  else if (c.state === 'not') out.textContent = say('gapNotConsecutive', whyNot(c.body));
  else out.textContent = say('checkFailed', serverWords(c.status, c.body));
}

// Why the two numbers are no consecutive primes, in the language shown.
function whyNot(b) {
  const why = [];
  if (!b.start_prime) why.push(say('notPrimeNumber', grouped(b.p)));
  if (!b.end_prime) why.push(say('notPrimeNumber', grouped(b.end)));
  if (b.primes_between !== '0') {
    why.push(b.primes_between === '1' ? say('onePrimeBetween', grouped(b.first_between))
      : say('primesBetween', grouped(b.primes_between), grouped(b.first_between)));
  }
  return why.join('; ');
}
