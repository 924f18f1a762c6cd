// The jump to the next or previous pattern or gap, against a plain walk over
// primesieve's primes, and a search that finds nothing or is stopped.
#include "atlas/find.h"

#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "page/model.h"
#include "support/plain_walk.h"

namespace zemtar {
namespace {

using testing::PlainWalk;

TEST(ExploreJumps, NextAndPreviousPatternsAgreeWithAPlainWalk) {
  struct Case {
    FindKind kind;
    Pattern pattern;
    std::uint64_t gap;
    std::uint64_t from;
    bool backward;
  };
  const std::uint64_t border = 222'223 * kNumbersPerAtlasPage;  // a page border near 10^12
  const std::array<Case, 8> cases = {{
      {FindKind::kPattern, Pattern::kQuadruplet, 0, 1'000'000'000'079, false},
      {FindKind::kPattern, Pattern::kQuadruplet, 0, 1'000'000'000'079, true},
      {FindKind::kPattern, Pattern::kTwin, 0, border - 200, false},
      {FindKind::kPattern, Pattern::kTwin, 0, border + 200, true},
      {FindKind::kGap, Pattern::kTwin, 300, 1'000'000'000'000, false},
      {FindKind::kGap, Pattern::kTwin, 200, border + 1000, true},
      {FindKind::kPattern, Pattern::kQuadruplet, 0, 20, true},  // 11, 13, 17, 19
      {FindKind::kPattern, Pattern::kTwin, 0, 100'000'000'000'000'000ULL, false},
  }};
  for (const Case& c : cases) {
    FindOptions o;
    o.kind = c.kind;
    o.pattern = c.pattern;
    o.min_gap = c.gap;
    o.backward = c.backward;
    std::string error;
    const auto hit = FindNext(
        o, c.from, [](std::uint64_t) { return false; }, &error);
    ASSERT_TRUE(hit.has_value()) << c.from << " " << error;
    const std::uint64_t want = c.pattern == Pattern::kQuadruplet && c.kind == FindKind::kPattern
                                   ? PlainWalk(c.from, c.backward, {2, 6, 8}, 0)
                               : c.kind == FindKind::kGap ? PlainWalk(c.from, c.backward, {}, c.gap)
                                                          : PlainWalk(c.from, c.backward, {2}, 0);
    EXPECT_EQ(hit->First(), want) << "from " << c.from << (c.backward ? " backward" : " forward");
    if (c.kind == FindKind::kGap) {
      primesieve::iterator next(hit->First() + 1);
      EXPECT_EQ(hit->end, next.next_prime());
    }
  }
}

TEST(ExploreJumps, NothingBeforeTheFirstAndAStopEndsTheSearch) {
  FindOptions o;
  o.pattern = Pattern::kQuadruplet;
  o.backward = true;
  std::string error;
  EXPECT_FALSE(FindNext(
                   o, 5, [](std::uint64_t) { return false; }, &error)
                   .has_value());  // 5, 7, 11, 13 is the first
  EXPECT_TRUE(error.empty());
  // A gap of 10^4 lies far beyond 10^12; a stop ends the search where it has got to,
  // and it is told the pages it reaches.
  o.kind = FindKind::kGap;
  o.min_gap = 10'000;
  o.backward = false;
  int asked = 0;
  std::uint64_t reached = 0;
  EXPECT_FALSE(FindNext(
                   o, 1'000'000'000'000,
                   [&](std::uint64_t page) {
                     reached = std::max(reached, page);
                     return ++asked > 200;
                   },
                   &error)
                   .has_value());
  EXPECT_GT(asked, 200);
  EXPECT_GE(reached, 222'222U);
  EXPECT_LT(reached, 222'222U + 1000);
  EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace zemtar
