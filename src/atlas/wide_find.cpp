#include "atlas/wide_find.h"

#include <algorithm>
#include <limits>

#include "atlas/wide_pages.h"
#include "page/presieve.h"
#include "page/prove.h"
#include "parallel/run.h"

namespace zemtar {
namespace {

// The first number of the page that crosses 2^64: the wide kernel's pages start there.
constexpr Wide kWideStart = WideFirstNumberOf(kFirstWidePage);
// A third of a page a kernel call: its sieve's fixed cost is paid three times a page,
// and a stop is heeded within a call (some 0.15 s).
constexpr int kFindPartGroups = 50'000;

const WidePageKernel& Kernel() {
  static const WidePageKernel kernel;
  return kernel;
}

// Calls fn(gap) for the published maximal gaps in order, those below 2^64 first, until
// it returns false.
template <typename Fn>
void ForEachKnownGap(Fn fn) {
  for (const MaximalGap& g : KnownMaximalGaps()) {
    if (!fn(WideMaximalGap{g.gap, g.prime})) return;
  }
  for (const WideMaximalGap& g : MaximalGapsPast2To64()) {
    if (!fn(g)) return;
  }
}

// The first published maximal gap of at least k, or none when k is longer than all.
std::optional<WideMaximalGap> FirstKnownGapOfAtLeast(std::uint64_t k) {
  std::optional<WideMaximalGap> first;
  ForEachKnownGap([&](const WideMaximalGap& g) {
    if (g.gap >= k) first = g;
    return !first;
  });
  return first;
}

// The lowest number where a gap of at least k may begin, by the published table.
Wide LowestStartOfGap(std::uint64_t k) {
  const std::optional<WideMaximalGap> first = FirstKnownGapOfAtLeast(k);
  return first ? first->prime : PublishedGapsEnd() + 1;
}

WideHit WideGapHit(Wide base, std::uint64_t first, std::uint64_t end) {
  WideHit hit;
  hit.members.push_back(base + first);
  hit.end = base + end;
  return hit;
}

// The form of `pattern` (1 or 2) that starts at primes[i], from the primes up to 16 past
// it, or 0.
int FormAtOffset(std::span<const std::uint64_t> primes, std::size_t i, Pattern pattern) {
  std::uint32_t followers = 0;
  for (std::size_t j = i + 1; j < primes.size() && primes[j] - primes[i] <= 16; ++j) followers |= 1U << (primes[j] - primes[i]);
  const std::vector<PatternForm>& forms = FormsOf(pattern);
  for (std::size_t f = 0; f < forms.size(); ++f) {
    bool all = true;
    for (const int d : forms[f].offsets) all = all && (d == 0 || (followers & (1U << d)) != 0);
    if (all) return static_cast<int>(f) + 1;
  }
  return 0;
}

// The hits of [a, b) of a page's primes, as WidePageHits gives them before a backward
// search keeps only its last ones.
std::vector<WideHit> HitsBetween(Wide base, std::span<const std::uint64_t> p, std::size_t a, std::size_t b,
                                 const FindQuery& query, std::uint64_t limit) {
  std::vector<WideHit> hits;
  const bool forward = !query.backward;
  const bool full_stops = forward && query.kind != FindKind::kRecords;
  std::uint64_t record = 0;
  for (std::size_t i = a; i < b && !(full_stops && hits.size() >= limit); ++i) {
    if (query.kind == FindKind::kPattern) {
      const int form = FormAtOffset(p, i, query.pattern);
      if (form == 0) continue;
      WideHit hit;
      hit.members.push_back(base + p[i]);
      for (const int d : FormsOf(query.pattern)[static_cast<std::size_t>(form - 1)].offsets) {
        if (d != 0) hit.members.push_back(base + Wide{p[i] + static_cast<std::uint64_t>(d)});
      }
      hits.push_back(std::move(hit));
      continue;
    }
    if (i + 1 >= p.size()) break;  // no prime after it is known
    const std::uint64_t gap = p[i + 1] - p[i];
    if (query.kind == FindKind::kGap) {
      if (gap >= query.min_gap) hits.push_back(WideGapHit(base, p[i], p[i + 1]));
    } else if (forward) {
      if (gap <= record) continue;
      record = gap;
      hits.push_back(WideGapHit(base, p[i], p[i + 1]));
    } else {
      // Backwards a record is larger than every gap after it on the page.
      while (!hits.empty() && hits.back().Gap() <= gap) hits.pop_back();
      hits.push_back(WideGapHit(base, p[i], p[i + 1]));
    }
  }
  return hits;
}

// The search of the wide pages of lo..hi (both at least kWideStart), each hit given to
// emit in order until it returns false.
struct WidePagesSearch {
  const WideFind& find;
  Wide lo;
  Wide hi;
  std::uint64_t limit;
  const std::function<bool(const WideHit&)>& emit;
  const WideSearchEvents& events;

