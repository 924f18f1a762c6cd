// The page kernel past 2^64 - 1 against independent answers: the Montgomery products
// against a plain double-and-add, the strong test on the published strong
// pseudoprimes to the first prime bases (OEIS A014233), Carmichael numbers, squares and
// products of primes found by trial division, and the page kernel against the builder's
// pages from libprimesieve below 2^64. The whole wide pages are compared with PARI/GP
// and gmpy2 in wide_peers_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "page/builder.h"
#include "page/lucas.h"
#include "page/model.h"
#include "page/montgomery.h"
#include "page/presieve.h"
#include "page/primality.h"
#include "page/prove.h"
#include "page/wide.h"

namespace zemtar {
namespace {

Wide W(const char* text) { return ParseWide(text).value(); }

// a * b mod n by doubling and adding, one bit of b at a time.
Wide PlainMulMod(Wide a, Wide b, Wide n) {
  Wide result = 0;
  a %= n;
  for (; b != 0; b >>= 1) {
    if ((b & 1) != 0) result = (result + a) % n;
    a = (a + a) % n;
  }
  return result;
}

// Primality by trial division by 2 and the odd numbers up to the square root.
bool PrimeByTrial(std::uint64_t n) {
  if (n < 2) return false;
  if (n % 2 == 0) return n == 2;
  for (std::uint64_t d = 3; d * d <= n; d += 2) {
    if (n % d == 0) return false;
  }
  return true;
}

// The first prime at or after n, by trial division.
std::uint64_t PrimeAtOrAfter(std::uint64_t n) {
  while (!PrimeByTrial(n)) ++n;
  return n;
}

// Both methods call n composite (or both prime, when `prime`).
void ExpectBoth(Wide n, bool prime) {
  EXPECT_EQ(IsPrimeWide(n), prime) << WideToString(n);
  EXPECT_EQ(IsPrimeByLucas(n), prime) << WideToString(n);
}

TEST(WideNumbers, DecimalTextBothWays) {
  EXPECT_EQ(WideToString(kPsi13), "3317044064679887385961981");
  EXPECT_EQ(WideToString(0), "0");
  EXPECT_EQ(WideToString(~Wide{0}), "340282366920938463463374607431768211455");
  EXPECT_EQ(ParseWide("340282366920938463463374607431768211455"), ~Wide{0});
  EXPECT_EQ(ParseWide("0018446744073709551616"), Wide{1} << 64);
  EXPECT_FALSE(ParseWide("340282366920938463463374607431768211456").has_value());
  EXPECT_FALSE(ParseWide("").has_value());
  EXPECT_FALSE(ParseWide("-1").has_value());
  EXPECT_FALSE(ParseWide("12a").has_value());
  EXPECT_EQ(WideFirstNumberOf(kWideLastPage), W("3317044064679887382000000"));
  EXPECT_EQ(WideLastNumberOf(kWideLastPage), W("3317044064679887385961980"));
}

TEST(WideMontgomery, ProductsAgreeWithDoubleAndAdd) {
  std::mt19937_64 random(20270104);
  const Wide top = Montgomery::kLimit;
  for (int i = 0; i < 2000; ++i) {
    // Moduli of every size: below 2^82, below 2^64, below 2^20.
    const Wide size = i % 3 == 0 ? top : i % 3 == 1 ? Wide{1} << 64 : Wide{1} << 20;
    Wide n = ((Wide{random()} << 64 | random()) % size) | 1;
    if (i == 0) n = top - 1;
    if (n < 3) n = 3;
    const Montgomery m(n);
    const Wide a = (Wide{random()} << 64 | random()) % n;
    const Wide b = i == 1 ? n - 1 : (Wide{random()} << 64 | random()) % n;
    const Wide expected = PlainMulMod(a, b, n);
    ASSERT_EQ(m.ValueOf(m.Mul(m.FormOf(a), m.FormOf(b))), expected) << WideToString(n);
    ASSERT_EQ(m.ValueOf(m.Square(m.FormOf(a))), PlainMulMod(a, a, n)) << WideToString(n);
    const std::uint64_t k = random() % ((std::uint64_t{1} << (i % 2 == 0 ? 8 : 40)) - 1) + 1;
    ASSERT_EQ(m.MulSmall(a, k), PlainMulMod(a, k, n)) << WideToString(n) << " * " << k;
  }
}

// a^e mod n by repeated products of the double-and-add.
Wide PlainPowMod(Wide a, Wide e, Wide n) {
  Wide result = 1 % n;
  for (; e != 0; e >>= 1) {
    if ((e & 1) != 0) result = PlainMulMod(result, a, n);
    a = PlainMulMod(a, a, n);
  }
  return result;
}

TEST(WideMontgomery, PowersAgreeWithRepeatedProducts) {
  std::mt19937_64 random(737120903);
  for (int i = 0; i < 200; ++i) {
    const Wide n = std::max(((Wide{random()} << 64 | random()) % Montgomery::kLimit) | 1, Wide{3});
    const Montgomery m(n);
    const Wide a = (Wide{random()} << 64 | random()) % n;
    const Wide e = i % 2 == 0 ? n - 1 : Wide{random()};
    ASSERT_EQ(m.ValueOf(m.Pow(m.FormOf(a), e)), PlainPowMod(a, e, n)) << WideToString(n);
  }
}

// OEIS A014233: psi_k, the least composite that is a strong probable prime to each of
// the first k prime bases.
const std::array<const char*, 13> kPsi = {"2047",
                                          "1373653",
                                          "25326001",
                                          "3215031751",
                                          "2152302898747",
                                          "3474749660383",
                                          "341550071728321",
                                          "341550071728321",
                                          "3825123056546413051",
                                          "3825123056546413051",
                                          "3825123056546413051",
                                          "318665857834031151167461",
                                          "3317044064679887385961981"};

TEST(WideProof, KnownStrongPseudoprimesPassTheirBasesAndAreComposite) {
  for (std::size_t k = 1; k <= kPsi.size(); ++k) {
    const Wide n = W(kPsi[k - 1]);
    std::size_t passed = 0;  // the first bases n passes in a row
    while (passed < kProofBases.size() && IsStrongProbablePrime(n, kProofBases[passed])) ++passed;
    std::size_t same = k;  // psi_k = psi_(k+1) = ... = psi_same: n passes exactly `same` bases
    while (same < kPsi.size() && std::string(kPsi[same]) == kPsi[k - 1]) ++same;
    EXPECT_EQ(passed, same) << kPsi[k - 1];
    EXPECT_FALSE(IsPrimeByLucas(n)) << kPsi[k - 1];
    if (k < kPsi.size()) {
      EXPECT_FALSE(IsPrimeWide(n)) << kPsi[k - 1];
    }
  }
  EXPECT_THROW(IsPrimeWide(kPsi13), std::out_of_range);
  EXPECT_THROW(IsPrimeWide(~Wide{0}), std::out_of_range);
  EXPECT_THROW(IsPrimeByLucas(Wide{1} << 82), std::out_of_range);
}

TEST(WideProof, CarmichaelNumbersAreComposite) {
  for (const std::uint64_t n : {561U,   1105U,  1729U,  2465U,  2821U,  6601U,   8911U,   10585U,  15841U,  29341U,  41041U,
                                46657U, 52633U, 62745U, 63973U, 75361U, 101101U, 115921U, 126217U, 162401U, 172081U, 188461U}) {
    ExpectBoth(n, false);
  }
  // Chernick's (6k + 1)(12k + 1)(18k + 1), a Carmichael number when all three are prime:
  // the first few past k = 10^7 lie near 10^24, the first past 10^5 near 10^18.
  for (const std::uint64_t from : std::array<std::uint64_t, 2>{100'000, 10'000'000}) {
    int found = 0;
    for (std::uint64_t k = from; found < 4; ++k) {
      if (!PrimeByTrial(6 * k + 1) || !PrimeByTrial(12 * k + 1) || !PrimeByTrial(18 * k + 1)) continue;
      ExpectBoth(Wide{6 * k + 1} * (12 * k + 1) * (18 * k + 1), false);
      ++found;
    }
  }
}

TEST(WideProof, SquaresAndProductsOfLargePrimesAreComposite) {
  // Primes just below the square root of psi13 (1.82 * 10^12, near 2^41), and the
  // (k + 1)(2k + 1) form that strong pseudoprimes favour.
  std::uint64_t p = PrimeAtOrAfter(1'700'000'000'000);
  for (int i = 0; i < 6; ++i) {
    const std::uint64_t q = PrimeAtOrAfter(p + 1 + std::uint64_t{9'000'000'000} * static_cast<std::uint64_t>(i));
    ExpectBoth(Wide{p} * p, false);
    ExpectBoth(Wide{p} * q, false);
    ExpectBoth(p, true);
    ExpectBoth(q, true);
    p = PrimeAtOrAfter(p + 1);
  }
  int found = 0;
  for (std::uint64_t k = 1'200'000'000'000; found < 3; ++k) {
    if (!PrimeByTrial(k + 1) || !PrimeByTrial(2 * k + 1)) continue;
    ExpectBoth(Wide{k + 1} * (2 * k + 1), false);
    ++found;
  }
}

TEST(WideProof, BothMethodsAgreeBelowPsi13AndWithTheSmallTest) {
  // The odd numbers just below psi13, and random 64-bit ones against page/primality.h.
  for (Wide n = kPsi13 - 2; n > kPsi13 - 400; n -= 2) EXPECT_EQ(IsPrimeWide(n), IsPrimeByLucas(n)) << WideToString(n);
  std::mt19937_64 random(4500000);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t n = i < 3000 ? static_cast<std::uint64_t>(i) : random() | 1;
    ASSERT_EQ(IsPrimeWide(n), IsPrime(n)) << n;
    ASSERT_EQ(IsPrimeByLucas(n), IsPrime(n)) << n;
  }
}

TEST(WideProof, BatchesAgreeWithTheLucasTest) {
  // Odd numbers without a factor up to 47 near 10^20, 10^24 and psi13, with the strong
  // pseudoprimes among them, in batches of every length from 1 to 9.
  std::vector<Wide> numbers;
  for (const char* from : {"100000000000000000000", "1000000000000000000000000", "3317044064679887385951981"}) {
    for (Wide n = W(from) + 1; numbers.size() % 600 != 599; n += 2) {
      bool small_factor = false;
      for (unsigned p = 3; p <= 47 && !small_factor; p += 2) small_factor = n % p == 0;
      if (!small_factor) numbers.push_back(n);
    }
    numbers.push_back(W(kPsi[11]));
  }
  std::size_t primes = 0;
  for (std::size_t length = 1, at = 0; at < numbers.size(); at += length, length = length % 9 + 1) {
    const std::span<const Wide> batch = std::span<const Wide>(numbers).subspan(at, std::min(length, numbers.size() - at));
    std::array<bool, 9> prime{};
    PassesProofBasesEach(batch, std::span<bool>(prime).first(batch.size()));
    for (std::size_t k = 0; k < batch.size(); ++k) {
      ASSERT_EQ(prime[k], IsPrimeByLucas(batch[k])) << WideToString(batch[k]);
      primes += prime[k] ? 1U : 0U;
    }
  }
  EXPECT_GT(primes, 100U);
}

// The kernel's page drawn beside the builder's, from libprimesieve, below 2^64.
void ExpectSameAsBuilder(const WidePageKernel& kernel, std::uint64_t page) {
  PageImage wide;
  PageImage built;
  kernel.Draw(page, wide);
  BuildPage(page, built);
  EXPECT_TRUE(wide.codes == built.codes) << "page " << page;
}

TEST(WidePage, DrawsThePagesOfTheBuilderBelow2To64) {
  const WidePageKernel kernel;
  for (const std::uint64_t page : std::array<std::uint64_t, 5>{0, 1, 7, 123'456'789, kLastPage - 1})
    ExpectSameAsBuilder(kernel, page);
  // Small sieve bounds too: the sieve's primes themselves are kept on page 0.
  for (const std::uint32_t bound : {7U, 41U, 1000U, 5'000'000U}) ExpectSameAsBuilder(WidePageKernel(bound), 0);
  // The last page below 2^64 goes on past it; the groups that lie below 2^64 agree.
  PageImage wide;
  PageImage built;
  kernel.Draw(kLastPage, wide);
  BuildPage(kLastPage, built);
  const int full_groups = GroupsOn(kLastPage) - 1;
  for (int g = 0; g < full_groups; ++g) {
    const int x = 2 * (g % kGroupsPerRow), y = g / kGroupsPerRow;
    ASSERT_EQ(MaskOfCodes(wide.At(x, y), wide.At(x + 1, y)), MaskOfCodes(built.At(x, y), built.At(x + 1, y))) << g;
  }
}

TEST(WidePage, BordersOfPagesAgreeWithTheSmallTest) {
  for (const std::uint64_t page : std::array<std::uint64_t, 4>{0, 1, 99'999, kLastPage - 1}) {
    std::uint64_t after = LastNumberOf(page) + 1;
    while (!IsPrime(after)) ++after;
    EXPECT_EQ(FirstPrimeAfterPage(page), Wide{after}) << page;
    if (page == 0) {
      EXPECT_FALSE(LastPrimeBeforePage(page).has_value());
      continue;
    }
    std::uint64_t before = FirstNumberOf(page) - 1;
    while (!IsPrime(before)) --before;
    EXPECT_EQ(LastPrimeBeforePage(page), Wide{before}) << page;
  }
  EXPECT_EQ(PrevPrimeWide(Wide{1} << 64), Wide{kLastPrime});
  EXPECT_EQ(NextPrimeWide(kLastPrime), (Wide{1} << 64) + 13);  // the least prime past 2^64
  EXPECT_FALSE(FirstPrimeAfterPage(kWideLastPage).has_value());
}

TEST(WidePage, TheLastPageEndsBelowPsi13) {
  const WidePageKernel kernel;
  const std::vector<std::uint32_t> offsets = kernel.PrimeOffsets(kWideLastPage, 0, WideGroupsOn(kWideLastPage));
  ASSERT_FALSE(offsets.empty());
  EXPECT_LE(WideFirstNumberOf(kWideLastPage) + offsets.back(), kWideLastNumber);
  EXPECT_THROW(kernel.Masks(kWideLastPage, 0, WideGroupsOn(kWideLastPage) + 1), std::out_of_range);
  EXPECT_THROW(kernel.Masks(kWideLastPage + 1, 0, 1), std::out_of_range);
  EXPECT_THROW(WidePageKernel(6), std::out_of_range);
}

}  // namespace
}  // namespace zemtar
