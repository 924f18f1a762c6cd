// Counts past 2^64 from the wide kernel's parts against a plain walk: each number
// tested by the Baillie-PSW test (page/lucas.h, no code shared with the kernel) and
// each tuplet by its members as primesieve writes its forms, over a range whose ends
// cut parts and which crosses a page's border; and a count stopped before it begins.
#include "atlas/wide_counts.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "page/lucas.h"

namespace zemtar {
namespace {

// primesieve's forms of twins ... sextuplets: the members after the first.
const std::vector<std::vector<std::vector<int>>> kForms = {
    {{2}}, {{2, 6}, {4, 6}}, {{2, 6, 8}}, {{2, 6, 8, 12}, {4, 6, 10, 12}}, {{4, 6, 10, 12, 16}},
};

std::array<std::uint64_t, kCountKinds> PlainCounts(Wide lo, Wide hi) {
  std::array<std::uint64_t, kCountKinds> counts{};
  for (Wide p = lo; p <= hi; ++p) {
    if (!IsPrimeByLucas(p)) continue;
    ++counts[0];
    for (std::size_t k = 0; k < kForms.size(); ++k) {
      for (const std::vector<int>& form : kForms[k]) {
        bool all = true;
        for (const int d : form) all = all && p + static_cast<unsigned>(d) <= hi && IsPrimeByLucas(p + static_cast<unsigned>(d));
        if (all) {
          ++counts[k + 1];
          break;
        }
      }
    }
  }
  return counts;
}

TEST(WideCounts, AgainstAPlainWalkAcrossPartsAndAPage) {
  // From 1000 before page 5,000,000,000,000's first number to past its second part;
  // both ends inside a part.
  const Wide first = WideFirstNumberOf(5'000'000'000'000ULL);
  WideCountOptions options;
  options.lo = first - 1000 + 7;
  options.hi = first + kWidePartNumbers + 12'345;
  options.kinds.fill(true);
  options.threads = 3;
  std::uint64_t planned = 0;
  std::uint64_t counted = 0;
  options.planned = [&](std::uint64_t parts) { planned = parts; };
  options.counted = [&] { ++counted; };
  const WideCounts got = CountWideRange(options);
  ASSERT_TRUE(got.complete);
  EXPECT_EQ(planned, 3U);
  EXPECT_EQ(counted, 3U);
  EXPECT_TRUE(got.counted_to == options.hi);
  const std::array<std::uint64_t, kCountKinds> want = PlainCounts(options.lo, options.hi);
  for (std::size_t k = 0; k < kCountKinds; ++k) EXPECT_EQ(got.counts[k], want[k]) << "kind " << k + 1;
  EXPECT_GT(want[2], 0U);  // the range holds triplets: the forms are exercised
}

TEST(WideCounts, AStopBeforeTheFirstPartCountsNothing) {
  std::stop_source stop;
  stop.request_stop();
  WideCountOptions options;
  options.lo = Wide{kLastNumber} + 1;
  options.hi = options.lo + 100 * kWidePartNumbers;
  options.kinds[0] = true;
  options.stop = stop.get_token();
  const WideCounts got = CountWideRange(options);
  EXPECT_FALSE(got.complete);
  EXPECT_FALSE(got.any_counted);
  EXPECT_FALSE(got.counts[0]);
}

}  // namespace
}  // namespace zemtar
