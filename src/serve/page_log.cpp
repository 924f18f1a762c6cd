#include "serve/page_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace zemtar {

void PageLog::Waiting(std::uint64_t page, Clock::time_point asked) {
  const std::lock_guard lock(mutex_);
  if (first_asked_.size() > 4096) first_asked_.clear();
  first_asked_.emplace(page, asked);
}

void PageLog::Got(std::uint64_t page, const std::shared_ptr<const AtlasPage>& shown, Clock::time_point asked) {
  std::string line;
  {
    const std::lock_guard lock(mutex_);
    std::weak_ptr<const AtlasPage>& known = seen_[page];
    if (known.lock() == shown) return;
    known = shown;
    if (seen_.size() > 4096) std::erase_if(seen_, [](const auto& entry) { return entry.second.expired(); });
    Clock::time_point since = asked;
    if (const auto it = first_asked_.find(page); it != first_asked_.end()) {
      since = std::min(since, it->second);
      first_asked_.erase(it);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    char text[160];
    if (shown->from_file) {
      ++pages_.read;
      std::snprintf(text, sizeof text, "read page %" PRIu64 " from its file in %.3f s", page, seconds);
    } else {
      ++pages_.built;
      std::snprintf(text, sizeof text, "built page %" PRIu64 " in %.3f s", page, seconds);
    }
    line = text;
    if (!shown->error.empty()) line += " (" + shown->error + ")";
  }
  if (log_ && !log_(line)) ++lines_dropped_;
}

PageLog::Pages PageLog::Counted() const {
  const std::lock_guard lock(mutex_);
  return pages_;
}

}  // namespace zemtar
