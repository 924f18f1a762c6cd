#include "atlas/wide_gap.h"

#include <algorithm>

#include "atlas/records.h"
#include "atlas/wide_counts.h"
#include "page/prove.h"

namespace zemtar {
namespace {

// Up to this many numbers between are tested one by one (a gap of 1676 is 1675);
// beyond it the wide kernel counts them on every core.
constexpr Wide kTestedOneByOne = 1 << 16;

// The primes of from..last (kLastNumber < from), into `check`; false when stopped.
bool CountBetween(Wide from, Wide last, WideGapCheck& check, std::stop_token stop) {
  if (from > last) return true;
  if (last - from < kTestedOneByOne) {
    for (Wide n = from; n <= last; ++n) {
      if (!IsPrimeWide(n)) continue;
      if (!check.first_between) check.first_between = n;
      ++check.primes_between;
    }
    return true;
  }
  WideCountOptions options;
  options.lo = from;
  options.hi = last;
  options.kinds[0] = true;
  options.stop = std::move(stop);
  const WideCounts counts = CountWideRange(options);
  if (!counts.complete) return false;
  if (*counts.counts[0] > 0) {
    if (!check.first_between) check.first_between = NextPrimeWide(from - 1);
    check.primes_between += *counts.counts[0];
  }
  return true;
}

}  // namespace

std::optional<WideGapCheck> CheckWideGap(Wide p, std::uint64_t gap, std::stop_token stop) {
  WideGapCheck check;
  check.fits = gap <= kWideLastNumber - p;
  check.positive = gap > 0;
  check.start_prime = IsPrimeWide(p);
  if (!check.fits || !check.positive) return check;
  const Wide end = p + gap;
  check.end_prime = IsPrimeWide(end);
  if (p < kLastNumber) {
    // The numbers between below 2^64 as CheckGap counts them: up to 2^64 - 1, no prime.
    const auto low = static_cast<std::uint64_t>(p);
    const GapCheck below = CheckGap(low, std::min<std::uint64_t>(gap, kLastNumber - low));
    check.primes_between = below.primes_between;
    if (below.first_between) check.first_between = *below.first_between;
  }
  const Wide from = std::max(p + 1, Wide{kLastNumber} + 1);
  if (!CountBetween(from, end - 1, check, std::move(stop))) return std::nullopt;
  return check;
}

}  // namespace zemtar
