// The 13-base strong test on Montgomery arithmetic. A composite mostly fails at base 2,
// so base 2 runs first on its own; a number that passes it is nearly always prime,
// and the other 12 bases then run side by side through one walk of the exponent's
// bits, whose 12 independent chains of squarings keep the multiplier busy.
#include "page/prove.h"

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

// Whether n passes the strong test to each of `bases` (each below n, none of them 0
// mod n): base^d for all of them in one walk of d's bits, then up to s - 1 squarings
// of each in search of -1.
bool StrongToBases(const Montgomery& m, const OddPart& part, std::span<const std::uint32_t> bases) {
  std::array<Wide, kSideBySide> x{};
  const std::size_t count = bases.size();
  for (std::size_t i = 0; i < count; ++i) x[i] = m.FormOfSmall(bases[i]);
  for (int bit = BitLength(part.d) - 2; bit >= 0; --bit) {
    for (std::size_t i = 0; i < count; ++i) x[i] = m.Square(x[i]);
    if (((part.d >> bit) & 1) == 0) continue;
    for (std::size_t i = 0; i < count; ++i) x[i] = bases[i] == 2 ? m.Add(x[i], x[i]) : m.MulSmall(x[i], bases[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    Wide y = x[i];
    if (y == m.One() || y == m.MinusOne()) continue;
    bool minus_one = false;
    for (int r = 1; r < part.s && !minus_one; ++r) {
      y = m.Square(y);
      minus_one = y == m.MinusOne();
    }
    if (!minus_one) return false;
  }
  return true;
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
  const std::span<const std::uint32_t> bases(kProofBases);
  return StrongToBases(m, part, bases.first(1)) && StrongToBases(m, part, bases.subspan(1));
}

bool IsStrongProbablePrime(Wide n, std::uint32_t base) {
  const std::array<std::uint32_t, 1> one_base = {base};
  return StrongToBases(Montgomery(n), OddPartOf(n - 1), one_base);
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
