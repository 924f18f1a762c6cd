// The panel beside the map: the selected number with the primes beside it and its
// index, the eight candidates of the group shown, the page's header and figures, the
// colour key, and the lines for messages. What the server says is asked for here; an
// answer for a number, group or page no longer shown is dropped.
import { fetchJson, poll, serverWords } from './api.js';
import { FIGURES } from './figures.js';
import { oeisLinks } from './oeis.js';
import { GROUPS_PER_ROW, LAST_NUMBER, LAST_PAGE, OFFSETS, PER_GROUP, PER_PAGE } from './geometry.js';
import { groupEnd, groupsOn, groupStart, lastNumberOf } from './places.js';
import { state } from './state.js';
import { currentLanguage, grouped, ordinal, say, sayProblem } from './words.js';

// The EGA's 16 colours, for the key of the codes palette.
const EGA = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
// The group answers kept, by "page/group"; emptied when it grows past this.
const GROUP_CACHE_SIZE = 2000;
const groupCache = new Map();
// What the places past psi13 - 1 at the end of the last page are called.

export const $ = (id) => document.getElementById(id);

export function setText(id, text) {
  $(id).textContent = text;
}

// ---- the number ----

// The selected number at once, the primes beside it and whether it is prime when the
// server answers, its index once counted.
export function showNumber(n) {
  const serial = ++state.numberSerial;
  const current = () => serial === state.numberSerial;
  setText('number', grouped(n));
  $('number').classList.remove('prime');
  setText('number-info', '');
  setText('prev-prime', '…');
  setText('next-prime', '…');
  $('number').dataset.n = n.toString();
  delete $('number').dataset.state;
  fetchJson('/api/where?n=' + n).then((r) => {
    if (!current()) return;
    if (!r.ok) {
      setText('number-info', `(${serverWords(r.status, r.body)})`);
      return;
    }
    showWhere(n, r.body, current);
  }, () => {
    if (current()) setText('number-info', say('noConnection'));
  });
}

function showWhere(n, w, current) {
  setText('prev-prime', w.previous === null ? say('none') : grouped(w.previous));
  setText('next-prime', w.next === null ? say('none') : grouped(w.next));
  if (!w.prime) {
    setText('number-info', w.bit === '-1' && n > 1n ? say('divisible') : say('notPrime'));
    $('number').dataset.state = 'done';
    return;
  }
  $('number').classList.add('prime');
  poll('/api/pi?n=' + n, current, (p) => {
    if (p.status === 200) {
      setText('number-info', say('index', ordinal(p.body.pi)));
      $('number').dataset.state = 'done';
    } else if (p.status === 202) {
      setText('number-info', say('primeCounting'));
    } else {
      setText('number-info', say('primeNotCounted'));
      $('number').dataset.state = 'done';
    }
  });
}

// ---- the group ----

// The eight candidates of a group: the numbers are known at once, whether they are
// prime and their indexes when the server answers.
export function showGroup(page, group) {
  const key = `${page}/${group}`;
  if (key === state.shownKey) return;
  state.shownKey = key;
  const serial = ++state.groupSerial;
  const current = () => serial === state.groupSerial;
  const start = groupStart(page, group);
  const row = Math.floor(group / GROUPS_PER_ROW);
  const x = (group % GROUPS_PER_ROW) * 2;
  if (group >= groupsOn(page)) {
    // The end of the last page holds no number: nothing to ask the server.
    setText('group', say('groupPastEnd', row, x, x + 1));
    renderCells(page, group, null, null, true);
    return;
  }
  setText('group', say('group', grouped(start), grouped(groupEnd(start)), row, x, x + 1));
  const cached = groupCache.get(key);
  renderCells(page, group, cached || null);
  if (cached) return;
  // Under a moving pointer only the group it rests on is asked for.
  setTimeout(() => {
    poll(`/api/group/${page}/${group}`, current, (r) => {
      if (r.ok) {
        if (!r.body.counting) {
          if (groupCache.size > GROUP_CACHE_SIZE) groupCache.clear();
          groupCache.set(key, r.body);
        }
        renderCells(page, group, r.body);
      } else {
        renderCells(page, group, null, serverWords(r.status, r.body));
      }
    });
  }, state.hover ? 40 : 0);
}

