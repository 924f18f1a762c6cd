// The page's words, from the table of words (src/words/words.tsv, written as
// wordtable.js at build time), and how the page writes and reads numbers in the language
// shown: 1,000,000,000,039 in English, 1.000.000.000.039 in German, digits grouped by
// threes from a BigInt (exact past 2^53). The language is the address's (&lang=), else
// the browser's first one of the table's, else English. Texts hold {0}, {1} ... where
// say() puts its arguments.
import { LARGEST_GAP, LARGEST_GAP_PRIME } from './geometry.js';
import { PROBLEMS } from './problems.js';
import { LANGUAGE, LANGUAGES, PROBLEM_WORDS, SHOWN_LANGUAGES, WORDS } from './wordtable.js';

export { LANGUAGES, PROBLEM_WORDS, SHOWN_LANGUAGES };
let language = LANGUAGES[0];

export function currentLanguage() {
  return language;
}

export function setLanguage(lang) {
  language = LANGUAGES.includes(lang) ? lang : LANGUAGES[0];
  document.documentElement.lang = language;
  // What draws its own words (the charts, the overview) draws them again.
  document.dispatchEvent(new CustomEvent('zemtar-language'));
}

// The language of the browser: the first of navigator.languages that the table has (of
// those a person chooses).
export function browserLanguage() {
  for (const tag of navigator.languages || [navigator.language || '']) {
    const primary = String(tag).toLowerCase().split('-')[0];
    if (SHOWN_LANGUAGES.includes(primary)) return primary;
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
    return value.replace('.', LANGUAGE[language].language_decimal);
  });
}

// The separator that groups digits in the language shown, and those of the other languages.
export function separator() {
  return LANGUAGE[language].language_separator;
}
function otherSeparators() {
  return [...new Set(LANGUAGES.map((l) => LANGUAGE[l].language_separator))].filter((s) => s !== separator());
}
const escaped = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The locale of Intl's numbers in the language shown: for the charts, and for the table of records.
export function chartLocale() {
  return LANGUAGE[language].language_chart_locale;
}
export function tableLocale() {
  return LANGUAGE[language].language_table_locale;
}

// The name of each language in itself: "English", "Deutsch".
export function languageName(lang) {
  return LANGUAGE[lang].language_name;
}

// 1000000000039 -> "1,000,000,000,039" (English) or "1.000.000.000.039" (German).
export function grouped(v) {
  return BigInt(v).toString().replace(/\B(?=(\d{3})+(?!\d))/g, separator());
}

// "1,000th" or "1.000.": the index of a prime, as the language's ordinal rows write it.
export function ordinal(v) {
  const n = BigInt(v);
  const tens = n % 100n;
  const ones = n % 10n;
  const form = tens >= 11n && tens <= 13n ? 'other' : ones === 1n ? '1' : ones === 2n ? '2' : ones === 3n ? '3' : 'other';
  return LANGUAGE[language][`ordinal_${form}`].replace('{}', grouped(n));
}

// Text as it is copied: every number grouped as the page writes it becomes plain digits.
export function plainNumbers(text) {
  const sep = escaped(separator());
  return text.replace(new RegExp(`\\d{1,3}(?:${sep}\\d{3})+(?!\\d)`, 'g'), (m) => m.split(separator()).join(''));
}

// Whole digits as typed into a field that takes only them (the least gap): plain, or
// grouped by threes as the language groups them. null for anything else.
export function typedDigits(text) {
  const sep = escaped(separator());
  if (!new RegExp(`^(?:\\d+|\\d{1,3}(?:${sep}\\d{3})+)$`).test(text)) return null;
  return text.split(separator()).join('');
}

// Whether text holds another language's grouping separator where this one's would be.
export function groupsTheOtherWay(text) {
  return otherSeparators().some((other) => new RegExp(`\\d${escaped(other)}\\d{3}(?!\\d)`).test(text));
}

// Fills every element that names its words: data-w for its text, data-w-title,
// data-w-label (aria-label) and data-w-placeholder for those attributes.
export function applyWords(root = document) {
  for (const e of root.querySelectorAll('[data-w]')) e.textContent = say(e.dataset.w);
  for (const e of root.querySelectorAll('[data-w-title]')) e.title = say(e.dataset.wTitle);
  for (const e of root.querySelectorAll('[data-w-label]')) e.setAttribute('aria-label', say(e.dataset.wLabel));
  // A button for each language a person chooses, named in its own language.
  const group = root.querySelector('#languages');
  for (const lang of group ? SHOWN_LANGUAGES : []) {
    if (group.querySelector(`button[data-lang="${lang}"]`)) continue;
    const b = document.createElement('button');
    b.type = 'button';
    b.id = `lang-${lang}`;
    b.lang = lang;
    b.dataset.lang = lang;
    group.append(b);
  }
  for (const e of root.querySelectorAll('#languages button')) e.textContent = languageName(e.dataset.lang);
  // The gap input's hint names the longest gap there is, grouped as the language groups numbers.
  const gap = root.querySelector('#gap-k');
  if (gap) gap.title = say('gapTip', grouped(LARGEST_GAP), grouped(LARGEST_GAP_PRIME));
}
