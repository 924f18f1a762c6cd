#include "atlas/index_skip.h"

#include <algorithm>
#include <thread>

#include "page/model.h"

namespace zemtar {

std::uint64_t PageStats::*DecidingFigure(const FindQuery& q) {
  if (q.kind == FindKind::kGap) return &PageStats::max_gap;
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
    std::uint64_t owner = 0;
    std::shared_ptr<const Window> window;
  } last;
  if (last.owner != id_ || !last.window || !last.window->Holds(page)) {
    const std::lock_guard lock(mutex_);
    if (failure_) return false;
    while (!Loaded(page) && !exhausted_) {
      if (!LoadNext()) return false;
    }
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

bool IndexSkip::LoadNext() {
  struct Span {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };
  std::vector<Span> spans;
  std::uint64_t at = next_;
  bool end = false;
  while (spans.size() < kWindowsAtOnce && !end) {
    Span span{at, at};
    if (query_.backward) {
      span.first = at - low_ >= kWindow - 1 ? at - (kWindow - 1) : low_;
      end = span.first == low_;
      if (!end) at = span.first - 1;
    } else {
      span.last = high_ - at >= kWindow - 1 ? at + (kWindow - 1) : high_;
      end = span.last == high_;
      if (!end) at = span.last + 1;
    }
    spans.push_back(span);
  }
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> rows(spans.size());
  std::vector<std::optional<Problem>> why(spans.size());
  const auto read = [&](const PageIndex& index, std::size_t i) {
    auto figures = index.FigureOfPages(spans[i].first, spans[i].last, figure_);
    if (figures) {
      rows[i] = std::move(*figures);
    } else {
      why[i] = figures.error();
    }
  };
  {
    std::vector<std::jthread> readers;
    for (std::size_t i = 1; i < spans.size(); ++i) {
      readers.emplace_back([&, i] {
        const Result<PageIndex, Problem> own = PageIndex::Open(index_.Path(), PageIndex::Mode::kRead);
        if (own) {
          read(*own, i);
        } else {
          why[i] = own.error();
        }
      });
    }
    read(index_, 0);
  }
  // In the search's order, so that the records' bound grows as the pages come.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (why[i]) {
      failure_ = why[i];
      return false;
    }
    if (query_.backward) std::reverse(rows[i].begin(), rows[i].end());
    auto window = std::make_shared<Window>();
    window->first = spans[i].first;
    window->skipped.assign(static_cast<std::size_t>(spans[i].last - spans[i].first + 1), false);
    for (const auto& [page, value] : rows[i]) {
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
    case FindKind::kGap: return value < query_.min_gap;
    case FindKind::kPattern: return value == 0;
    case FindKind::kRecords: return value <= bound_;
  }
  return false;
}

}  // namespace zemtar
