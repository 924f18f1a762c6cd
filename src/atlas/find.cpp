#include "atlas/find.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atlas/index.h"
#include "atlas/index_skip.h"
#include "atlas/scan.h"
#include "files/files.h"
#include "page/model.h"

namespace zemtar {
namespace {

// No two consecutive primes of one group of 30 lie further apart (1 to 29).
constexpr std::uint64_t kLongestInnerGap = 28;

}  // namespace

namespace {

// A hit of a constellation whose first prime is p, in the form that matched (1 or 2).
Hit ConstellationHit(std::uint64_t p, Pattern pattern, int form) {
  Hit hit;
  hit.members.push_back(p);
  for (const int d : FormsOf(pattern)[static_cast<std::size_t>(form - 1)].offsets) {
    if (d != 0) hit.members.push_back(p + static_cast<std::uint64_t>(d));
  }
  return hit;
}

Hit GapHit(std::uint64_t first, std::uint64_t end) {
  Hit hit;
  hit.members.push_back(first);
  hit.end = end;
  return hit;
}

// The hits of one page's masks in lo..hi, as PageHits finds them; `full` tells when
// the hits kept are enough.
struct PageSearch {
  const PageMasks& masks;
  const FindQuery& options;
  std::uint64_t lo;
  std::uint64_t hi;
  std::uint64_t limit;
  std::vector<Hit> hits;

  std::uint64_t Start() const { return masks.Start(); }
  bool KeepFirst() const { return !options.backward; }
  // Records are few on any page, and all of them may be wanted: each can beat the
  // records of the pages before; other hits stop at the limit.
  bool Full() const { return KeepFirst() && options.kind != FindKind::kRecords && hits.size() >= limit; }

  void Constellations() {
    masks.ForEachPrime([&](std::uint64_t o) {
      const std::uint64_t p = Start() + o;
      if (o >= kNumbersPerAtlasPage || p > hi) return false;
      if (p < lo) return true;
      const int form = masks.Matches(o, options.pattern);
      if (form == 0) return true;
      hits.push_back(ConstellationHit(p, options.pattern, form));
      return !Full();
    });
  }

  // Only gaps between groups can be longer than any inside one: one step a group.
  void LongGaps() {
    masks.ForEachLongGap(options.min_gap, [&](std::uint64_t first, std::uint64_t end) {
      if (Start() + first < lo) return true;
      if (Start() + first > hi) return false;
      hits.push_back(GapHit(Start() + first, Start() + end));
      return !Full();
    });
  }

  // Gaps between consecutive primes whose first prime lies on the page and in lo..hi:
  // those of at least K, or the records. Forward records: once the record is above any
  // gap inside a group, the rest of the page is walked a group at a time.
  void Gaps() {
    std::uint64_t previous = 0;
    bool have = false;
    std::uint64_t record = 0;
    std::optional<std::uint64_t> long_from;
    const bool records = options.kind == FindKind::kRecords;
    masks.ForEachPrime([&](std::uint64_t o) {
      const std::uint64_t p = Start() + o;
      if (have) {
        const std::uint64_t gap = p - previous;
        if (!records ? gap >= options.min_gap : KeepFirst() ? gap > record : true) {
          // Backwards a record is larger than every gap above it: the gaps kept so
          // far that are not larger than this one are no records.
          if (records && !KeepFirst()) {
            while (!hits.empty() && hits.back().Gap() <= gap) hits.pop_back();
          }
          hits.push_back(GapHit(previous, p));
          record = std::max(record, gap);
        }
      }
      if (o >= kNumbersPerAtlasPage || p > hi || Full()) return false;
      have = p >= lo;
      previous = p;
      if (records && KeepFirst() && have && record >= kLongestInnerGap) {
        long_from = o;
        return false;
      }
      return true;
    });
    if (long_from) LongerRecords(record, *long_from);
  }

