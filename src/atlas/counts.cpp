#include "atlas/counts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <primesieve.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "atlas/index.h"
#include "page/masks.h"
#include "page/model.h"
#include "page/primality.h"
#include "page/stream.h"
#include "parallel/run.h"

namespace zemtar {
namespace {

__extension__ using Wide = unsigned __int128;

std::uint64_t CountKind(int kind, std::uint64_t lo, std::uint64_t hi) {
  switch (kind) {
    case 1: return primesieve::count_primes(lo, hi);
    case 2: return primesieve::count_twins(lo, hi);
    case 3: return primesieve::count_triplets(lo, hi);
    case 4: return primesieve::count_quadruplets(lo, hi);
    case 5: return primesieve::count_quintuplets(lo, hi);
    default: return primesieve::count_sextuplets(lo, hi);
  }
}

// The constellation of count kind k (2 .. 6).
Pattern PatternOfKind(int kind) { return static_cast<Pattern>(kind - 2); }

// The tuplets of kind k whose first member lies in lo..end and whose last lies above
// `end` and at or below `hi`: those two parts that meet at `end` each miss. The
// members are tested one by one (a tuplet spans at most 16).
std::uint64_t Straddling(int kind, std::uint64_t end, std::uint64_t hi, std::uint64_t lo = 0) {
  std::uint64_t n = 0;
  const std::uint64_t from = std::max(lo, end >= kPatternReach ? end - kPatternReach : 0);
  // By the count of numbers, at most kPatternReach + 1: p <= end holds for every p
  // when end is 2^64 - 1.
  for (std::uint64_t i = 0; i <= end - from; ++i) {
    const std::uint64_t p = from + i;
    if (!IsPrime(p)) continue;
    for (const PatternForm& form : FormsOf(PatternOfKind(kind))) {
      std::uint64_t last = p;
      bool all = true;
      for (const int d : form.offsets) {
        if (d == 0) break;
        last = p + static_cast<std::uint64_t>(d);
        all = all && last >= p && last <= hi && IsPrime(last);
      }
      if (all && last > end) {
        ++n;
        break;  // one tuplet a first prime, as one form at a time starts there
      }
    }
  }
  return n;
}

// The cost of counting on one core, measured with primesieve's and primecount's
// programs at -t 1 (user seconds): sieving a billion numbers at a height, and pi(x).
struct CostRow {
  double height;  // log10
  double seconds;
};
constexpr CostRow kSieveBillion[] = {
    {6.0, 0.05},  {9.0, 0.06},  {10.0, 0.08}, {12.0, 0.15}, {14.0, 0.24},  {15.0, 0.29},
    {16.0, 0.38}, {17.0, 0.54}, {18.0, 0.89}, {19.0, 1.76}, {19.27, 2.08},
};
constexpr CostRow kPrimecount[] = {
    {9.0, 0.002}, {10.0, 0.02}, {11.0, 0.07}, {12.0, 0.17}, {13.0, 0.39},
    {14.0, 0.69}, {15.0, 1.72}, {18.0, 88},   {19.27, 470},  // the last one extrapolated
};
// Starting a child process for a count of primecount's.
constexpr double kChildSeconds = 0.01;

// The cost at `x`, between the rows in log10 of the cost.
template <std::size_t N>
double CostAt(const CostRow (&rows)[N], double x) {
  const double height = std::log10(std::max(x, 1.0));
  if (height <= rows[0].height) return rows[0].seconds;
  std::size_t r = 0;
  while (r + 2 < N && rows[r + 1].height < height) ++r;
  const double t = std::min(1.0, (height - rows[r].height) / (rows[r + 1].height - rows[r].height));
  return std::exp(std::log(rows[r].seconds) + t * (std::log(rows[r + 1].seconds) - std::log(rows[r].seconds)));
}

// Seconds per number sieved near x, on one core.
double SieveSecondsPerNumber(double x) { return CostAt(kSieveBillion, x) * 1e-9; }
// What each call of libprimesieve costs before its first number: the sieving primes up
// to the square root of its end (measured: 0.21 s near 10^18, 1.0 s near 2^64).
double StartSeconds(double x) { return 2.3e-10 * std::sqrt(x); }

// The most one part takes on one core, where its start allows: a moment for the bar.
constexpr double kPartSeconds = 0.25;
// Where a part is cut shorter to give each thread several, at most this share of it
// goes to its start.
constexpr double kStartShare = 0.05;
// Parts a thread, where they are long enough: the slowest last part is a small share.
constexpr std::uint64_t kPartsPerThread = 8;
// A part's start costs little only when the part is a few times longer: near 2^64 a
// part is four starts' work.
constexpr double kStartsPerPart = 4;
// How long a stopped count waits for its parts under way before it leaves them.
constexpr auto kStopPatience = std::chrono::milliseconds(300);

}  // namespace

std::uint64_t CountLimit() { return primesieve::get_max_stop(); }

std::uint64_t CountParts(std::uint64_t lo, std::uint64_t hi, int threads) {
  const auto x = static_cast<double>(hi);
  const double per_number = SieveSecondsPerNumber(x);
  const double start = StartSeconds(x);
  const double numbers = static_cast<double>(hi - lo) + 1;
  const double most = std::max(kPartSeconds, kStartsPerPart * start) / per_number;
  const double least = std::max(double{1 << 20}, start / kStartShare / per_number);
  auto parts = static_cast<std::uint64_t>(std::ceil(numbers / most));
  const std::uint64_t want = kPartsPerThread * static_cast<std::uint64_t>(Threads(threads));
  if (parts < want) parts = std::max(parts, std::min<std::uint64_t>(want, static_cast<std::uint64_t>(numbers / least)));
  // No more parts than numbers (all 2^64 of them count as 2^64 - 1).
  return std::clamp<std::uint64_t>(parts, 1, hi - lo == kLastNumber ? kLastNumber : hi - lo + 1);
}

std::uint64_t CountPartEnd(std::uint64_t lo, std::uint64_t hi, std::uint64_t parts, std::uint64_t k) {
  if (k + 1 >= parts) return hi;
  const Wide numbers = Wide{hi - lo} + 1;
  return lo + static_cast<std::uint64_t>(numbers * (k + 1) / parts) - 1;
}

bool PrimecountIsQuicker(std::uint64_t lo, std::uint64_t hi) {
  const double sieve =
      static_cast<double>(hi - lo) * SieveSecondsPerNumber(static_cast<double>(hi)) + StartSeconds(static_cast<double>(hi));
  double primecount = kChildSeconds + CostAt(kPrimecount, static_cast<double>(hi));
  if (lo > 2) primecount += kChildSeconds + CostAt(kPrimecount, static_cast<double>(lo - 1));
  return primecount < sieve;
}

namespace {

// A stretch of the range: sieved in parts, or a whole page whose counts the index gave.
struct Stretch {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool from_index = false;
  std::array<std::uint64_t, kCountKinds> counts{};  // the index's
  std::uint64_t parts = 1;
  std::uint64_t first_part = 0;  // the index of its first part among all
};

// What the parts' threads share; it outlives a stopped count whose parts it left.
struct Work {
  std::vector<Stretch> stretches;  // in the order of the numbers
  std::uint64_t parts = 0;
  std::array<bool, kCountKinds> kinds{};
  std::uint64_t limit = 0;  // the range's last number: no tuplet reaches past it
  std::atomic<std::uint64_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::array<std::uint64_t, kCountKinds> total{};
  std::uint64_t finished = 0;
  std::uint64_t prefix = 0;       // parts 0 .. prefix-1 are all counted
  std::set<std::uint64_t> ahead;  // counted parts past the prefix
  std::uint64_t counted_to = 0;   // the last number of part prefix - 1
  int alive = 0;                  // threads still running
  bool left = false;
  std::exception_ptr failure;
  std::function<void()> counted;
};

// The stretch of part `part`, and the part's first and last numbers.
struct PartAt {
  const Stretch* stretch;
  std::uint64_t lo;
  std::uint64_t hi;
};
PartAt FindPart(const Work& work, std::uint64_t part) {
  const auto it = std::upper_bound(work.stretches.begin(), work.stretches.end(), part,
                                   [](std::uint64_t p, const Stretch& s) { return p < s.first_part; });
  const Stretch& s = *std::prev(it);
  const std::uint64_t k = part - s.first_part;
  const std::uint64_t lo = k == 0 ? s.lo : CountPartEnd(s.lo, s.hi, s.parts, k - 1) + 1;
  return {&s, lo, CountPartEnd(s.lo, s.hi, s.parts, k)};
}

// Counts a part: primes and tuplets whose first member lies in it and whose members are
// at most the range's last number.
std::array<std::uint64_t, kCountKinds> CountPart(const Work& work, const PartAt& part) {
  if (part.stretch->from_index) return part.stretch->counts;
  int asked = 0;
  int kind = 0;
  for (int k = 1; k <= kCountKinds; ++k) {
    if (work.kinds[static_cast<std::size_t>(k - 1)]) {
      ++asked;
      kind = k;
    }
  }
  if (asked > 1) return CountsOfRange(part.lo, part.hi, work.limit);
  std::array<std::uint64_t, kCountKinds> counts{};
  std::uint64_t n = CountKind(kind, part.lo, part.hi);
  if (kind > 1 && part.hi < work.limit) n += Straddling(kind, part.hi, work.limit, part.lo);
  counts[static_cast<std::size_t>(kind - 1)] = n;
  return counts;
}

void RunParts(const std::shared_ptr<Work>& work, const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) break;
    {
      const std::lock_guard lock(work->mutex);
      if (work->failure) break;
    }
    const std::uint64_t i = work->next++;
    if (i >= work->parts) break;
    const PartAt part = FindPart(*work, i);
    std::array<std::uint64_t, kCountKinds> counts{};
    try {
      counts = CountPart(*work, part);
    } catch (...) {
      const std::lock_guard lock(work->mutex);
      if (!work->failure) work->failure = std::current_exception();
      work->changed.notify_all();
      break;
    }
    const std::lock_guard lock(work->mutex);
    for (std::size_t k = 0; k < kCountKinds; ++k) work->total[k] += counts[k];
    ++work->finished;
    if (i == work->prefix) {
      ++work->prefix;
      while (!work->ahead.empty() && *work->ahead.begin() == work->prefix) {
        work->ahead.erase(work->ahead.begin());
        ++work->prefix;
      }
      work->counted_to = FindPart(*work, work->prefix - 1).hi;
    } else {
      work->ahead.insert(i);
    }
    if (!work->left && work->counted) work->counted();
    work->changed.notify_all();
  }
  const std::lock_guard lock(work->mutex);
  --work->alive;
  work->changed.notify_all();
}

