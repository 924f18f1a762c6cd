#include "atlas/prime_pi.h"

#include <primesieve.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "atlas/counts.h"
#include "atlas/index.h"
#include "atlas/number_table.h"
#include "page/figures.h"
#include "page/model.h"
#include "page/primality.h"

namespace zemtar {
namespace {

// The text of data/prime-counts.txt, as CMake wrote it into a raw string.
constexpr std::string_view kTable =
#include "atlas/prime_counts.inc"
    ;

std::vector<PiCheckpoint> ReadTable(std::string_view text) {
  std::vector<PiCheckpoint> counts{{0, 0}};
  for (const auto& [x, pi] : ReadNumberPairs(text, "prime counts")) {
    if (x <= counts.back().x || pi <= counts.back().pi || pi > x) throw std::logic_error("the prime counts are out of order");
    counts.push_back({x, pi});
  }
  return counts;
}

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// libprimesieve first sieves the primes up to the square root of the range's end, on one
// thread: a second near 2^64. Up to this many numbers each one's primality test (a few
// microseconds for each number prime to 30) is quicker.
std::uint64_t TestedReach(std::uint64_t n) {
  return static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(n)) / 4096.0L);
}

// The primes of lo..hi, each number tested; nothing when `stop` is requested.
std::optional<std::uint64_t> CountByTests(std::uint64_t lo, std::uint64_t hi, const std::stop_token& stop) {
  std::uint64_t primes = 0;
  for (std::uint64_t m = lo;; ++m) {
    if ((m & 0xFFFF) == 0 && stop.stop_requested()) return std::nullopt;
    if (IsPrime(m)) ++primes;
    if (m == hi) return primes;
  }
}

// The index's checkpoint nearest n: the end of the page before n's or of n's own page
// when the index holds every page up to it, else the end of the last page of the run
// from page 0 that it holds.
std::optional<PiCheckpoint> IndexCheckpoint(std::uint64_t n, const std::filesystem::path& db) {
  const Result<PageIndex, Problem> index = PageIndex::Open(db, PageIndex::Mode::kRead);
  if (!index) return std::nullopt;
  const std::uint64_t page = n / kNumbersPerAtlasPage;
  const auto missing = MissingPages(*index, {{0, page}});
  if (!missing) return std::nullopt;
  if (!missing->empty() && missing->front().first == 0) return std::nullopt;
  std::uint64_t last = missing->empty() ? page : missing->front().first - 1;
  // Within n's page: the nearer of its two ends.
  if (last == page && page > 0 && n - FirstNumberOf(page) < LastNumberOf(page) - n) last = page - 1;
  const auto primes =
      std::find_if(kPageFigures.begin(), kPageFigures.end(), [](const PageFigure& f) { return f.value == &PageStats::primes; });
  std::optional<PiCheckpoint> found;
  const Result<Done, Problem> read = index->FigureBuckets({{0, last}}, *primes, [&](const PageIndex::FigureBucket& bucket) {
    if (bucket.held == last + 1) found = PiCheckpoint{LastNumberOf(last), bucket.sum};
    return true;
  });
  if (!read) return std::nullopt;
  return found;
}

}  // namespace

const std::vector<PiCheckpoint>& PublishedPrimeCounts() {
  static const std::vector<PiCheckpoint> counts = ReadTable(kTable);
  return counts;
}

std::uint64_t SieveReach(std::uint64_t n) {
  // primecount takes about n^(2/3) / 50 numbers' worth of libprimesieve's time from
  // 10^15 to 2^64 (0.24 s at 10^15, 20 s at 10^18, 2 minutes near 2^64, against 1.7 s
  // for 10^10 numbers near 10^18); below, a hundred million numbers take a moment.
  const auto reach =
      static_cast<std::uint64_t>(std::cbrt(static_cast<long double>(n)) * std::cbrt(static_cast<long double>(n)) / 50.0L);
  return std::max<std::uint64_t>(reach, 100'000'000);
}