  // The forward records from offset `from` on, each longer than `record`.
  void LongerRecords(std::uint64_t record, std::uint64_t from) {
    masks.ForEachLongGap(
        record + 1,
        [&](std::uint64_t first, std::uint64_t end) {
          if (Start() + first > hi) return false;
          if (end - first > record) {
            hits.push_back(GapHit(Start() + first, Start() + end));
            record = end - first;
          }
          return true;
        },
        from);
  }
};

}  // namespace

std::vector<Hit> PageHits(const PageMasks& masks, const FindQuery& options, std::uint64_t lo, std::uint64_t hi,
                          std::uint64_t limit) {
  PageSearch search{masks, options, lo, hi, limit, {}};
  if (options.kind == FindKind::kPattern) {
    search.Constellations();
  } else if (options.kind == FindKind::kGap && options.min_gap > kLongestInnerGap) {
    search.LongGaps();
  } else {
    search.Gaps();
  }
  std::vector<Hit>& hits = search.hits;
  if (options.backward && options.kind != FindKind::kRecords && hits.size() > limit) {
    hits.erase(hits.begin(), hits.end() - static_cast<std::ptrdiff_t>(limit));
  }
  return std::move(hits);
}

namespace {

// The walked primes of a stretch of a PrimeRun that lie in lo..hi and have a prime
// after them: [a, b) of primes[0 .. n).
struct Starts {
  std::size_t a;
  std::size_t b;
};

Starts StartsIn(std::span<const std::uint64_t> primes, std::size_t n, std::uint64_t lo, std::uint64_t hi) {
  const std::uint64_t* p = primes.data();
  Starts s{0, std::min(n, primes.size() - 1)};
  // Only the first and the last page of a search need the bounds.
  if (s.b > 0 && p[0] < lo) s.a = static_cast<std::size_t>(std::lower_bound(p, p + s.b, lo) - p);
  if (s.b > s.a && p[s.b - 1] > hi) s.b = static_cast<std::size_t>(std::upper_bound(p + s.a, p + s.b, hi) - p);
  return s;
}

// The most gaps the kernels look at at once, and at each of them only in the few
// blocks that hold one they want.
constexpr std::size_t kBlock = 16;

// Calls gap(i) for each i of [s.a, s.b) whose gap primes[i + 1] - primes[i] is longer
// than `shorter` (which gap may raise), until it returns false; false then. A block
// of consecutive gaps that spans no more than `shorter` holds none longer: one
// subtraction a block, the blocks about half as wide as `shorter` on average, so that
// few span more.
template <typename OnGap>
bool GapsLongerThan(const std::uint64_t* p, Starts s, std::uint64_t& shorter, OnGap&& gap) {
  if (s.a >= s.b) return true;
  // Held here, not through the reference, which might be one of the primes for all
  // the compiler knows.
  std::uint64_t below = shorter;
  const std::uint64_t mean = (p[s.b] - p[s.a]) / (s.b - s.a) + 1;
  const auto width_for = [mean](std::uint64_t t) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(t / (2 * mean), 1, kBlock));
  };
  std::size_t width = width_for(below);
  std::size_t i = s.a;
  for (; i + width <= s.b; i += width) {
    if (p[i + width] - p[i] <= below) continue;
    for (std::size_t j = i; j < i + width; ++j) {
      if (p[j + 1] - p[j] <= below) continue;
      if (!gap(j)) return false;
      below = shorter;
    }
    width = width_for(below);
  }
  for (; i < s.b; ++i) {
    if (p[i + 1] - p[i] <= below) continue;
    if (!gap(i)) return false;
    below = shorter;
  }
  return true;
}

