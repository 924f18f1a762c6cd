// The page that crosses 2^64, drawn whole by the wide kernel, against libprimesieve's
// page as the builder draws it up to 2^64 - 1; the page as written before the atlas went
// past 2^64 recognised as cut there; and verify's Baillie-PSW check finding the numbers
// that cut page lacks.
#include "atlas/wide_pages.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "page/builder.h"
#include "page/masks.h"
#include "page/model.h"

namespace zemtar {
namespace {

TEST(WidePages, CrossingPageWholeAndItsOldCutFile) {
  PageImage cut;
  BuildPage(kLastPage, cut);
  const PageImage whole = DrawWidePage(kLastPage, 2);
  // Below 2^64 the kernel's groups are libprimesieve's, bit for bit (the group that holds
  // 2^64 - 1 holds numbers past it too, and is left out).
  const int below = GroupsOn(kLastPage) - 1;
  for (int g = 0; g < below; ++g) {
    ASSERT_EQ(GroupMask(whole, static_cast<std::size_t>(g)), GroupMask(cut, static_cast<std::size_t>(g))) << g;
  }
  EXPECT_TRUE(IsCutAt2To64(kLastPage, cut));
  EXPECT_FALSE(IsCutAt2To64(kLastPage, whole));
  EXPECT_FALSE(IsCutAt2To64(kLastPage - 1, cut));
  EXPECT_EQ(CheckWidePage(kLastPage, whole, 2), std::nullopt);
  const std::optional<std::string> wrong = CheckWidePage(kLastPage, cut, 2);
  ASSERT_TRUE(wrong);
  // The first group the cut page gets wrong is the one that holds 2^64 - 1 or one just after.
  EXPECT_EQ(wrong->rfind("group 5172", 0), 0U) << *wrong;
}

TEST(WidePages, ACandidateFlippedIsFound) {
  const std::uint64_t page = kLastPage + 1000;
  PageImage image = DrawWidePage(page, 2);
  ASSERT_EQ(CheckWidePage(page, image, 2), std::nullopt);
  image.At(2 * 77, 300) ^= 1;  // candidate 0 of group 300 * 320 + 77
  const std::optional<std::string> wrong = CheckWidePage(page, image, 2);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->rfind("group " + std::to_string(300 * 320 + 77) + " ", 0), 0U) << *wrong;
}

// However many threads cut the page into parts (five parts on one thread, four a thread
// on more), its groups below 2^64 and its primes there are libprimesieve's.
TEST(WidePages, TheCrossingPageOnAnyThreadsIsLibprimesievesBelow2To64) {
  PageImage cut;
  BuildPage(kLastPage, cut);
  const int below = GroupsOn(kLastPage) - 1;
  std::vector<std::uint32_t> expected;
  for (int g = 0; g < below; ++g) {
    const unsigned mask = GroupMask(cut, static_cast<std::size_t>(g));
    for (std::size_t i = 0; i < 8; ++i) {
      if ((mask >> i & 1U) != 0) expected.push_back(static_cast<std::uint32_t>(g * kNumbersPerGroup + kCandidateOffsets[i]));
    }
  }
  for (const int threads : {1, 7, 16}) {
    const PageImage whole = DrawWidePage(kLastPage, threads);
    for (int g = 0; g < below; ++g) {
      ASSERT_EQ(GroupMask(whole, static_cast<std::size_t>(g)), GroupMask(cut, static_cast<std::size_t>(g)))
          << threads << " " << g;
    }
    std::vector<std::uint32_t> primes = WidePagePrimes(kLastPage, threads);
    primes.resize(expected.size());
    EXPECT_EQ(primes, expected) << threads;
  }
}

TEST(WidePages, ManyPagesRunSideBySideAndFewShareTheThreads) {
  EXPECT_EQ(WideThreadsFor(100, 15).side_by_side, 15);
  EXPECT_EQ(WideThreadsFor(100, 15).per_page, 1);
  EXPECT_EQ(WideThreadsFor(1, 15).per_page, 15);
  EXPECT_EQ(WideThreadsFor(5, 15).side_by_side, 5);
  EXPECT_EQ(WideThreadsFor(5, 15).per_page, 3);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(WidePagePrimes(kLastPage + 1, 4, stopped.get_token()).empty());
}

}  // namespace
}  // namespace zemtar
