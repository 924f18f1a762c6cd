#include "theory/constellations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <primesieve.hpp>
#include <stdexcept>

namespace zemtar {
namespace {

// The primes up to kSmall enter the product with the residues each tuple takes; above
// it every tuple of offsets below 64 takes k residues, and the factor depends on k alone.
constexpr std::uint64_t kSmall = 64;
// From kSeries on, ln((1 - k/p) / (1 - 1/p)^k) = sum_{m >= 2} (k - k^m) / (m p^m) is
// summed from the power sums of 1/p, m = 2 .. kPowers + 1.
constexpr std::uint64_t kSeries = 10'000;
constexpr int kPowers = 9;
// The primes up to kProductEnd are taken one by one; the rest is the tail.
constexpr std::uint64_t kProductEnd = 10'000'000;
constexpr int kLargestK = 8;

// ln of prod_{p > kSmall} (1 - k/p) / (1 - 1/p)^k, for k = 0 .. kLargestK.
struct LargePrimes {
  std::array<Real, kLargestK + 1> log_product{};
};

// The Moebius function of small n.
int Moebius(int n) {
  int result = 1;
  for (int d = 2; d * d <= n; ++d) {
    if (n % d != 0) continue;
    n /= d;
    if (n % d == 0) return 0;
    result = -result;
  }
  return n > 1 ? -result : result;
}

// sum_{p > end} p^-m, as the integral of t^-m against the density of Riemann's R(t) =
// sum_n mu(n)/n li(t^(1/n)) above `end` (each n gives E1((m - 1/n) ln end)), corrected by
// the primes counted below `end` that R(end) misses: the boundary term of the
// Stieltjes integral over pi - R.
Real PrimePowerTail(int m, std::uint64_t end, std::uint64_t primes_to_end) {
  const Real ln_end = std::log(Real(end));
  Real tail = 0;
  for (int n = 1; n <= 12; ++n) {
    const int mu = Moebius(n);
    if (mu != 0) tail += Real(mu) / Real(n) * ExponentialIntegralE1((Real(m) - Real{1} / Real(n)) * ln_end);
  }
  return tail - std::pow(Real(end), -Real(m)) * (Real(primes_to_end) - RiemannR(Real(end)));
}

LargePrimes ComputeLargePrimes() {
  LargePrimes large;
  std::array<Real, kPowers + 2> power_sum{};  // sum of p^-m over kSeries < p <= kProductEnd
  std::uint64_t primes = 0;                   // pi(kProductEnd)
  primesieve::iterator it;
  for (std::uint64_t p = it.next_prime(); p <= kProductEnd; p = it.next_prime()) {
    ++primes;
    if (p <= kSmall) continue;
    const Real x = Real{1} / Real(p);
    if (p <= kSeries) {
      for (int k = 1; k <= kLargestK; ++k) {
        large.log_product[static_cast<std::size_t>(k)] += std::log1p(-Real(k) * x) - Real(k) * std::log1p(-x);
      }
      continue;
    }
    Real power = x * x;
    for (int m = 2; m <= kPowers + 1; ++m) {
      power_sum[static_cast<std::size_t>(m)] += power;
      power *= x;
    }
  }
  // The primes past the end, whose sums of p^-m shrink like end^(1-m): m = 2 .. 4 suffice.
  for (int m = 2; m <= 4; ++m) power_sum[static_cast<std::size_t>(m)] += PrimePowerTail(m, kProductEnd, primes);
  for (int k = 1; k <= kLargestK; ++k) {
    Real k_power = Real(k);  // k^m
    for (int m = 2; m <= kPowers + 1; ++m) {
      k_power *= Real(k);
      large.log_product[static_cast<std::size_t>(k)] += (Real(k) - k_power) / Real(m) * power_sum[static_cast<std::size_t>(m)];
    }
  }
  return large;
}

const LargePrimes& Large() {
  static const LargePrimes large = ComputeLargePrimes();
  return large;
}

// The primes up to kSmall.
const std::vector<std::uint64_t>& SmallPrimes() {
  static const std::vector<std::uint64_t> primes = [] {
    std::vector<std::uint64_t> list;
    primesieve::generate_primes(kSmall, &list);
    return list;
  }();
  return primes;
}

}  // namespace

Real SingularSeries(const std::vector<int>& offsets) {
  if (offsets.empty() || offsets.front() != 0 || !std::is_sorted(offsets.begin(), offsets.end()) ||
      std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end() || offsets.back() >= int{kSmall} ||
      offsets.size() > std::size_t{kLargestK}) {
    throw std::domain_error("a tuple is 0 and up to seven increasing offsets below 64");
  }
  const int k = static_cast<int>(offsets.size());
  Real log_product = Large().log_product[static_cast<std::size_t>(k)];
  for (const std::uint64_t p : SmallPrimes()) {
    std::array<bool, kSmall> taken{};
    int residues = 0;
    for (const int h : offsets) {
      const std::size_t r = static_cast<std::size_t>(h) % p;
      if (!taken[r]) ++residues;
      taken[r] = true;
    }
    if (std::uint64_t(residues) == p) return 0;
    const Real x = Real{1} / Real(p);
    log_product += std::log1p(-Real(residues) * x) - Real(k) * std::log1p(-x);
  }
  return std::exp(log_product);
}

Real TwinPrimeConstant() { return SingularSeries({0, 2}) / 2; }

std::vector<int> FormOffsets(const PatternForm& form) {
  std::vector<int> offsets = {0};
  for (const int d : form.offsets) {
    if (d == 0) break;
    offsets.push_back(d);
  }
  return offsets;
}

Real PatternConstant(Pattern pattern) {
  // Computed once for every pattern: each page's predictions need them.
  static const std::array<Real, kPatternCount> constants = [] {
    std::array<Real, kPatternCount> sums{};
    for (int p = 0; p < kPatternCount; ++p) {
      for (const PatternForm& form : FormsOf(static_cast<Pattern>(p))) {
        sums[static_cast<std::size_t>(p)] += SingularSeries(FormOffsets(form));
      }
    }
    return sums;
  }();
  return constants[static_cast<std::size_t>(pattern)];
}

int PatternSize(Pattern pattern) { return static_cast<int>(FormOffsets(FormsOf(pattern).front()).size()); }

Real ExpectedPattern(Pattern pattern, std::uint64_t lo, std::uint64_t hi) {
  return PatternConstant(pattern) * LogPowerIntegralOver(PatternSize(pattern), lo, hi);
}

Real ExpectedPairs(int d, std::uint64_t lo, std::uint64_t hi) {
  if (d < 2 || d >= int{kSmall} || d % 2 != 0) throw std::domain_error("a prime pair is p, p + d for an even d below 64");
  return SingularSeries({0, d}) * LogPowerIntegralOver(2, lo, hi);
}

Real PrimeLi(std::uint64_t x) { return x < 2 ? Real{0} : LogIntegral(static_cast<Real>(x)); }

Real ExpectedPrimes(std::uint64_t lo, std::uint64_t hi) {
  if (hi <= lo) return 0;
  // Within a range the difference is the integral from lo to hi, which keeps its digits
  // where li(hi) and li(lo) are both near 4 * 10^17.
  if (lo >= 2) return LogPowerIntegral(1, Real(lo), Real(hi));
  return PrimeLi(hi);
}

}  // namespace zemtar