  std::uint64_t LowPage() const { return static_cast<std::uint64_t>(lo / kNumbersPerAtlasPage); }
  std::uint64_t HighPage() const { return static_cast<std::uint64_t>(hi / kNumbersPerAtlasPage); }
  std::uint64_t PageAt(std::uint64_t k) const { return find.options.backward ? HighPage() - k : LowPage() + k; }

  std::vector<WideHit> HitsOf(std::uint64_t page) const {
    const WidePagePrimeList primes = WidePagePrimeOffsets(page, find.options.stop);
    const Wide start = WideFirstNumberOf(page);
    const std::uint64_t lo_offset = lo > start ? static_cast<std::uint64_t>(lo - start) : 0;
    const auto hi_offset = static_cast<std::uint64_t>(std::min<Wide>(hi - start, kNumbersPerAtlasPage - 1));
    return WidePageHits(page, primes.offsets, primes.own, find.options, lo_offset, hi_offset, limit);
  }

  bool Emit(std::uint64_t page, const std::vector<WideHit>& hits) const {
    if (find.options.stop.stop_requested()) return false;
    if (find.options.backward) {
      for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if (!emit(*it)) return false;
      }
    } else {
      for (const WideHit& hit : hits) {
        if (!emit(hit)) return false;
      }
    }
    if (events.searched) events.searched(page);
    return true;
  }

  // Pages first .. first + n - 1 of the search's order, a page a thread; false when a
  // stop or an emit ended it.
  bool Round(std::uint64_t first, std::uint64_t n, int threads) const {
    return RunInOrder<std::vector<WideHit>>(
        n, threads, Chunks{1, 1}, find.options.stop,
        [&](std::uint64_t k, std::uint64_t pages, std::vector<std::vector<WideHit>>& results) {
          for (std::uint64_t j = 0; j < pages; ++j) results[static_cast<std::size_t>(j)] = HitsOf(PageAt(first + k + j));
          if (events.pages_done && !find.options.stop.stop_requested()) events.pages_done(pages);
        },
        [&](std::uint64_t k, const std::vector<WideHit>& hits) { return Emit(PageAt(first + k), hits); });
  }

  // In rounds, as the scan below 2^64 runs (atlas/scan.h): one page on one thread first,
  // then twice the pages and threads each round, so that a search whose hits lie in its
  // first pages sieves few pages more; from four pages a thread on, the rest at once.
  void Run() const {
    const std::uint64_t total = HighPage() - LowPage() + 1;
    const auto threads = static_cast<std::uint64_t>(Threads(find.options.threads));
    std::uint64_t done = 0;
    for (std::uint64_t round = 1; done < total; round *= 2) {
      const std::uint64_t n = round >= 4 * threads ? total - done : std::min(round, total - done);
      if (!Round(done, n, static_cast<int>(std::min(threads, n)))) return;
      done += n;
    }
  }
};

// The part of a search below the wide pages, lo..hi's numbers below kWideStart, as
// Search runs it; each hit given to emit.
Result<Done, Problem> SearchNarrowPart(const WideFind& find, const WideRange& r, std::uint64_t record, std::uint64_t count,
                                       const std::function<bool(const WideHit&)>& emit, const WideSearchEvents& events) {
  FindOptions narrow = find.options;
  const std::uint64_t top = LowOf(std::min(r.hi, kWideStart - 1));
  const std::uint64_t bottom = LowOf(r.lo);
  narrow.from = narrow.backward ? top : bottom;
  narrow.to = narrow.backward ? bottom : top;
  narrow.count = count;
  SearchEvents e;
  e.pages_done = events.pages_done;
  e.searched = events.searched;
  e.hit = [&](const Hit& hit, bool) { return emit(WideHitOf(hit)); };
  return Search(narrow, record, e);
}

}  // namespace

