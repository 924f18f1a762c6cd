// The Leaflet map of the page shown, in page pixels (L.CRS.Simple, where a latitude
// runs upwards): its tiles, the zoom buttons, the dark outside of the page, the ring
// around the selection and the marks of a hit, and the conversions between page pixels
// and map positions. Leaflet is the classic script's global L, loaded before the modules.
import { GROUPS_PER_PAGE, GROUPS_PER_ROW, LAST_PAGE, PAGE_ROWS, PAGE_WIDTH } from './geometry.js';
import { groupsOn, pixelOf, placeOf } from './places.js';
import { state } from './state.js';
import { say } from './words.js';

export const MIN_ZOOM = -2;
export const MAX_ZOOM = 4;

// The ring around the selected pair: its middle this many screen pixels outside the
// pair, a line of RING_WIDTH on a dark shade of RING_SHADE, so that it is seen at 1x on
// any colour and covers none of the pair's own pixels.
const RING_GAP = 3;
const RING_WIDTH = 2;
const RING_SHADE = 4;
// A hit's boxes: a thin line this many screen pixels outside each pixel it marks.
const MARK_GAP = 1.5;
// Screen pixels the view may show beyond the page's edge: the ring's whole width, so
// that a ring at the border stays in view.
const EDGE = RING_GAP + RING_SHADE / 2 + 1;

const PAGE_BOUNDS = L.latLngBounds([[-PAGE_ROWS, 0], [0, PAGE_WIDTH]]);
// The page and EDGE screen pixels around it at zoom z.
function viewBounds(z) {
  const pad = EDGE / 2 ** z;
  return L.latLngBounds([[-PAGE_ROWS - pad, -pad], [pad, PAGE_WIDTH + pad]]);
}
export const mapElement = document.getElementById('map');
export const map = L.map(mapElement, {
  crs: L.CRS.Simple,
  minZoom: MIN_ZOOM,
  maxZoom: MAX_ZOOM,
  zoomSnap: 1,
  zoomDelta: 1,
  attributionControl: false,
  zoomControl: false,
  // The keys are this page's own (keys.js): Leaflet's would zoom by three with Shift,
  // and '+' takes Shift on many keyboards.
  keyboard: false,
  // The view stays on the page (and the ring's width around it); a page smaller than
  // the view is centred in it.
  maxBounds: viewBounds(0),
  maxBoundsViscosity: 1.0,
  // Tiles appear at once: a fading tile is neither crisp nor the page's colours.
  fadeAnimation: false,
});
mapElement.tabIndex = 0;
// For the tests and the curious: the map's own methods from the console.
window.zemtarMap = map;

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
let tileTemplate = '';
tiles.on('loading', () => { document.body.dataset.tiles = 'loading'; });
// The tests (and anyone curious) see which tiles the map shows and when they are in.
tiles.on('load', () => {
  document.body.dataset.tiles = 'loaded';
  document.body.dataset.tileUrl = tileTemplate;
});

addZoomButtons();
darkenOutside();
const markLayer = L.layerGroup().addTo(map);
const ringShade = L.rectangle(PAGE_BOUNDS, {
  color: '#000000', opacity: 0.85, weight: RING_SHADE, fill: false, interactive: false, className: 'ring-shade',
});
const ring = L.rectangle(PAGE_BOUNDS, {
  color: '#55ffff', weight: RING_WIDTH, fill: false, interactive: false, className: 'selection-ring',
});
let ringPlace = null;
trackMoves();
// The ring keeps its distance in screen pixels, and the view its edge, at every zoom.
map.on('zoomend', () => {
  map.options.maxBounds = viewBounds(map.getZoom());
  placeRing();
  drawMarks();
});

function addZoomButtons() {
  const ZoomButtons = L.Control.extend({
    onAdd() {
      const bar = L.DomUtil.create('div', 'leaflet-bar zoom-buttons');
      for (const [id, text, title, delta] of [['zoom-in', '+', 'zoomIn', 1], ['zoom-out', '−', 'zoomOut', -1]]) {
        const b = L.DomUtil.create('button', '', bar);
        b.type = 'button';
        b.id = id;
        b.textContent = text;
        // Their words are the language's (words.js, applyWords).
        b.dataset.wTitle = title;
        b.dataset.wLabel = title;
        b.title = say(title);
        b.setAttribute('aria-label', say(title));
        L.DomEvent.disableClickPropagation(b);
        L.DomEvent.on(b, 'click', () => zoomBy(delta));
      }
      return bar;
    },
  });
  new ZoomButtons({ position: 'topleft' }).addTo(map);
}

// The edge tiles run past the page in black; the map's own background covers what
// lies outside the page, so that the page's edge is seen.
function darkenOutside() {
  map.createPane('outside').style.zIndex = 250;
  const FAR = 1e6;
  L.polygon([[[-FAR, -FAR], [-FAR, FAR], [FAR, FAR], [FAR, -FAR]],
    [[-PAGE_ROWS, 0], [0, 0], [0, PAGE_WIDTH], [-PAGE_ROWS, PAGE_WIDTH]]], {
    pane: 'outside', stroke: false, fillColor: '#111111', fillOpacity: 1, interactive: false,
  }).addTo(map);
}