// The constellations of `pattern` that start at primes[a .. b), each given to hit(i,
// form) until it returns false; false then.
template <typename OnHit>
bool Constellations(std::span<const std::uint64_t> primes, Starts s, int pattern, OnHit&& hit) {
  const std::uint64_t* p = primes.data();
  // Up to `fast` the kLook primes after each are there to compare without looking
  // at the stretch's end.
  const std::size_t fast = std::min(s.b, primes.size() >= PrimeRun::kLook ? primes.size() - PrimeRun::kLook : 0);
  std::size_t i = s.a;
  if (pattern < 5) {
    // All forms of a k-tuplet have the same k steps and the same width: a start whose
    // k-th next prime is not that far on starts none (3, 5, 7, 11 is that wide too).
    const auto& steps = kFormSteps[pattern][0];
    std::size_t k = 0;
    std::uint64_t width = 0;
    for (; k < 5 && steps[k] != 0; ++k) width += steps[k];
    // From quadruplets on a start is rare: a block of starts none of whose k-th next
    // primes is near enough (width + 1 - w wraps past 2^63 where w > width) is passed
    // over at once.
    const bool blocks = k >= 3;
    while (i < fast) {
      const std::size_t e = std::min(fast, i + kBlock);
      if (blocks) {
        std::uint64_t near = 0;
        for (std::size_t j = i; j < e; ++j) near |= (p[j + k] - p[j]) - (width + 1);
        if ((near >> 63) == 0) {
          i = e;
          continue;
        }
      }
      for (; i < e; ++i) {
        if (p[i + k] - p[i] != width) continue;
        const int form = FormAt(primes, i, pattern);
        if (form != 0 && !hit(i, form)) return false;
      }
    }
  } else {
    const std::uint64_t distance = kPairDistance[pattern - 5];
    for (; i < fast; ++i) {
      if (p[i + 1] - p[i] > distance) continue;
      const int form = FormAt(primes, i, pattern);
      if (form != 0 && !hit(i, form)) return false;
    }
  }
  // Near the end of the stream, FormAt looks where the primes end.
  for (i = std::max(i, s.a); i < s.b; ++i) {
    if (p[i + 1] - p[i] > kLongestFirstStep) continue;  // every form goes on with p + 2, p + 4 or p + 6
    const int form = FormAt(primes, i, pattern);
    if (form != 0 && !hit(i, form)) return false;
  }
  return true;
}

}  // namespace

std::vector<Hit> RunHits(PrimeRun& run, const FindQuery& options, std::uint64_t lo, std::uint64_t hi, std::uint64_t limit) {
  std::vector<Hit> hits;
  const bool forward = !options.backward;
  if (options.kind == FindKind::kPattern) {
    const int pattern = static_cast<int>(options.pattern);
    run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
      return Constellations(primes, StartsIn(primes, n, lo, hi), pattern, [&](std::size_t i, int form) {
        hits.push_back(ConstellationHit(primes[i], options.pattern, form));
        return !forward || hits.size() < limit;
      });
    });
  } else if (options.kind == FindKind::kGap) {
    std::uint64_t below = options.min_gap == 0 ? 0 : options.min_gap - 1;
    run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
      const std::uint64_t* p = primes.data();
      return GapsLongerThan(p, StartsIn(primes, n, lo, hi), below, [&](std::size_t i) {
        hits.push_back(GapHit(p[i], p[i + 1]));
        return !forward || hits.size() < limit;
      });
    });
  } else if (forward) {
    // Each gap larger than all before it on the page.
    std::uint64_t record = 0;
    run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
      const std::uint64_t* p = primes.data();
      return GapsLongerThan(p, StartsIn(primes, n, lo, hi), record, [&](std::size_t i) {
        record = p[i + 1] - p[i];
        hits.push_back(GapHit(p[i], p[i + 1]));
        return true;
      });
    });
  } else {
    // Each gap larger than all after it on the page: a gap drops the gaps kept before
    // it that are not larger.
    struct Gap {
      std::uint64_t first;
      std::uint64_t end;
    };
    std::vector<Gap> kept;
    run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
      const std::uint64_t* p = primes.data();
      const Starts s = StartsIn(primes, n, lo, hi);
      for (std::size_t i = s.a; i < s.b; ++i) {
        const std::uint64_t gap = p[i + 1] - p[i];
        while (!kept.empty() && kept.back().end - kept.back().first <= gap) kept.pop_back();
        kept.push_back({p[i], p[i + 1]});
      }
      return true;
    });
    for (const Gap& g : kept) hits.push_back(GapHit(g.first, g.end));
  }
  if (!forward && options.kind != FindKind::kRecords && hits.size() > limit) {
    hits.erase(hits.begin(), hits.end() - static_cast<std::ptrdiff_t>(limit));
  }
  return hits;
}