// The whole pages of lo..hi, first and last, if there are any.
std::optional<std::pair<std::uint64_t, std::uint64_t>> WholePages(std::uint64_t lo, std::uint64_t hi) {
  const std::uint64_t first = lo / kNumbersPerAtlasPage + (lo % kNumbersPerAtlasPage != 0 ? 1 : 0);
  std::uint64_t last = hi / kNumbersPerAtlasPage;
  if (LastNumberOf(last) > hi) {
    if (last == 0) return std::nullopt;
    --last;
  }
  if (first > last || first > kLastPage) return std::nullopt;
  return std::pair{first, last};
}

// The index's rows of the pages first..last, in page order: each as a stretch.
Result<std::vector<Stretch>, Problem> IndexStretches(const std::filesystem::path& db, std::uint64_t first, std::uint64_t last) {
  const Result<PageIndex, Problem> index = PageIndex::Open(db, PageIndex::Mode::kRead);
  if (!index) return Failure{index.error()};
  std::vector<Stretch> stretches;
  const Result<Done, Problem> read = index->ForEachRowIn(first, last, [&](const PageStats& row) {
    Stretch page;
    page.lo = FirstNumberOf(row.page);
    page.hi = LastNumberOf(row.page);
    page.from_index = true;
    page.counts = {row.primes, row.twins, row.triplets, row.quadruplets, row.quintuplets, row.sextuplets};
    stretches.push_back(page);
    return true;
  });
  if (!read) return Failure{read.error()};
  return stretches;
}

