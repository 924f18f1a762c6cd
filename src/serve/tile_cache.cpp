#include "serve/tile_cache.h"

namespace zemtar {

std::optional<std::string> TileCache::Find(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->png;
}

void TileCache::Add(const std::string& key, const std::string& png) {
  const std::lock_guard lock(mutex_);
  if (index_.contains(key) || png.size() > max_bytes_) return;
  order_.push_front({key, png});
  index_[key] = order_.begin();
  bytes_ += png.size() + key.size();
  while (bytes_ > max_bytes_ && !order_.empty()) {
    const Entry& last = order_.back();
    bytes_ -= last.png.size() + last.key.size();
    index_.erase(last.key);
    order_.pop_back();
  }
}

TileCache::Usage TileCache::Used() const {
  const std::lock_guard lock(mutex_);
  return {order_.size(), bytes_};
}

}  // namespace zemtar