namespace {

// A search of the numbers lo..hi (lo <= hi) for at most `count` hits (records above
// `record`), page by page in the order they come (downwards when backward), each hit
// given to emit until it returns false. pages_done(n) is told as chunks end, and
// searched(page) once a page's hits have all been given, in order.
struct HitSearch {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::uint64_t count = 0;
  std::uint64_t record = 0;
  std::function<void(std::uint64_t)> pages_done = [](std::uint64_t) {};
  std::function<bool(const Hit&)> emit;
  std::function<void(std::uint64_t)> searched = [](std::uint64_t) {};
  Chunks chunks = kScanChunks;
};

// The index's skip of a search, when it has an index that tells of its hits and can
// be read; nothing else. The problem when the search must not go on: an index asked
// for that is not there, or one that holds an impossible row.
Result<Done, Problem> OpenSkip(const FindOptions& options, const HitSearch& search, std::uint64_t low_page,
                               std::uint64_t high_page, std::optional<IndexSkip>& skip) {
  if (!options.index || DecidingFigure(options) == nullptr) return Done{};
  // An index asked for that is not there is a mistake; one that is there but cannot
  // be read (a damaged file, a pipe, no permission) only makes the search slower.
  // Records and constellations use an index where there is one (records name it for
  // where they start, which on page 0 needs none).
  const bool there = PathExists(*options.index);
  if (!there && options.kind == FindKind::kGap)
    return Failure{MakeProblem(ProblemKind::kIndexMissing, {options.index->string()})};
  if (!there) return Done{};
  Result<PageIndex, Problem> index = PageIndex::Open(*options.index, PageIndex::Mode::kRead);  // used under IndexSkip's lock
  std::optional<Problem> why;
  if (index) {
    skip.emplace(std::move(*index), options, search.record, search.lo, low_page, high_page);
    why = skip->Unusable();
    if (why) skip.reset();
  } else {
    why = index.error();
  }
  if (!why) return Done{};
  // An index that holds an impossible row is wrong in ways a search cannot see:
  // nothing of it is trusted, and the search stops there.
  if (why->kind == ProblemKind::kIndexImpossibleRow || why->kind == ProblemKind::kIndexImpossibleRows) {
    return Failure{std::move(*why)};
  }
  if (options.bad_files.index_passed_over) options.bad_files.index_passed_over(*why);
  return Done{};
}

// The search on all cores; the problem when a page file or the index cannot be read.
Result<Done, Problem> SearchHits(const FindOptions& options, const HitSearch& search) {
  const std::uint64_t lo = search.lo;
  const std::uint64_t hi = search.hi;
  const std::uint64_t low_page = lo / kNumbersPerAtlasPage;
  const std::uint64_t high_page = std::min(hi / kNumbersPerAtlasPage, kLastPage);

  // Pages the index shows to hold no hit need not be read.
  std::optional<IndexSkip> skip;
  if (Result<Done, Problem> opened = OpenSkip(options, search, low_page, high_page, skip); !opened) return opened;
  ScanJob job;
  job.count = high_page - low_page + 1;
  job.page_at = [&](std::uint64_t k) { return options.backward ? high_page - k : low_page + k; };
  if (skip) job.skip = [&](std::uint64_t page) { return skip->Skips(page); };
  job.atlas = options.atlas;
  job.bad_files = options.bad_files;
  job.threads = options.threads;
  job.stop = options.stop;
  job.budget = options.budget;
  job.done = search.pages_done;
  job.chunks = search.chunks;
  std::string error;
  const bool scanned = ScanPages<std::vector<Hit>>(
      job,
      Overloaded{[&](std::uint64_t page, const PageImage& image, const PageImage* next, std::vector<Hit>& hits) {
                   hits = PageHits(PageMasks(page, image, next), options, lo, hi, search.count);
                 },
                 [&](PrimeRun& run, std::vector<Hit>& hits) { hits = RunHits(run, options, lo, hi, search.count); }},
      [&](std::uint64_t, std::uint64_t page, const std::vector<Hit>& hits) {
        if (options.stop.stop_requested()) return false;  // a chunk may have been cut short
        if (skip && skip->Failed()) return false;
        if (options.backward) {
          for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            if (!search.emit(*it)) return false;
          }
        } else {
          for (const Hit& hit : hits) {
            if (!search.emit(hit)) return false;
          }
        }
        search.searched(page);
        return true;
      },
      &error);
  // The words of a page file, or of the system, as they are.
  if (!scanned) return Failure{MakeProblem(ProblemKind::kOtherWords, {error})};
  if (skip) {
    if (std::optional<Problem> failed = skip->WhatFailed()) return Failure{std::move(*failed)};
  }
  return Done{};
}

}  // namespace