bool WideHit::Narrow() const {
  if (end > kLastNumber) return false;
  return std::all_of(members.begin(), members.end(), [](Wide m) { return m <= kLastNumber; });
}

Hit WideHit::AsHit() const {
  Hit hit;
  for (const Wide m : members) hit.members.push_back(LowOf(m));
  hit.end = LowOf(end);
  return hit;
}

WideHit WideHitOf(const Hit& hit) {
  WideHit wide;
  wide.members.assign(hit.members.begin(), hit.members.end());
  wide.end = hit.end;
  return wide;
}

WideRange RangeOfWide(const WideFind& find) {
  const FindOptions& q = find.options;
  WideRange r;
  r.count = q.count.value_or(find.to ? std::numeric_limits<std::uint64_t>::max() : 10);
  const Wide to = find.to.value_or(q.backward ? 0 : kWideLastNumber);
  r.lo = q.backward ? to : find.from;
  r.hi = q.backward ? find.from : std::min(to, kWideLastNumber);
  if (q.backward && find.from == 0) r.lo = 1;  // nothing lies below 0
  if (q.kind == FindKind::kGap) {
    // Where the table puts the first such gap past 2^64, the pages before hold none.
    const Wide lowest = LowestStartOfGap(q.min_gap);
    if (lowest > kLastNumber) r.lo = std::max(r.lo, lowest);
  }
  return r;
}

std::uint64_t WideRange::FirstPage(bool backward) const {
  return static_cast<std::uint64_t>((backward ? hi : lo) / kNumbersPerAtlasPage);
}

std::uint64_t WideRange::LastPage(bool backward) const { return FirstPage(!backward); }

std::uint64_t WideRange::Pages() const { return FirstPage(true) - FirstPage(false) + 1; }

std::optional<WideImpossibleGap> ImpossibleWideGapOf(const WideFind& find) {
  if (find.options.kind != FindKind::kGap) return std::nullopt;
  const Wide highest = RangeOfWide(find).hi;
  const std::optional<WideMaximalGap> first = FirstKnownGapOfAtLeast(find.options.min_gap);
  if (!first) {
    // Longer than every published gap: none begins at or below the last one's prime.
    if (highest <= PublishedGapsEnd()) return WideImpossibleGap{true, MaximalGapsPast2To64().back(), highest};
    return std::nullopt;
  }
  if (first->prime > highest) return WideImpossibleGap{false, *first, highest};
  return std::nullopt;
}

bool GapSearchPastTable(const WideFind& find) {
  return find.options.kind == FindKind::kGap && !FirstKnownGapOfAtLeast(find.options.min_gap);
}

std::optional<WideMaximalGap> NextKnownMaximalGapAfter(Wide n) {
  std::optional<WideMaximalGap> next;
  ForEachKnownGap([&](const WideMaximalGap& g) {
    if (g.prime > n) next = g;
    return !next;
  });
  return next;
}

