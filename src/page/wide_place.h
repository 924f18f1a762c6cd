// Where the numbers of the pages up to the last one below psi13 lie on their page, as
// page/model.h says it for 64-bit numbers: the place of a number, the first number of
// a group, and whether a pixel holds any number (on the last page, whose numbers end at
// psi13 - 1, the pixels after that hold none). Pure.
#pragma once

#include <cstdint>

#include "page/model.h"
#include "page/wide.h"

namespace zemtar {

// The page, row, left pixel of the group and candidate of n (at most psi13 - 1).
inline AtlasPlace WidePlaceOf(Wide n) {
  AtlasPlace place;
  place.page = static_cast<std::uint64_t>(n / kNumbersPerAtlasPage);
  const auto within = static_cast<std::uint64_t>(n % kNumbersPerAtlasPage);
  place.row = static_cast<int>(within / kNumbersPerRow);
  place.x = static_cast<int>((within % kNumbersPerRow) / kNumbersPerGroup) * 2;
  place.candidate = CandidateOfOffset(static_cast<int>(n % kNumbersPerGroup));
  return place;
}

// The first number of the group at (x, y) of page `page`.
inline Wide WideGroupStart(std::uint64_t page, int x, int y) {
  return WideFirstNumberOf(page) + static_cast<Wide>(kNumbersPerRow) * static_cast<Wide>(y) +
         static_cast<Wide>(kNumbersPerPixel) * static_cast<Wide>(x);
}

// The last number of the group that starts at `start`: start + 29, or psi13 - 1 in the
// last group of the atlas.
inline Wide WideGroupEnd(Wide start) {
  return start + (kNumbersPerGroup - 1) > kWideLastNumber ? kWideLastNumber : start + (kNumbersPerGroup - 1);
}

// Whether pixel (x, y) of page `page` covers any of its numbers.
inline bool WideHoldsNumbers(std::uint64_t page, int x, int y) {
  const auto pixel = static_cast<Wide>(y) * kScreenWidth + static_cast<Wide>(x);
  return pixel * kNumbersPerPixel <= WideLastNumberOf(page) - WideFirstNumberOf(page);
}

}  // namespace zemtar