QueryProblem CheckQuery(const FindQuery& query, bool has_k) {
  if (query.kind == FindKind::kGap && !IsGapSize(query.min_gap)) return QueryProblem::kGapZero;
  if (query.kind != FindKind::kGap && has_k) return QueryProblem::kKWithoutGap;
  if (query.from > kLastNumber) return QueryProblem::kFromBeyond;
  if (query.to) {
    if (*query.to > kLastNumber && !query.backward) return QueryProblem::kToBeyond;
    if (!query.backward && *query.to < query.from) return QueryProblem::kToBelowFrom;
    if (query.backward && *query.to > query.from) return QueryProblem::kToAboveFrom;
  }
  return QueryProblem::kNone;
}

std::optional<ImpossibleGap> ImpossibleGapOf(const FindQuery& query) {
  if (query.kind != FindKind::kGap) return std::nullopt;
  const std::vector<MaximalGap>& gaps = KnownMaximalGaps();
  if (query.min_gap > gaps.back().gap) return ImpossibleGap{true, gaps.back(), kLastNumber};
  // Every gap that begins before a maximal gap is no longer than the maximal gap before
  // it: the first one of at least k is where such gaps begin.
  const auto first = std::find_if(gaps.begin(), gaps.end(), [&](const MaximalGap& g) { return g.gap >= query.min_gap; });
  const std::uint64_t highest = RangeOf(query).hi;
  if (first->prime > highest) return ImpossibleGap{false, *first, highest};
  return std::nullopt;
}

SearchRange RangeOf(const FindQuery& query) {
  const std::uint64_t to = query.to.value_or(query.backward ? 0 : kLastNumber);
  SearchRange r;
  r.count = query.count.value_or(query.to ? std::numeric_limits<std::uint64_t>::max() : 10);
  r.lo = query.backward ? to : query.from;
  r.hi = query.backward ? query.from : std::min(to, kLastNumber);
  if (query.backward && query.from == 0) r.lo = 1;  // nothing lies below 0
  return r;
}

std::uint64_t SearchRange::FirstPage(bool backward) const { return (backward ? hi : lo) / kNumbersPerAtlasPage; }

std::uint64_t SearchRange::Pages() const {
  return std::min(hi / kNumbersPerAtlasPage, kLastPage) - lo / kNumbersPerAtlasPage + 1;
}

