// The pure page core: 64-bit geometry, candidate masks, the fast builder and the
// page figures, checked against a Miller-Rabin test of our own and libprimesieve's
// counts of the same intervals (the builder's page zero against the painter's is in
// the shell's tests).
#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "page/builder.h"
#include "page/model.h"
#include "page/primality.h"
#include "page/sieve.h"
#include "page/stats.h"
#include "support/commands.h"

namespace zemtar {
namespace {

// The last whole page and its last number, and 2^64 - 1, reckoned apart from the
// page core: 2^64 in 128 bits, pages of 4,500,000 numbers.
__extension__ using Wide = unsigned __int128;
constexpr Wide kTwoTo64 = static_cast<Wide>(1) << 64;
constexpr std::uint64_t kWholePages = static_cast<std::uint64_t>(kTwoTo64 / 4'500'000);  // pages 0 .. kWholePages - 1
constexpr std::uint64_t kLastWholeNumber = kWholePages * 4'500'000 - 1;
constexpr std::uint64_t kTop = ~0ULL;  // 2^64 - 1

TEST(Atlas, GeometryAtBothEndsOfThePageRange) {
  // The page after the last whole one ends at 2^64 - 1, with fewer numbers.
  EXPECT_EQ(kLastPage, kWholePages);
  EXPECT_EQ(LastNumberOf(kLastPage - 1), kLastWholeNumber);
  EXPECT_EQ(LastNumberOf(kLastPage), kTop);
  EXPECT_EQ(NumbersOn(kLastPage), static_cast<std::uint64_t>(kTwoTo64 - kWholePages * static_cast<Wide>(4'500'000)));
  EXPECT_EQ(NumbersOn(kLastPage - 1), 4'500'000U);
  EXPECT_EQ(GroupsOn(kLastPage), static_cast<int>((NumbersOn(kLastPage) + 29) / 30));
  EXPECT_EQ(GroupEnd(kTop - 15), kTop);
  EXPECT_EQ(GroupEnd(kLastWholeNumber - 29), kLastWholeNumber);
  struct Case {
    std::uint64_t n;
    std::uint64_t page;
    int row, x, candidate;
  };
  const Case cases[] = {
      {0, 0, 0, 0, -1},
      {1, 0, 0, 0, 0},
      {938051, 0, 97, 456, 2},
      {4'499'999, 0, 468, 478, 7},
      {4'500'001, 1, 0, 0, 0},
      {222'222ULL * kNumbersPerAtlasPage + 9'600 * 5 + 30 * 7 + 19, 222'222, 5, 14, 5},
      {(kWholePages - 1) * 4'500'000 + 13, kWholePages - 1, 0, 0, 3},
      {kLastWholeNumber, kWholePages - 1, 468, 478, 7},
      {kLastWholeNumber - 1, kWholePages - 1, 468, 478, -1},
      {kLastWholeNumber - 6, kWholePages - 1, 468, 478, 6},
      {kLastWholeNumber + 14, kWholePages, 0, 0, 3},
      // 2^64 - 1 is offset 1,551,615 of the last page: row 161, group 200 of the row.
      {kTop, kWholePages, 161, 400, -1},
      {kTop - 2, kWholePages, 161, 400, 3},
      {kTop - 58, kWholePages, 161, 396, 4},
  };
  for (const auto& c : cases) {
    const AtlasPlace place = AtlasPlaceOf(c.n);
    EXPECT_EQ(place.page, c.page) << c.n;
    EXPECT_EQ(place.row, c.row) << c.n;
    EXPECT_EQ(place.x, c.x) << c.n;
    EXPECT_EQ(place.candidate, c.candidate) << c.n;
    EXPECT_EQ(AtlasGroupStart(place.page, place.x, place.row), c.n - c.n % 30) << c.n;
    EXPECT_TRUE(HoldsNumbers(place.page, PixelOfNumber(c.n, place), place.row)) << c.n;
  }
  // Past 2^64 - 1 no pixel holds a number: the one after it, and the rest of the page.
  EXPECT_FALSE(HoldsNumbers(kLastPage, 402, 161));
  EXPECT_FALSE(HoldsNumbers(kLastPage, 0, 162));
  EXPECT_TRUE(HoldsNumbers(kLastPage - 1, kContentLimitX - 1, kLastPageRow));
  EXPECT_FALSE(HoldsNumbers(kLastPage - 1, kContentLimitX, kLastPageRow));
}

TEST(Atlas, MasksAndColourCodesAreOneCode) {
  const PageTables t;
  for (int mask = 0; mask < 256; ++mask) {
    const GroupCodes codes = CodesOfMask(static_cast<std::uint8_t>(mask));
    EXPECT_EQ(MaskOfCodes(codes.left, codes.right), mask);
    std::array<bool, 8> prime{};
    for (std::size_t i = 0; i < 8; ++i) prime[i] = ((mask >> i) & 1) != 0;
    const GroupCodes weighted = CodeGroup(prime, t.PixelWeights);
    EXPECT_EQ(weighted.left, codes.left);
    EXPECT_EQ(weighted.right, codes.right);
    const std::string flags = PrimeFlags(codes.left, codes.right, t);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(flags[i] == '1', prime[i]) << mask;
  }
}

// Every set bit of a sample of groups agrees with the Miller-Rabin test, and the
// page holds as many bits as libprimesieve counts primes in its interval. Built at
// once, or in steps that report the rows done.
void CheckAgainstIndependentMethods(std::uint64_t page, bool in_steps) {
  PageImage image;
  if (in_steps) {
    std::vector<int> rows;
    ASSERT_TRUE(PageBuilder(page, page).Next(image, [&](int r) {
      rows.push_back(r);
      return true;
    }));
    ASSERT_EQ(rows.size(), 10U);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(rows.back(), kPageRows);
  } else {
    BuildPage(page, image);
  }
  const std::uint64_t start = page * 4'500'000;
  // The page's numbers: 4,500,000, or up to 2^64 - 1.
  const std::uint64_t last = kTop - start < 4'500'000 ? kTop : start + 4'499'999;
  std::uint64_t bits = 0;
  for (std::uint8_t code : image.codes) bits += static_cast<std::uint64_t>(__builtin_popcount(code));
  EXPECT_EQ(bits, primesieve::count_primes(start, last)) << page;
  for (std::uint64_t g = 0; g < kGroupsPerPage;
       g += (g < 400 || g > kGroupsPerPage - 400 || (g > 51'300 && g < 52'000)) ? 1 : 97) {
    const int y = static_cast<int>(g / kGroupsPerRow);
    const int x = static_cast<int>(2 * (g % kGroupsPerRow));
    const std::uint8_t mask = MaskOfCodes(image.At(x, y), image.At(x + 1, y));
    for (std::size_t i = 0; i < 8; ++i) {
      const std::uint64_t offset = g * 30 + static_cast<std::uint64_t>(kCandidateOffsets[i]);
      // Past the page's last number no bit is set.
      const bool prime = offset <= last - start && IsPrime(start + offset);
      ASSERT_EQ(((mask >> i) & 1) != 0, prime) << "page " << page << " offset " << offset;
    }
  }
  // Beyond the page's numbers the last row stays blank.
  for (int x = kContentLimitX; x < kScreenWidth; ++x) EXPECT_EQ(image.At(x, kLastPageRow), 0) << x;
}

TEST(Atlas, PagesAtTenToTheTwelveFourteenAndEighteen) {
  for (const std::uint64_t page :
       std::array<std::uint64_t, 5>{222'222, 22'222'222, 222'222'222'222, kWholePages - 1, kWholePages}) {
    CheckAgainstIndependentMethods(page, false);
    if (page == 222'222 || page == kWholePages) CheckAgainstIndependentMethods(page, true);
  }
}

// The first rows of a page from primality tests, as the look past a page takes them,
// against the primes the primesieve program lists for the same numbers, and against
// the sieving builder's rows: near 10^12, 10^18 and on the last page, whose rows are
// taken up to its end at 2^64 - 1 (row 161) and beyond it.
TEST(Atlas, FirstRowsByPrimalityTestsAreThePrimesOfPrimesieve) {
  struct Case {
    std::uint64_t page;
    int rows;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {222'222, 2}, {222'222'222'222, 2}, {kWholePages, 163}};
  for (const Case& c : cases) {
    const std::uint64_t start = c.page * 4'500'000;
    const std::uint64_t span = static_cast<std::uint64_t>(c.rows) * 9'600 - 1;
    const std::uint64_t last = kTop - start < span ? kTop : start + span;
    PageImage want;
    want.codes.fill(0);
    if (c.page == 0) want.At(0, 0) = 1;  // the painter marks 1 in the place of 2, 3 and 5
    std::istringstream listed(testing::CommandOutput("primesieve " + std::to_string(start) + " " + std::to_string(last) + " -p"));
    std::uint64_t p = 0;
    std::uint64_t primes = 0;
    while (listed >> p) {
      ++primes;
      if (p < 7) continue;
      const std::uint64_t offset = p - start;
      const auto at = std::find(kCandidateOffsets.begin(), kCandidateOffsets.end(), static_cast<int>(offset % 30));
      ASSERT_NE(at, kCandidateOffsets.end()) << p;
      want.codes[offset / 15] |= static_cast<std::uint8_t>(kWeightList[static_cast<std::size_t>(at - kCandidateOffsets.begin())]);
    }
    ASSERT_GT(primes, 100U) << "page " << c.page << ": primesieve listed too few primes";
    PageImage head;
    BuildHead(c.page, head, c.rows);
    EXPECT_TRUE(head.codes == want.codes) << "page " << c.page;
    PageImage sieved;
    PageBuilder(c.page, c.page).NextRows(sieved, c.rows);
    EXPECT_TRUE(head.codes == sieved.codes) << "page " << c.page;
  }
}

TEST(Atlas, MillerRabinAgreesWithTheSieveAndKnowsItsPseudoprimes) {
  // Strong pseudoprimes to small bases, Carmichael numbers and known primes.
  for (const std::uint64_t n : {3'215'031'751ULL, 2'152'302'898'747ULL, 3'474'749'660'383ULL, 341'550'071'728'321ULL,
                                3'825'123'056'546'413'051ULL, 561ULL, 1ULL, 0ULL, 4ULL}) {
    EXPECT_FALSE(IsPrime(n)) << n;
  }
  for (const std::uint64_t n : {2ULL, 3ULL, 53ULL, 2'809ULL + 2, 4'294'967'291ULL, 18'446'744'073'709'551'557ULL}) {
    EXPECT_EQ(IsPrime(n), n != 2'811ULL) << n;
  }
  const std::uint64_t top = ~0ULL - 200'000;
  std::uint64_t count = 0;
  for (std::uint64_t n = top; n != 0 && n >= top; ++n) count += IsPrime(n) ? 1U : 0U;
  EXPECT_EQ(count, primesieve::count_primes(top, ~0ULL));
}

TEST(Atlas, RowSieveOnRowsPastTwoToThe31) {
  for (const std::uint64_t row_start : {2'147'483'640ULL - 2'147'483'640ULL % 30, 4'294'967'296ULL - 16, 1'000'000'000'020ULL}) {
    SieveWindow window;
    SieveRowAt(row_start, window);
    for (std::size_t i = 0; i < window.size(); ++i) {
      const std::uint64_t n = row_start + i;
      if (n % 2 == 0 || n % 3 == 0 || n % 5 == 0) continue;
      ASSERT_EQ(window[i] == 0, IsPrime(n)) << n;
    }
  }
}

// The figures of [start, end] by libprimesieve with the first-prime rule: a tuplet
// counts when its first prime lies in the interval.
PageStats PeerStats(std::uint64_t first_page, std::uint64_t last_page) {
  PageStats s;
  const std::uint64_t start = first_page * kNumbersPerAtlasPage;
  const std::uint64_t end = last_page * kNumbersPerAtlasPage + kNumbersPerAtlasPage - 1;
  s.primes = primesieve::count_primes(start, end);
  s.twins = primesieve::count_twins(start, end + 16) - primesieve::count_twins(end + 1, end + 16);
  s.triplets = primesieve::count_triplets(start, end + 16) - primesieve::count_triplets(end + 1, end + 16);
  s.quadruplets = primesieve::count_quadruplets(start, end + 16) - primesieve::count_quadruplets(end + 1, end + 16);
  s.quintuplets = primesieve::count_quintuplets(start, end + 16) - primesieve::count_quintuplets(end + 1, end + 16);
  s.sextuplets = primesieve::count_sextuplets(start, end + 16) - primesieve::count_sextuplets(end + 1, end + 16);
  // Cousin and sexy pairs: p and p + 4 or p + 6 both in primesieve's list.
  std::vector<std::uint64_t> primes;
  primesieve::generate_primes(start, end + 6, &primes);
  for (const std::uint64_t p : primes) {
    if (p > end) break;
    s.cousins += std::binary_search(primes.begin(), primes.end(), p + 4) ? 1U : 0U;
    s.sexy += std::binary_search(primes.begin(), primes.end(), p + 6) ? 1U : 0U;
  }
  primesieve::iterator it(start);
  std::uint64_t previous = it.next_prime();
  s.first_prime = previous;
  for (std::uint64_t p = it.next_prime(); previous <= end; p = it.next_prime()) {
    if (p - previous > s.max_gap) {
      s.max_gap = p - previous;
      s.max_gap_start = previous;
    }
    s.last_prime = previous;
    previous = p;
  }
  return s;
}

PageStats Counts(const PageStats& s) {
  PageStats c = s;
  c.page = c.first_number = c.last_number = 0;
  return c;
}

TEST(Atlas, StatsEqualPrimesieveCountsAndAddUp) {
  for (const std::uint64_t first : {0ULL, 222'222ULL, 22'222'222ULL}) {
    PageStats sum;
    PageBuilder builder(first, first + 3);
    PageImage pages[4];
    for (auto& image : pages) builder.Next(image);
    PageImage look;
    builder.NextRows(look, 1);
    for (std::uint64_t k = 0; k < 3; ++k) {
      const PageStats s = ComputeStats(first + k, pages[k], &pages[k + 1]);
      EXPECT_EQ(s.first_number, (first + k) * kNumbersPerAtlasPage);
      EXPECT_EQ(Counts(s), Counts(PeerStats(first + k, first + k))) << "page " << first + k;
      sum.primes += s.primes;
      sum.twins += s.twins;
      sum.triplets += s.triplets;
      sum.quadruplets += s.quadruplets;
      sum.quintuplets += s.quintuplets;
      sum.sextuplets += s.sextuplets;
      sum.cousins += s.cousins;
      sum.sexy += s.sexy;
    }
    // The last page of the run looks at its neighbour's first row only.
    EXPECT_EQ(Counts(ComputeStats(first + 3, pages[3], &look)), Counts(PeerStats(first + 3, first + 3)));
    const PageStats whole = PeerStats(first, first + 2);
    EXPECT_EQ(sum.primes, whole.primes);
    EXPECT_EQ(sum.twins, whole.twins);
    EXPECT_EQ(sum.triplets, whole.triplets);
    EXPECT_EQ(sum.quadruplets, whole.quadruplets);
    EXPECT_EQ(sum.quintuplets, whole.quintuplets);
    EXPECT_EQ(sum.sextuplets, whole.sextuplets);
    EXPECT_EQ(sum.cousins, whole.cousins);
    EXPECT_EQ(sum.sexy, whole.sexy);
  }
}

TEST(Atlas, PageZeroFigures) {
  PageImage zero;
  PageImage one;
  PageBuilder builder(0, 1);
  builder.Next(zero);
  builder.Next(one);
  const PageStats s = ComputeStats(0, zero, &one);
  EXPECT_EQ(s.primes, 315'948U);  // pi(4.5e6), from the published tables
  EXPECT_EQ(s.first_prime, 2U);
  EXPECT_EQ(s.twins, primesieve::count_twins(0, 4'499'999 + 2) - primesieve::count_twins(4'500'000, 4'500'002));
}

}  // namespace
}  // namespace zemtar
