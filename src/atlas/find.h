// Searches of the atlas: prime constellations, gaps of at least K and maximal gaps,
// page by page on all cores, hits in order, forwards or backwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "atlas/page_source.h"
#include "atlas/patterns.h"
#include "atlas/records.h"
#include "atlas/result.h"
#include "page/masks.h"
#include "page/problems.h"
#include "page/stream.h"
#include "parallel/budget.h"

namespace zemtar {

// What a search looks for and where: the numbers from..to (downwards when backward).
struct FindQuery {
  FindKind kind = FindKind::kPattern;
  Pattern pattern = Pattern::kTwin;
  std::uint64_t min_gap = 0;  // for kGap
  std::uint64_t from = 0;
  std::optional<std::uint64_t> to;     // default: the last number forwards, 0 backwards
  std::optional<std::uint64_t> count;  // default: 10, or all up to --to when that is given
  bool backward = false;
};

// Why a query cannot be searched, or kNone.
enum class QueryProblem {
  kNone,
  kGapZero,      // K is 0: a gap is at least 1
  kKWithoutGap,  // only gap takes a K
  kFromBeyond,   // from lies beyond the last number of the atlas
  kToBeyond,     // to lies beyond the last number, forwards
  kToBelowFrom,  // forwards, to lies below from
  kToAboveFrom,  // backwards, to lies above from
};
// `has_k`: the query was given a K (which only gap takes).
QueryProblem CheckQuery(const FindQuery& query, bool has_k);
// The one rule for K: gaps of at least K, for any K from 1 (the gap 1 after 2 is the
// only odd one, so an odd K above 1 finds what K + 1 finds).
inline constexpr bool IsGapSize(std::uint64_t k) { return k >= 1; }

// A query and how to run it.
struct FindOptions : FindQuery {
  int threads = 0;
  std::filesystem::path atlas = ".";
  std::optional<std::filesystem::path> index;  // an index to skip pages by (gaps only)
  // What a page file that fails its check does: by default its page is built in memory.
  BadFilePolicy bad_files;
  std::stop_token stop;
  // When given, the search's workers share its cores and memory with whatever else
  // takes from it (atlas/scan.h); `threads` is then how many may wait for a lease.
  Budget* budget = nullptr;
};

// One hit: a constellation (members) or a gap (first, end).
struct Hit {
  std::vector<std::uint64_t> members;  // the first prime first
  std::uint64_t end = 0;               // gaps: the prime that ends it
  std::uint64_t First() const { return members.front(); }
  std::uint64_t Gap() const { return end - members.front(); }
};

// The hits of one page whose first prime lies on it and in lo..hi, in increasing
// order: every constellation or gap (at most `limit`: the first ones, or the last
// ones when backward), or for kRecords the gaps larger than all before them on the
// page (forward) or after them (backward).
std::vector<Hit> PageHits(const PageMasks& masks, const FindQuery& options, std::uint64_t lo, std::uint64_t hi,
                          std::uint64_t limit);

// Where forward records begin: with the largest gap below `from` when that is known
// (from the index for the pages below from's page and a walk over the start of its
// page), so that records counted from there are the maximal prime gaps.
struct RecordStart {
  enum Kind {
    kBackward,      // down from `from`: each gap larger than all between it and from
    kFromZero,      // the maximal prime gaps
    kNoGapBelow,    // no gap starts below from: the maximal prime gaps
    kAboveLargest,  // the maximal prime gaps, above `largest`
    kNotKnown,      // the index lacks pages below from: gaps larger than all from `from` on
  } kind = kFromZero;
  std::optional<Hit> largest;
  std::uint64_t held = 0;   // kNotKnown: how many of the pages below from the index holds
  std::uint64_t pages = 0;  // and how many there are
  bool has_index = false;
  std::uint64_t Record() const { return largest ? largest->Gap() : 0; }
  bool Maximal() const { return kind != kNotKnown && kind != kBackward; }
};
// The problem when the index cannot be read.
Result<RecordStart, Problem> RecordsFrom(const FindOptions& options);

// What a search tells while it runs; every call comes one at a time, in order.
struct SearchEvents {
  std::function<void(std::uint64_t pages)> pages_done;  // pages finished (from worker threads, any order)
  // A hit that counts (for records: larger than `record` and all before); `last` when
  // it is the query's last. False stops the search.
  std::function<bool(const Hit& hit, bool last)> hit;
  std::function<void(std::uint64_t page)> searched;  // every hit of the page has been told
};
// Runs the query on all cores; the problem when a page file or the index stops it
// (a page file's words as kOtherWords); stopped by options.stop.
Result<Done, Problem> Search(const FindOptions& options, std::uint64_t record, const SearchEvents& events);

// The same hits from the primes of the page a prime stream stands on; walks the page.
std::vector<Hit> RunHits(PrimeRun& run, const FindQuery& options, std::uint64_t lo, std::uint64_t hi, std::uint64_t limit);

// The numbers a query searches, lo..hi, and its count; nothing to search when lo > hi.
// When the published maximal gaps prove that a gap search finds nothing: no gap below
// 2^64 is longer than the last maximal gap, and none of at least k begins before the
// first maximal gap of at least k. The one rule of the command line and the server,
// which refuse such a search at once instead of sieving to the end.
struct ImpossibleGap {
  bool beyond_all = false;  // k is longer than every gap below 2^64
  // beyond_all: the last maximal gap below 2^64; else the first of at least k, which
  // begins above `below`, the highest number a hit may begin at.
  MaximalGap gap;
  std::uint64_t below = 0;
};
// Nothing when the query is no gap search or a gap of its k may begin in its range.
std::optional<ImpossibleGap> ImpossibleGapOf(const FindQuery& query);

struct SearchRange {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::uint64_t count = 0;
  std::uint64_t FirstPage(bool backward) const;
  std::uint64_t Pages() const;
};
SearchRange RangeOf(const FindQuery& query);

// The first hit of a pattern or gap (kind kPattern or kGap) after the number `from`
// (before it when backward), searched as `find` does, on all cores. Nothing when
// there is none up to the end of the atlas, when stop() says so (it is asked as
// chunks end, one call at a time, with the page the search has reached), or
// the problem when a page file or the index is bad.
Result<std::optional<Hit>, Problem> FindNext(const FindOptions& options, std::uint64_t from,
                                             const std::function<bool(std::uint64_t)>& stop);

}  // namespace zemtar
