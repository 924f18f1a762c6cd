/*
 * Works out from rows of the page index which pages a search can pass over. Skips answers from the
 * window its thread used last; on a miss it takes mutex_ and has LoadNext read on until the page
 * is covered. LoadNext gets its spans from NextSpans, reads them side by side through ReadSpans
 * and judges them one after another. A stored window is not changed again, so it is read without
 * the lock.
 */
#include "atlas/index_skip.h"

#include <algorithm>
#include <thread>

#include "page/model.h"

namespace zemtar {

std::uint64_t PageStats::*DecidingFigure(const FindQuery& q) {
  if (q.kind == FindKind::kGap) return &PageStats::max_gap;
  // Going backward, the gaps before a page are not known yet when it is reached, so no bound can
  // rule it out.
  if (q.kind == FindKind::kRecords) return q.backward ? nullptr : &PageStats::max_gap;
  switch (q.pattern) {
    case Pattern::kTwin: return &PageStats::twins;
    case Pattern::kTriplet: return &PageStats::triplets;
    case Pattern::kQuadruplet: return &PageStats::quadruplets;
    case Pattern::kQuintuplet: return &PageStats::quintuplets;
    case Pattern::kSextuplet: return &PageStats::sextuplets;
    case Pattern::kCousin:
    case Pattern::kSexy: return nullptr;  // the index counts no pairs
  }
  return nullptr;
}

IndexSkip::IndexSkip(PageIndex index, const FindQuery& query, std::uint64_t record, std::uint64_t lo, std::uint64_t low_page,
                     std::uint64_t high_page)
    : index_(std::move(index)),
      query_(query),
      figure_(DecidingFigure(query)),
      bound_(record),
      low_(low_page),
      high_(high_page),
      // The largest gap of the first page counts for the bound only when the search
      // takes the whole page: else it may lie below where the records start.
      partial_first_(lo % kNumbersPerAtlasPage != 0 ? std::optional<std::uint64_t>(low_page) : std::nullopt),
      next_(query.backward ? high_page : low_page) {}

std::optional<Problem> IndexSkip::Unusable() {
  const std::lock_guard lock(mutex_);
  const auto first = index_.FigureOfPages(next_, next_, figure_);
  if (first) return std::nullopt;
  return first.error();
}

bool IndexSkip::Skips(std::uint64_t page) {
  // Each thread keeps the window it asked last: most asks need no lock.
  thread_local struct {
    // Ids start at 1, so 0 matches no skip. One cache serves every skip the thread asks, and its
    // shared_ptr keeps the window alive even after its skip is gone.
    std::uint64_t owner = 0;
    std::shared_ptr<const Window> window;
  } last;
  if (last.owner != id_ || !last.window || !last.window->Holds(page)) {
    const std::lock_guard lock(mutex_);
    if (failure_) return false;
    while (!Loaded(page) && !exhausted_) {
      if (!LoadNext()) return false;
    }
    // The last window that starts at or before the page: with windows from 0 and 65536, page 70000
    // gets the second. A page outside the search finds none that holds it and is not skipped.
    const auto it = windows_.upper_bound(page);
    if (it == windows_.begin()) return false;
    last.owner = id_;
    last.window = std::prev(it)->second;
    if (!last.window->Holds(page)) return false;
  }
  return last.window->Skipped(page);
}

bool IndexSkip::Failed() {
  const std::lock_guard lock(mutex_);
  return failure_.has_value();
}

std::optional<Problem> IndexSkip::WhatFailed() {
  const std::lock_guard lock(mutex_);
  return failure_;
}

namespace {

// The figure of the pages of each span, the first read on `index`, the others at once,
// each on a connection of its own; or why a span could not be read.
struct SpanRows {
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> rows;
  std::vector<std::optional<Problem>> why;
};
SpanRows ReadSpans(const PageIndex& index, const std::vector<PageRange>& spans, std::uint64_t PageStats::*figure) {
  SpanRows read{std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>>(spans.size()),
                std::vector<std::optional<Problem>>(spans.size())};
  // Each reader fills only its own slot of vectors sized beforehand, so no lock is needed.
  const auto take = [&](const PageIndex& from, std::size_t i) {
    auto figures = from.FigureOfPages(spans[i].first, spans[i].last, figure);
    if (figures) {
      read.rows[i] = std::move(*figures);
    } else {
      read.why[i] = figures.error();
    }
  };
  std::vector<std::jthread> readers;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    readers.emplace_back([&, i] {
      const Result<PageIndex, Problem> own = PageIndex::Open(index.Path(), PageIndex::Mode::kRead);
      if (own) {
        take(*own, i);
      } else {
        read.why[i] = own.error();
      }
    });
  }
  take(index, 0);
  // The readers write into read, so they must end before it is returned.
  readers.clear();  // joined
  return read;
}

}  // namespace

std::vector<PageRange> IndexSkip::NextSpans(std::uint64_t* at, bool* end) const {
  std::vector<PageRange> spans;
  *at = next_;
  *end = false;
  while (spans.size() < kWindowsAtOnce && !*end) {
    // With pages 0..100000, forward gives 0..65535 and 65536..100000, backward 34465..100000 and
    // 0..34464. Comparing distances, and stepping on only before the end, keeps the sums from
    // wrapping.
    PageRange span{*at, *at};
    if (query_.backward) {
      span.first = *at - low_ >= kWindow - 1 ? *at - (kWindow - 1) : low_;
      *end = span.first == low_;
      if (!*end) *at = span.first - 1;
    } else {
      span.last = high_ - *at >= kWindow - 1 ? *at + (kWindow - 1) : high_;
      *end = span.last == high_;
      if (!*end) *at = span.last + 1;
    }
    spans.push_back(span);
  }
  return spans;
}

bool IndexSkip::LoadNext() {
  std::uint64_t at = 0;
  bool end = false;
  const std::vector<PageRange> spans = NextSpans(&at, &end);
  SpanRows read = ReadSpans(index_, spans, figure_);
  // In the search's order, so that the records' bound grows as the pages come.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (read.why[i]) {
      // next_ stays where it was, and Skips loads nothing more once failure_ is set.
      failure_ = read.why[i];
      return false;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>>& rows = read.rows[i];
    if (query_.backward) std::reverse(rows.begin(), rows.end());
    auto window = std::make_shared<Window>();
    window->first = spans[i].first;
    window->skipped.assign(static_cast<std::size_t>(spans[i].last - spans[i].first + 1), false);
    for (const auto& [page, value] : rows) {
      // Judged before its own gap raises the bound, or a page with a new record would rule itself
      // out: from a bound of 100, gaps 90, 120, 120 give skipped, kept, skipped.
      if (HoldsNoHit(value)) window->skipped[static_cast<std::size_t>(page - spans[i].first)] = true;
      if (page != partial_first_) bound_ = std::max(bound_, value);
    }
    windows_.emplace(spans[i].first, std::move(window));
  }
  if (end) {
    exhausted_ = true;
  } else {
    next_ = at;
  }
  return true;
}

bool IndexSkip::HoldsNoHit(std::uint64_t value) const {
  switch (query_.kind) {
    // A gap equal to min_gap is a hit, whereas a record must exceed the bound: hence < here and <=
    // there.
    case FindKind::kGap: return value < query_.min_gap;
    case FindKind::kPattern: return value == 0;
    case FindKind::kRecords: return value <= bound_;
  }
  return false;
}

}  // namespace zemtar
