// What the controls ask for: going to a typed number, the same place on the page
// before or after (or on page 0), and the searches for the next or previous twin,
// quadruplet or gap on the server, one at a time and stoppable.
import { goNumber, resolveNumber } from './address.js';
import { fetchJson, serverWords } from './api.js';
import { LAST_NUMBER, LAST_PAGE, PER_PAGE } from './geometry.js';
import { $, gotoMessage, message } from './panel.js';
import { PATTERN_WORDS } from './patterns.js';
import { state } from './state.js';
import { currentLanguage, grouped, say, typedDigits } from './words.js';

// ---- going to a number, paging ----

export async function gotoTyped(event) {
  if (event) event.preventDefault();
  const text = $('goto').value.trim();
  if (text === '') return;
  const r = await resolveNumber(text);
  if (r.n === undefined) {
    gotoMessage(r.status, text);
    return;
  }
  goNumber(r.n, { push: true, marks: [] });
  const n = r.n;
  gotoMessage(0, () => say('goneTo', grouped(n)), true);
}

// The same place on the page before or after.
export function stepPage(delta) {
  if (state.n === null) return;
  if (delta < 0 && state.page === 0n) return message(() => say('firstPage'));
  if (delta > 0 && state.page === LAST_PAGE) return message(() => say('lastPage'));
  message('');
  // The last page ends at psi13 - 1: a place past it goes to that number.
  const n = state.n + BigInt(delta) * PER_PAGE;
  goNumber(n > LAST_NUMBER ? LAST_NUMBER : n, { push: true, move: false });
}

export function homePage() {
  if (state.n === null || state.page === 0n) return;
  message('');
  goNumber(state.n % PER_PAGE, { push: true, move: false });
}

// ---- searching ----

// The next (or, backward, the previous) hit of pattern from the selection on; the view
// goes to it and marks its members.
export function find(pattern, backward) {
  if (state.n === null) return;
  if (state.search) state.search.abort();
  state.search = null;
  // The pattern's name in the language shown when a message says it.
  const word = () => PATTERN_WORDS[pattern][currentLanguage()];
  let url = `/api/find?pattern=${pattern}&count=1`;
  if (pattern === 'gap') {
    const k = gapAsked();
    if (k === null) return;
    url += `&k=${k}`;
  }
  const none = () => say(pattern === 'gap' ? (backward ? 'noneEarlierGap' : 'noneLaterGap') : (backward ? 'noneEarlier' : 'noneLater'), word());
  const from = backward ? state.n - 1n : state.n + 1n;
  if (from < 0n || from > LAST_NUMBER) {
    message(none);
    return;
  }
  url += `&from=${from}` + (backward ? '&backward=1' : '');
  const control = new AbortController();
  state.search = control;
  $('stop').disabled = false;
  document.body.dataset.search = 'running';
  const at = state.n;
  message(() => say(backward ? 'searchingBefore' : 'searchingAfter', word(), grouped(at)));
  const finished = () => {
    if (state.search !== control) return false;
    state.search = null;
    $('stop').disabled = true;
    document.body.dataset.search = 'idle';
    return true;
  };
  fetchJson(url, control.signal).then((r) => {
    if (!finished()) return;
    if (!r.ok) {
      message(() => say('searchFailed', serverWords(r.status, r.body)));
      return;
    }
    const hit = r.body.hits[0];
    if (!hit) {
      message(r.body.complete === false ? () => say('searchEmpty', word()) : none);
      return;
    }
    goToHit(pattern, word, hit);
  }, (e) => {
    if (!finished()) return;
    message(e && e.name === 'AbortError' ? () => say('searchStopped') : () => say('searchFailed', serverWords(0)));
  });
}

// The least gap typed in, a whole number from 1 up to a page's numbers (1 finds the gap
// after 2, an odd K what K + 1 finds above it); null (and a message saying so) for anything else.
function gapAsked() {
  const typed = typedDigits($('gap-k').value.trim());
  const k = typed !== null && typed.length <= 8 ? Number(typed) : NaN;
  if (!(k >= 1 && k <= Number(PER_PAGE))) {
    message(() => say('gapRange', grouped(PER_PAGE)));
    return null;
  }
  return k;
}

// Shows a hit: its first prime selected, its members (a gap's two primes) marked and named.
function goToHit(pattern, word, hit) {
  const first = BigInt(hit.first);
  let text;
  let marks;
  if (pattern === 'gap') {
    const end = BigInt(hit.end);
    marks = [first, end];
    text = () => say('gapHit', word(), grouped(hit.gap), grouped(first), grouped(end));
  } else {
    marks = hit.members.map((m) => BigInt(m));
    text = () => `${word()} ${grouped(first)}` + marks.slice(1).map((m) => ` +${m - first}`).join('');
  }
  goNumber(first, { push: true, marks });
  message(text, true);
}

export function stopSearch() {
  if (state.search) state.search.abort();
}
