// What the atlas explorer computes off the screen: the jump to the next or previous
// pattern (against a plain walk over primesieve's primes) and the index of a prime
// (against the primecount command).
#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "explorer/atlas_view.h"
#include "atlas/find.h"
#include "atlas/page_cache.h"
#include "page/builder.h"
#include "page/model.h"
#include "support.h"

namespace zemtar {
namespace {

// The first prime p after `from` (before it when backward) with p + d prime for every
// d of `with`, or whose next prime is at least `gap` away: a plain walk.
std::uint64_t PlainWalk(std::uint64_t from, bool backward, std::initializer_list<std::uint64_t> with, std::uint64_t gap) {
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  primesieve::iterator it(backward ? from - 1 : from + 1);
  std::uint64_t p = backward ? it.prev_prime() : it.next_prime();
  if (backward && p >= from) p = it.prev_prime();
  primesieve::iterator after(p + 1);
  std::uint64_t next = after.next_prime();  // the prime after p
  for (;;) {
    bool hit = gap > 0 ? next - p >= gap : true;
    for (const std::uint64_t d : with) hit = hit && prime(p + d);
    if (hit) return p;
    if (backward) {
      next = p;
      p = it.prev_prime();
    } else {
      p = next;
      next = after.next_prime();
    }
  }
}

TEST(ExploreJumps, NextAndPreviousPatternsAgreeWithAPlainWalk) {
  struct Case {
    FindKind kind;
    Pattern pattern;
    std::uint64_t gap;
    std::uint64_t from;
    bool backward;
  };
  const std::uint64_t border = 222'223 * kPageStride;  // a page border near 10^12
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
    const auto hit = FindNext(o, c.from, [](std::uint64_t) { return false; }, &error);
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
  EXPECT_FALSE(FindNext(o, 5, [](std::uint64_t) { return false; }, &error).has_value());  // 5, 7, 11, 13 is the first
  EXPECT_TRUE(error.empty());
  // A gap of 10^4 lies far beyond 10^12; a stop ends the search where it has got to,
  // and it is told the pages it reaches.
  o.kind = FindKind::kGap;
  o.min_gap = 10'000;
  o.backward = false;
  int asked = 0;
  std::uint64_t reached = 0;
  EXPECT_FALSE(FindNext(o, 1'000'000'000'000, [&](std::uint64_t page) {
                 reached = std::max(reached, page);
                 return ++asked > 200;
               }, &error).has_value());
  EXPECT_GT(asked, 200);
  EXPECT_GE(reached, 222'222U);
  EXPECT_LT(reached, 222'222U + 1000);
  EXPECT_TRUE(error.empty());
}

// The index of each prime of a group: the primes before the page from primecount,
// those on the page up to it from the page's running count.
TEST(ExploreIndices, AgreeWithPrimecount) {
  struct Case {
    std::uint64_t page;
    int x;
    int y;
  };
  for (Case c : {Case{0, 0, 0}, Case{0, 456, 97}, Case{0, 470, 468}, Case{222'222, 0, 0}, Case{222'222, 110, 0},
                 Case{222'222, 638, 300}, Case{222'222, 400, 468}}) {
    const auto page = PageCache::Load(".", c.page);
    ASSERT_TRUE(page->error.empty());
    const std::uint64_t before = c.page == 0 ? 0 : PrimeCounts::Pi(c.page * kPageStride - 1);
    // The first group from (x, y) on that holds a prime.
    std::size_t group = static_cast<std::size_t>(c.y) * kGroupsPerRow + static_cast<std::size_t>(c.x / 2);
    const auto mask_of = [&](std::size_t g) {
      const int x = static_cast<int>(2 * (g % kGroupsPerRow));
      const int y = static_cast<int>(g / kGroupsPerRow);
      return MaskOfCodes(page->image.At(x, y), page->image.At(x + 1, y));
    };
    while (mask_of(group) == 0) ++group;
    c.x = static_cast<int>(2 * (group % kGroupsPerRow));
    c.y = static_cast<int>(group / kGroupsPerRow);
    ASSERT_LT(group, static_cast<std::size_t>(kGroupsPerPage));
    const std::uint8_t mask = mask_of(group);
    int primes = 0;
    for (int i = 0; i < 8; ++i) {
      if (((mask >> i) & 1) == 0 || (c.page == 0 && group == 0 && i == 0)) continue;
      ++primes;
      const std::uint64_t n = GroupStart(c.page, c.x, c.y) + static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(i)]);
      const std::uint64_t want = std::stoull(testing::CommandOutput("primecount " + std::to_string(n)));
      EXPECT_EQ(before + page->PrimesUpTo(group, i), want) << n;
    }
    EXPECT_GT(primes, 0) << "page " << c.page << " (" << c.x << ", " << c.y << ") holds no prime to test";
  }
  // The page's figures agree with its running count.
  const auto page = PageCache::Load(".", 222'222);
  EXPECT_EQ(page->primes_before.back(), page->stats.primes);
}

// A count that fails is said to have failed (the panel is told) and is never handed
// out as a count; one that works is the count of primes below the page.
TEST(ExplorePrimeCounts, AFailedCountIsNeverAKnownCount) {
  struct Case {
    const char* what;
    PrimeCounts::Counter count;  // nothing: primecount itself
    bool fails;
  };
  const std::uint64_t page = 10;
  const std::uint64_t n = page * kPageStride - 1;
  const std::uint64_t want = primesieve::count_primes(0, n);
  const Case cases[] = {
      {"throws", [](std::uint64_t) -> std::uint64_t { throw std::runtime_error("no count"); }, true},
      {"throws no std::exception", [](std::uint64_t) -> std::uint64_t { throw 7; }, true},
      {"more primes than numbers", [](std::uint64_t m) { return m + 1; }, true},
      {"a count", [&](std::uint64_t) { return want; }, false},
      {"primecount", nullptr, false},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::condition_variable told;
    int changes = 0;
    std::atomic<int> asked{0};
    PrimeCounts::Counter count = c.count;
    if (count) count = [&asked, inner = c.count](std::uint64_t m) { ++asked; return inner(m); };
    PrimeCounts counts(
        [&] {
          std::lock_guard lock(mutex);
          ++changes;
          told.notify_all();
        },
        count);
    EXPECT_FALSE(counts.Before(page).has_value()) << c.what;
    {
      // Bounded: a count that never comes fails the test instead of hanging it.
      std::unique_lock lock(mutex);
      ASSERT_TRUE(told.wait_for(lock, std::chrono::minutes(2), [&] { return changes > 0; })) << c.what;
    }
    EXPECT_EQ(counts.Failed(page), c.fails) << c.what;
    const auto before = counts.Before(page);
    if (c.fails) {
      EXPECT_FALSE(before.has_value()) << c.what << ": " << *before;
      // Asked again, a failed page is not counted again.
      EXPECT_FALSE(counts.Before(page).has_value()) << c.what;
      EXPECT_EQ(asked.load(), 1) << c.what;
    } else {
      ASSERT_TRUE(before.has_value()) << c.what;
      EXPECT_EQ(*before, want) << c.what;
    }
  }
}

// "Every prime lit": a pixel with a prime is lit, highlighted when one of its primes
// has a prime 2 away, whichever group or page that one lies in. Checked against
// primesieve's primes around the whole page, the page's border included.
TEST(ExploreColours, EveryPrimeLitAgreesWithPrimesieve) {
  // A page whose first number 1 and the 29 before it are twins across two pages.
  std::uint64_t across = 1;
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  while (across < 10'000 && !(prime(across * kPageStride - 1) && prime(across * kPageStride + 1))) ++across;
  ASSERT_LT(across, 10'000U);
  for (const std::uint64_t page : {std::uint64_t{0}, across - 1, across, std::uint64_t{222'222}}) {
    PageImage image;
    BuildPage(page, image);
    const std::vector<std::uint8_t> codes = EveryPrimeCodes(page, image);
    const std::uint64_t first = page * kPageStride;
    std::vector<std::uint64_t> list;
    primesieve::generate_primes(first == 0 ? 0 : first - 2, first + kPageStride + 2, &list);
    const std::set<std::uint64_t> primes(list.begin(), list.end());
    int wrong = 0;
    int lit[16] = {};
    for (int y = 0; y < kPageRows; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        // The candidates of the pixel: four of its group's eight.
        int want = 0;
        for (int i = 0; i < 4; ++i) {
          const std::uint64_t n = GroupStart(page, x & ~1, y) +
                                  static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(4 * (x % 2) + i)]);
          if (n >= first + kPageStride || !primes.contains(n)) continue;
          const bool twin = primes.contains(n + 2) || (n >= 2 && primes.contains(n - 2));
          if (twin) want = kTwinPrimeCode;
          if (!twin && want == 0) want = kLonePrimeCode;
        }
        const int got = codes[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
        ++lit[got & 15];
        if (got != want && ++wrong <= 5) ADD_FAILURE() << "page " << page << " (" << x << ", " << y << "): " << got << ", not " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << "page " << page;
    EXPECT_GT(lit[kTwinPrimeCode], 0);
    EXPECT_GT(lit[kLonePrimeCode], 0);
  }
}

// The twin palette is zemtar0's; the others show all 16 codes in the EGA's colours,
// with the panel's colours 12..15 the same in each.
TEST(ExploreColours, PalettesKeepThePanelColours) {
  EXPECT_EQ(PaletteOf(PageColours::kTwins), BuildExplorerPalette());
  for (const PageColours c : {PageColours::kCodes, PageColours::kEveryPrime}) {
    const std::array<int, 16> palette = PaletteOf(c);
    EXPECT_EQ(std::set<int>(palette.begin(), palette.end()).size(), 16U);
    for (int code = 12; code < 16; ++code) EXPECT_EQ(palette[static_cast<std::size_t>(code)], BuildExplorerPalette()[static_cast<std::size_t>(code)]);
  }
}

}  // namespace
}  // namespace zemtar
