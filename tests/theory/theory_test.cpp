// The predictions against published values and against slow independent computations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>

#include "page/masks.h"
#include "page/model.h"
#include "theory/constellations.h"
#include "theory/expected.h"
#include "theory/gaps.h"

namespace zemtar {
namespace {

// The first and last number of the last whole page, the one below the partial page that ends at 2^64 - 1.
constexpr std::uint64_t kTopPage = (kLastPage - 1) * kNumbersPerAtlasPage;
constexpr std::uint64_t kTopLast = kTopPage + kNumbersPerAtlasPage - 1;

// |value - expected| <= tolerance, in long double.
testing::AssertionResult Near(Real value, Real expected, Real tolerance) {
  if (std::fabs(value - expected) <= tolerance) return testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "%.21Lg is %.3Lg away from %.21Lg", value, std::fabs(value - expected), expected);
  return testing::AssertionFailure() << text;
}

// Relative difference.
Real Off(Real value, Real expected) { return std::fabs(value - expected) / std::fabs(expected); }

// The constants of the constellations, computed from their products over primes,
// against their published digits: C2 from OEIS A005597; each form's k-tuple constant
// 2.8582485957 (triplets), 4.1511808632 (quadruplets), 10.1317949500 (quintuplets) and
// 17.2986123116 (sextuplets) from T. Forbes, "Prime clusters and Cunningham chains", Math.
// Comp. 68 (1999). The digits below those are from a product over the primes below 2 * 10^6
// in mpmath at 30 digits, closed by mpmath's prime zeta function, which agrees with them.
TEST(Constellations, ConstantsHaveTheirPublishedDigits) {
  EXPECT_LT(Off(TwinPrimeConstant(), 0.66016181584686957392L), 1e-12L);
  const struct {
    Pattern pattern;
    Real constant;
    int size;
  } cases[] = {
      {Pattern::kTwin, 2 * 0.66016181584686957392L, 2}, {Pattern::kTriplet, 2 * 2.858248595719220L, 3},
      {Pattern::kQuadruplet, 4.151180863237416L, 4},    {Pattern::kQuintuplet, 2 * 10.131794949996080L, 5},
      {Pattern::kSextuplet, 17.298612311584889L, 6},
  };
  for (const auto& c : cases) {
    EXPECT_LT(Off(PatternConstant(c.pattern), c.constant), 1e-11L) << static_cast<int>(c.pattern);
    EXPECT_EQ(PatternSize(c.pattern), c.size);
  }
  // Pairs (p, p + d) by Hardy and Littlewood (OEIS A005597's comments): 2 C2 for d = 4 and
  // 8, 4 C2 for d = 6 and 12, 2 C2 * 4/3 for d = 10.
  const Real c2 = 0.66016181584686957392L;
  EXPECT_LT(Off(SingularSeries({0, 4}), 2 * c2), 1e-12L);
  EXPECT_LT(Off(SingularSeries({0, 6}), 4 * c2), 1e-12L);
  EXPECT_LT(Off(SingularSeries({0, 10}), 2 * c2 * 4 / 3), 1e-12L);
  EXPECT_LT(Off(ExpectedPairs(6, 0, 999'999'999'999) / ExpectedPattern(Pattern::kTwin, 0, 999'999'999'999), 2), 1e-12L);
  // p, p+2, p+4 covers every residue mod 3: only 3, 5, 7, and no density.
  EXPECT_EQ(SingularSeries({0, 2, 4}), 0);
  EXPECT_THROW(SingularSeries({2, 4}), std::domain_error);
}

// li(10^n) and R(10^n) against pi(10^n) (OEIS A006880) and the published differences
// li - pi and R - pi (Ribenboim, The New Book of Prime Number Records, table of pi(x)),
// each an integer rounded from the true value.
TEST(Analytic, LiAndRAgainstTheTablesOfPi) {
  const struct {
    int n;
    Real pi, li_minus_pi, r_minus_pi;
  } table[] = {
      {9, 50847534, 1701, -79},
      {10, 455052511, 3104, -1828},
      {11, 4118054813, 11588, -2318},
      {12, 37607912018, 38263, -1476},
      {13, 346065536839, 108971, -5773},
      {14, 3204941750802, 314890, -19200},
      {15, 29844570422669, 1052619, 73218},
      {16, 279238341033925, 3214632, 327052},
      {17, 2623557157654233, 7956589, -598255},
      {18, 24739954287740860, 21949555, -3501366},
  };
  for (const auto& row : table) {
    const Real x = std::pow(Real{10}, Real(row.n));
    EXPECT_TRUE(Near(LogIntegral(x), row.pi + row.li_minus_pi, 1)) << "10^" << row.n;
    EXPECT_TRUE(Near(RiemannR(x), row.pi + row.r_minus_pi, 1)) << "10^" << row.n;
  }
  // li(10^12) = 37,607,950,280.8049 (mpmath, 30 digits); the integral from 2 lacks li(2).
  EXPECT_TRUE(Near(LogIntegral(1e12L), 37'607'950'280.804865L, 1e-4L));
  EXPECT_TRUE(Near(LogIntegral(1e12L) - LogPowerIntegral(1, 2, 1e12L), 1.045163780117492785L, 1e-6L));
  EXPECT_TRUE(Near(Zeta(2), std::pow(std::acos(Real{-1}), 2) / 6, 1e-18L));
}

// Integrals of 1/ln^k t against mpmath's quad at 30 digits: over the last page, where a
// page's predicted counts must be right to far below one, and from 2 to 10^12.
TEST(Analytic, IntegralsOverThePageNearTwoToThe64AndBelow10To12) {
  const struct {
    int k;
    Real a, b, value, tolerance;
  } cases[] = {
      {1, Real(kTopPage), Real(kTopPage) + 4'500'000, 101439.495062505710829L, 1e-9L},
      {2, Real(kTopPage), Real(kTopPage) + 4'500'000, 2286.660257452471219L, 1e-10L},
      {4, Real(kTopPage), Real(kTopPage) + 4'500'000, 1.161958918447244879L, 1e-13L},
      {6, Real(kTopPage), Real(kTopPage) + 4'500'000, 0.000590445617690171552L, 1e-16L},
  };
  for (const auto& c : cases) EXPECT_TRUE(Near(LogPowerIntegral(c.k, c.a, c.b), c.value, c.tolerance)) << c.k;
  // li(2^64) - li(2^64 - 4,500,000) is the page's prediction; li(2^64) = 425,656,284,115,718,614.81.
  EXPECT_LT(Off(LogIntegral(18446744073709551616.0L), 425656284115718614.81L), 1e-17L);
  // The page's numbers run to kTopLast = kTopPage + 4,499,999: li(kTopLast) - li(kTopPage)
  // is the integral above less the one step past kTopLast, 1 / ln 2^64 to far below 1e-9.
  EXPECT_TRUE(Near(ExpectedPrimes(kTopPage, kTopLast), 101439.495062505710829L - 1 / std::log(Real(kTopLast)), 1e-9L));
}

// The primes of a..b are predicted li(b) - li(a), li taken as 0 below 2: from 0 or 1
// li(b) itself; mpmath's li at 40 digits.
TEST(Analytic, ThePrimesOfARangeArePredictedByLiOfItsEnds) {
  const struct {
    std::uint64_t lo, hi;
    Real value, tolerance;
  } cases[] = {
      {0, 1'000'000'000'000, 37607950280.8048654895349270909781886928L, 1e-6L},
      {1, 1'000'000'000'000, 37607950280.8048654895349270909781886928L, 1e-6L},
      {2, 1'000'000'000'000, 37607950279.7597017094174343061335998036L, 1e-6L},
      {1'000'000, 2'000'000, 70427.28401466485353240346814280862904582L, 1e-9L},
      {1'000'000'000'000, 4'000'000'000'000, 105358319692.8746167351874569424040142138L, 1e-5L},
      {0, 2, 1.045163780117492784844588889194613136523L, 1e-15L},
      {0, 1, 0, 0},
      {5, 5, 0, 0},
  };
  for (const auto& c : cases) EXPECT_TRUE(Near(ExpectedPrimes(c.lo, c.hi), c.value, c.tolerance)) << c.lo << " " << c.hi;
}

// The predictions below 10^12 against the counts: twins 1,870,585,220 (OEIS A007508) and
// quadruplets 8,398,278 (OEIS A050258; none straddles 10^12); the predictions themselves
// are 2 C2 and C4 times the integrals by mpmath (1,870,559,866.82 and 8,394,578.03).
TEST(Constellations, PredictionsBelow10To12) {
  const Real twins = ExpectedPattern(Pattern::kTwin, 0, 999'999'999'999);
  const Real quadruplets = ExpectedPattern(Pattern::kQuadruplet, 0, 999'999'999'999);
  EXPECT_TRUE(Near(twins, 1'870'559'866.8185L, 0.01L));
  EXPECT_TRUE(Near(quadruplets, 8'394'578.0322L, 0.001L));
  EXPECT_TRUE(Near(1'870'585'220 / twins, 1, 2e-5));
  EXPECT_TRUE(Near(8'398'278 / quadruplets, 1, 1e-3));
}

// Predictions of pages add up to the prediction of their union (the cousin and sexy pairs'
// too), and a page's counts are those of its numbers: the last page is one count of
// primes narrower than any other.
TEST(Constellations, PagesAddUp) {
  Expectation pages;
  for (std::uint64_t p = 0; p < 10; ++p) pages.Add(p * kNumbersPerAtlasPage, LastNumberOf(p));
  Expectation whole;
  whole.Add(0, LastNumberOf(9));
  ASSERT_EQ(PredictedFigures(true).size(), PredictedFigures().size() + 2);
  for (const PageFigure* figure : PredictedFigures(true)) {
    if (figure->value == &PageStats::max_gap) continue;
    EXPECT_LT(Off(*pages.Of(*figure), *whole.Of(*figure)), 1e-15L) << figure->key;
  }
  EXPECT_FALSE(whole.Of(FigureOf(&PageStats::first_prime)));
  EXPECT_EQ(ExpectedPrimes(0, 1), 0);
  EXPECT_TRUE(Near(ExpectedPrimes(kTopPage, kTopLast - 1), 101439.495062505710829L - 2 / std::log(Real(kTopLast)), 1e-9L));
}

// The merits of the maximal gap 1132 after 1,693,182,318,746,371 (Nicely): 32.28 and the
// largest known Cramér ratio, 0.9206; Granville's constant 2 e^-gamma = 1.1229189671.
// The expected largest gap of Cramér's model against mpmath's quad of
// 1 - exp(-sum_i N_i e^(-g / m_i)) over g, with N_i and m_i the pages' li counts and the
// means of ln at their ends: the last page 536.96985, page 244,335 (near 2^40) 348.63740,
// both together 537.03259.
TEST(Gaps, MeritsAndTheLargestGapExpected) {
  EXPECT_TRUE(Near(GapMerit(1132, 1'693'182'318'746'371), 32.2825476418L, 1e-9L));
  EXPECT_TRUE(Near(CramerRatio(1132, 1'693'182'318'746'371), 0.920638588557L, 1e-11L));
  EXPECT_TRUE(Near(GranvilleGap(std::exp(Real{1})), 1.12291896713377034L, 1e-15L));
  EXPECT_TRUE(Near(CramerGap(std::exp(Real{3})), 9, 1e-15L));
  const std::uint64_t near40 = 244'335 * kNumbersPerAtlasPage;
  EXPECT_TRUE(Near(ExpectedLargestGap(kTopPage, kTopLast), 536.969851065649L, 1e-8L));
  EXPECT_TRUE(Near(ExpectedLargestGap(near40, near40 + 4'499'999), 348.637404767435L, 1e-8L));
  GapExpectation both;
  both.Add(kTopPage, kTopLast);
  both.Add(near40, near40 + 4'499'999);
  EXPECT_TRUE(Near(both.Expected(), 537.032594871166L, 1e-6L));
  EXPECT_EQ(GapExpectation().Expected(), 0);
}

}  // namespace
}  // namespace zemtar