// The stretches of the range in order, placed in work: the pages the index holds as
// its rows (returned), the numbers between them to sieve; result tells which whole
// pages came from the index and which were sieved.
Result<std::vector<Stretch>, Problem> PlaceStretches(const RangeCountOptions& options, Work& work, RangeCounts& result) {
  // The stretches to sieve, between the pages the index gives.
  std::vector<Stretch> held;
  const auto pages = options.index ? WholePages(options.lo, options.hi) : std::nullopt;
  if (pages) {
    Result<std::vector<Stretch>, Problem> rows = IndexStretches(*options.index, pages->first, pages->second);
    if (!rows) return Failure{rows.error()};
    held = std::move(*rows);
  }
  result.whole_pages = pages;
  std::uint64_t at = options.lo;                       // the first number not yet placed
  bool open = true;                                    // numbers from `at` on are still to place
  std::uint64_t next_page = pages ? pages->first : 0;  // the first whole page not yet placed
  const auto sieve = [&](std::uint64_t a, std::uint64_t b) {
    Stretch s;
    s.lo = a;
    s.hi = b;
    s.parts = CountParts(a, b, options.threads);
    work.stretches.push_back(s);
  };
  for (const Stretch& page : held) {
    if (page.lo > at) sieve(at, page.lo - 1);
    work.stretches.push_back(page);
    const std::uint64_t p = page.lo / kNumbersPerAtlasPage;
    if (p > next_page) result.pages_sieved.push_back({next_page, p - 1});
    next_page = p + 1;
    if (page.hi == kLastNumber) {
      open = false;
    } else {
      at = page.hi + 1;
    }
  }
  if (!held.empty()) {
    result.pages_from_index = pages;
    if (next_page <= pages->second) result.pages_sieved.push_back({next_page, pages->second});
  }
  if (open && at <= options.hi) sieve(at, options.hi);
  for (Stretch& s : work.stretches) {
    s.first_part = work.parts;
    work.parts += s.parts;
  }
  return held;
}

