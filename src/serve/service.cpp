#include "serve/service.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "serve/handler_parts.h"
#include "serve/static_files.h"

namespace zemtar {

using namespace handler_parts;

namespace {

// Every request shares one store, built on every core unless told otherwise, and the
// counts take no more cores than that either (-j N holds for primecount too, and for a
// counter of the front end's, which is handed the same). primecount's own count
// cannot be stopped: the server does not wait for it.
LiveAtlasOptions LiveOptionsOf(const ServeOptions& options, const MemoryPlan& memory, Budget* builds) {
  const int cores = CoresOf(options);
  LiveAtlasOptions live{.workers = cores,
                        .pages_kept = memory.pages_kept,
                        .wide_threads = cores,
                        .primecount_threads = cores,
                        .detach_counting = true,
                        .count_patience = options.count_patience,
                        .build_budget = builds,
                        .admission = {.cores = cores, .bytes = memory.search_bytes, .searches = 4, .series = 2}};
  if (options.counter) live.counter = options.counter;
  return live;
}

// The 404 of a path no route takes, the path decoded.
WebReply NoSuchPath(const WebRequest& request) {
  return ErrorReply(404, ErrorWords(request, "api.no_path", {Shown(PercentDecoded(request.path, false))}));
}

}  // namespace

AtlasService::AtlasService(const ServeOptions& options, std::function<bool(const std::string&)> log)
    : options_(options),
      memory_(MemoryPlanOf(options.memory)),
      build_budget_(CoresOf(options), memory_.build_bytes),
      page_log_(std::move(log)),
      live_(options.atlas, nullptr, LiveOptionsOf(options, memory_, &build_budget_)),
      tiles_(memory_.tile_cache_bytes),
      routes_(Routes()) {
  if (!options_.index) options_.index = live_.Index();
}

void AtlasService::SearchEnded() {
  // The searches' threads each have an arena of malloc's; what they freed goes back
  // to the system, not only to the arena.
  ::malloc_trim(0);
}

AtlasService::~AtlasService() { Stop(); }

void AtlasService::Stop() { live_.Stop(); }

RouteTable AtlasService::Routes() {
  const auto whole = [](WebReply (AtlasService::*handler)(const WebRequest&), AtlasService* service) {
    return [handler, service](const WebRequest& request, const RouteParts&) { return (service->*handler)(request); };
  };
  return RouteTable({
      InlineRoute("GET", "/", [](const WebRequest& request, const RouteParts&) { return PageFile(request); }),
      InlineRoute(
          "GET", "/static/*",
          [](const WebRequest& request, const RouteParts& parts) { return StaticFile("web/" + std::string(parts[0]), request); }),
      InlineRoute("GET", "/leaflet/*",
                  [](const WebRequest& request, const RouteParts& parts) {
                    return StaticFile("leaflet/" + std::string(parts[0]), request);
                  }),
      InlineRoute("GET", "/chartjs/*",
                  [](const WebRequest& request, const RouteParts& parts) {
                    return StaticFile("chartjs/" + std::string(parts[0]), request);
                  }),
      InlineRoute("GET", "/licenses", [](const WebRequest& request, const RouteParts&) { return LicensesFile(request); }),
      {"GET", "/tiles/{page}/{z}/{x}/{y}",
       [this](const WebRequest& request, const RouteParts& parts) { return Tile(parts, request); },
       [this](const WebRequest& request, const RouteParts& parts, WebReply* reply) { return CachedTile(parts, request, reply); }},
      {"GET", "/api/where", whole(&AtlasService::Where, this)},
      {"GET", "/api/page/{page}",
       [this](const WebRequest& request, const RouteParts& parts) { return PageFigures(parts[0], request); }},
      {"GET", "/api/group/{page}/{group}",
       [this](const WebRequest& request, const RouteParts& parts) { return Group(parts[0], parts[1], request); }},
      {"GET", "/api/pi", whole(&AtlasService::Pi, this)},
      {"GET", "/api/find", whole(&AtlasService::Find, this)},
      {"GET", "/api/records", [this](const WebRequest& request, const RouteParts&) { return Records(request); }},
      {"GET", "/api/verify-gap", whole(&AtlasService::VerifyGap, this)},
      InlineRoute("GET", "/api/stats", [this](const WebRequest&, const RouteParts&) { return Stats(); }),
      {"GET", "/api/series", whole(&AtlasService::SeriesOf, this)},
  });
}

WebReply AtlasService::Handle(const WebRequest& request) {
  ++requests_;
  if (live_.Stopping()) return ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
  if (std::optional<WebReply> reply = routes_.Dispatch(request)) return std::move(*reply);
  return NoSuchPath(request);
}

bool AtlasService::Quick(const WebRequest& request, WebReply* reply) {
  if (live_.Stopping()) {
    ++requests_;
    *reply = ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
    return true;
  }
  switch (routes_.DispatchQuick(request, reply)) {
    case RouteTable::Quick::kOnWorker: return false;
    case RouteTable::Quick::kAnswered: ++requests_; return true;
    case RouteTable::Quick::kNoRoute: break;
  }
  ++requests_;
  *reply = NoSuchPath(request);
  return true;
}

AtlasService::PageResult AtlasService::WaitForPage(std::uint64_t page, const WebRequest& request) {
  const Clock::time_point asked = Clock::now();
  if (live_.Stopping())
    return Failure{ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping))};
  PageStore::Reader reader = live_.NewReader();
  std::shared_ptr<const AtlasPage> shown = reader.Get(page);
  if (!shown) {
    // Each request that waits for a build holds a worker thread: at most half of them
    // wait, so that what is built already is served whatever else is asked for.
    struct Waiter {
      std::atomic<std::size_t>& count;
      ~Waiter() { --count; }
    } waiter{build_waiters_};
    if (++build_waiters_ > MaxBuildWaiters()) {
      WebReply busy = ErrorReply(503, ErrorWords(request, "api.builds_busy"), MakeProblem(ProblemKind::kBuildsBusy));
      busy.headers.emplace_back("Retry-After", "5");
      return Failure{std::move(busy)};
    }
    page_log_.Waiting(page, asked);
    shown = WaitWhileTheClientStays(reader, page, asked + options_.page_limit, request);
    if (!shown && request.gone && request.gone()) return Failure{ErrorReply(503, ErrorWords(request, "api.client_gone"))};
  }
  if (!shown) {
    if (live_.Stopping())
      return Failure{ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping))};
    const auto seconds = static_cast<std::uint64_t>(options_.page_limit.count() / 1000);
    return Failure{ErrorReply(503, ErrorWords(request, "api.page_not_ready", {Text(page), Text(seconds)}),
                              MakeProblem(ProblemKind::kPageNotReady, {page, seconds}))};
  }
  page_log_.Got(page, shown, asked);
  if (!shown->known) {
    return Failure{ErrorReply(500, ErrorWords(request, "api.page_not_built", {Text(page), shown->error}),
                              shown->problem.value_or(MakeProblem(ProblemKind::kPageNotBuilt, {page, shown->error})))};
  }
  return shown;
}

std::size_t AtlasService::MaxBuildWaiters() const {
  const std::size_t workers = options_.http_threads > 0 ? static_cast<std::size_t>(options_.http_threads) : 128;
  return std::max<std::size_t>(1, workers / 2);
}

std::shared_ptr<const AtlasPage> AtlasService::WaitWhileTheClientStays(PageStore::Reader& reader, std::uint64_t page,
                                                                       Clock::time_point deadline, const WebRequest& request) {
  // In steps of a quarter second, between which a client that has gone gives up its
  // place (and its reader's wants) to the others.
  for (;;) {
    const Clock::time_point step = std::min(deadline, Clock::now() + std::chrono::milliseconds(250));
    if (std::shared_ptr<const AtlasPage> shown = live_.WaitForPage(reader, page, step)) return shown;
    if (live_.Stopping() || Clock::now() >= deadline || (request.gone && request.gone())) return nullptr;
  }
}

}  // namespace zemtar
