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
  const std::lock_guard lock(records_mutex_);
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
