// The page's words in English and German, in one table, and how the page writes and
// reads numbers in the language shown: 1,000,000,000,039 in English, 1.000.000.000.039
// in German, digits grouped by threes from a BigInt (exact past 2^53). The language is
// the address's (&lang=), else the browser's first English or German one, else English.
// Texts hold {0}, {1} ... where say() puts its arguments.
import { LARGEST_GAP, LARGEST_GAP_PRIME } from './geometry.js';
import { PROBLEMS } from './problems.js';

const WORDS = {
  title: { en: 'ZEMTAR – atlas of primes', de: 'ZEMTAR – Atlas der Primzahlen' },
  pageTitle: { en: 'ZEMTAR – page {0}', de: 'ZEMTAR – Seite {0}' },
  mapLabel: { en: 'Page of the atlas: arrow keys move, + and − zoom', de: 'Seite des Atlas: Pfeiltasten verschieben, + und − zoomen' },
  panelLabel: { en: 'About the page', de: 'Angaben zur Seite' },
  language: { en: 'Language', de: 'Sprache' },
  page: { en: 'Page {0}', de: 'Seite {0}' },
  pageUnknown: { en: 'Page …', de: 'Seite …' },
  range: { en: 'Numbers {0} to {1}', de: 'Zahlen {0} bis {1}' },
  rangeUnknown: { en: 'Numbers …', de: 'Zahlen …' },
  numberHead: { en: 'Number', de: 'Zahl' },
  prevPrime: { en: 'previous prime', de: 'vorige Primzahl' },
  nextPrime: { en: 'next prime', de: 'nächste Primzahl' },
  groupHead: { en: 'Group', de: 'Gruppe' },
  group: { en: '{0} to {1} · row {2}, pixels {3}/{4}', de: '{0} bis {1} · Zeile {2}, Pixel {3}/{4}' },
  pastEnd: { en: 'past 2^64 − 1', de: 'jenseits von 2^64 − 1' },
  groupPastEnd: { en: 'past 2^64 − 1 · row {0}, pixels {1}/{2}', de: 'jenseits von 2^64 − 1 · Zeile {0}, Pixel {1}/{2}' },
  searchHead: { en: 'Go to and search', de: 'Gehe zu und suche' },
  gotoLabel: { en: 'Go to number', de: 'Gehe zu Zahl' },
  gotoPlaceholder: { en: '1e12, 10^12+39, {0}', de: '1e12, 10^12+39, {0}' },
  go: { en: 'Go', de: 'Los' },
  prevPageButton: { en: '◀ Page', de: '◀ Seite' },
  nextPageButton: { en: 'Page ▶', de: 'Seite ▶' },
  prevTwinButton: { en: '◀ Twin', de: '◀ Zwilling' },
  nextTwinButton: { en: 'Twin ▶', de: 'Zwilling ▶' },
  prevQuadButton: { en: '◀ Quadruplet', de: '◀ Vierling' },
  nextQuadButton: { en: 'Quadruplet ▶', de: 'Vierling ▶' },
  prevGapButton: { en: '◀ Gap', de: '◀ Lücke' },
  nextGapButton: { en: 'Gap ▶', de: 'Lücke ▶' },
  prevPageTip: { en: 'The same place on the page before (PgUp)', de: 'Dieselbe Stelle auf der Seite davor (Bild↑)' },
  nextPageTip: { en: 'The same place on the page after (PgDn)', de: 'Dieselbe Stelle auf der Seite danach (Bild↓)' },
  prevTwinTip: { en: 'The twin primes before (Shift+T)', de: 'Der Primzahlzwilling davor (Shift+T)' },
  nextTwinTip: { en: 'The next twin primes (T)', de: 'Der nächste Primzahlzwilling (T)' },
  prevQuadTip: { en: 'The prime quadruplet before (Shift+N)', de: 'Der Primzahlvierling davor (Shift+N)' },
  nextQuadTip: { en: 'The next prime quadruplet (N)', de: 'Der nächste Primzahlvierling (N)' },
  prevGapTip: { en: 'The gap of at least this size before (Shift+L)', de: 'Die Lücke dieser Mindestgröße davor (Shift+L)' },
  nextGapTip: { en: 'The next gap of at least this size (L)', de: 'Die nächste Lücke dieser Mindestgröße (L)' },
  gapLabel: { en: 'Gap at least', de: 'Lücke mindestens' },
  gapTip: { en: 'A whole number from 1 on; no gap between primes below 2^64 is longer than {0} (after {1})', de: 'Eine ganze Zahl ab 1; keine Lücke zwischen Primzahlen unter 2^64 ist länger als {0} (nach {1})' },
  stop: { en: 'Stop search', de: 'Suche anhalten' },
  stopTip: { en: 'Stops the running search (Esc)', de: 'Hält die laufende Suche an (Esc)' },
  savePng: { en: 'Save picture', de: 'Bild speichern' },
  savePngTip: { en: 'The view as a PNG (S)', de: 'Die Ansicht als PNG (S)' },
  copyLink: { en: 'Copy link', de: 'Link kopieren' },
  copyLinkTip: { en: 'Copies the address of this view', de: 'Kopiert die Adresse dieser Ansicht' },
  linkCopied: { en: 'Link copied: {0}', de: 'Link kopiert: {0}' },
  linkNotCopied: { en: 'The link could not be copied: {0}', de: 'Der Link ließ sich nicht kopieren: {0}' },
  figuresHead: { en: 'The page', de: 'Die Seite' },
  primesBefore: { en: 'primes before', de: 'Primzahlen davor' },
  source: { en: 'source', de: 'Quelle' },
  coloursHead: { en: 'Colours', de: 'Farben' },
  paletteLegend: { en: 'Colours of the page', de: 'Farben der Seite' },
  paletteTwin: { en: 'twins', de: 'Zwillinge' },
  paletteCodes: { en: 'all 16 codes', de: 'alle 16 Codes' },
  palettePrimes: { en: 'every prime', de: 'jede Primzahl' },
  caption: { en: 'with a caption', de: 'mit Bildunterschrift' },
  captionHead: { en: 'Page {0}: {1} to {2}   Colours: {3}', de: 'Seite {0}: {1} bis {2}   Farben: {3}' },
  keyPrimes1: { en: 'black: none,', de: 'schwarz: keine,' },
  keyPrimes2: { en: 'grey', de: 'grau' },
  keyPrimes3: { en: ': primes, no twin,', de: ': Primzahlen, kein Zwilling,' },
  keyPrimes4: { en: 'green', de: 'grün' },
  keyPrimes5: { en: ': with a twin (11/13, 17/19, and 29/31 across two groups)', de: ': mit Zwilling (11/13, 17/19 und 29/31 über zwei Gruppen hinweg)' },
  keyTwin1: { en: 'bright if 11+13 (left pixel) or 17+19 (right one) are prime:', de: 'hell, wenn 11+13 (linkes Pixel) bzw. 17+19 (rechtes) prim:' },
  red: { en: 'red', de: 'rot' },
  keyTwin2: { en: 'the pair only,', de: 'nur das Paar,' },
  purple: { en: 'purple', de: 'lila' },
  keyTwin3: { en: '+1/+29,', de: '+1/+29,' },
  yellow: { en: 'yellow', de: 'gelb' },
  keyTwin4: { en: '+7/+23,', de: '+7/+23,' },
  white: { en: 'white', de: 'weiß' },
  keyTwin5: { en: 'all 4; 29/31: never bright', de: 'alle 4; 29/31: nie hell' },
  keyCodes: { en: 'code = sum: left 1:1 7:2 11:4 13:8, right 17:8 19:4 23:2 29:1', de: 'Code = Summe: links 1:1 7:2 11:4 13:8, rechts 17:8 19:4 23:2 29:1' },
  keyCells: { en: 'Zoom 8x/16x: cells 1 7/11 13 | 17 19/23 29, white = prime, else the pixel’s colour', de: 'Zoom 8x/16x: Zellen 1 7/11 13 | 17 19/23 29, weiß = prim, sonst Pixelfarbe' },
  keyPast: { en: 'grey stripes: past 2^64 − 1 at the end of the last page, no numbers', de: 'graue Streifen: jenseits von 2^64 − 1 am Ende der letzten Seite, keine Zahlen' },
  keysHead: { en: 'Keys', de: 'Tasten' },
  keys: {
    en: 'PgUp PgDn page · Home page 0 · arrows move · + − zoom · G number · T twin · N quadruplet · L gap (with Shift the one before) · Esc stops the search · P colours · S picture · R record gaps',
    de: 'Bild↑ Bild↓ Seite · Pos1 Seite 0 · Pfeile verschieben · + − Zoom · G Zahl · T Zwilling · N Vierling · L Lücke (mit Shift der vorige) · Esc hält die Suche an · P Farben · S Bild · R Rekordlücken',
  },
  licences: { en: 'Licences', de: 'Lizenzen' },
  zoomIn: { en: 'Zoom in (+)', de: 'Vergrößern (+)' },
  zoomOut: { en: 'Zoom out (−)', de: 'Verkleinern (−)' },
  zoom: { en: 'Zoom {0}x', de: 'Zoom {0}x' },
  zoomOutText: { en: 'Zoom 1/{0}x', de: 'Zoom 1/{0}x' },
  explainHead: { en: 'What am I looking at?', de: 'Was zeigt das Bild?' },
  explainGroups: {
    en: 'A page holds {0} numbers in {1} × {2} pixels. Every {3} numbers in a row make a group, two pixels side by side. Of the {3} only eight can be prime, the others are divisible by 2, 3 or 5: the group’s first number plus {4} (the left pixel) and plus {5} (the right one).',
    de: 'Eine Seite hält {0} Zahlen in {1} × {2} Pixeln. Je {3} aufeinanderfolgende Zahlen bilden eine Gruppe, zwei Pixel nebeneinander. Von den {3} können nur acht prim sein, die übrigen sind durch 2, 3 oder 5 teilbar: die erste Zahl der Gruppe plus {4} (das linke Pixel) und plus {5} (das rechte).',
  },
  explainColours: {
    en: 'A pixel’s colour is a 4-bit code of which of its four candidates are prime. In the twin colours a pixel is bright only when it holds twin primes (11 and 13, or 17 and 19), and its colour says which of its other two are prime as well; “all 16 codes” gives each code its own colour. From zoom 8x each pixel shows its four candidates as cells, a prime white.',
    de: 'Die Farbe eines Pixels ist ein 4-Bit-Code dafür, welche seiner vier Kandidaten prim sind. In den Zwillingsfarben ist ein Pixel nur hell, wenn es einen Primzahlzwilling hält (11 und 13 bzw. 17 und 19), und seine Farbe sagt, welche der beiden anderen auch prim sind; „alle 16 Codes“ gibt jedem Code seine eigene Farbe. Ab Zoom 8x zeigt jedes Pixel seine vier Kandidaten als Zellen, eine Primzahl weiß.',
  },
  explainMarks: {
    en: 'The cyan ring marks the selected group, yellow boxes the primes of the last hit.',
    de: 'Der türkise Ring markiert die gewählte Gruppe, gelbe Kästchen die Primzahlen des letzten Treffers.',
  },
  none: { en: 'none', de: 'keine' },
  noConnection: { en: '(no connection)', de: '(keine Verbindung)' },
  divisible: { en: 'divisible by 2, 3 or 5', de: 'durch 2, 3 oder 5 teilbar' },
  notPrime: { en: 'not prime', de: 'keine Primzahl' },
  index: { en: 'the {0} prime', de: 'die {0} Primzahl' },
  primeCounting: { en: 'prime, its index is being counted', de: 'Primzahl, ihr Index wird gezählt' },
  primeNotCounted: { en: 'prime (not counted)', de: 'Primzahl (nicht gezählt)' },
  firstThree: { en: 'the 1st to 3rd primes', de: 'die 1. bis 3. Primzahl' },
  indexCounting: { en: 'the … prime (being counted)', de: 'die … Primzahl (wird gezählt)' },
  indexNotCounted: { en: 'the … prime (not counted)', de: 'die … Primzahl (nicht gezählt)' },
  pageBuilding: { en: 'The page is being computed …', de: 'Seite wird berechnet …' },
  pageFailed: { en: 'Page not loaded: {0}', de: 'Seite nicht geladen: {0}' },
  gapAfter: { en: '{0} after {1}', de: '{0} ab {1}' },
  beingCounted: { en: 'being counted', de: 'wird gezählt' },
  fromFile: { en: 'file in the atlas', de: 'Datei im Atlas' },
  computed: { en: 'computed', de: 'berechnet' },
  countingBefore: { en: 'The primes before the page are being counted …', de: 'Die Primzahlen vor der Seite werden gezählt …' },
  notANumber: { en: 'Not a number: “{0}”', de: 'Keine Zahl: „{0}“' },
  otherGrouping: { en: '“{0}”: in English, “,” groups digits (1,000)', de: '„{0}“: im Deutschen gruppiert „.“ die Ziffern (1.000)' },
  outside: { en: '“{0}” lies outside the atlas (0 to {1})', de: '„{0}“ liegt außerhalb des Atlas (0 bis {1})' },
  failedText: { en: '“{0}”: {1}', de: '„{0}“: {1}' },
  badRequest: { en: 'bad request', de: 'ungültige Anfrage' },
  notInAtlas: { en: 'outside the atlas', de: 'außerhalb des Atlas' },
  timedOut: { en: 'the server ended the search at its time limit', de: 'der Server hat die Suche nach seinem Zeitlimit beendet' },
  noServer: { en: 'no connection to the server', de: 'keine Verbindung zum Server' },
  serverError: { en: 'error {0} from the server', de: 'Fehler {0} vom Server' },
  goneTo: { en: 'Number {0}', de: 'Zahl {0}' },
  firstPage: { en: 'This is the first page.', de: 'Das ist die erste Seite.' },
  lastPage: { en: 'This is the last page.', de: 'Das ist die letzte Seite.' },
  noneLater: { en: 'No later {0} found', de: 'Kein weiterer {0} gefunden' },
  noneEarlier: { en: 'No earlier {0} found', de: 'Kein früherer {0} gefunden' },
  noneLaterGap: { en: 'No later {0} found', de: 'Keine weitere {0} gefunden' },
  noneEarlierGap: { en: 'No earlier {0} found', de: 'Keine frühere {0} gefunden' },
  searchingBefore: { en: 'Looking for a {0} before {1} …', de: 'Suche {0} vor {1} …' },
  searchingAfter: { en: 'Looking for a {0} after {1} …', de: 'Suche {0} nach {1} …' },
  searchFailed: { en: 'Search not possible: {0}', de: 'Suche nicht möglich: {0}' },
  searchEmpty: { en: 'Search for a {0} ended without a result', de: 'Suche {0}: ohne Ergebnis beendet' },
  searchStopped: { en: 'Search stopped', de: 'Suche abgebrochen' },
  gapRange: { en: 'Gap at least: a whole number from 1 to {0}, please', de: 'Lücke mindestens: eine ganze Zahl von 1 bis {0}, bitte' },
  gapHit: { en: '{0} {1}: {2} to {3}', de: '{0} {1}: {2} bis {3}' },
  saved: { en: 'Saved: {0}', de: 'Gespeichert: {0}' },
  notSaved: { en: 'Not saved: the picture could not be made', de: 'Nicht gespeichert: das Bild ließ sich nicht erzeugen' },
  pictureName: { en: 'page', de: 'seite' },
  oeisTip: { en: 'Its entry in the OEIS, the encyclopedia of integer sequences', de: 'Ihr Eintrag in der OEIS, der Enzyklopädie der Zahlenfolgen' },
  recordsHead: { en: 'Record gaps', de: 'Rekordlücken' },
  recordsIntro: { en: 'The maximal gaps between primes below 2^64, each larger than every gap before it, as published:', de: 'Die maximalen Lücken zwischen Primzahlen unter 2^64, jede größer als alle vor ihr, wie veröffentlicht:' },
  recordsIndex: { en: 'The server’s index holds every page up to {0}.', de: 'Der Index des Servers hält jede Seite bis {0}.' },
  recordsNoIndex: { en: 'The server has no index to compare with.', de: 'Der Server hat keinen Index zum Vergleich.' },
  recordsIndexLacksZero: { en: 'The server’s index lacks page 0.', de: 'Dem Index des Servers fehlt Seite 0.' },
  recordsIndexError: { en: 'The server’s index could not be read: {0}', de: 'Der Index des Servers ließ sich nicht lesen: {0}' },
  recordsFailed: { en: 'The table could not be loaded: {0}', de: 'Die Tabelle ließ sich nicht laden: {0}' },
  recordGap: { en: 'Gap', de: 'Lücke' },
  recordAfter: { en: 'after · in the index', de: 'ab · im Index' },
  recordMerit: { en: 'merit', de: 'Merit' },
  recordCheck: { en: 'check', de: 'Prüfung' },
  recordLinkTip: { en: 'Shows the gap on page {0}', de: 'Zeigt die Lücke auf Seite {0}' },
  recordConfirmed: { en: 'confirmed', de: 'bestätigt' },
  recordSharesPage: { en: 'shares its page', de: 'teilt ihre Seite' },
  recordNotSearched: { en: 'not searched', de: 'nicht durchsucht' },
  recordContradicted: { en: 'CONTRADICTED', de: 'WIDERLEGT' },
  recordNoIndex: { en: 'no index', de: 'kein Index' },
  confirm: { en: 'Confirm', de: 'Bestätigen' },
  confirmTip: { en: 'Asks the server whether the gap of {0} after {1} lies between consecutive primes', de: 'Fragt den Server, ob die Lücke {0} ab {1} zwischen aufeinanderfolgenden Primzahlen liegt' },
  checking: { en: 'checking …', de: 'wird geprüft …' },
  gapConsecutive: { en: 'confirmed: consecutive primes, a gap of {0}, merit {1}', de: 'bestätigt: aufeinanderfolgende Primzahlen, Lücke {0}, Merit {1}' },
  gapNotConsecutive: { en: 'not a gap: {0}', de: 'keine Lücke: {0}' },
  notPrimeNumber: { en: '{0} is not prime', de: '{0} ist keine Primzahl' },
  onePrimeBetween: { en: '1 prime between, {0}', de: '1 Primzahl dazwischen, {0}' },
  primesBetween: { en: '{0} primes between, the first {1}', de: '{0} Primzahlen dazwischen, die erste {1}' },
  checkFailed: { en: 'not checked: {0}', de: 'nicht geprüft: {0}' },
  computedInstead: { en: 'computed: {0}', de: 'berechnet: {0}' },
  // the views of the whole atlas: charts and the overview of the pages
  viewsLabel: { en: 'Views', de: 'Ansichten' },
  viewMap: { en: 'Map', de: 'Karte' },
  viewCharts: { en: 'Charts', de: 'Diagramme' },
  viewOverview: { en: 'Overview', de: 'Übersicht' },
  chartsHead: { en: 'The indexed pages against number theory', de: 'Die Seiten des Index im Vergleich mit der Zahlentheorie' },
  seriesLoading: { en: 'Reading the index …', de: 'Der Index wird gelesen …' },
  seriesFailed: { en: 'The index could not be read: {0}', de: 'Der Index ließ sich nicht lesen: {0}' },
  noIndex: {
    en: 'The server has no index, so only the predictions are shown. Make one with “zemtar index build 0-22222 -d ATLAS” and start “zemtar serve -d ATLAS” (or give --db).',
    de: 'Der Server hat keinen Index, daher stehen hier nur die Vorhersagen. Einer entsteht mit „zemtar index build 0-22222 -d ATLAS“; dann „zemtar serve -d ATLAS“ starten (oder --db angeben).',
  },
  indexedRange: { en: '{0} pages in the index, pages {1} to {2}; pages a point: {3}', de: '{0} Seiten im Index, Seiten {1} bis {2}; Seiten je Punkt: {3}' },
  perPage: { en: '{0} per page', de: '{0} je Seite' },
  countedByPredicted: { en: 'counted ÷ predicted', de: 'gezählt ÷ vorhergesagt' },
  agree: { en: '1: as predicted', de: '1: wie vorhergesagt' },
  axisRatio: { en: 'counted ÷ predicted', de: 'gezählt ÷ vorhergesagt' },
  tipRatio: { en: 'counted ÷ predicted: {0}', de: 'gezählt ÷ vorhergesagt: {0}' },
  predictedPerPage: { en: 'predicted per page', de: 'vorhergesagt je Seite' },
  axisPerPage: { en: 'per page', de: 'je Seite' },
  tipExpectedPerPage: { en: 'predicted: {0} per page', de: 'vorhergesagt: {0} je Seite' },
  axisGap: { en: 'gap', de: 'Lücke' },
  piNoIndex: {
    en: 'Not drawn: π(x) is known only from an index that holds every page from 0 on, and the server has no index.',
    de: 'Nicht gezeichnet: π(x) ist nur aus einem Index bekannt, der jede Seite ab 0 hält, und der Server hat keinen Index.',
  },
  piNoPageZero: {
    en: 'Not drawn: π(x) is known only from an index that holds every page from 0 on, and this one lacks page 0.',
    de: 'Nicht gezeichnet: π(x) ist nur aus einem Index bekannt, der jede Seite ab 0 hält, und diesem fehlt Seite 0.',
  },
  piUntil: {
    en: 'Drawn up to page {0}: the index lacks a page after it, so π(x) is not known beyond.',
    de: 'Gezeichnet bis Seite {0}: dem Index fehlt eine Seite danach, daher ist π(x) dort nicht bekannt.',
  },
  chartPrimes: { en: 'Primes per page', de: 'Primzahlen je Seite' },
  chartTwins: { en: 'Twin primes per page', de: 'Primzahlzwillinge je Seite' },
  chartQuadruplets: { en: 'Prime quadruplets per page', de: 'Primzahlvierlinge je Seite' },
  chartPiLi: { en: 'π(x) − li(x)', de: 'π(x) − li(x)' },
  chartGaps: { en: 'Largest gap per page against (ln p)²', de: 'Größte Lücke je Seite im Vergleich mit (ln p)²' },
  largestGap: { en: 'largest gap', de: 'größte Lücke' },
  cramerLine: { en: '(ln p)²', de: '(ln p)²' },
  recordGaps: { en: 'maximal gaps (records)', de: 'maximale Lücken (Rekorde)' },
  piMinusLi: { en: 'π(x) − li(x)', de: 'π(x) − li(x)' },
  axisPage: { en: 'page', de: 'Seite' },
  axisX: { en: 'x', de: 'x' },
  oeis: { en: 'OEIS {0}', de: 'OEIS {0}' },
  tipPages: { en: 'pages {0} to {1} ({2} in the index)', de: 'Seiten {0} bis {1} ({2} im Index)' },
  tipPage: { en: 'page {0}', de: 'Seite {0}' },
  tipSum: { en: 'counted: {0} (least {1}, most {2} a page)', de: 'gezählt: {0} (je Seite mindestens {1}, höchstens {2})' },
  tipExpected: { en: 'predicted: {0}', de: 'vorhergesagt: {0}' },
  tipPi: { en: 'π({0}) = {1}', de: 'π({0}) = {1}' },
  tipPiLi: { en: 'π(x) − li(x) = {0}', de: 'π(x) − li(x) = {0}' },
  tipGap: { en: 'largest gap {0} after {1}', de: 'größte Lücke {0} ab {1}' },
  tipCramer: { en: '(ln p)² = {0} at p = {1}', de: '(ln p)² = {0} bei p = {1}' },
  tipRecord: { en: 'maximal gap {0} after {1}', de: 'maximale Lücke {0} ab {1}' },
  notIndexed: { en: 'not in the index', de: 'nicht im Index' },
  overviewHead: { en: 'The pages of the index', de: 'Die Seiten des Index' },
  colourBy: { en: 'Colour by', de: 'Färben nach' },
  colourMode: { en: 'Show', de: 'Zeige' },
  modeValue: { en: 'the figure per page', de: 'den Wert je Seite' },
  modeDeviation: { en: 'its deviation from the prediction', de: 'die Abweichung von der Vorhersage' },
  zoomOutPages: { en: 'Zoom out', de: 'Herauszoomen' },
  wholeRange: { en: 'All pages', de: 'Alle Seiten' },
  overviewHelp: {
    en: 'One cell a page, or a run of pages when they are many: a click on a run zooms in, a click on a page opens its map. Arrow keys choose a cell, Enter opens it, − zooms out.',
    de: 'Eine Zelle je Seite, bei vielen Seiten je eine Folge von Seiten: ein Klick auf eine Folge zoomt hinein, ein Klick auf eine Seite öffnet ihre Karte. Pfeiltasten wählen eine Zelle, Enter öffnet sie, − zoomt heraus.',
  },
  overviewLabel: { en: 'Cells of the indexed pages', de: 'Zellen der Seiten des Index' },
  legendLow: { en: 'low', de: 'niedrig' },
  legendHigh: { en: 'high', de: 'hoch' },
  cellValue: { en: '{0}: {1} per page (pages {2} to {3}, {4} in the index; sum {5})', de: '{0}: {1} je Seite (Seiten {2} bis {3}, {4} im Index; Summe {5})' },
  cellPage: { en: 'Page {0}: {1} {2}, predicted {3}', de: 'Seite {0}: {1} {2}, vorhergesagt {3}' },
  cellDeviation: { en: '{0} against the prediction', de: '{0} gegenüber der Vorhersage' },
  cellEmpty: { en: 'Pages {0} to {1}: not in the index, predicted {2} per page', de: 'Seiten {0} bis {1}: nicht im Index, vorhergesagt {2} je Seite' },
};