PiPlan PlanPi(std::uint64_t n, const std::optional<std::filesystem::path>& index) {
  const std::vector<PiCheckpoint>& published = PublishedPrimeCounts();
  // The first checkpoint above n, and the one at or below it.
  const auto above =
      std::upper_bound(published.begin(), published.end(), n, [](std::uint64_t v, const PiCheckpoint& c) { return v < c.x; });
  PiPlan plan;
  plan.from = *std::prev(above);
  if (above != published.end() && Distance(above->x, n) < Distance(plan.from.x, n)) plan.from = *above;
  // The index's checkpoints are the ends of pages: within a page of a published count
  // they help little, and reading the index costs more than the sieve they would spare.
  if (index && Distance(plan.from.x, n) > kNumbersPerAtlasPage) {
    if (const std::optional<PiCheckpoint> c = IndexCheckpoint(n, *index); c && Distance(c->x, n) < Distance(plan.from.x, n)) {
      plan.from = *c;
      plan.from_index = true;
    }
  }
  plan.sieve = Distance(plan.from.x, n) <= SieveReach(n);
  return plan;
}

std::optional<std::uint64_t> PiFromCheckpoint(std::uint64_t n, const PiCheckpoint& from, int threads,
                                              const std::stop_token& stop) {
  if (n == from.x) return from.pi;
  const std::uint64_t lo = std::min(n, from.x) + 1;
  const std::uint64_t hi = std::max(n, from.x);
  if (hi - lo < TestedReach(hi)) {
    const std::optional<std::uint64_t> between = CountByTests(lo, hi, stop);
    if (!between) return std::nullopt;
    return n > from.x ? from.pi + *between : from.pi - *between;
  }
  RangeCountOptions count;
  count.kinds[0] = true;
  count.threads = threads;
  count.stop = stop;
  count.lo = lo;
  count.hi = hi;
  const Result<RangeCounts, Problem> counted = CountRange(count);  // without an index: nothing to fail
  if (!counted || !counted->complete) return std::nullopt;
  const std::uint64_t between = *counted->counts[0];
  return n > from.x ? from.pi + between : from.pi - between;
}

std::optional<std::uint64_t> NthPrimeFromCheckpoint(std::uint64_t k) {
  // Up to this many primes a walk takes a moment; up to kFewPrimes each number is
  // tested, which spares libprimesieve's start (a second near 2^64).
  constexpr std::uint64_t kMostPrimes = 1'000'000;
  constexpr std::uint64_t kFewPrimes = 10'000;
  const std::vector<PiCheckpoint>& published = PublishedPrimeCounts();
  if (k == 0 || k > published.back().pi) return std::nullopt;
  const PiCheckpoint* from = nullptr;
  for (const PiCheckpoint& c : published) {
    if (c.x > 0 && (from == nullptr || Distance(c.pi, k) < Distance(from->pi, k))) from = &c;
  }
  if (Distance(from->pi, k) > kMostPrimes) return std::nullopt;
  if (k > from->pi) {
    // The (k - pi)-th prime above x; x is below 2^64 - 1 here, the last count being pi(2^64 - 1).
    std::uint64_t left = k - from->pi;
    if (left <= kFewPrimes) {
      for (std::uint64_t m = from->x + 1;; ++m) {
        if (IsPrime(m) && --left == 0) return m;
      }
    }
    primesieve::iterator it(from->x + 1);
    std::uint64_t p = 0;
    for (; left > 0; --left) p = it.next_prime();
    return p;
  }
  // The (pi - k + 1)-th prime at or below x, counted down.
  std::uint64_t left = from->pi - k + 1;
  if (left <= kFewPrimes) {
    for (std::uint64_t m = from->x;; --m) {
      if (IsPrime(m) && --left == 0) return m;
    }
  }
  primesieve::iterator it(from->x);
  std::uint64_t p = 0;
  for (; left > 0; --left) p = it.prev_prime();
  return p;
}

}  // namespace zemtar
