// The atlas behind the server: one page store for every request, one prime count per
// page, encoded tiles in a bounded cache, and the answers to each path of the API.
// Safe to use from many threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "live/live_atlas.h"
#include "serve/serve.h"
#include "serve/web.h"

namespace zemtar {

class AtlasService {
 public:
  AtlasService(const ServeOptions& options, std::function<void(const std::string&)> log);
  ~AtlasService();
  AtlasService(const AtlasService&) = delete;
  AtlasService& operator=(const AtlasService&) = delete;

  // The answer to a GET (a HEAD gets the same, without its body).
  WebReply Handle(const WebRequest& request);
  // Requests waiting for a page or a count are answered 503 and searches stop; every
  // request after this is answered 503 too.
  void Stop();

 private:
  struct PageResult {
    std::shared_ptr<const AtlasPage> page;
    std::optional<WebReply> failure;
  };
  PageResult WaitForPage(std::uint64_t page);
  void NoteSeen(std::uint64_t page, const std::shared_ptr<const AtlasPage>& shown, std::chrono::steady_clock::time_point asked);
  // pi(first - 1) of the page once it is known, waiting at most `wait` for it.
  std::optional<std::uint64_t> PrimesBefore(std::uint64_t page, std::chrono::milliseconds wait);

  WebReply Static(std::string_view name, const WebRequest& request);
  WebReply Licenses(const WebRequest& request);
  WebReply Tile(const std::vector<std::string_view>& parts, const WebRequest& request);
  WebReply Where(const WebRequest& request);
  WebReply PageFigures(std::string_view page_text);
  WebReply Group(std::string_view page_text, std::string_view group_text);
  WebReply Pi(const WebRequest& request);
  WebReply Find(const WebRequest& request);
  WebReply Stats();

  struct TileEntry {
    std::string key;
    std::string png;
  };

  ServeOptions options_;
  std::function<void(const std::string&)> log_;
  LiveAtlas live_;  // its waits end and its searches stop at Stop

  // Encoded tiles, the most recently used first, at most tile_cache_bytes of PNG.
  std::mutex tiles_mutex_;
  std::list<TileEntry> tile_order_;
  std::unordered_map<std::string, std::list<TileEntry>::iterator> tile_index_;
  std::size_t tile_bytes_ = 0;

  // What the server has done, for /api/stats and the log.
  std::mutex seen_mutex_;
  std::map<std::uint64_t, std::weak_ptr<const AtlasPage>> seen_;
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> first_asked_;
  std::uint64_t pages_built_ = 0;
  std::uint64_t pages_read_ = 0;
  std::atomic<std::uint64_t> tiles_drawn_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<int> searches_running_{0};
  std::atomic<std::uint64_t> searches_left_by_client_{0};
  std::atomic<std::uint64_t> searches_timed_out_{0};

  std::counting_semaphore<64> search_slots_{4};
};

}  // namespace zemtar
