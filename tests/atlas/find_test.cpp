// The jump to the next or previous pattern or gap, against a plain walk over
// primesieve's primes, a search that finds nothing or is stopped, and the gap searches
// the published maximal gaps rule out.
#include "atlas/find.h"

#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    const auto found = FindNext(o, c.from, [](std::uint64_t) { return false; });
    ASSERT_TRUE(found) << c.from << " " << InfoOf(found.error().kind).code;
    const std::optional<Hit>& hit = *found;
    ASSERT_TRUE(hit.has_value()) << c.from;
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
  const auto first = FindNext(o, 5, [](std::uint64_t) { return false; });
  EXPECT_FALSE(first && first->has_value());  // 5, 7, 11, 13 is the first
  EXPECT_TRUE(first.has_value());
  // A gap of 10^4 lies far beyond 10^12; a stop ends the search where it has got to,
  // and it is told the pages it reaches.
  o.kind = FindKind::kGap;
  o.min_gap = 10'000;
  o.backward = false;
  int asked = 0;
  std::uint64_t reached = 0;
  const auto stopped = FindNext(o, 1'000'000'000'000, [&](std::uint64_t page) {
    reached = std::max(reached, page);
    return ++asked > 200;
  });
  EXPECT_FALSE(stopped && stopped->has_value());
  EXPECT_GT(asked, 200);
  EXPECT_GE(reached, 222'222U);
  EXPECT_LT(reached, 222'222U + 1000);
  EXPECT_TRUE(stopped.has_value());
}

// Below 10^7 whether a gap of at least k begins at or below x, from primesieve's
// primes: ImpossibleGapOf rules out exactly the searches where none does, backward
// from x and forward to x; and from the file shipped in data/, the gaps past the
// last maximal gap are ruled out everywhere, those up to it nowhere forward.
TEST(ImpossibleGaps, RuleOutExactlyWhatNoGapReaches) {
  std::vector<std::uint64_t> primes;
  primesieve::generate_primes(10'000'200, &primes);
  // first[k]: where the first gap of at least k begins, for even k up to 150.
  std::vector<std::uint64_t> first(151, 0);
  for (std::size_t i = 1; i < primes.size(); ++i) {
    for (std::uint64_t k = 2; k <= primes[i] - primes[i - 1] && k <= 150; k += 2) {
      if (first[k] == 0) first[k] = primes[i - 1];
    }
  }
  for (std::uint64_t k = 2; k <= 150; k += 2) {
    ASSERT_NE(first[k], 0U) << k;
    for (const std::uint64_t x : {first[k] - 1, first[k], first[k] + 1, std::uint64_t{9'999'999}}) {
      const bool none = x < first[k];
      FindQuery back;
      back.kind = FindKind::kGap;
      back.min_gap = k;
      back.from = x;
      back.backward = true;
      const std::optional<ImpossibleGap> ruled = ImpossibleGapOf(back);
      EXPECT_EQ(ruled.has_value(), none) << "k " << k << " backward from " << x;
      if (ruled) {
        EXPECT_FALSE(ruled->beyond_all);
        EXPECT_EQ(ruled->gap.prime, first[k]) << k;
        EXPECT_GE(ruled->gap.gap, k);
        EXPECT_EQ(ruled->below, x);
      }
      FindQuery up = back;
      up.backward = false;
      up.from = 0;
      up.to = x;
      EXPECT_EQ(ImpossibleGapOf(up).has_value(), none) << "k " << k << " forward to " << x;
    }
  }
  // The last line of the shipped table: the longest gap below 2^64.
  std::ifstream in(std::string(ZEMTAR_SOURCE_DIR) + "/data/maximal-gaps-below-2-64.txt");
  std::uint64_t largest = 0;
  std::uint64_t after = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream(line) >> largest >> after;
  }
  ASSERT_GT(largest, 1000U);
  FindQuery q;
  q.kind = FindKind::kGap;
  q.from = 0;
  q.min_gap = largest + 2;
  const std::optional<ImpossibleGap> beyond = ImpossibleGapOf(q);
  ASSERT_TRUE(beyond.has_value());
  EXPECT_TRUE(beyond->beyond_all);
  EXPECT_EQ(beyond->gap.gap, largest);
  EXPECT_EQ(beyond->gap.prime, after);
  q.min_gap = largest;
  EXPECT_FALSE(ImpossibleGapOf(q).has_value());
  q.from = kLastNumber - 1'000'000;  // past the last maximal gap's start gaps of its size may still lie
  EXPECT_FALSE(ImpossibleGapOf(q).has_value());
  // Patterns are never ruled out.
  FindQuery twins;
  twins.from = 0;
  twins.backward = true;
  EXPECT_FALSE(ImpossibleGapOf(twins).has_value());
}

}  // namespace
}  // namespace zemtar
