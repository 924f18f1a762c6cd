#include "atlas/wide_counts.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "page/masks.h"
#include "page/presieve.h"
#include "page/prove.h"
#include "page/stream.h"
#include "parallel/run.h"

namespace zemtar {
namespace {

// Part k of lo..hi: the numbers of block lo / kWidePartNumbers + k within the range.
struct WidePart {
  Wide lo = 0;
  Wide hi = 0;
};
WidePart PartOf(Wide lo, Wide hi, Wide k) {
  const Wide block = lo / kWidePartNumbers + k;
  return {std::max(lo, block * kWidePartNumbers), std::min(hi, (block + 1) * kWidePartNumbers - 1)};
}

// The primes of a part's groups, as a set of numbers: those the kernel gave for the
// groups, and past their end each number on its own (a tuplet reaches at most 16 on).
class PartPrimes {
 public:
  PartPrimes(const WidePageKernel& kernel, const WidePart& part) {
    const auto page = static_cast<std::uint64_t>(part.lo / kNumbersPerAtlasPage);
    const Wide first = WideFirstNumberOf(page);
    const int g0 = static_cast<int>((part.lo - first) / kNumbersPerGroup);
    const int g1 = static_cast<int>((part.hi - first) / kNumbersPerGroup) + 1;
    start_ = first + static_cast<Wide>(g0) * unsigned{kNumbersPerGroup};
    end_ = first + static_cast<Wide>(g1) * unsigned{kNumbersPerGroup};
    marked_.assign(static_cast<std::size_t>(end_ - start_), false);
    const std::uint64_t shift = static_cast<std::uint64_t>(start_ - first);
    for (const std::uint32_t offset : kernel.PrimeOffsets(page, g0, g1)) marked_[offset - shift] = true;
  }
  // Whether n (at least the groups' first number, below psi13) is prime.
  bool IsPrime(Wide n) const { return n < end_ ? marked_[static_cast<std::size_t>(n - start_)] : IsPrimeWide(n); }

 private:
  Wide start_ = 0;
  Wide end_ = 0;
  std::vector<bool> marked_;
};

// Whether p begins a tuplet of kind k (2 .. 6) whose members all lie at or below hi:
// one tuplet a first prime, as one form at a time begins there.
bool BeginsTuplet(const PartPrimes& primes, Wide p, int kind, Wide hi) {
  for (const PatternForm& form : FormsOf(static_cast<Pattern>(kind - 2))) {
    bool all = true;
    for (const int d : form.offsets) {
      if (d == 0) break;
      const Wide member = p + static_cast<unsigned>(d);
      all = all && member <= hi && primes.IsPrime(member);
    }
    if (all) return true;
  }
  return false;
}

// The counts of a part: primes in it, tuplets beginning in it that end at or below hi.
std::array<std::uint64_t, kCountKinds> CountPart(const WidePageKernel& kernel, const WidePart& part, Wide hi,
                                                 const std::array<bool, kCountKinds>& kinds) {
  const PartPrimes primes(kernel, part);
  std::array<std::uint64_t, kCountKinds> counts{};
  for (Wide n = part.lo | 1; n <= part.hi; n += 2) {
    if (!primes.IsPrime(n)) continue;
    ++counts[0];
    for (int k = 2; k <= kCountKinds; ++k) {
      if (kinds[static_cast<std::size_t>(k - 1)] && BeginsTuplet(primes, n, k, hi)) ++counts[static_cast<std::size_t>(k - 1)];
    }
  }
  return counts;
}

// What the threads share.
struct WideWork {
  const WideCountOptions* options = nullptr;
  WidePageKernel kernel;
  Wide parts = 0;
  std::mutex mutex;
  Wide next = 0;
  Wide prefix = 0;       // parts 0 .. prefix - 1 are all counted
  std::set<Wide> ahead;  // counted parts past the prefix
  std::array<std::uint64_t, kCountKinds> total{};
  std::exception_ptr failure;
};

// Takes the next part, or none when all are taken, one failed or the stop came.
std::optional<Wide> TakePart(WideWork& work) {
  if (work.options->stop.stop_requested()) return std::nullopt;
  const std::lock_guard lock(work.mutex);
  if (work.failure || work.next >= work.parts) return std::nullopt;
  return work.next++;
}

void Finish(WideWork& work, Wide k, const std::array<std::uint64_t, kCountKinds>& counts) {
  const std::lock_guard lock(work.mutex);
  for (std::size_t i = 0; i < kCountKinds; ++i) work.total[i] += counts[i];
  work.ahead.insert(k);
  while (!work.ahead.empty() && *work.ahead.begin() == work.prefix) {
    work.ahead.erase(work.ahead.begin());
    ++work.prefix;
  }
  if (work.options->counted) work.options->counted();
}

void RunParts(WideWork& work) {
  const WideCountOptions& o = *work.options;
  while (const std::optional<Wide> k = TakePart(work)) {
    try {
      Finish(work, *k, CountPart(work.kernel, PartOf(o.lo, o.hi, *k), o.hi, o.kinds));
    } catch (...) {
      const std::lock_guard lock(work.mutex);
      if (!work.failure) work.failure = std::current_exception();
      return;
    }
  }
}

}  // namespace

Wide WidePartsOf(Wide lo, Wide hi) { return hi / kWidePartNumbers - lo / kWidePartNumbers + 1; }

WideCounts CountWideRange(const WideCountOptions& options) {
  WideWork work;
  work.options = &options;
  work.parts = WidePartsOf(options.lo, options.hi);
  constexpr Wide kMostTold = ~std::uint64_t{0};
  if (options.planned) options.planned(static_cast<std::uint64_t>(std::min(work.parts, kMostTold)));
  const auto threads = static_cast<int>(std::min<Wide>(static_cast<Wide>(Threads(options.threads)), work.parts));
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&work] { RunParts(work); });
  }
  if (work.failure) std::rethrow_exception(work.failure);
  WideCounts result;
  result.any_counted = work.prefix > 0;
  if (result.any_counted) result.counted_to = PartOf(options.lo, options.hi, work.prefix - 1).hi;
  result.complete = work.prefix == work.parts;
  for (std::size_t k = 0; k < kCountKinds; ++k) {
    if (options.kinds[k] && result.complete) result.counts[k] = work.total[k];
  }
  return result;
}

}  // namespace zemtar
