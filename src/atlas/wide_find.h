// Searches that reach past 2^64 - 1, up to psi13 - 1: constellations, gaps of at least K
// and records, forwards and backwards. The pages below the one that crosses 2^64 are
// searched as find.h searches them; from that page on (whole, atlas/wide_pages.h) the
// primes come from the wide kernel, one page a thread on all cores, their hits handed
// on in order. Hits there are Wide numbers; a page holds them as offsets from its first
// number, and only the edges add the page's first number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "atlas/find.h"
#include "atlas/records.h"
#include "page/wide.h"

namespace zemtar {

// A hit anywhere below psi13: a constellation (members) or a gap (first, end).
struct WideHit {
  std::vector<Wide> members;  // the first prime first
  Wide end = 0;               // gaps: the prime that ends it
  Wide First() const { return members.front(); }
  std::uint64_t Gap() const { return static_cast<std::uint64_t>(end - members.front()); }
  // Whether every number of it lies below 2^64, where Hit holds it.
  bool Narrow() const;
  Hit AsHit() const;  // only when Narrow()
};
WideHit WideHitOf(const Hit& hit);

// A search whose numbers may lie past 2^64 - 1: `options` says what is sought, how
// many, which way and on how many threads (its from and to are not read); from..to
// are the numbers, below psi13.
struct WideFind {
  FindOptions options;
  Wide from = 0;
  std::optional<Wide> to;  // default: psi13 - 1 forwards, 0 backwards
};

// The numbers a search covers, lo..hi, and its count; nothing to search when lo > hi.
// A gap of at least K begins no lower than the first published maximal gap of at least
// K, and one longer than the last of them only past that gap's prime: where that lies
// past 2^64 the search starts there, so that the pages the table proves empty are not
// sieved.
struct WideRange {
  Wide lo = 0;
  Wide hi = 0;
  std::uint64_t count = 0;
  std::uint64_t FirstPage(bool backward) const;
  std::uint64_t LastPage(bool backward) const;
  std::uint64_t Pages() const;
};
WideRange RangeOfWide(const WideFind& find);

// When the published maximal gaps (below 2^64 and past it) prove a gap search of the
// numbers lo..hi empty: a gap of at least K begins no lower than the first maximal gap
// of at least K, and one longer than every published gap only past the last of them.
struct WideImpossibleGap {
  bool beyond_table = false;  // K is longer than every published gap; `gap` is the last
  WideMaximalGap gap;         // else the first of at least K, which begins above `below`
  Wide below = 0;             // the highest number a hit may begin at
};
std::optional<WideImpossibleGap> ImpossibleWideGapOf(const WideFind& find);
// Whether a gap search goes past the end of what the published table proves: K is
// longer than every published gap (its hits begin past the last one's prime).
bool GapSearchPastTable(const WideFind& find);

// Where forward records begin (find.h's RecordStart) for a start past 2^64 - 1: up to
// the last published maximal gap the largest gap below `from` is the last maximal gap
// that begins below it, and the records from there are the maximal gaps; past it
// nothing is known of the gaps below.
struct WideRecordStart {
  RecordStart::Kind kind = RecordStart::kFromZero;
  std::optional<RecordStart> narrow;  // RecordsFrom's answer, for a start below 2^64
  std::optional<WideHit> largest;
  std::uint64_t Record() const { return largest ? largest->Gap() : 0; }
  bool Maximal() const { return kind != RecordStart::kNotKnown && kind != RecordStart::kBackward; }
};
// Below 2^64 RecordsFrom's answer (the index and the start of from's page), past it the
// published table's; the problem when the index cannot be read.
Result<WideRecordStart, Problem> WideRecordsFrom(const WideFind& find);

// The first published maximal gap (below 2^64 or past it) that begins above n, or none.
std::optional<WideMaximalGap> NextKnownMaximalGapAfter(Wide n);

// What a search tells while it runs; as SearchEvents (find.h), its hits Wide.
struct WideSearchEvents {
  std::function<void(std::uint64_t pages)> pages_done;
  std::function<bool(const WideHit& hit, bool last)> hit;
  std::function<void(std::uint64_t page)> searched;
};
// Runs the search: below the page that crosses 2^64 as Search does, from it on with the
// wide kernel; `record` as for Search. Stopped by find.options.stop within a part of a
// page.
Result<Done, Problem> SearchWide(const WideFind& find, std::uint64_t record, const WideSearchEvents& events);

// The hits of one wide page from its primes: `primes` the offsets from the page's first
// number of its own `own` primes and then of the primes after it that its hits may
// reach (the first after it, and those up to 16 past its end); hits whose first prime
// lies at offsets lo..hi, as PageHits (find.h) gives them.
std::vector<WideHit> WidePageHits(std::uint64_t page, std::span<const std::uint64_t> primes, std::size_t own,
                                  const FindQuery& query, std::uint64_t lo, std::uint64_t hi, std::uint64_t limit);

// The offsets of page `page`'s primes and of those after it, as WidePageHits takes
// them, on one thread; empty when `stop` was asked for.
struct WidePagePrimeList {
  std::vector<std::uint64_t> offsets;
  std::size_t own = 0;
};
WidePagePrimeList WidePagePrimeOffsets(std::uint64_t page, const std::stop_token& stop);

}  // namespace zemtar
