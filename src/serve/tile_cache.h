// Encoded tiles by key, at most a number of bytes of PNG and keys: when a tile added
// makes them more, the least recently used go. Beside them, within the same bytes, the
// codes every tile of a page in the every-prime palette is drawn from, made once for
// the page. Safe to use from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zemtar {

class TileCache {
 public:
  explicit TileCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The tile's PNG, now the most recently used; nothing when it is not kept.
  std::optional<std::string> Find(const std::string& key);
  // The same into *png, in the room it has; false (and *png empty) when the tile is not kept.
  bool Find(const std::string& key, std::string* png);
  // Keeps the tile as the most recently used, unless its key is kept already or its
  // PNG alone is larger than the cache.
  void Add(const std::string& key, const std::string& png);

  using PageCodes = std::shared_ptr<const std::vector<std::uint8_t>>;
  // The codes of page `page`, kept from before or made now by `make`: however many
  // ask for a page at once, one of them makes its codes and the others wait for them.
  // Pages' codes take at most an eighth of the cache's bytes, the least recently used
  // going first, and push tiles out as a tile does; codes larger than that eighth are
  // given but not kept. When `make` throws, every caller waiting for it gets the throw.
  PageCodes CodesOf(std::uint64_t page, const std::function<std::vector<std::uint8_t>()>& make);

  struct Usage {
    std::size_t tiles = 0;
    std::size_t bytes = 0;       // of PNG and keys
    std::size_t code_pages = 0;  // pages whose codes are kept or being made
    std::size_t code_bytes = 0;  // of their codes
  };
  Usage Used() const;

 private:
  struct Entry {
    std::string key;
    // Shared, so that a hit copies the bytes after the lock, not under it.
    std::shared_ptr<const std::string> png;
  };
  struct CodesEntry {
    std::uint64_t page = 0;
    std::shared_future<PageCodes> codes;
    std::size_t bytes = 0;  // 0 while they are being made
  };

  void DropCodes(std::list<CodesEntry>::iterator it);
  // Gives up codes past their share, then tiles (and codes once no tile is left) past
  // the cache's bytes, the least recently used first.
  void Trim();

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // the most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t bytes_ = 0;
  std::list<CodesEntry> codes_order_;  // the most recently used first
  std::unordered_map<std::uint64_t, std::list<CodesEntry>::iterator> codes_index_;
  std::size_t code_bytes_ = 0;
};

}  // namespace zemtar
