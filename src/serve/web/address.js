// Where the view is and how the address says it: going to a number (the map centred on
// it, its page shown, the address written), selecting a number without moving, the
// selection following the pointer, clicks and pans, and the address
// (#n=NUMBER&z=ZOOM[&lang=en|de], or #page=P for a page) read on start, on Back and when
// it is typed in.
import { fetchJson } from './api.js';
import { LAST_NUMBER, LAST_PAGE, OFFSETS, PAGE_ROWS, PAGE_WIDTH, PER_GROUP, PER_PAGE, START } from './geometry.js';
import {
  addTiles, centreOn, defaultZoom, drawMarks, groupAt, map, MAX_ZOOM, MIN_ZOOM, showSelectionBox, showTiles,
  showZoom,
} from './map.js';
import {
  clearGotoMessage, clearMessages, gotoMessage, nameFigureRows, refreshSelectedCell, sayMessagesAgain, showGroup, showNumber,
  showPage,
} from './panel.js';
import { candidateAt, placeOf } from './places.js';
import { relabelRecords } from './records.js';
import { state } from './state.js';
import { applyWords, currentLanguage, grouped, LANGUAGES, say, setLanguage } from './words.js';

// ---- the view ----

// Selects n and shows it: the map centred on it unless move is false (paging keeps
// the view), the address written (pushed for a jump).
export function goNumber(n, { push, zoom, marks, move = true }) {
  if (marks !== undefined) state.marks = marks;
  const place = placeOf(n);
  const z = zoom !== undefined && zoom !== null ? zoom : map.getZoom();
  if (move || !state.viewSet) {
    centreOn(place, z);
    state.viewSet = true;
  }
  state.settled = map.getCenter();
  state.settledZoom = map.getZoom();
  setPage(place.page);
  addTiles();
  select(n);
  drawMarks();
  showZoom();
  writeAddress(push);
}

// The selection moves without the view.
function select(n) {
  state.n = n;
  const place = placeOf(n);
  showSelectionBox(place);
  showNumber(n);
  if (!state.hover) showGroup(place.page, place.group);
  else refreshSelectedCell();
}

// Another page: the messages about the place left go.
function setPage(page) {
  if (page === state.page) return;
  if (state.page !== null) clearMessages();
  state.page = page;
  showTiles();
  showPage(page);
}

// The pointer names the group under it; leaving the map names the selection's again.
// A click or a tap selects the candidate pixel under it. A pan selects the group at
// the centre (unless that is the selection's); a zoom keeps the selection. The address
// follows either way.
export function followMap() {
  map.on('mousemove', (e) => {
    const at = groupAt(e.latlng, false);
    if (!at || state.page === null) return;
    state.hover = { page: state.page, group: at.group };
    showGroup(state.page, at.group);
  });
  map.on('mouseout', () => {
    state.hover = null;
    if (state.n !== null) {
      const p = placeOf(state.n);
      showGroup(p.page, p.group);
    }
  });
  map.on('click', (e) => {
    const at = groupAt(e.latlng, false);
    if (!at || at.past || state.page === null) return;
    select(candidateAt(state.page, at.group, at.right));
    clearGotoMessage();
    writeAddress(false);
  });
  map.on('moveend', settle);
}

// The map stopped: a pan selects the group now at the centre.
function settle() {
  if (state.programmatic || state.n === null) return;
  const c = map.getCenter();
  const z = map.getZoom();
  const tolerance = 2 ** -z;
  const panned = z === state.settledZoom && (!state.settled || Math.abs(c.lng - state.settled.lng) > tolerance ||
    Math.abs(c.lat - state.settled.lat) > tolerance);
  state.settled = c;
  state.settledZoom = z;
  showZoom();
  if (panned) {
    const at = groupAt(c, true);
    if (at.group !== placeOf(state.n).group) {
      select(candidateAt(state.page, at.group, at.right));
      clearGotoMessage();
    }
  }
  writeAddress(false);
}

// ---- the address ----

function addressHash() {
  const lang = state.langInAddress ? `&lang=${currentLanguage()}` : '';
  return `#n=${encodeURIComponent(state.n.toString())}&z=${map.getZoom()}${lang}`;
}

// pushState for a jump, so that Back returns; replaceState for a pan.
export function writeAddress(push) {
  if (state.n === null) return;
  const hash = addressHash();
  state.hash = hash;
  if (location.hash === hash) return;
  if (push) history.pushState(null, '', hash);
  else history.replaceState(null, '', hash);
}