function renderCells(page, group, answer, failure, past) {
  const list = $('cells');
  const start = groupStart(page, group);
  const items = [];
  for (let i = 0; i < OFFSETS.length; ++i) items.push(cell(page, group, i, start + BigInt(OFFSETS[i]), answer, failure));
  list.replaceChildren(...items);
  list.dataset.group = `${page}/${group}`;
  list.dataset.state = past ? 'past' : !answer ? (failure ? 'failed' : 'loading') : answer.counting ? 'counting' : 'done';
  refreshSelectedCell();
}

// The line of candidate i, the number n: the number and, when prime, its index; a
// place past psi13 - 1 is no number, and says so.
function cell(page, group, i, n, answer, failure) {
  const li = document.createElement('li');
  const number = document.createElement('span');
  number.className = 'n';
  const index = document.createElement('span');
  index.className = 'pi';
  if (n > LAST_NUMBER) {
    number.textContent = say('pastEnd');
    li.classList.add('past');
    li.append(number, index);
    return li;
  }
  li.dataset.n = n.toString();
  number.textContent = grouped(n);
  if (page === 0n && group === 0 && i === 0) {
    // The place of 1 names 2, 3 and 5, which have no bits of their own.
    number.textContent = '2  3  5';
    index.textContent = say('firstThree');
    li.classList.add('prime');
  } else if (!answer) {
    index.textContent = failure ? `? (${failure})` : '?';
    li.classList.add('unknown');
  } else {
    const c = answer.candidates[i];
    if (c.prime) {
      li.classList.add('prime');
      if (c.pi !== null && c.pi !== undefined) index.textContent = say('index', ordinal(c.pi));
      else if (answer.counting) index.textContent = say('indexCounting');
      else index.textContent = say('indexNotCounted');
    }
  }
  li.append(number, index);
  return li;
}

export function refreshSelectedCell() {
  const selected = state.n === null ? '' : state.n.toString();
  for (const li of $('cells').children) li.classList.toggle('selected', li.dataset.n === selected);
}

// ---- the page ----

// The header of the page shown and its figures (asked for; the last answer shown).
export function showPage(page) {
  document.title = say('pageTitle', grouped(page));
  $('page').textContent = say('page', grouped(page));
  $('range').textContent = say('range', grouped(page * PER_PAGE), grouped(lastNumberOf(page)));
  $('prev-page').disabled = page === 0n;
  $('next-page').disabled = page === LAST_PAGE;
  loadPage(page);
}

// The counts of the page (the figures that add up over pages), each a row of the figure
// list before the largest gap: the list and its words come from the server's table.
const COUNTS = FIGURES.filter((f) => f.total === 'sum');

export function drawFigureRows() {
  const gapTerm = $('fig-gap').previousElementSibling;
  for (const f of COUNTS) {
    const term = document.createElement('dt');
    term.dataset.figure = f.key;
    term.append(document.createElement('span'));
    const value = document.createElement('dd');
    value.id = `fig-${f.key}`;
    value.textContent = '…';
    gapTerm.before(term, value);
  }
  gapTerm.dataset.figure = 'max_gap';
  gapTerm.append(document.createElement('span'));
  // Each figure's OEIS entries after its name.
  for (const term of $('figures').querySelectorAll('dt[data-figure], dt[data-figure-links]')) {
    for (const a of oeisLinks(term.dataset.figure || term.dataset.figureLinks)) term.append(' ', a);
  }
  nameFigureRows();
}

// The figures' words in the language shown.
export function nameFigureRows() {
  for (const term of $('figures').querySelectorAll('dt[data-figure]')) {
    term.firstElementChild.textContent = FIGURES.find((f) => f.key === term.dataset.figure)[currentLanguage()];
  }
}

function loadPage(page) {
  const serial = ++state.pageSerial;
  for (const id of [...COUNTS.map((f) => `fig-${f.key}`), 'fig-gap', 'fig-before', 'fig-source']) setText(id, '…');
  $('figures').dataset.state = 'loading';
  setText('status', say('pageBuilding'));
  poll(`/api/page/${page}`, () => serial === state.pageSerial, (r) => {
    if (!r.ok) {
      setText('status', say('pageFailed', serverWords(r.status, r.body)));
      $('figures').dataset.state = 'failed';
      return;
    }
    showFigures(r.body);
  });
}

