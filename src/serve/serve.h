// zemtar serve: the atlas over HTTP for a browser. Tiles of pages as PNG, a number's
// place, a page's figures, a group's candidates, pi(n) and searches as JSON, and the
// web page with Leaflet from inside the program. Pages come from the atlas folder
// where it has them and are built otherwise; every request for one page shares one
// build. The library prints nothing: what it has to say goes to ServeEvents.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace zemtar {

struct ServeOptions {
  std::filesystem::path atlas = ".";
  std::optional<std::filesystem::path> index;  // for gap searches; default: the atlas folder's, if there
  std::string listen = "127.0.0.1";
  int port = 8080;                                // 0: any free port
  int threads = 0;                                // page builders and search threads; 0: all cores
  std::chrono::milliseconds find_limit{30'000};   // a search that takes longer is answered 503
  std::chrono::milliseconds page_limit{120'000};  // a request waits this long for its page at most
  // What the server's work may hold: built pages kept, encoded tiles, the pages being
  // built and the searches (MemoryPlanOf splits it).
  std::size_t memory = std::size_t{512} << 20;
  int http_threads = 0;     // requests handled at once (the worker threads); 0: 128
  int max_connections = 0;  // open connections at most, past which one is answered 503; 0: 4096
  // pi(n) for the counts of the primes below pages, stopped by its token (nothing
  // then); empty: primecount on the counting thread, which cannot be stopped.
  std::function<std::optional<std::uint64_t>(std::uint64_t n, const std::stop_token& stop)> counter{};
  // A count nobody waits for and nobody has asked about for this long is stopped.
  std::chrono::milliseconds count_patience{10'000};
};

// How the server's memory is shared out: the rule for --memory.
struct MemoryPlan {
  std::size_t tile_cache_bytes = 0;  // encoded tiles
  std::size_t pages_kept = 0;        // built pages kept beyond those being asked for
  std::size_t build_bytes = 0;       // pages being built, each with its prime stream
  std::size_t search_bytes = 0;      // the searches' prime streams and page files
};
MemoryPlan MemoryPlanOf(std::size_t memory);
// The least memory the server is given: a few pages, tiles, one build and one search stream.
inline constexpr std::size_t kLeastServeMemory = std::size_t{32} << 20;

struct ServeEvents {
  // The server listens: its URL, "http://127.0.0.1:8080/".
  std::function<void(const std::string& url)> listening;
  // One line about the server's work: "built page 7 in 0.012 s" and the like. Called on
  // the thread that handles a request, so it must not wait: true once the line is
  // written, false when it was dropped (counted in /api/stats as log_lines_dropped).
  std::function<bool(const std::string& line)> log;
};

// Serves until `stop` is requested. False, with *error, when it cannot listen.
bool Serve(const ServeOptions& options, const ServeEvents& events, std::stop_token stop, std::string* error);

}  // namespace zemtar