// The address's fields, each decoded once and as written: a '+' stays a plus
// (1e12+39), as %2B does; the first of equal keys counts.
function addressFields() {
  const fields = new Map();
  for (const part of location.hash.replace(/^#/, '').split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    const key = eq < 0 ? part : part.slice(0, eq);
    let value = eq < 0 ? '' : part.slice(eq + 1);
    try {
      value = decodeURIComponent(value);
    } catch (e) {
      // A broken escape is kept as written, and named as no number.
    }
    if (!fields.has(key)) fields.set(key, value);
  }
  return fields;
}

function readAddress() {
  const f = addressFields();
  const z = Number.parseInt(f.get('z'), 10);
  return {
    n: f.has('n') ? f.get('n') : null,
    page: f.has('page') ? f.get('page') : null,
    lang: LANGUAGES.includes(f.get('lang')) ? f.get('lang') : null,
    z: Number.isFinite(z) ? Math.min(Math.max(z, MIN_ZOOM), MAX_ZOOM) : null,
  };
}

// A number as written in the address or the go-to box: plain digits here, the rest as
// the server reads numbers in the language shown. {n}, or {status}; status
// 'other_grouping' for the other language's grouping.
export async function resolveNumber(text) {
  if (/^\d{1,20}$/.test(text)) {
    const n = BigInt(text);
    return n <= LAST_NUMBER ? { n } : { status: 404 };
  }
  try {
    const r = await fetchJson(`/api/where?lang=${currentLanguage()}&n=${encodeURIComponent(text)}`);
    if (r.ok) return { n: BigInt(r.body.n) };
    if (r.status === 400 && r.body && r.body.reason === 'other_grouping') return { status: 'other_grouping' };
    return { status: r.status };
  } catch (e) {
    return { status: 0 };
  }
}

// #page=P: the start's place on page P (as paging keeps the place).
function resolvePage(text) {
  if (!/^\d{1,20}$/.test(text)) return { status: 400 };
  const page = BigInt(text);
  if (page > LAST_PAGE) return { status: 404 };
  return { n: page * PER_PAGE + START % PER_PAGE };
}

// Shows what the address names: on the first call the start when it names nothing,
// later the selection kept; a number it names that is none is said under the go-to box
// (a number past the last page is still named in the panel). A new address clears the
// messages of the place before.
export async function applyAddress(first) {
  const { n, page, lang, z } = readAddress();
  if (lang !== null && (lang !== currentLanguage() || !state.langInAddress)) {
    state.langInAddress = true;
    if (lang !== currentLanguage()) {
      setLanguage(lang);
      if (!first) relabel();
    }
  }
  if (!first) clearMessages();
  let target = state.n === null ? START : state.n;
  let failure = null;
  if (n !== null && n !== '') {
    const r = await resolveNumber(n);
    if (r.n !== undefined) target = r.n;
    else failure = { status: r.status, text: n };
  } else if (page !== null) {
    const r = resolvePage(page);
    if (r.n !== undefined) target = r.n;
    else failure = { status: r.status, text: `page=${page}` };
  }
  const zoom = z !== null ? z : (first ? defaultZoom() : map.getZoom());
  if (first || target !== state.n || zoom !== map.getZoom()) goNumber(target, { push: false, zoom, marks: [] });
  else writeAddress(false);
  if (failure) gotoMessage(failure.status, failure.text);
}

// A new hash brings both events; the address is taken once.
export function followAddress() {
  const addressChanged = () => {
    if (location.hash === state.hash) return;
    state.hash = location.hash;
    applyAddress(false);
  };
  window.addEventListener('hashchange', addressChanged);
  window.addEventListener('popstate', addressChanged);
}

// ---- the language ----

// Every word of the page in the language shown: the fixed ones, then what the panel
// shows of the selection, its group and page, and the messages said again in it.
export function relabel() {
  applyWords();
  document.getElementById('goto').placeholder = say('gotoPlaceholder', grouped(1000000000039n));
  document.getElementById('explain-groups').textContent = explainGroups();
  for (const b of document.querySelectorAll('#languages button')) {
    b.setAttribute('aria-pressed', String(b.dataset.lang === currentLanguage()));
  }
  nameFigureRows();
  relabelRecords();
  sayMessagesAgain();
  if (state.page === null) {
    document.title = say('title');
    return;
  }
  showPage(state.page);
  showNumber(state.n);
  state.shownKey = '';
  const p = placeOf(state.n);
  showGroup(p.page, p.group);
  refreshSelectedCell();
  showZoom();
}

// The picture explained with the layout's own figures.
function explainGroups() {
  return say('explainGroups', grouped(PER_PAGE), PAGE_WIDTH, PAGE_ROWS, PER_GROUP, OFFSETS.slice(0, 4).join(', '),
    OFFSETS.slice(4).join(', '));
}

// The switch: the language chosen is kept in the address.
export function chooseLanguage(lang) {
  state.langInAddress = true;
  if (lang !== currentLanguage()) {
    setLanguage(lang);
    relabel();
  }
  writeAddress(false);
}