// The words of each kind of failure the server tells by its "code" (problems.js, from
// the server's one list); {0}, {1} ... are its params in the order PROBLEMS names them.
export const PROBLEM_WORDS = {
  page_file_unreadable: { en: '{0} cannot be read: {1}', de: '{0} ist nicht lesbar: {1}' },
  page_file_not_regular: { en: '{0} is not a regular file', de: '{0} ist keine gewöhnliche Datei' },
  page_file_too_large: { en: '{0} is too large for a page file', de: '{0} ist zu groß für eine Seitendatei' },
  page_file_incomplete: { en: '{0} is not a complete page file (640 × 469, 4 planes)', de: '{0} ist keine vollständige Seitendatei (640 × 469, 4 Ebenen)' },
  page_file_other_page: { en: '{0} holds page {1}, not page {2}', de: '{0} enthält Seite {1}, nicht Seite {2}' },
  page_file_damaged: { en: '{0} is damaged: its bits do not match its checksum', de: '{0} ist beschädigt: die Bits passen nicht zur Prüfsumme' },
  page_file_not_page_zero: { en: '{0} does not hold page 0 as zemtar0 saves it', de: '{0} enthält Seite 0 nicht so, wie zemtar0 sie speichert' },
  page_file_other_primes: { en: '{0} has no checksum and holds {1} primes, where page {2} has {3}', de: '{0} hat keine Prüfsumme und enthält {1} Primzahlen, Seite {2} aber {3}' },
  page_file_differs: { en: '{0} has no checksum and differs from page {1} at row {2}, pixel {3}', de: '{0} hat keine Prüfsumme und weicht in Zeile {2}, Pixel {3} von Seite {1} ab' },
  page_not_built: { en: 'page {0} could not be built: {1}', de: 'Seite {0} ließ sich nicht berechnen: {1}' },
  count_failed: { en: 'the primes below page {0} could not be counted', de: 'die Primzahlen vor Seite {0} ließen sich nicht zählen' },
  search_failed: { en: 'the search failed: {0}', de: 'die Suche ist fehlgeschlagen: {0}' },
  page_not_ready: { en: 'page {0} was not ready after {1} s', de: 'Seite {0} war nach {1} s nicht fertig' },
  search_timed_out: { en: 'the server stopped the search after {0} s with {1} of {2} hits', de: 'der Server hat die Suche nach {0} s angehalten, mit {1} von {2} Treffern' },
  searches_busy: { en: 'the server stopped the search after {0} s: other searches took all the time', de: 'der Server hat die Suche nach {0} s angehalten: andere Suchen brauchten die ganze Zeit' },
  searches_held: { en: 'the server stopped the search after {0} s: other searches held the cores and memory', de: 'der Server hat die Suche nach {0} s angehalten: andere Suchen belegten die Kerne und den Speicher' },
  search_memory: { en: 'a search near {0} needs more memory than the server gives searches ({1} MB)', de: 'eine Suche nahe {0} braucht mehr Speicher, als der Server Suchen gibt ({1} MB)' },
  builds_busy: { en: 'too many requests wait for pages being built: ask again in a few seconds', de: 'zu viele Anfragen warten auf Seiten, die berechnet werden: bitte in einigen Sekunden erneut' },
  series_busy: { en: 'other series of the index take the cores: ask again in a few seconds', de: 'andere Reihen des Index belegen die Kerne: bitte in einigen Sekunden erneut' },
  server_stopping: { en: 'the server is stopping', de: 'der Server wird beendet' },
  gap_never_below_2_64: { en: 'no gap of {0} or more lies below 2^64: the largest is {1}, after {2}', de: 'keine Lücke von {0} oder mehr liegt unter 2^64: die größte ist {1}, nach {2}' },
  gap_not_before: { en: 'no gap of {0} or more begins at or below {1}: the first is {2}, after {3}', de: 'keine Lücke von {0} oder mehr beginnt bei oder unter {1}: die erste ist {2}, nach {3}' },
  work_busy: { en: 'too many requests wait for this kind of work: ask again in a few seconds', de: 'zu viele Anfragen warten auf diese Art von Arbeit: bitte in einigen Sekunden erneut' },
};

