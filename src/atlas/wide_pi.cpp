#include "atlas/wide_pi.h"

#include <primecount.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

#include "atlas/wide_counts.h"
#include "atlas/wide_pages.h"

namespace zemtar {
namespace {

// The powers of ten as Wide.
constexpr Wide TenTo(int k) { return k == 0 ? 1 : 10 * TenTo(k - 1); }
constexpr Wide Parse(const char* digits) {
  Wide x = 0;
  for (const char* c = digits; *c != '\0'; ++c) x = 10 * x + static_cast<unsigned>(*c - '0');
  return x;
}

// Measured with primecount's program on all 15 cores of the build machine (user
// seconds, under a load of 6 to 40 from other work): pi(2^64 + 1) 468 s (33 s of
// wall time), pi(10^20) 1309 s (100 s); the time grows as x^(2/3).
constexpr double kPrimecountAt1e20 = 1309;
// The wide kernel's count, measured the same way: 116 s for 10^9 numbers from 10^20,
// 120 s from 10^24.
constexpr double kSievePerNumber = 1.2e-7;

double ToDouble(Wide x) { return static_cast<double>(HighOf(x)) * 18446744073709551616.0 + static_cast<double>(LowOf(x)); }

}  // namespace

const std::vector<WidePiCheckpoint>& WidePublishedPrimeCounts() {
  // OEIS A006880 (Oliveira e Silva; Platt; Büthe), and pi(2^64 - 1) of data/prime-counts.txt.
  static const std::vector<WidePiCheckpoint> counts = {
      {kLastNumber, 425'656'284'035'217'743ULL},    {TenTo(20), Parse("2220819602560918840")},
      {TenTo(21), Parse("21127269486018731928")},   {TenTo(22), Parse("201467286689315906290")},
      {TenTo(23), Parse("1925320391606803968923")}, {TenTo(24), Parse("18435599767349200867866")},
  };
  return counts;
}

double PrimecountCoreSeconds(Wide n) { return kPrimecountAt1e20 * std::cbrt(std::pow(ToDouble(n) / 1e20, 2.0)); }
double WideSieveCoreSeconds(Wide numbers) { return kSievePerNumber * ToDouble(numbers); }

WidePiPlan PlanWidePi(Wide n) {
  WidePiPlan plan;
  plan.core_seconds = PrimecountCoreSeconds(n);
  for (const WidePiCheckpoint& c : WidePublishedPrimeCounts()) {
    const double sieve = WideSieveCoreSeconds(c.x > n ? c.x - n : n - c.x);
    if (sieve < plan.core_seconds) {
      plan.from = c;
      plan.sieve = true;
      plan.core_seconds = sieve;
    }
  }
  return plan;
}

std::optional<Wide> WidePi(Wide n, const WidePiPlan& plan, int threads, std::stop_token stop) {
  if (!plan.sieve) return PrimecountWide(n);
  const WidePiCheckpoint& c = plan.from;
  if (c.x == n) return c.pi;
  // The primes between: (x, n] added above the checkpoint, (n, x] taken off below it.
  WideCountOptions options;
  options.lo = (c.x < n ? c.x : n) + 1;
  options.hi = c.x < n ? n : c.x;
  options.kinds[0] = true;
  options.threads = threads;
  options.stop = std::move(stop);
  const WideCounts counts = CountWideRange(options);
  if (!counts.complete) return std::nullopt;
  const Wide between = *counts.counts[0];
  return c.x < n ? c.pi + between : c.pi - between;
}

namespace {

// The `left`-th prime (from 1) above c.x, or at or below it counted down, walked page
// by page; nothing when stopped.
std::optional<Wide> WalkPrimes(const WidePiCheckpoint& c, Wide left, bool up, int threads, const std::stop_token& stop) {
  for (std::uint64_t page = static_cast<std::uint64_t>(c.x / kNumbersPerAtlasPage);; up ? ++page : --page) {
    const std::vector<std::uint32_t> offsets = WidePagePrimes(page, threads, stop);
    if (stop.stop_requested()) return std::nullopt;
    const Wide first = WideFirstNumberOf(page);
    const auto take = [&](std::uint32_t offset) { return --left == 0 ? std::optional<Wide>(first + offset) : std::nullopt; };
    if (up) {
      for (const std::uint32_t offset : offsets) {
        if (first + offset <= c.x) continue;
        if (const std::optional<Wide> p = take(offset)) return p;
      }
    } else {
      for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        if (first + *it > c.x) continue;
        if (const std::optional<Wide> p = take(*it)) return p;
      }
    }
  }
}

}  // namespace

std::optional<Wide> WideNthPrime(Wide k, int threads, std::stop_token stop) {
  for (const WidePiCheckpoint& c : WidePublishedPrimeCounts()) {
    if (k > c.pi && k - c.pi <= kWideNthReach) return WalkPrimes(c, k - c.pi, true, threads, stop);
    // Below 2^64 - 1 the walk is atlas/prime_pi.h's.
    if (c.x > kLastNumber && k <= c.pi && c.pi - k < kWideNthReach) return WalkPrimes(c, c.pi - k + 1, false, threads, stop);
  }
  return std::nullopt;
}

Wide PrimecountWide(Wide n) {
  const std::string count = primecount::pi(WideToString(n));
  const std::optional<Wide> value = ParseWide(count);
  if (!value) throw std::runtime_error("primecount gave no count: " + count);
  return *value;
}

}  // namespace zemtar
