// The picture of the page: the palette it is drawn in (twins, all 16 codes or every
// prime lit), and the view saved as a PNG named as the explorer names its pictures,
// which carries its page, first and last number and palette in text chunks and, when
// asked, a caption below that names them with the colours' key.
import { PER_PAGE } from './geometry.js';
import { map, mapElement, MAX_ZOOM, showTiles } from './map.js';
import { $, message, showPaletteKey } from './panel.js';
import { state } from './state.js';
import { say } from './words.js';

const PALETTES = ['twin', 'codes', 'primes'];

export function setPalette(palette) {
  if (palette === state.palette) return;
  state.palette = palette;
  showPaletteKey(palette);
  if (state.page !== null) showTiles();
}

export function togglePalette() {
  setPalette(PALETTES[(PALETTES.indexOf(state.palette) + 1) % PALETTES.length]);
}

// The view as a PNG: the shown tiles drawn onto a canvas of the map's size, pixels
// kept sharp (the tiles are this server's, so the canvas may be read).
export function savePng() {
  const view = drawView();
  const canvas = $('caption').checked ? withCaption(view) : view;
  const name = pictureName();
  canvas.toBlob(async (blob) => {
    if (!blob) {
      message(() => say('notSaved'));
      return;
    }
    download(await withTexts(blob, pictureTexts()), name);
    message(() => say('saved', name), true);
  }, 'image/png');
}

// ---- what the picture says about itself ----

function pageNumbers() {
  const first = state.page * PER_PAGE;
  return { first, last: first + PER_PAGE - 1n };
}

function paletteLabel() {
  return $(`palette-${state.palette}`).parentElement.textContent.trim();
}

// The text chunks, keyword and text: for people, and zemtar:page, zemtar:first,
// zemtar:last and zemtar:palette in decimal digits for programs, as zemtar export writes them.
function pictureTexts() {
  const { first, last } = pageNumbers();
  return [
    ['Title', `ZEMTAR0 page ${state.page}`],
    ['Description', `The numbers ${first} to ${last}, two pixels a group of 30, in the ${state.palette} palette`],
    ['Software', 'zemtar serve'],
    ['zemtar:page', String(state.page)],
    ['zemtar:first', String(first)],
    ['zemtar:last', String(last)],
    ['zemtar:palette', state.palette],
  ];
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// One tEXt chunk: length, type, keyword, a zero byte, the text (Latin-1), CRC.
function textChunk(keyword, text) {
  const body = Uint8Array.from(`tEXt${keyword}\0${text}`, (ch) => ch.charCodeAt(0) & 0xff);
  const chunk = new Uint8Array(body.length + 8);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, body.length - 4);
  chunk.set(body, 4);
  view.setUint32(body.length + 4, crc32(body));
  return chunk;
}

// The PNG with the text chunks after its header chunk (8 bytes of signature, then
// IHDR: 4 length, 4 type, 13 data, 4 CRC).
async function withTexts(blob, texts) {
  const png = new Uint8Array(await blob.arrayBuffer());
  const headerEnd = 8 + 25;
  return new Blob([png.subarray(0, headerEnd), ...texts.map(([k, t]) => textChunk(k, t)), png.subarray(headerEnd)],
    { type: 'image/png' });
}

// ---- the caption ----

const CAPTION_FONT = '13px monospace';
const CAPTION_LINE = 18;
const CAPTION_MARGIN = 6;
const WHITE = '#ffffff';

// The colour key of the palette shown, as parts of text in their colours: the key's
// own words in the panel, a coloured word in its colour, a swatch's code in its colour.
function keyParts() {
  const parts = [];
  const walk = (node, colour) => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        parts.push([child.textContent.replace(/\s+/g, ' '), colour]);
      } else if (child.nodeName === 'BR') {
        parts.push(['\n', colour]);
      } else if (child.classList.contains('swatch')) {
        parts.push([` ${child.textContent}`, child.style.background]);
      } else {
        walk(child, getComputedStyle(child).color);
      }
    }
  };
  walk($(`key-${state.palette}`), WHITE);
  return parts;
}

// Lines of coloured words that fit the width; '\n' starts a new line.
function wrapParts(ctx, parts, width) {
  const lines = [[]];
  let used = 0;
  for (const [text, colour] of parts) {
    for (const word of text.split(/(\s+|\n)/)) {
      if (word === '') continue;
      if (word === '\n') {
        lines.push([]);
        used = 0;
        continue;
      }
      const w = ctx.measureText(word).width;
      if (used + w > width && used > 0 && word.trim() !== '') {
        lines.push([]);
        used = 0;
      }
      if (used === 0 && word.trim() === '') continue;
      lines[lines.length - 1].push([word, colour]);
      used += w;
    }
  }
  return lines.filter((line) => line.length > 0);
}

// The view with a band below it: the page, its first and last number and its colours,
// then the colours' key.
function withCaption(view) {
  const { first, last } = pageNumbers();
  const probe = document.createElement('canvas').getContext('2d');
  probe.font = CAPTION_FONT;
  const width = view.width - 2 * CAPTION_MARGIN;
  const head = [[say('captionHead', state.page, first, last, paletteLabel()), WHITE], ['\n', WHITE]];
  const lines = wrapParts(probe, head.concat(keyParts()), width);
  const canvas = document.createElement('canvas');
  canvas.width = view.width;
  canvas.height = view.height + 2 * CAPTION_MARGIN + CAPTION_LINE * lines.length;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(view, 0, 0);
  ctx.font = CAPTION_FONT;
  ctx.textBaseline = 'top';
  lines.forEach((line, k) => {
    let x = CAPTION_MARGIN;
    for (const [word, colour] of line) {
      ctx.fillStyle = colour;
      ctx.fillText(word, x, view.height + CAPTION_MARGIN + CAPTION_LINE * k);
      x += ctx.measureText(word).width;
    }
  });
  return canvas;
}

function drawView() {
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
  for (const img of mapElement.querySelectorAll('img.leaflet-tile-loaded')) {
    const url = new URL(img.src);
    if (!url.pathname.startsWith(prefix) || (url.searchParams.get('palette') ?? 'twin') !== state.palette) continue;
    const r = img.getBoundingClientRect();
    ctx.drawImage(img, r.left - box.left, r.top - box.top, r.width, r.height);
  }
  return canvas;
}

// As the explorer names its pictures: seite-P.png (page-P.png in English), zoomed in seite-P-Zx-X-Y.png with
// the page pixel at the top left.
function pictureName() {
  const z = map.getZoom();
  let name = `${say('pictureName')}-${state.page}`;
  if (z > 0) {
    const corner = map.containerPointToLatLng([0, 0]);
    name += `-${2 ** z}x-${Math.max(0, Math.floor(corner.lng))}-${Math.max(0, Math.floor(-corner.lat))}`;
  }
  return name + '.png';
}

function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}
