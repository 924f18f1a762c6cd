// What an index shows of the known maximal gaps, read once for each state of the index
// file (its and its WAL's size and time), since reading it takes about a second for
// millions of pages: an index build beside the reader changes the key and so the answer.
// Safe to use from many threads: one reading at a time, later asks take its result; while
// one reads, at most kMaxWaiting others wait for it, and the rest are told it is busy.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "atlas/records.h"

namespace zemtar {

class RecordsCache {
 public:
  struct RecordsRead {
    std::string key;  // the index file's state it was read in
    std::optional<RecordsInIndex> in_index;
    std::optional<Problem> error;  // why it could not be read
    bool busy = false;             // not read: too many wait for the one reading already
  };
  static constexpr int kMaxWaiting = 8;
  // What the index file shows now.
  RecordsRead Read(const std::filesystem::path& index);

 private:
  std::mutex records_mutex_;
  std::atomic<int> waiting_{0};  // asks waiting for the lock
  RecordsRead records_read_;
};

}  // namespace zemtar
