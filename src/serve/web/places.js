// Where a number lies on its page: the arithmetic of the layout in geometry.js. Every
// atlas number is a BigInt.
import { GROUPS_PER_PAGE, GROUPS_PER_ROW, LAST_NUMBER, LAST_PAGE, NUMBERS_PER_PIXEL, OFFSETS, PER_GROUP, PER_PAGE } from './geometry.js';

// The first candidate of a pair's right pixel (17): the first offset the left one does not cover.
const FIRST_RIGHT = OFFSETS.find((offset) => offset >= NUMBERS_PER_PIXEL);

// Where n lies: its page, its group on the page (row * GROUPS_PER_ROW + x / 2), row and the
// left pixel x of the group's pair.
export function placeOf(n) {
  const page = n / PER_PAGE;
  const offset = n % PER_PAGE;
  const group = Number(offset / PER_GROUP);
  return {
    n,
    page,
    group,
    row: Math.floor(group / GROUPS_PER_ROW),
    x: (group % GROUPS_PER_ROW) * 2,
    right: Number(offset % PER_GROUP) >= NUMBERS_PER_PIXEL,
  };
}

export function groupStart(page, group) {
  return page * PER_PAGE + BigInt(group) * PER_GROUP;
}

// The last number of a page: the last page ends early, at psi13 - 1.
export function lastNumberOf(page) {
  return page === LAST_PAGE ? LAST_NUMBER : page * PER_PAGE + PER_PAGE - 1n;
}

// The groups of a page that hold its numbers: GROUPS_PER_PAGE, fewer on the last page.
export function groupsOn(page) {
  return page === LAST_PAGE ? Number((LAST_NUMBER - page * PER_PAGE) / PER_GROUP) + 1 : GROUPS_PER_PAGE;
}

// The last number of a group: 29 after its start, or psi13 - 1 in the atlas's last group.
export function groupEnd(start) {
  const end = start + PER_GROUP - 1n;
  return end > LAST_NUMBER ? LAST_NUMBER : end;
}

// The pixel of a candidate number: the pair's left pixel for 1 .. 13, the right one for 17 .. 29.
export function pixelOf(n) {
  const p = placeOf(n);
  return { page: p.page, x: p.x + (p.right ? 1 : 0), row: p.row };
}

// The number a click or a pan selects in a pixel: the first candidate of the pair's
// left pixel (1) or of its right one (17); in the atlas's last right pixel, whose
// candidates lie past 2^64 - 1, the one number it holds, 2^64 - 1.
export function candidateAt(page, group, right) {
  const n = groupStart(page, group) + BigInt(right ? FIRST_RIGHT : OFFSETS[0]);
  return n > LAST_NUMBER ? LAST_NUMBER : n;
}