Result<RecordStart, Problem> RecordsFrom(const FindOptions& options) {
  RecordStart start;
  start.has_index = options.index.has_value();
  const std::uint64_t n = options.from;
  if (options.backward) {
    start.kind = RecordStart::kBackward;
    return start;
  }
  if (n == 0) return start;
  const std::uint64_t page = n / kNumbersPerAtlasPage;
  start.pages = page;
  start.kind = RecordStart::kNotKnown;
  if (page > 0) {
    if (!options.index) return start;
    const Result<PageIndex, Problem> index = PageIndex::Open(*options.index, PageIndex::Mode::kRead);
    if (!index) return Failure{index.error()};
    const Result<PageIndex::LargestGap, Problem> largest = index->LargestGapIn(0, page - 1);
    if (!largest) return Failure{largest.error()};
    start.held = largest->pages;
    if (largest->pages != page) return start;
    Hit hit;
    hit.members.push_back(largest->start);
    hit.end = largest->start + largest->gap;
    start.largest = hit;
  }
  if (n > page * kNumbersPerAtlasPage) {
    // The gaps on the start of from's own page, below from.
    FindOptions part = options;
    part.index.reset();
    part.backward = false;
    part.kind = FindKind::kRecords;
    HitSearch below;
    below.lo = page * kNumbersPerAtlasPage;
    below.hi = n - 1;
    below.count = std::numeric_limits<std::uint64_t>::max();
    below.emit = [&](const Hit& hit) {
      if (!start.largest || hit.Gap() > start.largest->Gap()) start.largest = hit;
      return true;
    };
    if (Result<Done, Problem> searched = SearchHits(part, below); !searched) return Failure{searched.error()};
    if (options.stop.stop_requested()) return start;
  }
  start.kind = start.largest ? RecordStart::kAboveLargest : RecordStart::kNoGapBelow;
  return start;
}

Result<Done, Problem> Search(const FindOptions& options, std::uint64_t record, const SearchEvents& events) {
  const SearchRange range = RangeOf(options);
  if (range.count == 0 || range.lo > range.hi) return Done{};
  std::uint64_t found = 0;
  HitSearch search;
  search.lo = range.lo;
  search.hi = range.hi;
  search.count = range.count;
  search.record = record;
  if (events.pages_done) search.pages_done = events.pages_done;
  search.emit = [&](const Hit& hit) {
    if (options.kind == FindKind::kRecords) {
      if (hit.Gap() <= record) return true;
      record = hit.Gap();
    }
    const bool last = ++found >= range.count;
    return events.hit(hit, last) && !last;
  };
  if (events.searched) search.searched = events.searched;
  return SearchHits(options, search);
}

Result<std::optional<Hit>, Problem> FindNext(const FindOptions& options, std::uint64_t from,
                                             const std::function<bool(std::uint64_t)>& stop) {
  if (options.backward ? from == 0 : from >= kLastNumber) return std::optional<Hit>();
  const std::uint64_t lo = options.backward ? 0 : from + 1;
  const std::uint64_t hi = options.backward ? from - 1 : kLastNumber;
  const std::uint64_t start = (options.backward ? hi : lo) / kNumbersPerAtlasPage;
  std::atomic<std::uint64_t> done{0};
  std::stop_source cancel;
  // The caller's stop ends the search too.
  const std::stop_callback follow(options.stop, [&] { cancel.request_stop(); });
  std::mutex asking;  // the workers ask one at a time
  const auto reached = [&] { return options.backward ? start - std::min(done.load(), start) : start + done.load(); };
  FindOptions o = options;
  o.stop = cancel.get_token();
  std::optional<Hit> found;
  HitSearch search;
  search.lo = lo;
  search.hi = hi;
  search.count = 1;
  search.pages_done = [&](std::uint64_t n) {
    done += n;
    const std::lock_guard lock(asking);
    if (!cancel.stop_requested() && stop(reached())) cancel.request_stop();
  };
  search.emit = [&](const Hit& hit) {
    found = hit;
    return false;
  };
  search.chunks = Chunks{4, 4};  // a few pages each, so that a stop is heeded within a few pages
  if (Result<Done, Problem> searched = SearchHits(o, search); !searched) return Failure{searched.error()};
  return cancel.stop_requested() ? std::optional<Hit>() : found;
}

}  // namespace zemtar
