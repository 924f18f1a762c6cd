// What the server tells of its pages: each page once a request has it, read from its
// file or built, and how long since a request first asked for it; and how many pages
// it has read and built, and how many lines its log dropped, for /api/stats. Safe to
// use from many threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "live/page.h"

namespace zemtar {

class PageLog {
 public:
  using Clock = std::chrono::steady_clock;

  // `log` (which may be empty) takes one line a page without waiting: false when it
  // dropped the line.
  explicit PageLog(std::function<bool(const std::string& line)> log) : log_(std::move(log)) {}

  // A request asked for the page at `asked`, and has to wait for it.
  void Waiting(std::uint64_t page, Clock::time_point asked);
  // A request that asked at `asked` has the page: told once for each page prepared.
  void Got(std::uint64_t page, const std::shared_ptr<const AtlasPage>& shown, Clock::time_point asked);

  struct Pages {
    std::uint64_t built = 0;
    std::uint64_t read = 0;
  };
  Pages Counted() const;
  // The lines the log dropped (its reader too slow, or gone).
  std::uint64_t LinesDropped() const { return lines_dropped_.load(); }

 private:
  std::function<bool(const std::string&)> log_;
  std::atomic<std::uint64_t> lines_dropped_{0};
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::weak_ptr<const AtlasPage>> seen_;
  std::map<std::uint64_t, Clock::time_point> first_asked_;
  Pages pages_;
};

}  // namespace zemtar
