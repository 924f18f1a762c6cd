// The page's start: the language chosen and every word put in, the controls wired to
// what they do, the colour key drawn, the map, the address and the keys followed, and
// the view opened where the address says (or at the start). Loaded as a module after
// Leaflet's classic script.
import { applyAddress, chooseLanguage, followAddress, followMap, relabel } from './address.js';
import { listenToKeys } from './keys.js';
import { map, mapElement } from './map.js';
import { $, drawFigureRows, drawSwatches, message } from './panel.js';
import { savePng, setPalette } from './picture.js';
import { wireRecords } from './records.js';
import { find, gotoTyped, stepPage, stopSearch } from './search.js';
import { wireViews } from './views.js';
import { browserLanguage, LANGUAGES, plainNumbers, say, setLanguage } from './words.js';

function wireControls() {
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
  $('copy-link').addEventListener('click', copyLink);
  for (const radio of document.querySelectorAll('input[name=palette]')) {
    radio.addEventListener('change', () => { if (radio.checked) setPalette(radio.value); });
  }
  for (const b of document.querySelectorAll('#languages button')) {
    b.addEventListener('click', () => chooseLanguage(b.dataset.lang));
  }
}

// What is copied from the page has its numbers in plain digits, ready for any program.
function copyPlainNumbers() {
  document.addEventListener('copy', (e) => {
    const selection = document.getSelection();
    const text = selection ? selection.toString() : '';
    if (text === '' || !e.clipboardData) return;
    const plain = plainNumbers(text);
    if (plain === text) return;
    e.clipboardData.setData('text/plain', plain);
    e.preventDefault();
  });
}

// The view's address to the clipboard; the link is also named in the message line.
async function copyLink() {
  const link = location.href;
  $('copy-link').dataset.link = link;
  try {
    await navigator.clipboard.writeText(link);
    message(() => say('linkCopied', link), true);
  } catch (e) {
    message(() => say('linkNotCopied', e && e.message ? e.message : String(e)));
  }
}

// The address's language, else the browser's, else the one the server chose for <html lang>.
function startLanguage() {
  const m = location.hash.match(/(?:^#|&)lang=([a-z]+)/);
  if (m && LANGUAGES.includes(m[1])) return m[1];
  return browserLanguage() || document.documentElement.lang;
}

setLanguage(startLanguage());
drawFigureRows();
relabel();
// The words just put in may have changed the map's room: Leaflet measures it again.
map.invalidateSize({ pan: false });
followMap();
followAddress();
wireControls();
wireRecords();
wireViews();
copyPlainNumbers();
drawSwatches();
listenToKeys();
applyAddress(true).then(() => {
  mapElement.focus({ preventScroll: true });
});
