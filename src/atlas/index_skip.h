// The index's part in a search: the pages it shows to hold no hit, which the search
// need not read. Inside the atlas library only; find.h is the interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "atlas/find.h"
#include "atlas/index.h"
#include "page/stats.h"

namespace zemtar {

// The figure of an index row that tells whether a page can hold a hit of the query:
// its largest gap for gaps and records, its count of the pattern for a constellation;
// nothing when the index tells nothing of it.
std::uint64_t PageStats::*DecidingFigure(const FindQuery& q);

// The pages of a search that the index shows to hold no hit: for a gap of K those
// whose largest gap is below K; for a constellation those with none of it (a
// constellation counts on the page of its first prime, as a gap does); for forward
// records those whose largest gap is no larger than a gap before them (the record the
// search starts above, or the largest gap of an indexed page before them: pages the
// index lacks only leave that bound lower). Pages the index lacks are searched.
//
// The rows are read a window at a time as the search reaches them, so that a search
// that ends soon reads few; windows are read in the search's order, so the records'
// bound grows in page order. Safe to ask from several threads.
class IndexSkip {
 public:
  // The search is of lo..hi, on the pages low_page..high_page.
  IndexSkip(PageIndex index, const FindQuery& query, std::uint64_t record, std::uint64_t lo, std::uint64_t low_page,
            std::uint64_t high_page);

  // Why the index cannot be read at all (its ends are checked), or nothing.
  std::optional<Problem> Unusable();

  bool Skips(std::uint64_t page);

  bool Failed();
  // Why reading the index failed on the way, or nothing.
  std::optional<Problem> WhatFailed();

 private:
  static constexpr std::uint64_t kWindow = 65'536;
  static constexpr std::size_t kWindowsAtOnce = 8;

  // The pages first .. first + skipped.size() - 1, and which of them are skipped.
  struct Window {
    std::uint64_t first = 0;
    std::vector<bool> skipped;
    bool Holds(std::uint64_t page) const { return page >= first && page - first < skipped.size(); }
    bool Skipped(std::uint64_t page) const { return skipped[static_cast<std::size_t>(page - first)]; }
  };

  bool Loaded(std::uint64_t page) const { return query_.backward ? page > next_ || exhausted_ : page < next_ || exhausted_; }

  // Reads the next windows of rows in the search's order, a few at once, each on a
  // connection of its own: reading the rows is most of what a search that skips most
  // pages costs (over 2 million pages, about a second on one thread). False, with
  // failure_, when that fails.
  bool LoadNext();
  // The pages of the windows LoadNext reads next, in the search's order; *at, the first
  // page after them, and *end when they reach the search's last page.
  std::vector<PageRange> NextSpans(std::uint64_t* at, bool* end) const;

  bool HoldsNoHit(std::uint64_t value) const;

  std::mutex mutex_;
  PageIndex index_;
  const FindQuery query_;
  std::uint64_t PageStats::*const figure_;
  std::uint64_t bound_;  // records: the largest gap known before the rows read next
  const std::uint64_t low_;
  const std::uint64_t high_;
  const std::optional<std::uint64_t> partial_first_;
  std::uint64_t next_;  // the first page of the next window
  bool exhausted_ = false;
  std::map<std::uint64_t, std::shared_ptr<const Window>> windows_;  // by their first page
  std::optional<Problem> failure_;
  // Tells this skip's windows from another's in a thread's cache.
  static inline std::atomic<std::uint64_t> next_id_{1};
  const std::uint64_t id_ = next_id_++;
};

}  // namespace zemtar