// A pan that starts while another runs ends that one after its own start: the map
// stands still (data-moving "no") when every move that started has ended.
function trackMoves() {
  let moves = 0;
  map.on('movestart', () => {
    moves += 1;
    document.body.dataset.moving = 'yes';
  });
  map.on('moveend', () => {
    moves = Math.max(0, moves - 1);
    document.body.dataset.moving = moves > 0 ? 'yes' : 'no';
  });
}

// Page pixel (x, row) <-> map coordinates.
export function pairBounds(x, row, width) {
  return L.latLngBounds([[-(row + 1), x], [-row, x + width]]);
}
export function centreOf(place) {
  return L.latLng(-(place.row + 0.5), place.x + 1);
}

// The group at a map position; nothing off the page, or past the page's last group
// unless clamp. On the last page a place past psi13 - 1 is named as such (past: true),
// so that the panel can say so; clamped, it is the last group's left pixel.
export function groupAt(latlng, clamp) {
  let x = Math.floor(latlng.lng);
  let row = Math.floor(-latlng.lat);
  if (!clamp && (x < 0 || x >= PAGE_WIDTH || row < 0 || row >= PAGE_ROWS)) return null;
  x = Math.min(Math.max(x, 0), PAGE_WIDTH - 1);
  row = Math.min(Math.max(row, 0), PAGE_ROWS - 1);
  let group = row * GROUPS_PER_ROW + (x >> 1);
  const groups = state.page === null ? GROUPS_PER_PAGE : groupsOn(state.page);
  if (group >= groups) {
    if (!clamp) return state.page === LAST_PAGE ? { group, right: (x & 1) === 1, past: true } : null;
    group = groups - 1;
    x = (group % GROUPS_PER_ROW) * 2 + (state.page === LAST_PAGE ? 0 : (x & 1));
  }
  return { group, right: (x & 1) === 1, past: false };
}

// Centres the view on a place at zoom z, marked as the page's own move (state.programmatic)
// so that the moves it causes select nothing.
export function centreOn(place, z) {
  state.programmatic = true;
  try {
    map.options.maxBounds = viewBounds(z);
    map.setView(centreOf(place), z, { animate: false });
  } finally {
    state.programmatic = false;
  }
}

// The tiles of the page shown in the palette chosen.
export function showTiles() {
  tileTemplate = `/tiles/${state.page}/{z}/{x}/{y}.png` + (state.palette !== 'twin' ? `?palette=${state.palette}` : '');
  tiles.setUrl(tileTemplate, !map.hasLayer(tiles));
}

// The tile layer joins the map once a page is shown.
export function addTiles() {
  if (!map.hasLayer(tiles)) tiles.addTo(map);
}

// The ring around the selected pair of pixels.
export function showSelectionBox(place) {
  ringPlace = place;
  placeRing();
  if (!map.hasLayer(ring)) {
    ringShade.addTo(map);
    ring.addTo(map);
  }
}

function placeRing() {
  if (!ringPlace) return;
  const pad = RING_GAP / 2 ** map.getZoom();
  const bounds = L.latLngBounds([[-(ringPlace.row + 1) - pad, ringPlace.x - pad], [-ringPlace.row + pad, ringPlace.x + 2 + pad]]);
  ringShade.setBounds(bounds);
  ring.setBounds(bounds);
}

// A box around each pixel of the last hit on the page shown.
export function drawMarks() {
  markLayer.clearLayers();
  const marked = new Set();
  for (const m of state.marks) {
    const p = pixelOf(m);
    if (p.page !== state.page || marked.has(`${p.x}/${p.row}`)) continue;
    marked.add(`${p.x}/${p.row}`);
    // A box just outside the pixel, so that its colour stays in sight.
    const pad = MARK_GAP / 2 ** map.getZoom();
    const box = L.latLngBounds([[-(p.row + 1) - pad, p.x - pad], [-p.row + pad, p.x + 1 + pad]]);
    L.rectangle(box, { color: '#ffff55', weight: 1, fill: false, interactive: false, className: 'hit-mark' }).addTo(markLayer);
  }
}

function zoomText(z) {
  return z >= 0 ? say('zoom', 2 ** z) : say('zoomOutText', 2 ** -z);
}

export function showZoom() {
  const z = map.getZoom();
  document.getElementById('zoom').textContent = zoomText(z);
  document.body.dataset.zoom = String(z);
}

// Zooming keeps the selection where it is on the screen (the page permitting).
export function zoomBy(delta) {
  const z = Math.min(Math.max(map.getZoom() + delta, MIN_ZOOM), MAX_ZOOM);
  if (z === map.getZoom()) return;
  if (state.n === null) map.setZoom(z);
  else map.setZoomAround(centreOf(placeOf(state.n)), z);
}

// The whole page at 1x when the map is wide enough for it, else at 1/2x.
export function defaultZoom() {
  return mapElement.clientWidth >= PAGE_WIDTH + 40 ? 0 : -1;
}
