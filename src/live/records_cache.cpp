#include "live/records_cache.h"

#include <system_error>
#include <utility>

namespace zemtar {

RecordsCache::RecordsRead RecordsCache::Read(const std::filesystem::path& index) {
  // An index build beside the server changes the file or its WAL, and so the key.
  std::string key;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const std::filesystem::path file = index.string() + suffix;
    const auto size = std::filesystem::file_size(file, ec);
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) {
      key += "-;";
    } else {
      key += std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count()) + ";";
    }
  }
  std::unique_lock lock(records_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Each ask that waits holds a thread of its front end's: a few are enough to take the
    // result of the read under way.
    if (waiting_.fetch_add(1) >= kMaxWaiting) {
      --waiting_;
      return {.key = {}, .in_index = std::nullopt, .error = {}, .busy = true};
    }
    lock.lock();
    --waiting_;
  }
  if (records_read_.key != key) {
    RecordsRead read;
    read.key = key;
    Result<RecordsInIndex, Problem> checked = CheckRecordsInIndexFile(index);
    if (checked) {
      read.in_index = std::move(*checked);
    } else {
      read.error = checked.error();
    }
    records_read_ = std::move(read);
  }
  return records_read_;
}

}  // namespace zemtar