function showFigures(s) {
  for (const f of COUNTS) setText(`fig-${f.key}`, grouped(s[f.key]));
  setText('fig-gap', say('gapAfter', grouped(s.max_gap), grouped(s.max_gap_start)));
  // Past 2^64 - 1 no count is made: none is being counted either.
  const before = s.counting ? say('beingCounted') : say('notCounted');
  setText('fig-before', s.primes_before === null ? before : grouped(s.primes_before));
  // A page file that was not used is named, with what is wrong with it.
  const unused = s.file_problem ? sayProblem(s.file_problem) : null;
  setText('fig-source', s.from_file ? say('fromFile') : unused ? say('computedInstead', unused) : say('computed'));
  setText('status', s.counting ? say('countingBefore') : '');
  $('figures').dataset.state = s.counting ? 'counting' : 'done';
}

// ---- the colour key ----

// The 15 colours of the codes palette beside their codes.
export function drawSwatches() {
  const swatches = $('swatches');
  for (let code = 1; code < 16; ++code) {
    const s = document.createElement('span');
    s.className = 'swatch';
    s.style.background = EGA[code];
    s.style.color = code >= 7 && code !== 8 ? '#000' : '#fff';
    s.textContent = String(code);
    swatches.append(s);
  }
}

// The palette's radio button checked and its key shown.
export function showPaletteKey(palette) {
  $(`palette-${palette}`).checked = true;
  for (const p of ['twin', 'codes', 'primes']) $(`key-${p}`).hidden = palette !== p;
}

// ---- messages ----

// The two message lines keep what they say as a function of the language shown, so
// that a change of language says it again (sayMessagesAgain) instead of dropping it.
// Only one of them speaks at a time: a later message of either line empties the other,
// so that what the go-to box said never lingers beside a search's words.
const said = { goto: null, message: null };

// The words a message line shows: words() in the language shown, '' for none.
const wordsOf = (words) => (typeof words === 'function' ? words() : words);

// The line under the go-to box: the number gone to (ok), or why text is none to go to.
export function gotoMessage(status, text, ok) {
  said.goto = { status, text, ok: !!ok };
  said.message = null;
  showGotoMessage();
  showMessage();
}

function showGotoMessage() {
  const msg = $('goto-msg');
  const g = said.goto;
  if (g === null) {
    msg.textContent = '';
    msg.classList.remove('ok');
    delete msg.dataset.status;
    return;
  }
  msg.classList.toggle('ok', g.ok);
  if (g.ok) msg.textContent = wordsOf(g.text);
  else if (g.status === 'other_grouping') msg.textContent = say('otherGrouping', g.text);
  else if (g.status === 400) msg.textContent = say('notANumber', g.text);
  else if (g.status === 404) msg.textContent = say('outside', g.text, grouped(LAST_NUMBER));
  else msg.textContent = say('failedText', g.text, serverWords(g.status));
  msg.dataset.status = g.ok ? 'ok' : String(g.status);
}

// The line beside the search buttons: a search's hit (ok), or what went wrong. words is
// a function that says it in the language shown (or '' for nothing); any message here,
// empty or not, is a later action and ends what the go-to line said.
export function message(words, ok) {
  said.message = words === '' || words === null ? null : { words, ok: !!ok };
  said.goto = null;
  showMessage();
  showGotoMessage();
}

function showMessage() {
  const m = $('message');
  const now = said.message;
  m.textContent = now === null ? '' : wordsOf(now.words);
  m.classList.toggle('ok', now !== null && now.ok);
}

// What the go-to line said goes: the selection was moved by other means.
export function clearGotoMessage() {
  said.goto = null;
  showGotoMessage();
}

// Both message lines emptied: what they said was about the place left.
export function clearMessages() {
  said.goto = null;
  said.message = null;
  showGotoMessage();
  showMessage();
}

// Both message lines in the language just chosen, from what they said.
export function sayMessagesAgain() {
  showGotoMessage();
  showMessage();
}
