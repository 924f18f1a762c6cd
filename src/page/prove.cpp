// The 13-base strong test on Montgomery arithmetic. A composite mostly fails at base 2,
// so base 2 runs first on its own (or beside the base-2 tests of three other numbers);
// a number that passes it is nearly always prime, and the other 12 bases then run side
// by side through one walk of the exponent's bits, whose 12 independent chains of
// squarings keep the multiplier busy.
#include "page/prove.h"

#include <algorithm>
#include <bit>
#include <span>
#include <stdexcept>

#include "page/montgomery.h"

namespace zemtar {
namespace {

// n - 1 = d * 2^s with d odd.
struct OddPart {
  Wide d;
  int s;
};
OddPart OddPartOf(Wide n_minus_1) {
  const int s = LowOf(n_minus_1) != 0 ? std::countr_zero(LowOf(n_minus_1)) : 64 + std::countr_zero(HighOf(n_minus_1));
  return {n_minus_1 >> s, s};
}

int BitLength(Wide x) { return HighOf(x) != 0 ? 128 - std::countl_zero(HighOf(x)) : 64 - std::countl_zero(LowOf(x)); }

// The largest number of bases tested side by side.
constexpr std::size_t kSideBySide = 12;

// Whether a power base^d of the strong test (its form x) or one of its next s - 1
// squares is 1 or -1 as the test asks.
bool StrongAt(const Montgomery& m, const OddPart& part, Wide x) {
  if (x == m.One() || x == m.MinusOne()) return true;
  for (int r = 1; r < part.s; ++r) {
    x = m.Square(x);
    if (x == m.MinusOne()) return true;
  }
  return false;
}

// Whether n passes the strong test to base 2: 2^d by squaring and, on each set bit of
// d, doubling without a branch on the bit (the bits are random, a branch on them
// mispredicted half the time).
bool StrongToTwo(const Montgomery& m, const OddPart& part) {
  Wide x = m.FormOfSmall(2);
  for (int bit = BitLength(part.d) - 2; bit >= 0; --bit) {
    x = m.Square(x);
    x = m.Add(x, x & (0 - ((part.d >> bit) & 1)));
  }
  return StrongAt(m, part, x);
}

// The powers b^0 .. b^7 of each base b of `bases`, at most 41^7 < 2^38: the factors of
// a power's walk through its exponent three bits at a time.
constexpr int kWindow = 3;
template <std::size_t N>
constexpr std::array<std::array<std::uint64_t, 8>, N> PowersOf(const std::array<std::uint32_t, N>& bases) {
  std::array<std::array<std::uint64_t, 8>, N> powers{};
  for (std::size_t i = 0; i < N; ++i) {
    powers[i][0] = 1;
    for (std::size_t j = 1; j < 8; ++j) powers[i][j] = powers[i][j - 1] * bases[i];
  }
  return powers;
}
constexpr std::array<std::uint32_t, 12> kOddBases = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
constexpr auto kOddBasePowers = PowersOf(kOddBases);
static_assert(kProofBases[0] == 2 && std::equal(kOddBases.begin(), kOddBases.end(), kProofBases.begin() + 1),
              "base 2 and the odd bases are the 13 bases");
static_assert(kOddBasePowers[11][7] < (std::uint64_t{1} << 40));

// The three bits of d from bit `low` on.
std::size_t WindowAt(Wide d, int low) { return static_cast<std::size_t>((d >> low) & 7); }

// Whether n passes the strong test to the bases kOddBases[first .. end) (all below n,
// none of them 0 mod n): base^d for all of them in one walk of d's bits, three at a
// time: three squarings, then one product by base^(the three bits), 1 for none, with
// no branch on the bits (they are random; a branch on them mispredicts).
bool StrongToOddBases(const Montgomery& m, const OddPart& part, std::size_t first, std::size_t end) {
  std::array<Wide, kSideBySide> x{};
  // Windows of three bits from bit 0 up: the top one holds 1 .. 3 bits.
  int low = (BitLength(part.d) - 1) / kWindow * kWindow;
  const std::size_t top = WindowAt(part.d, low);
  for (std::size_t i = first; i < end; ++i) x[i] = m.FormOfSmall(kOddBasePowers[i][top]);
  for (low -= kWindow; low >= 0; low -= kWindow) {
    const std::size_t bits = WindowAt(part.d, low);
    for (int k = 0; k < kWindow; ++k) {
      for (std::size_t i = first; i < end; ++i) x[i] = m.Square(x[i]);
    }
    for (std::size_t i = first; i < end; ++i) x[i] = m.MulSmall(x[i], kOddBasePowers[i][bits]);
  }
  for (std::size_t i = first; i < end; ++i) {
    if (!StrongAt(m, part, x[i])) return false;
  }
  return true;
}

// The strong test to base 2 of kProofLanes numbers side by side, each lane's chain of
// squarings independent of the others: every lane starts at 1 and walks the bits of
// its d from the highest bit of any of them down, so that a shorter d's high zero bits
// only square 1.
std::array<bool, kProofLanes> StrongToTwoSideBySide(const std::array<Montgomery, kProofLanes>& m,
                                                    const std::array<OddPart, kProofLanes>& parts) {
  std::array<Wide, kProofLanes> x{};
  int top = 0;
  for (std::size_t j = 0; j < kProofLanes; ++j) {
    x[j] = m[j].One();
    top = std::max(top, BitLength(parts[j].d));
  }
  for (int bit = top - 1; bit >= 0; --bit) {
    for (std::size_t j = 0; j < kProofLanes; ++j) {
      const Wide y = m[j].Square(x[j]);
      x[j] = m[j].Add(y, y & (0 - ((parts[j].d >> bit) & 1)));
    }
  }
  std::array<bool, kProofLanes> pass{};
  for (std::size_t j = 0; j < kProofLanes; ++j) pass[j] = StrongAt(m[j], parts[j], x[j]);
  return pass;
}

// The primes up to 47 as two products below 2^32, so that a wide number is reduced
// by each product once (two 128-bit divisions) and then by the primes in 64 bits.
constexpr std::uint32_t kSmallProductA = 2U * 3 * 5 * 7 * 11 * 13 * 17 * 19 * 23;  // 223,092,870
constexpr std::uint32_t kSmallProductB = 29U * 31 * 37 * 41 * 43 * 47;             // 2,119,382,057
constexpr std::array<std::uint32_t, 9> kSmallA = {2, 3, 5, 7, 11, 13, 17, 19, 23};
constexpr std::array<std::uint32_t, 6> kSmallB = {29, 31, 37, 41, 43, 47};

// Whether n (above 47) has a prime factor up to 47.
bool HasSmallFactor(Wide n) {
  const auto a = static_cast<std::uint32_t>(n % kSmallProductA);
  for (const std::uint32_t p : kSmallA) {
    if (a % p == 0) return true;
  }
  const auto b = static_cast<std::uint32_t>(n % kSmallProductB);
  for (const std::uint32_t p : kSmallB) {
    if (b % p == 0) return true;
  }
  return false;
}

bool IsSmallPrime(std::uint32_t n) {
  for (const std::uint32_t p : kSmallA) {
    if (n == p) return true;
  }
  for (const std::uint32_t p : kSmallB) {
    if (n == p) return true;
  }
  return false;
}

}  // namespace

bool PassesProofBases(Wide n) {
  const Montgomery m(n);
  const OddPart part = OddPartOf(n - 1);
  return StrongToTwo(m, part) && StrongToOddBases(m, part, 0, kOddBases.size());
}

static_assert(kProofLanes == 4, "PassesProofBasesEach fills four lanes");

void PassesProofBasesEach(std::span<const Wide> numbers, std::span<bool> prime) {
  for (std::size_t first = 0; first < numbers.size(); first += kProofLanes) {
    // A short last batch repeats its last number in the lanes it leaves empty.
    const auto lane = [&](std::size_t j) { return numbers[std::min(first + j, numbers.size() - 1)]; };
    const std::array<Montgomery, kProofLanes> m = {Montgomery(lane(0)), Montgomery(lane(1)), Montgomery(lane(2)),
                                                   Montgomery(lane(3))};
    const std::array<OddPart, kProofLanes> parts = {OddPartOf(lane(0) - 1), OddPartOf(lane(1) - 1), OddPartOf(lane(2) - 1),
                                                    OddPartOf(lane(3) - 1)};
    const std::array<bool, kProofLanes> pass = StrongToTwoSideBySide(m, parts);
    for (std::size_t j = 0; j < kProofLanes && first + j < numbers.size(); ++j) {
      prime[first + j] = pass[j] && StrongToOddBases(m[j], parts[j], 0, kOddBases.size());
    }
  }
}

bool IsStrongProbablePrime(Wide n, std::uint32_t base) {
  const Montgomery m(n);
  const OddPart part = OddPartOf(n - 1);
  if (base == 2) return StrongToTwo(m, part);
  for (std::size_t i = 0; i < kOddBases.size(); ++i) {
    if (kOddBases[i] == base) return StrongToOddBases(m, part, i, i + 1);
  }
  throw std::out_of_range("a strong test to one of the 13 bases");
}

bool IsPrimeWide(Wide n) {
  if (n >= kPsi13) throw std::out_of_range("the 13-base test proves nothing at or past psi13");
  if (n <= 47) return IsSmallPrime(static_cast<std::uint32_t>(n));
  if (HasSmallFactor(n)) return false;
  if (n < 53 * 53) return true;
  return PassesProofBases(n);
}

std::optional<Wide> NextPrimeWide(Wide n) {
  if (n < 2) return 2;
  for (Wide c = (n + 1) | 1; c < kPsi13; c += 2) {
    if (IsPrimeWide(c)) return c;
  }
  return std::nullopt;
}

std::optional<Wide> PrevPrimeWide(Wide n) {
  if (n <= 2) return std::nullopt;
  if (n == 3) return 2;
  for (Wide c = (n - 2) | 1; c >= 3; c -= 2) {
    if (IsPrimeWide(c)) return c;
  }
  return std::nullopt;  // not reached: 3 is prime
}

}  // namespace zemtar