export const LANGUAGES = ['en', 'de'];
let language = 'en';

export function currentLanguage() {
  return language;
}

export function setLanguage(lang) {
  language = LANGUAGES.includes(lang) ? lang : 'en';
  document.documentElement.lang = language;
  // What draws its own words (the charts, the overview) draws them again.
  document.dispatchEvent(new CustomEvent('zemtar-language'));
}

// The language of the browser: the first of navigator.languages that is English or German.
export function browserLanguage() {
  for (const tag of navigator.languages || [navigator.language || '']) {
    const primary = String(tag).toLowerCase().split('-')[0];
    if (LANGUAGES.includes(primary)) return primary;
  }
  return null;
}

export function say(key, ...args) {
  const text = WORDS[key][language];
  return text.replace(/\{(\d)\}/g, (all, i) => (args[i] === undefined ? all : String(args[i])));
}

// A failure the server told ({code, params}) in the language shown, its numbers grouped as
// the language groups them (a decimal point becomes a comma in German); null for a code
// this page has no words of.
export function sayProblem(problem) {
  if (!problem || !Object.hasOwn(PROBLEMS, problem.code) || !Object.hasOwn(PROBLEM_WORDS, problem.code)) return null;
  const args = PROBLEMS[problem.code];
  const params = problem.params || {};
  return PROBLEM_WORDS[problem.code][language].replace(/\{(\d)\}/g, (all, i) => {
    const arg = args[Number(i)];
    if (!arg || params[arg.name] === undefined) return all;
    const value = String(params[arg.name]);
    if (!arg.number) return value;
    if (/^\d+$/.test(value)) return grouped(value);
    return language === 'de' ? value.replace('.', ',') : value;
  });
}

