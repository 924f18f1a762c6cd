// What the server tells of its pages: each page once a request has it, read from its
// file or built, and how long since a request first asked for it; and how many pages
// it has read and built, for /api/stats. Safe to use from many threads at once.
#pragma once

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

  // `log` (which may be empty) takes one line a page.
  explicit PageLog(std::function<void(const std::string& line)> log) : log_(std::move(log)) {}

  // A request asked for the page at `asked`, and has to wait for it.
  void Waiting(std::uint64_t page, Clock::time_point asked);
  // A request that asked at `asked` has the page: told once for each page prepared.
  void Got(std::uint64_t page, const std::shared_ptr<const AtlasPage>& shown, Clock::time_point asked);

  struct Pages {
    std::uint64_t built = 0;
    std::uint64_t read = 0;
  };
  Pages Counted() const;

 private:
  std::function<void(const std::string&)> log_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::weak_ptr<const AtlasPage>> seen_;
  std::map<std::uint64_t, Clock::time_point> first_asked_;
  Pages pages_;
};

}  // namespace zemtar
