// Numbers past 2^64 - 1: the atlas's pages go on to the end of the range where the
// strong test to the first 13 prime bases is a proof of primality (below psi13, see
// page/prove.h). Page numbers stay 64-bit (the last one is 737,120,903,262,197,196);
// only the numbers on a page need 128 bits. This file holds the type, the end of the
// range, where a page starts and ends in it, and decimal text both ways. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "page/model.h"

namespace zemtar {

__extension__ using Wide = unsigned __int128;

// A Wide from its two 64-bit halves.
inline constexpr Wide MakeWide(std::uint64_t high, std::uint64_t low) { return (Wide{high} << 64) | low; }
inline constexpr std::uint64_t LowOf(Wide x) { return static_cast<std::uint64_t>(x); }
inline constexpr std::uint64_t HighOf(Wide x) { return static_cast<std::uint64_t>(x >> 64); }

// psi13 = 3,317,044,064,679,887,385,961,981: the least number that is a strong
// probable prime to each of the bases 2, 3, 5, ..., 41 and yet composite (Sorenson and
// Webster, 2015). Every number the wide kernel proves lies below it.
inline constexpr Wide kPsi13 = MakeWide(179817, 0x51AD'C5B2'2410'A5FDULL);
// The last number of the wide atlas, psi13 - 1, and the page that holds it.
inline constexpr Wide kWideLastNumber = kPsi13 - 1;
inline constexpr std::uint64_t kWideLastPage = static_cast<std::uint64_t>(kWideLastNumber / kNumbersPerAtlasPage);
static_assert(kWideLastPage == 737'120'903'262'197'196ULL);
static_assert(HighOf(kPsi13) < (1U << 18), "psi13 < 2^82: two limbs, the high one small");

// The first number of page `page` (at most kWideLastPage).
inline constexpr Wide WideFirstNumberOf(std::uint64_t page) { return Wide{page} * kNumbersPerAtlasPage; }
// The last number of page `page`: 4,499,999 past its first, on the last page psi13 - 1.
inline constexpr Wide WideLastNumberOf(std::uint64_t page) {
  return page >= kWideLastPage ? kWideLastNumber : WideFirstNumberOf(page) + (kNumbersPerAtlasPage - 1);
}
// Groups of page `page` that hold at least one of its numbers: 150,000, on the last
// page 132,067 (its last group holds the one number psi13 - 1).
inline constexpr int WideGroupsOn(std::uint64_t page) {
  return static_cast<int>((WideLastNumberOf(page) - WideFirstNumberOf(page)) / kNumbersPerGroup + 1);
}
static_assert(WideGroupsOn(0) == kGroupsPerPage && WideGroupsOn(kWideLastPage) == 132'067);

// The decimal digits of x.
std::string WideToString(Wide x);
// The number that `text` spells in decimal digits alone (no sign, no spaces, leading
// zeros allowed); none when it is empty, holds another character or is 2^128 or more.
std::optional<Wide> ParseWide(std::string_view text);

}  // namespace zemtar