// The parts counted on threads of their own, one libprimesieve thread a part, until
// all are counted, one fails or the stop comes; a stop waits a moment for the parts
// under way, then leaves them (result.parts_left).
void CountOnThreads(const std::shared_ptr<Work>& work, const RangeCountOptions& options, RangeCounts& result) {
  primesieve::set_num_threads(1);
  const int threads =
      static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(Threads(options.threads)), work->parts));
  std::vector<std::thread> pool;
  work->alive = threads;
  for (int t = 0; t < threads; ++t) pool.emplace_back([work, stop = options.stop] { RunParts(work, stop); });
  {
    const std::stop_callback wake(options.stop, [&work] {
      const std::lock_guard lock(work->mutex);
      work->changed.notify_all();
    });
    std::unique_lock lock(work->mutex);
    work->changed.wait(lock, [&] { return work->finished == work->parts || work->failure || options.stop.stop_requested(); });
    // A stop waits a moment for the parts under way, then leaves them.
    work->changed.wait_for(lock, kStopPatience, [&] { return work->alive == 0; });
    work->left = work->alive > 0;
    result.parts_left = work->left;
  }
  for (std::thread& t : pool) {
    if (work->left) {
      t.detach();
    } else {
      t.join();
    }
  }
}

// The counts of the kinds asked, from the parts' totals. A row counts the tuplets that
// start on its page also where they end past it: past the range's end they do not count.
void TakeTotals(const Work& work, const std::vector<Stretch>& held, const RangeCountOptions& options, RangeCounts& result) {
  std::array<std::uint64_t, kCountKinds> total = work.total;
  if (!held.empty() && held.back().hi >= options.hi - std::min(options.hi, kPatternReach)) {
    const Stretch& last = held.back();
    for (int k = 2; k <= kCountKinds; ++k) {
      total[static_cast<std::size_t>(k - 1)] -=
          Straddling(k, last.hi, kLastNumber, last.lo) - Straddling(k, last.hi, options.hi, last.lo);
    }
  }
  for (std::size_t k = 0; k < kCountKinds; ++k) {
    if (options.kinds[k]) result.counts[k] = total[k];
  }
}

}  // namespace

Result<RangeCounts, Problem> CountRange(const RangeCountOptions& options) {
  RangeCounts result;
  auto work = std::make_shared<Work>();
  work->kinds = options.kinds;
  work->limit = options.hi;
  const Result<std::vector<Stretch>, Problem> placed = PlaceStretches(options, *work, result);
  if (!placed) return Failure{placed.error()};
  const std::vector<Stretch>& held = *placed;
  work->counted = options.counted;
  if (options.planned) options.planned(work->parts);
  CountOnThreads(work, options, result);
  const std::lock_guard lock(work->mutex);
  if (work->failure) std::rethrow_exception(work->failure);
  result.any_counted = work->prefix > 0;
  result.counted_to = work->counted_to;
  result.complete = work->prefix == work->parts;
  if (result.complete) TakeTotals(*work, held, options, result);
  return result;
}

}  // namespace zemtar