// The separator that groups digits in the language shown, and the other language's.
export function separator() {
  return language === 'de' ? '.' : ',';
}
function otherSeparator() {
  return language === 'de' ? ',' : '.';
}

// 1000000000039 -> "1,000,000,000,039" (English) or "1.000.000.000.039" (German).
export function grouped(v) {
  return BigInt(v).toString().replace(/\B(?=(\d{3})+(?!\d))/g, separator());
}

// "1,000th" or "1.000.": the index of a prime.
export function ordinal(v) {
  const n = BigInt(v);
  if (language === 'de') return `${grouped(n)}.`;
  const tens = n % 100n;
  const ones = n % 10n;
  const suffix = tens >= 11n && tens <= 13n ? 'th' : ones === 1n ? 'st' : ones === 2n ? 'nd' : ones === 3n ? 'rd' : 'th';
  return grouped(n) + suffix;
}

// Text as it is copied: every number grouped as the page writes it becomes plain digits.
export function plainNumbers(text) {
  const sep = separator() === '.' ? '\\.' : ',';
  return text.replace(new RegExp(`\\d{1,3}(?:${sep}\\d{3})+(?!\\d)`, 'g'), (m) => m.split(separator()).join(''));
}

// Whole digits as typed into a field that takes only them (the least gap): plain, or
// grouped by threes as the language groups them. null for anything else.
export function typedDigits(text) {
  const sep = separator() === '.' ? '\\.' : ',';
  if (!new RegExp(`^(?:\\d+|\\d{1,3}(?:${sep}\\d{3})+)$`).test(text)) return null;
  return text.split(separator()).join('');
}

// Whether text holds the other language's grouping separator where this one's would be.
export function groupsTheOtherWay(text) {
  const other = otherSeparator() === '.' ? '\\.' : ',';
  return new RegExp(`\\d${other}\\d{3}(?!\\d)`).test(text);
}

// Fills every element that names its words: data-w for its text, data-w-title,
// data-w-label (aria-label) and data-w-placeholder for those attributes.
export function applyWords(root = document) {
  for (const e of root.querySelectorAll('[data-w]')) e.textContent = say(e.dataset.w);
  for (const e of root.querySelectorAll('[data-w-title]')) e.title = say(e.dataset.wTitle);
  for (const e of root.querySelectorAll('[data-w-label]')) e.setAttribute('aria-label', say(e.dataset.wLabel));
  // The gap input's hint names the longest gap there is, grouped as the language groups numbers.
  const gap = root.querySelector('#gap-k');
  if (gap) gap.title = say('gapTip', grouped(LARGEST_GAP), grouped(LARGEST_GAP_PRIME));
}
