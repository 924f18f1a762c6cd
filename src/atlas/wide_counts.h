// Counts of primes and prime k-tuplets of a range of numbers past 2^64 - 1, up to
// psi13 - 1 (page/wide.h), both ends included, as CountRange counts them below 2^64
// (atlas/counts.h): a tuplet counts when all its members lie in the range. The primes
// come from the wide kernel (page/presieve.h) in parts of kWidePartNumbers numbers,
// each inside one page, taken in turn by a pool of threads, so that the work can tell
// how far it has got and be stopped within a part (a few hundredths of a second).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "atlas/counts.h"
#include "atlas/wide_pages.h"
#include "page/wide.h"

namespace zemtar {

// The numbers of a part: 5,000 groups, a thirtieth of a page, so that parts aligned to
// multiples of it never cross a page's border.
inline constexpr int kWideCountPartGroups = 5000;
inline constexpr Wide kWidePartNumbers = Wide{kWideCountPartGroups} * kNumbersPerGroup;
static_assert(kNumbersPerAtlasPage % kWidePartNumbers == 0);

struct WideCountOptions {
  Wide lo = 0;                            // kLastNumber < lo <= hi
  Wide hi = 0;                            // at most kWideLastNumber
  std::array<bool, kCountKinds> kinds{};  // kinds[k - 1]: count kind k
  int threads = 0;                        // 0: all cores
  std::stop_token stop;
  // Once, before any part is counted: how many parts there are (at most 2^64 - 1 told).
  std::function<void(std::uint64_t parts)> planned;
  // After each part, from the worker threads, one call at a time.
  std::function<void()> counted;
};

struct WideCounts {
  std::array<std::optional<std::uint64_t>, kCountKinds> counts;  // the kinds asked for
  bool complete = false;                                         // false: stopped after lo .. counted_to
  bool any_counted = false;
  Wide counted_to = 0;  // valid when any_counted
};

// The parts of lo..hi (as CountWideRange cuts it).
Wide WidePartsOf(Wide lo, Wide hi);

// Counts lo..hi on the threads; returns when every part is counted or, after a stop,
// when the parts under way have ended. Rethrows what a part threw.
WideCounts CountWideRange(const WideCountOptions& options);

// No tuplet has members on both sides of 2^64: the last prime below it is 2^64 - 59,
// the first above it 2^64 + 13, 72 apart, and a tuplet spans at most 16. So a range
// that crosses 2^64 is counted as the part up to 2^64 - 1 and the part from 2^64 on.
inline constexpr std::uint64_t kLastPrimeBelow2To64 = 18'446'744'073'709'551'557ULL;
inline constexpr Wide kFirstPrimeAbove2To64 = Wide{kLastNumber} + 14;

}  // namespace zemtar
