// The live pages past 2^64 - 1 against PARI/GP (its primes past 2^64 are Baillie-PSW
// probable primes, which no number below psi13 fools): the page that crosses 2^64 whole,
// also when its file was written cut at 2^64 - 1, and a page near 10^20 with its facts.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "live/live_atlas.h"
#include "page/builder.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"
#include "pagefile/pcx.h"
#include "support/commands.h"
#include "support/gp_primes.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace zemtar {
namespace {

using testing::CommandOutput;
using testing::Digits;
using testing::GpPrimes;
using testing::Wide128;

// Every candidate of groups [first, end) of the page is prime as PARI says, and the
// running count of primes follows.
void ExpectGroupsAsPari(const AtlasPage& page, int first, int end) {
  const Wide128 base = static_cast<Wide128>(page.page) * kNumbersPerAtlasPage;
  const std::set<Wide128> primes = GpPrimes(base + static_cast<Wide128>(first) * 30, base + static_cast<Wide128>(end) * 30 - 1);
  std::uint64_t count = page.primes_before[static_cast<std::size_t>(first)];
  for (int g = first; g < end; ++g) {
    EXPECT_EQ(page.primes_before[static_cast<std::size_t>(g)], count) << g;
    const unsigned mask = GroupMaskAt(page.image, 2 * (g % kGroupsPerRow), g / kGroupsPerRow);
    for (std::size_t i = 0; i < 8; ++i) {
      const Wide128 n = base + static_cast<Wide128>(g) * 30 + static_cast<Wide128>(kCandidateOffsets[i]);
      EXPECT_EQ(((mask >> i) & 1U) != 0, primes.contains(n)) << Digits(n);
      count += primes.contains(n) ? 1U : 0U;
    }
  }
}

TEST(WideLivePage, TheCrossingPageIsWholeAndItsFileCutAt2To64IsBuiltAnew) {
  const testing::ScratchDir atlas;
  // The file as it was written when pages ended at 2^64 - 1: libprimesieve's page, blank past it.
  PageImage cut;
  BuildPage(kLastPage, cut);
  testing::WriteBytes(PageFilePath(atlas.path(), kLastPage), EncodePageFile(cut, kLastPage));
  const auto page = LoadAtlasPage(atlas.path(), kLastPage, [](int) { return true; });
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->from_file);
  EXPECT_EQ(page->error, "");
  // The groups on both sides of 2^64 (group 51,720 holds it), and the page's end.
  ExpectGroupsAsPari(*page, 51'700, 51'760);
  ExpectGroupsAsPari(*page, 149'900, 150'000);
  const Wide128 first = static_cast<Wide128>(kLastPage) * kNumbersPerAtlasPage;
  EXPECT_EQ(page->numbers.first, first);
  EXPECT_EQ(page->numbers.last, first + kNumbersPerAtlasPage - 1);
  EXPECT_EQ(page->numbers.last_prime, *GpPrimes(first + kNumbersPerAtlasPage - 2000, first + kNumbersPerAtlasPage - 1).rbegin());
}

TEST(WideLivePage, APageNear10To20AndItsFacts) {
  const testing::ScratchDir atlas;
  const std::uint64_t p = 22'222'222'222'222;  // holds 10^20
  LiveAtlas live(atlas.path(), nullptr, {.workers = 2, .wide_threads = 4});
  PageStore::Reader reader = live.NewReader();
  const auto page = live.WaitForPage(reader, p, std::chrono::steady_clock::now() + std::chrono::minutes(5));
  ASSERT_NE(page, nullptr);
  const Wide128 first = static_cast<Wide128>(p) * kNumbersPerAtlasPage;
  const std::set<Wide128> all = GpPrimes(first, first + kNumbersPerAtlasPage - 1);
  EXPECT_EQ(page->PrimesOn(), all.size());
  EXPECT_EQ(page->stats.primes, all.size());
  EXPECT_EQ(page->numbers.first_prime, *all.begin());
  EXPECT_EQ(page->numbers.last_prime, *all.rbegin());
  ExpectGroupsAsPari(*page, 0, 400);
  // The group of 10^20 (row 104, x 106): its numbers in full, no count known.
  const GroupFacts facts = live.Group(p, 106, 104, page.get());
  const Wide128 start = first + 104 * 9600 + 106 * 15;
  EXPECT_EQ(facts.first_number, start);
  EXPECT_EQ(facts.start, 0U);  // past 2^64 - 1 the 64-bit start is none
  for (std::size_t i = 0; i < 8; ++i) {
    const Wide128 n = start + static_cast<Wide128>(kCandidateOffsets[i]);
    EXPECT_EQ(facts.candidates[i].value, n);
    EXPECT_EQ(facts.candidates[i].primality == Primality::kPrime, all.contains(n)) << Digits(n);
    if (all.contains(n)) {
      EXPECT_EQ(facts.candidates[i].index.state, PrimeIndex::State::kFailed);
    }
  }
  const PageFacts figures = live.Figures(*page);
  EXPECT_EQ(figures.numbers.first, first);
  EXPECT_FALSE(figures.primes_before.has_value());
}

// A server's request reads a page and goes: past 2^64 - 1, where no prime stream is kept,
// the page after the last one handed out is built all the same, so that paging on finds
// it built.
TEST(WideLivePage, ThePageAfterTheOneHandedOutIsBuiltAhead) {
  const testing::ScratchDir atlas;
  testing::Told told;
  PageStore store(atlas.path(), [&] { told.Tell(); }, {.workers = 1, .others_kept = 5, .wide_threads = 4});
  const std::uint64_t p = 22'222'222'222'222;
  const auto deadline = [] { return std::chrono::steady_clock::now() + testing::kBound; };
  {
    PageStore::Reader first = store.NewReader();
    ASSERT_NE(first.WaitFor(p, deadline(), {}), nullptr);
  }
  {
    PageStore::Reader next = store.NewReader();
    ASSERT_NE(next.WaitFor(p + 1, deadline(), {}), nullptr);
  }
  // Nobody wants page p + 2 now: it is built ahead all the same.
  {
    std::unique_lock lock(told.mutex);
    ASSERT_TRUE(told.cv.wait_for(lock, testing::kBound, [&] { return store.Holds(p + 2); }));
  }
  PageStore::Reader later = store.NewReader();
  const auto ahead = later.Get(p + 2);
  ASSERT_NE(ahead, nullptr);
  EXPECT_EQ(ahead->page, p + 2);
}

}  // namespace
}  // namespace zemtar
