// GET /api/stats: what the server has done and what its shares of memory and cores hold now.
#include <cstdint>
#include <algorithm>

#include "parallel/budget.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

// Gathers the figures of the page log, the tile cache, the live atlas and the build budget into
// one flat JSON object, without waiting for work or changing a counter. Each source is asked in
// turn, so under load the figures belong to slightly different moments and need not add up.
WebReply AtlasService::Stats() {
  const PageLog::Pages pages = page_log_.Counted();
  const TileCache::Usage tiles = tiles_.Used();
  WebJson json;
  // The count of running searches is signed and is held at zero before the cast: -1 would
  // otherwise be written as 18446744073709551615.
  json.Uint("pages_built", pages.built)
      .Uint("pages_read", pages.read)
      .Uint("tiles_cached", tiles.tiles)
      .Uint("tile_cache_bytes", tiles.bytes)
      .Uint("tiles_drawn", tiles_drawn_.load())
      .Uint("requests", requests_.load())
      .Uint("connections_accepted", connections_accepted_.load())
      .Uint("log_lines_dropped", page_log_.LinesDropped())
      .Uint("searches_running", static_cast<std::uint64_t>(std::max(0, live_.Running(WorkKind::kSearch))))
      .Uint("searches_timed_out", searches_timed_out_.load())
      .Uint("searches_left_by_client", searches_left_by_client_.load());
  // The memory the server was given and what its shares hold now.
  const Budget::Use searches = live_.SearchBudget().Used();
  const Budget::Use builds = build_budget_.Used();
  // Plain names give the shares set for the server, those ending in "_used" what the two budgets
  // held when read above.
  json.Uint("memory", options_.memory)
      .Uint("memory_tiles", memory_.tile_cache_bytes)
      .Uint("memory_pages_kept", memory_.pages_kept)
      .Uint("memory_builds", memory_.build_bytes)
      .Uint("memory_builds_used", builds.bytes)
      .Uint("memory_searches", memory_.search_bytes)
      .Uint("memory_searches_used", searches.bytes)
      .Uint("search_cores", static_cast<std::uint64_t>(live_.SearchBudget().Cores()))
      .Uint("search_cores_used", static_cast<std::uint64_t>(searches.cores))
      .Uint("search_streams_waiting", static_cast<std::uint64_t>(searches.waiting));
  return JsonReply(json.Done());
}

}  // namespace zemtar
