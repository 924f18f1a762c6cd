// The atlas behind the server: one live atlas for every request (its page store and
// prime counts), encoded tiles in a bounded cache, and the answer to each path of the
// API, found in a route table. Safe to use from many threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "live/live_atlas.h"
#include "page/result.h"
#include "parallel/budget.h"
#include "serve/page_log.h"
#include "serve/routes.h"
#include "serve/serve.h"
#include "serve/tile_cache.h"
#include "serve/web.h"

namespace zemtar {

class AtlasService {
 public:
  AtlasService(const ServeOptions& options, std::function<bool(const std::string&)> log);
  ~AtlasService();
  AtlasService(const AtlasService&) = delete;
  AtlasService& operator=(const AtlasService&) = delete;

  // The answer to a GET (a HEAD gets the same, without its body).
  WebReply Handle(const WebRequest& request);
  // The same answer into *reply when it is at hand without waiting (its route's quick
  // handler, see routes.h), for the network thread; false when the request must go to
  // Handle on a worker. *reply's body may hold room to reuse.
  bool Quick(const WebRequest& request, WebReply* reply);
  // Requests waiting for a page or a count are answered 503 and searches stop; every
  // request after this is answered 503 too.
  void Stop();
  // A connection was accepted (counted for /api/stats).
  void Accepted() { ++connections_accepted_; }

 private:
  // A page ready to answer from, or the answer to give instead.
  using PageResult = Result<std::shared_ptr<const AtlasPage>, WebReply>;
  // The page, waited for at most the page limit; a page that could not be built is a failure.
  // The page for a request, waited for while it is built (at most options_.page_limit,
  // and no longer than the client stays).
  PageResult WaitForPage(std::uint64_t page, const WebRequest& request);
  std::shared_ptr<const AtlasPage> WaitWhileTheClientStays(PageStore::Reader& reader, std::uint64_t page,
                                                           std::chrono::steady_clock::time_point deadline,
                                                           const WebRequest& request);
  // How many requests may wait for pages being built at once: half the worker threads.
  std::size_t MaxBuildWaiters() const;
  RouteTable Routes();

  WebReply Tile(const RouteParts& parts, const WebRequest& request);
  // The tile's answer without its page into *reply: an error, a 304, or the tile from the
  // cache (into the body's room); false when it must be drawn.
  bool CachedTile(const RouteParts& parts, const WebRequest& request, WebReply* reply);
  WebReply Where(const WebRequest& request);
  WebReply PageFigures(std::string_view page_text, const WebRequest& request);
  WebReply Group(std::string_view page_text, std::string_view group_text, const WebRequest& request);
  WebReply Pi(const WebRequest& request);
  WebReply Find(const WebRequest& request);
  WebReply Records(const WebRequest& request);
  WebReply VerifyGap(const WebRequest& request);
  // The same when p or p + g lies past 2^64 - 1 (up to psi13 - 1).
  WebReply VerifyWideGap(const WebRequest& request, Wide p);
  WebReply Stats();
  WebReply SeriesOf(const WebRequest& request);

  // A search that has ended gives its memory back to the system.
  void SearchEnded();

  ServeOptions options_;
  const MemoryPlan memory_;
  // The pages being built have a share of the memory of their own; the searches' share
  // is the live atlas's (live/admission.h).
  Budget build_budget_;
  PageLog page_log_;
  LiveAtlas live_;  // its waits end and its searches stop at Stop
  TileCache tiles_;
  const RouteTable routes_;

  // What the server has done, for /api/stats (the pages in page_log_, the tiles kept in tiles_).
  std::atomic<std::uint64_t> tiles_drawn_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> connections_accepted_{0};
  std::atomic<std::size_t> build_waiters_{0};  // requests waiting for a page being built
  std::atomic<std::uint64_t> searches_left_by_client_{0};
  std::atomic<std::uint64_t> searches_timed_out_{0};
};

}  // namespace zemtar
