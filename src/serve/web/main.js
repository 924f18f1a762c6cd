// The page's start: the controls wired to what they do, the colour key drawn, the
// map, the address and the keys followed, and the view opened where the address says
// (or at the start). Loaded as a module after Leaflet's classic script.
import { applyAddress, followAddress, followMap } from './address.js';
import { listenToKeys } from './keys.js';
import { mapElement } from './map.js';
import { $, drawFigureRows, drawSwatches } from './panel.js';
import { savePng, setPalette } from './picture.js';
import { find, gotoTyped, stepPage, stopSearch } from './search.js';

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
  for (const radio of document.querySelectorAll('input[name=palette]')) {
    radio.addEventListener('change', () => { if (radio.checked) setPalette(radio.value); });
  }
}

followMap();
followAddress();
wireControls();
drawFigureRows();
drawSwatches();
listenToKeys();
applyAddress(true).then(() => {
  mapElement.focus({ preventScroll: true });
});
