// The atlas in the browser: one page at a time as a Leaflet map in page pixels, a
// panel naming the group under the pointer (or the selected one) and the page's
// figures, going to numbers, paging and searching on the server. Every atlas number
// is a BigInt, and a string on the wire: they pass 2^53.
'use strict';

(function () {
  const PAGE_WIDTH = 640;
  const PAGE_ROWS = 469;
  const GROUPS_PER_ROW = 320;
  const GROUPS_PER_PAGE = 150000;
  const PER_PAGE = 4500000n;
  const PER_GROUP = 30n;
  const OFFSETS = [1, 7, 11, 13, 17, 19, 23, 29];
  // The last whole page below 2^64, and its last number.
  const LAST_PAGE = (1n << 64n) / PER_PAGE - 1n;
  const LAST_NUMBER = (LAST_PAGE + 1n) * PER_PAGE - 1n;
  const MIN_ZOOM = -2;
  const MAX_ZOOM = 4;
  // zemtar explore's start: page 0, the quadruplet 938.051, 938.053, 938.057, 938.059.
  const START = 938051n;
  // Polls of a count in progress: waits grow from 250 ms to 5 s, at most this many.
  const MAX_POLLS = 150;
  const EGA = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
    '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
  const PATTERN_WORDS = { twin: 'Primzahlzwilling', quadruplet: 'Vierling', gap: 'Lücke' };

  const $ = (id) => document.getElementById(id);

  // 1000000000039 -> "1.000.000.000.039"
  function grouped(v) {
    return BigInt(v).toString().replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  }

  // Where n lies: its page, its group on the page (row * 320 + x / 2), row and the
  // left pixel x of the group's pair.
  function placeOf(n) {
    const page = n / PER_PAGE;
    const offset = n % PER_PAGE;
    const group = Number(offset / PER_GROUP);
    return {
      n,
      page,
      group,
      row: Math.floor(group / GROUPS_PER_ROW),
      x: (group % GROUPS_PER_ROW) * 2,
      right: Number(offset % PER_GROUP) >= 15,
    };
  }

  function groupStart(page, group) {
    return page * PER_PAGE + BigInt(group) * PER_GROUP;
  }

  // The pixel of a candidate number: the pair's left pixel for 1 .. 13, the right one for 17 .. 29.
  function pixelOf(n) {
    const p = placeOf(n);
    return { page: p.page, x: p.x + (p.right ? 1 : 0), row: p.row };
  }

  async function fetchJson(url, signal) {
    const response = await fetch(url, { signal, headers: { Accept: 'application/json' } });
    let body = null;
    try {
      body = await response.json();
    } catch (e) {
      body = { error: 'unreadable answer' };
    }
    return { status: response.status, ok: response.ok, body };
  }

  // Asks url again and again while its answer says "counting" (or 202), waiting longer
  // each time; stops when current() turns false, after MAX_POLLS answers, or on an error.
  function poll(url, current, onAnswer) {
    let delay = 250;
    let polls = 0;
    const step = () => {
      if (!current()) return;
      fetchJson(url).then((r) => {
        if (!current()) return;
        onAnswer(r);
        const counting = r.status === 202 || (r.ok && r.body && r.body.counting === true);
        if (counting && ++polls < MAX_POLLS) {
          setTimeout(step, delay);
          delay = Math.min(delay * 1.5, 5000);
        }
      }, () => {
        if (current()) onAnswer({ status: 0, ok: false, body: { error: 'no connection' } });
      });
    };
    step();
  }

  const state = {
    n: null,          // the selected number (BigInt)
    page: null,       // the page shown (BigInt)
    palette: 'twin',
    marks: [],        // the numbers of the last hit
    hover: null,      // {page, group} under the pointer
    shownKey: '',     // the group the cells show
    programmatic: false,
    viewSet: false,
    settled: null,    // the map's centre when it last stopped
    hash: '',
    search: null,     // the AbortController of the running search
    numberSerial: 0,
    groupSerial: 0,
    pageSerial: 0,
  };
  const groupCache = new Map();

  // ---- the map ----

  const PAGE_BOUNDS = L.latLngBounds([[-PAGE_ROWS, 0], [0, PAGE_WIDTH]]);
  const mapElement = $('map');
  const map = L.map(mapElement, {
    crs: L.CRS.Simple,
    minZoom: MIN_ZOOM,
    maxZoom: MAX_ZOOM,
    zoomSnap: 1,
    zoomDelta: 1,
    attributionControl: false,
    zoomControl: false,
    // The keys are this page's own (below): Leaflet's would zoom by three with Shift,
    // and '+' takes Shift on many keyboards.
    keyboard: false,
    // The view stays on the page; a page smaller than the view is centred in it.
    maxBounds: PAGE_BOUNDS,
    maxBoundsViscosity: 1.0,
    // Tiles appear at once: a fading tile is neither crisp nor the page's colours.
    fadeAnimation: false,
  });
  mapElement.tabIndex = 0;
  // For the tests and the curious: the map's own methods from the console.
  window.zemtarMap = map;
  const PAN_STEP = 120;  // screen pixels an arrow key moves the view
  const tiles = L.tileLayer('', {
    tileSize: 256,
    minZoom: MIN_ZOOM,
    maxZoom: MAX_ZOOM,
    minNativeZoom: 0,
    maxNativeZoom: MAX_ZOOM,
    bounds: PAGE_BOUNDS,
    noWrap: true,
    keepBuffer: 1,
  });
  tiles.on('loading', () => { document.body.dataset.tiles = 'loading'; });
  // The tests (and anyone curious) see which tiles the map shows and when they are in.
  tiles.on('load', () => {
    document.body.dataset.tiles = 'loaded';
    document.body.dataset.tileUrl = tileTemplate;
  });
  // Zooming keeps the selection where it is on the screen (the page permitting).
  function zoomBy(delta) {
    const z = Math.min(Math.max(map.getZoom() + delta, MIN_ZOOM), MAX_ZOOM);
    if (z === map.getZoom()) return;
    if (state.n === null) map.setZoom(z);
    else map.setZoomAround(centreOf(placeOf(state.n)), z);
  }
  const ZoomButtons = L.Control.extend({
    onAdd() {
      const bar = L.DomUtil.create('div', 'leaflet-bar zoom-buttons');
      for (const [id, text, title, delta] of [['zoom-in', '+', 'Vergrößern (+)', 1], ['zoom-out', '−', 'Verkleinern (−)', -1]]) {
        const b = L.DomUtil.create('button', '', bar);
        b.type = 'button';
        b.id = id;
        b.textContent = text;
        b.title = title;
        b.setAttribute('aria-label', title);
        L.DomEvent.disableClickPropagation(b);
        L.DomEvent.on(b, 'click', () => zoomBy(delta));
      }
      return bar;
    },
  });
  new ZoomButtons({ position: 'topleft' }).addTo(map);

  // The edge tiles run past the page in black; the map's own background covers what
  // lies outside the page, so that the page's edge is seen.
  map.createPane('outside').style.zIndex = 250;
  const FAR = 1e6;
  L.polygon([[[-FAR, -FAR], [-FAR, FAR], [FAR, FAR], [FAR, -FAR]],
    [[-PAGE_ROWS, 0], [0, 0], [0, PAGE_WIDTH], [-PAGE_ROWS, PAGE_WIDTH]]], {
    pane: 'outside', stroke: false, fillColor: '#111111', fillOpacity: 1, interactive: false,
  }).addTo(map);
  const markLayer = L.layerGroup().addTo(map);
  const selectionBox = L.rectangle(PAGE_BOUNDS, {
    color: '#55ffff', weight: 2, dashArray: '4 3', fill: false, interactive: false,
  });

  // Page pixel (x, row) <-> map coordinates: in L.CRS.Simple a latitude runs upwards.
  function pairBounds(x, row, width) {
    return L.latLngBounds([[-(row + 1), x], [-row, x + width]]);
  }
  function centreOf(place) {
    return L.latLng(-(place.row + 0.5), place.x + 1);
  }

  // The group at a map position; nothing off the page, or past the page's last group
  // unless clamp.
  function groupAt(latlng, clamp) {
    let x = Math.floor(latlng.lng);
    let row = Math.floor(-latlng.lat);
    if (!clamp && (x < 0 || x >= PAGE_WIDTH || row < 0 || row >= PAGE_ROWS)) return null;
    x = Math.min(Math.max(x, 0), PAGE_WIDTH - 1);
    row = Math.min(Math.max(row, 0), PAGE_ROWS - 1);
    let group = row * GROUPS_PER_ROW + (x >> 1);
    if (group >= GROUPS_PER_PAGE) {
      if (!clamp) return null;
      group = GROUPS_PER_PAGE - 1;
      x = (group % GROUPS_PER_ROW) * 2 + (x & 1);
    }
    return { group, right: (x & 1) === 1 };
  }

  let tileTemplate = '';
  // The tiles of the page shown in the palette chosen.
  function showTiles() {
    tileTemplate = `/tiles/${state.page}/{z}/{x}/{y}.png` + (state.palette === 'codes' ? '?palette=codes' : '');
    tiles.setUrl(tileTemplate, !map.hasLayer(tiles));
  }

  function zoomText(z) {
    return z >= 0 ? `Zoom ${2 ** z}x` : `Zoom 1/${2 ** -z}x`;
  }

  // ---- the address ----

  function addressHash() {
    return `#n=${state.n}&z=${map.getZoom()}`;
  }

  // pushState for a jump, so that Back returns; replaceState for a pan.
  function writeAddress(push) {
    const hash = addressHash();
    state.hash = hash;
    if (location.hash === hash) return;
    if (push) history.pushState(null, '', hash);
    else history.replaceState(null, '', hash);
  }

  function readAddress() {
    const params = new URLSearchParams(location.hash.replace(/^#/, ''));
    const z = Number.parseInt(params.get('z'), 10);
    return { n: params.get('n'), z: Number.isFinite(z) ? Math.min(Math.max(z, MIN_ZOOM), MAX_ZOOM) : null };
  }

  // A number as written in the address or the go-to box: plain digits here, the rest
  // as the server reads numbers.
  async function resolveNumber(text) {
    if (/^\d{1,20}$/.test(text)) {
      const n = BigInt(text);
      if (n <= LAST_NUMBER) return { n };
      return { status: 404 };
    }
    const r = await fetchJson('/api/where?n=' + encodeURIComponent(text));
    if (r.ok) return { n: BigInt(r.body.n), where: r.body };
    return { status: r.status };
  }

  async function applyAddress(first) {
    const { n, z } = readAddress();
    let target = state.n === null ? START : state.n;
    if (n !== null && n !== '') {
      let r;
      try {
        r = await resolveNumber(n);
      } catch (e) {
        r = { status: 0 };
      }
      if (r.n !== undefined) {
        target = r.n;
      } else {
        gotoMessage(r.status, n);
      }
    }
    const zoom = z !== null ? z : (first ? defaultZoom() : map.getZoom());
    if (!first && target === state.n && zoom === map.getZoom()) return;
    goNumber(target, { push: false, zoom, marks: [] });
  }

  function defaultZoom() {
    return mapElement.clientWidth >= PAGE_WIDTH + 40 ? 0 : -1;
  }

  // ---- where the view is ----

  // Selects n and shows it: the map centred on it unless move is false (paging keeps
  // the view), the address written (pushed for a jump).
  function goNumber(n, { push, zoom, marks, move = true }) {
    if (marks !== undefined) state.marks = marks;
    const place = placeOf(n);
    const z = zoom !== undefined && zoom !== null ? zoom : map.getZoom();
    if (move || !state.viewSet) {
      state.programmatic = true;
      try {
        map.setView(centreOf(place), z, { animate: false });
      } finally {
        state.programmatic = false;
      }
      state.viewSet = true;
    }
    state.settled = map.getCenter();
    state.settledZoom = map.getZoom();
    setPage(place.page);
    if (!map.hasLayer(tiles)) tiles.addTo(map);
    select(n);
    drawMarks();
    showZoom();
    writeAddress(push);
  }

  // The selection moves without the view.
  function select(n) {
    state.n = n;
    const place = placeOf(n);
    selectionBox.setBounds(pairBounds(place.x, place.row, 2));
    if (!map.hasLayer(selectionBox)) selectionBox.addTo(map);
    showNumber(n);
    if (!state.hover) showGroup(place.page, place.group);
    else refreshSelectedCell();
  }

  function setPage(page) {
    if (page === state.page) return;
    state.page = page;
    showTiles();
    document.title = `ZEMTAR – Seite ${grouped(page)}`;
    $('page').textContent = `Seite ${grouped(page)}`;
    $('range').textContent = `Zahlen ${grouped(page * PER_PAGE)} bis ${grouped(page * PER_PAGE + PER_PAGE - 1n)}`;
    $('prev-page').disabled = page === 0n;
    $('next-page').disabled = page === LAST_PAGE;
    loadPage(page);
  }

  function showZoom() {
    const z = map.getZoom();
    $('zoom').textContent = zoomText(z);
    document.body.dataset.zoom = String(z);
  }

  function drawMarks() {
    markLayer.clearLayers();
    const marked = new Set();
    for (const m of state.marks) {
      const p = pixelOf(m);
      if (p.page !== state.page || marked.has(`${p.x}/${p.row}`)) continue;
      marked.add(`${p.x}/${p.row}`);
      L.rectangle(pairBounds(p.x, p.row, 1), { color: '#ffff55', weight: 2, fill: false, interactive: false })
        .addTo(markLayer);
    }
  }

  // ---- the panel ----

  function setText(id, text) {
    $(id).textContent = text;
  }

  function showNumber(n) {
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
        setText('number-info', `(${serverWords(r.status)})`);
        return;
      }
      const w = r.body;
      setText('prev-prime', w.previous === null ? 'keine' : grouped(w.previous));
      setText('next-prime', w.next === null ? 'keine' : grouped(w.next));
      if (!w.prime) {
        setText('number-info', w.bit === '-1' && n > 1n ? 'durch 2, 3 oder 5 teilbar' : 'keine Primzahl');
        $('number').dataset.state = 'done';
        return;
      }
      $('number').classList.add('prime');
      poll('/api/pi?n=' + n, current, (p) => {
        if (p.status === 200) {
          setText('number-info', `die ${grouped(p.body.pi)}. Primzahl`);
          $('number').dataset.state = 'done';
        } else if (p.status === 202) {
          setText('number-info', 'Primzahl, ihr Index wird gezählt');
        } else {
          setText('number-info', 'Primzahl (nicht gezählt)');
          $('number').dataset.state = 'done';
        }
      });
    }, () => {
      if (current()) setText('number-info', '(keine Verbindung)');
    });
  }

  function serverWords(status) {
    if (status === 400) return 'ungültige Anfrage';
    if (status === 404) return 'außerhalb des Atlas';
    if (status === 503) return 'der Server hat die Suche nach seinem Zeitlimit beendet';
    if (status === 0) return 'keine Verbindung zum Server';
    return `Fehler ${status} vom Server`;
  }

  // The eight candidates of a group: the numbers are known at once, whether they are
  // prime and their indexes when the server answers.
  function showGroup(page, group) {
    const key = `${page}/${group}`;
    if (key === state.shownKey) return;
    state.shownKey = key;
    const serial = ++state.groupSerial;
    const current = () => serial === state.groupSerial;
    const start = groupStart(page, group);
    const row = Math.floor(group / GROUPS_PER_ROW);
    const x = (group % GROUPS_PER_ROW) * 2;
    setText('group', `${grouped(start)} bis ${grouped(start + 29n)} · Zeile ${row}, Pixel ${x}/${x + 1}`);
    const cached = groupCache.get(key);
    renderCells(page, group, cached || null);
    if (cached) return;
    // Under a moving pointer only the group it rests on is asked for.
    setTimeout(() => {
      poll(`/api/group/${page}/${group}`, current, (r) => {
        if (r.ok) {
          if (!r.body.counting) {
            if (groupCache.size > 2000) groupCache.clear();
            groupCache.set(key, r.body);
          }
          renderCells(page, group, r.body);
        } else {
          renderCells(page, group, null, serverWords(r.status));
        }
      });
    }, state.hover ? 40 : 0);
  }

  function renderCells(page, group, answer, failure) {
    const list = $('cells');
    const start = groupStart(page, group);
    const items = [];
    for (let i = 0; i < 8; ++i) {
      const n = start + BigInt(OFFSETS[i]);
      const li = document.createElement('li');
      const number = document.createElement('span');
      number.className = 'n';
      const index = document.createElement('span');
      index.className = 'pi';
      li.dataset.n = n.toString();
      number.textContent = grouped(n);
      if (page === 0n && group === 0 && i === 0) {
        // The place of 1 names 2, 3 and 5, which have no bits of their own.
        number.textContent = '2  3  5';
        index.textContent = 'die 1. bis 3. Primzahl';
        li.classList.add('prime');
      } else if (!answer) {
        index.textContent = failure ? `? (${failure})` : '?';
        li.classList.add('unknown');
      } else {
        const c = answer.candidates[i];
        if (c.prime) {
          li.classList.add('prime');
          if (c.pi !== null && c.pi !== undefined) index.textContent = `die ${grouped(c.pi)}. Primzahl`;
          else if (answer.counting) index.textContent = 'die … Primzahl (wird gezählt)';
          else index.textContent = 'die … Primzahl (nicht gezählt)';
        }
      }
      li.append(number, index);
      items.push(li);
    }
    list.replaceChildren(...items);
    list.dataset.group = `${page}/${group}`;
    list.dataset.state = !answer ? (failure ? 'failed' : 'loading') : answer.counting ? 'counting' : 'done';
    refreshSelectedCell();
  }

  function refreshSelectedCell() {
    const selected = state.n === null ? '' : state.n.toString();
    for (const li of $('cells').children) li.classList.toggle('selected', li.dataset.n === selected);
  }

  function loadPage(page) {
    const serial = ++state.pageSerial;
    for (const id of ['fig-primes', 'fig-twins', 'fig-triplets', 'fig-quadruplets', 'fig-quintuplets',
      'fig-sextuplets', 'fig-gap', 'fig-before', 'fig-source']) setText(id, '…');
    $('figures').dataset.state = 'loading';
    setText('status', 'Seite wird berechnet …');
    poll(`/api/page/${page}`, () => serial === state.pageSerial, (r) => {
      if (!r.ok) {
        setText('status', `Seite nicht geladen: ${serverWords(r.status)}`);
        $('figures').dataset.state = 'failed';
        return;
      }
      const s = r.body;
      setText('fig-primes', grouped(s.primes));
      setText('fig-twins', grouped(s.twins));
      setText('fig-triplets', grouped(s.triplets));
      setText('fig-quadruplets', grouped(s.quadruplets));
      setText('fig-quintuplets', grouped(s.quintuplets));
      setText('fig-sextuplets', grouped(s.sextuplets));
      setText('fig-gap', `${grouped(s.max_gap)} ab ${grouped(s.max_gap_start)}`);
      setText('fig-before', s.primes_before === null ? 'wird gezählt' : grouped(s.primes_before));
      setText('fig-source', s.from_file ? 'Datei im Atlas' : 'berechnet');
      setText('status', s.counting ? 'Die Primzahlen vor der Seite werden gezählt …' : '');
      $('figures').dataset.state = s.counting ? 'counting' : 'done';
    });
  }

  function gotoMessage(status, text, ok) {
    const msg = $('goto-msg');
    msg.classList.toggle('ok', !!ok);
    if (ok) msg.textContent = text;
    else if (status === 400) msg.textContent = `Keine Zahl: „${text}“`;
    else if (status === 404) msg.textContent = `„${text}“ liegt außerhalb des Atlas (0 bis ${grouped(LAST_NUMBER)})`;
    else msg.textContent = `„${text}“: ${serverWords(status)}`;
    msg.dataset.status = ok ? 'ok' : String(status);
  }

  function message(text, ok) {
    const m = $('message');
    m.textContent = text;
    m.classList.toggle('ok', !!ok);
  }

  // ---- what the controls do ----

  async function gotoTyped(event) {
    if (event) event.preventDefault();
    const text = $('goto').value.trim();
    if (text === '') return;
    let r;
    try {
      const w = await fetchJson('/api/where?n=' + encodeURIComponent(text));
      r = w.ok ? { n: BigInt(w.body.n) } : { status: w.status };
    } catch (e) {
      r = { status: 0 };
    }
    if (r.n === undefined) {
      gotoMessage(r.status, text);
      return;
    }
    gotoMessage(0, `Zahl ${grouped(r.n)}`, true);
    goNumber(r.n, { push: true, marks: [] });
  }

  // The same place on the page before or after.
  function stepPage(delta) {
    if (state.n === null) return;
    if (delta < 0 && state.page === 0n) return message('Das ist die erste Seite.');
    if (delta > 0 && state.page === LAST_PAGE) return message('Das ist die letzte Seite.');
    message('');
    goNumber(state.n + BigInt(delta) * PER_PAGE, { push: true, move: false });
  }

  function homePage() {
    if (state.n === null || state.page === 0n) return;
    message('');
    goNumber(state.n % PER_PAGE, { push: true, move: false });
  }

  function find(pattern, backward) {
    if (state.n === null) return;
    if (state.search) state.search.abort();
    state.search = null;
    const word = PATTERN_WORDS[pattern];
    let url = `/api/find?pattern=${pattern}&count=1`;
    if (pattern === 'gap') {
      const typed = $('gap-k').value.trim().replace(/\./g, '');
      const k = /^\d{1,8}$/.test(typed) ? Number(typed) : NaN;
      if (!(k >= 2 && k % 2 === 0 && k <= Number(PER_PAGE))) {
        message(`Lücke mindestens: eine gerade Zahl von 2 bis ${grouped(PER_PAGE)}, bitte`);
        return;
      }
      url += `&k=${k}`;
    }
    const none = `${pattern === 'gap' ? 'Keine' : 'Kein'} ${backward ? 'frühere' : 'weitere'}${pattern === 'gap' ? '' : 'r'} ${word} gefunden`;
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
    message(`Suche ${word} ${backward ? 'vor' : 'nach'} ${grouped(state.n)} …`);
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
        message(`Suche nicht möglich: ${serverWords(r.status)}`);
        return;
      }
      const hit = r.body.hits[0];
      if (!hit) {
        message(r.body.complete === false ? `Suche ${word}: ohne Ergebnis beendet` : none);
        return;
      }
      const first = BigInt(hit.first);
      let text = word;
      let marks;
      if (pattern === 'gap') {
        marks = [first, BigInt(hit.end)];
        text += ` ${grouped(hit.gap)}: ${grouped(first)} bis ${grouped(hit.end)}`;
      } else {
        marks = hit.members.map((m) => BigInt(m));
        text += ` ${grouped(first)}` + marks.slice(1).map((m) => ` +${m - first}`).join('');
      }
      goNumber(first, { push: true, marks });
      message(text, true);
    }, (e) => {
      if (!finished()) return;
      message(e && e.name === 'AbortError' ? 'Suche abgebrochen' : `Suche nicht möglich: ${serverWords(0)}`);
    });
  }

  function stopSearch() {
    if (state.search) state.search.abort();
  }

  function setPalette(palette) {
    if (palette === state.palette) return;
    state.palette = palette;
    $(palette === 'codes' ? 'palette-codes' : 'palette-twin').checked = true;
    $('key-twin').hidden = palette === 'codes';
    $('key-codes').hidden = palette !== 'codes';
    if (state.page !== null) showTiles();
  }

  // The view as a PNG: the shown tiles drawn onto a canvas of the map's size, pixels
  // kept sharp (the tiles are this server's, so the canvas may be read).
  function savePng() {
    const box = mapElement.getBoundingClientRect();
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(box.width);
    canvas.height = Math.round(box.height);
    const ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = false;
    ctx.fillStyle = '#111111';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    const tileZoom = Math.min(Math.max(map.getZoom(), 0), MAX_ZOOM);
    const prefix = `/tiles/${state.page}/${tileZoom}/`;
    const palette = state.palette === 'codes';
    for (const img of mapElement.querySelectorAll('img.leaflet-tile-loaded')) {
      const url = new URL(img.src);
      if (!url.pathname.startsWith(prefix) || (url.searchParams.get('palette') === 'codes') !== palette) continue;
      const r = img.getBoundingClientRect();
      ctx.drawImage(img, r.left - box.left, r.top - box.top, r.width, r.height);
    }
    // As the explorer names its pictures: seite-P.png, zoomed in seite-P-Zx-X-Y.png with
    // the page pixel at the top left.
    const z = map.getZoom();
    let name = `seite-${state.page}`;
    if (z > 0) {
      const corner = map.containerPointToLatLng([0, 0]);
      name += `-${2 ** z}x-${Math.max(0, Math.floor(corner.lng))}-${Math.max(0, Math.floor(-corner.lat))}`;
    }
    name += '.png';
    canvas.toBlob((blob) => {
      if (!blob) {
        message('Nicht gespeichert: das Bild ließ sich nicht erzeugen');
        return;
      }
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      message(`Gespeichert: ${name}`, true);
    }, 'image/png');
  }

  // ---- events ----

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
  // A click or a tap selects the candidate pixel under it.
  map.on('click', (e) => {
    const at = groupAt(e.latlng, false);
    if (!at || state.page === null) return;
    select(groupStart(state.page, at.group) + (at.right ? 17n : 1n));
    writeAddress(false);
  });
  // A pan selects the group at the centre (unless that is the selection's); a zoom
  // keeps the selection. The address follows either way.
  // A pan that starts while another runs ends that one after its own start: the map
  // stands still when every move that started has ended.
  let moves = 0;
  map.on('movestart', () => {
    moves += 1;
    document.body.dataset.moving = 'yes';
  });
  map.on('moveend', () => {
    moves = Math.max(0, moves - 1);
    document.body.dataset.moving = moves > 0 ? 'yes' : 'no';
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
      if (at.group !== placeOf(state.n).group) select(groupStart(state.page, at.group) + (at.right ? 17n : 1n));
    }
    writeAddress(false);
  });

  // A new hash brings both events; the address is taken once.
  const addressChanged = () => {
    if (location.hash === state.hash) return;
    state.hash = location.hash;
    applyAddress(false);
  };
  window.addEventListener('hashchange', addressChanged);
  window.addEventListener('popstate', addressChanged);

  $('goto-form').addEventListener('submit', gotoTyped);
  $('prev-page').addEventListener('click', () => stepPage(-1));
  $('next-page').addEventListener('click', () => stepPage(1));
  $('prev-twin').addEventListener('click', () => find('twin', true));
  $('next-twin').addEventListener('click', () => find('twin', false));
  $('prev-quad').addEventListener('click', () => find('quadruplet', true));
  $('next-quad').addEventListener('click', () => find('quadruplet', false));
  $('prev-gap').addEventListener('click', () => find('gap', true));
  $('next-gap').addEventListener('click', () => find('gap', false));
  $('stop').addEventListener('click', stopSearch);
  $('save-png').addEventListener('click', savePng);
  for (const radio of document.querySelectorAll('input[name=palette]')) {
    radio.addEventListener('change', () => { if (radio.checked) setPalette(radio.value); });
  }

  const swatches = $('swatches');
  for (let code = 1; code < 16; ++code) {
    const s = document.createElement('span');
    s.className = 'swatch';
    s.style.background = EGA[code];
    s.style.color = code >= 7 && code !== 8 ? '#000' : '#fff';
    s.textContent = String(code);
    swatches.append(s);
  }

  // Keys that work wherever the focus is, but in a text field.
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const t = e.target;
    const typing = t instanceof HTMLInputElement && t.type === 'text';
    if (e.key === 'Escape') {
      if (state.search) {
        stopSearch();
        e.preventDefault();
      } else if (typing) {
        t.blur();
      }
      return;
    }
    if (typing) return;
    const onMap = t === mapElement;
    const pans = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (onMap && pans[e.key]) {
      map.panBy(L.point(pans[e.key]).multiplyBy(PAN_STEP));
      e.preventDefault();
      return;
    }
    switch (e.key) {
      case 'PageDown': stepPage(1); break;
      case 'PageUp': stepPage(-1); break;
      case 'Home': homePage(); break;
      case 't': find('twin', false); break;
      case 'T': find('twin', true); break;
      case 'n': find('quadruplet', false); break;
      case 'N': find('quadruplet', true); break;
      case 'l': find('gap', false); break;
      case 'L': find('gap', true); break;
      case 'g': case 'G': $('goto').focus(); $('goto').select(); break;
      case 'p': case 'P': setPalette(state.palette === 'twin' ? 'codes' : 'twin'); break;
      case 's': case 'S': savePng(); break;
      case '+': case '=': zoomBy(1); break;
      case '-': zoomBy(-1); break;
      default: return;
    }
    e.preventDefault();
  });

  applyAddress(true).then(() => {
    mapElement.focus({ preventScroll: true });
  });
})();
