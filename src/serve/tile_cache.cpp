#include "serve/tile_cache.h"

#include <exception>
#include <iterator>
#include <utility>

namespace zemtar {

std::optional<std::string> TileCache::Find(const std::string& key) {
  std::string png;
  if (!Find(key, &png)) return std::nullopt;
  return png;
}

bool TileCache::Find(const std::string& key, std::string* png) {
  png->clear();
  std::shared_ptr<const std::string> kept;
  {
    const std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    if (it->second != order_.begin()) order_.splice(order_.begin(), order_, it->second);
    kept = it->second->png;
  }
  *png = *kept;
  return true;
}

void TileCache::Add(const std::string& key, const std::string& png) {
  const std::lock_guard lock(mutex_);
  if (index_.contains(key) || png.size() > max_bytes_) return;
  order_.push_front({key, std::make_shared<const std::string>(png)});
  index_[key] = order_.begin();
  bytes_ += png.size() + key.size();
  Trim();
}

TileCache::PageCodes TileCache::CodesOf(std::uint64_t page, const std::function<std::vector<std::uint8_t>()>& make) {
  std::promise<PageCodes> promise;
  std::shared_future<PageCodes> kept;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = codes_index_.find(page); it != codes_index_.end()) {
      codes_order_.splice(codes_order_.begin(), codes_order_, it->second);
      kept = it->second->codes;
    } else {
      codes_order_.push_front({page, promise.get_future().share(), 0});
      codes_index_[page] = codes_order_.begin();
    }
  }
  if (kept.valid()) return kept.get();
  // This caller makes them, outside the lock: other pages' tiles do not wait.
  PageCodes codes;
  try {
    codes = std::make_shared<const std::vector<std::uint8_t>>(make());
  } catch (...) {
    promise.set_exception(std::current_exception());
    const std::lock_guard lock(mutex_);
    if (const auto it = codes_index_.find(page); it != codes_index_.end() && it->second->bytes == 0) DropCodes(it->second);
    throw;
  }
  promise.set_value(codes);
  const std::lock_guard lock(mutex_);
  if (const auto it = codes_index_.find(page); it != codes_index_.end() && it->second->bytes == 0) {
    if (codes->size() > max_bytes_ / 8) {
      DropCodes(it->second);
    } else {
      it->second->bytes = codes->size();
      code_bytes_ += codes->size();
      Trim();
    }
  }
  return codes;
}

void TileCache::DropCodes(std::list<CodesEntry>::iterator it) {
  code_bytes_ -= it->bytes;
  codes_index_.erase(it->page);
  codes_order_.erase(it);
}

void TileCache::Trim() {
  const std::size_t codes_share = max_bytes_ / 8;
  while (code_bytes_ > codes_share && !codes_order_.empty()) DropCodes(std::prev(codes_order_.end()));
  while (bytes_ + code_bytes_ > max_bytes_ && !order_.empty()) {
    const Entry& last = order_.back();
    bytes_ -= last.png->size() + last.key.size();
    index_.erase(last.key);
    order_.pop_back();
  }
  while (bytes_ + code_bytes_ > max_bytes_ && !codes_order_.empty()) DropCodes(std::prev(codes_order_.end()));
}

TileCache::Usage TileCache::Used() const {
  const std::lock_guard lock(mutex_);
  return {order_.size(), bytes_, codes_order_.size(), code_bytes_};
}

}  // namespace zemtar