Result<WideRecordStart, Problem> WideRecordsFrom(const WideFind& find) {
  WideRecordStart start;
  if (find.from <= kLastNumber) {
    FindOptions narrow = find.options;
    narrow.from = LowOf(find.from);
    const Result<RecordStart, Problem> below = RecordsFrom(narrow);
    if (!below) return Failure{below.error()};
    start.kind = below->kind;
    start.narrow = *below;
    if (below->largest) start.largest = WideHitOf(*below->largest);
    return start;
  }
  if (find.options.backward) {
    start.kind = RecordStart::kBackward;
    return start;
  }
  if (find.from > PublishedGapsEnd()) {
    start.kind = RecordStart::kNotKnown;
    return start;
  }
  // Every gap that begins below `from` is at most the last maximal gap before it.
  ForEachKnownGap([&](const WideMaximalGap& g) {
    if (g.prime >= find.from) return false;
    start.largest = WideHit{{g.prime}, g.prime + g.gap};
    return true;
  });
  start.kind = RecordStart::kAboveLargest;
  return start;
}

Result<Done, Problem> SearchWide(const WideFind& find, std::uint64_t record, const WideSearchEvents& events) {
  const WideRange r = RangeOfWide(find);
  if (r.count == 0 || r.lo > r.hi) return Done{};
  const FindOptions& o = find.options;
  std::uint64_t found = 0;
  bool over = false;
  const std::function<bool(const WideHit&)> emit = [&](const WideHit& hit) {
    if (o.kind == FindKind::kRecords) {
      if (hit.Gap() <= record) return true;
      record = hit.Gap();
    }
    const bool last = ++found >= r.count;
    over = !events.hit(hit, last) || last;
    return !over;
  };
  const bool narrow = r.lo < kWideStart;
  const bool wide = r.hi >= kWideStart;
  const auto run_wide = [&] { WidePagesSearch{find, std::max(r.lo, kWideStart), r.hi, r.count - found, emit, events}.Run(); };
  if (o.backward && wide) run_wide();
  if (narrow && !over && !o.stop.stop_requested()) {
    if (Result<Done, Problem> below = SearchNarrowPart(find, r, record, r.count - found, emit, events); !below) return below;
  }
  if (!o.backward && wide && !over && !o.stop.stop_requested()) run_wide();
  return Done{};
}

std::vector<WideHit> WidePageHits(std::uint64_t page, std::span<const std::uint64_t> primes, std::size_t own,
                                  const FindQuery& query, std::uint64_t lo, std::uint64_t hi, std::uint64_t limit) {
  const auto* begin = primes.data();
  const auto* a = std::lower_bound(begin, begin + own, lo);
  const auto* b = std::upper_bound(a, begin + own, hi);
  std::vector<WideHit> hits = HitsBetween(WideFirstNumberOf(page), primes, static_cast<std::size_t>(a - begin),
                                          static_cast<std::size_t>(b - begin), query, limit);
  if (query.backward && query.kind != FindKind::kRecords && hits.size() > limit) {
    hits.erase(hits.begin(), hits.end() - static_cast<std::ptrdiff_t>(limit));
  }
  return hits;
}

WidePagePrimeList WidePagePrimeOffsets(std::uint64_t page, const std::stop_token& stop) {
  WidePagePrimeList list;
  const int groups = WideGroupsOn(page);
  for (int first = 0; first < groups; first += kFindPartGroups) {
    if (stop.stop_requested()) return {};
    const std::vector<std::uint32_t> part = Kernel().PrimeOffsets(page, first, std::min(groups, first + kFindPartGroups));
    list.offsets.insert(list.offsets.end(), part.begin(), part.end());
  }
  list.own = list.offsets.size();
  // The first prime after the page ends its last gap; those up to 16 past its end
  // finish the constellations that begin on it.
  const Wide base = WideFirstNumberOf(page);
  const Wide reach = WideLastNumberOf(page) + 16;
  for (std::optional<Wide> q = FirstPrimeAfterPage(page); q; q = NextPrimeWide(*q)) {
    list.offsets.push_back(static_cast<std::uint64_t>(*q - base));
    if (*q > reach || *q >= kWideLastNumber) break;
  }
  return list;
}

}  // namespace zemtar
