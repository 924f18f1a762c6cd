// Encoded tiles by key, at most a number of bytes of PNG and keys: when a tile added
// makes them more, the least recently used go. Safe to use from many threads at once.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zemtar {

class TileCache {
 public:
  explicit TileCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The tile's PNG, now the most recently used; nothing when it is not kept.
  std::optional<std::string> Find(const std::string& key);
  // Keeps the tile as the most recently used, unless its key is kept already or its
  // PNG alone is larger than the cache.
  void Add(const std::string& key, const std::string& png);

  struct Usage {
    std::size_t tiles = 0;
    std::size_t bytes = 0;  // of PNG and keys
  };
  Usage Used() const;

 private:
  struct Entry {
    std::string key;
    std::string png;
  };

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // the most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t bytes_ = 0;
};

}  // namespace zemtar
