#include "serve/service.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "atlas/index.h"
#include "atlas/records.h"
#include "atlas/where.h"
#include "page/model.h"
#include "page/stream.h"
#include "parallel/run.h"
#include "serve/find_request.h"
#include "serve/series_request.h"
#include "serve/params.h"
#include "serve/static_files.h"
#include "serve/tiles.h"
#include "theory/gaps.h"
#include "words/words.h"

namespace zemtar {
namespace {

using Clock = std::chrono::steady_clock;

std::string Text(std::uint64_t n) { return std::to_string(n); }

int CoresOf(const ServeOptions& options) { return Threads(options.threads); }

// Every request shares one store, built on every core unless told otherwise, and the
// counts take no more cores than that either (-j N holds for primecount too, and for a
// counter of the front end's, which is handed the same). primecount's own count
// cannot be stopped: the server does not wait for it.
LiveAtlasOptions LiveOptionsOf(const ServeOptions& options, const MemoryPlan& memory, Budget* builds) {
  const int cores = CoresOf(options);
  LiveAtlasOptions live{.workers = cores,
                        .pages_kept = memory.pages_kept,
                        .primecount_threads = cores,
                        .detach_counting = true,
                        .count_patience = options.count_patience,
                        .build_budget = builds};
  if (options.counter) live.counter = options.counter;
  return live;
}

// A 503 that asks the client to come back: the server is busy, not broken.
WebReply Busy(const std::string& why, const Problem& problem) {
  WebReply reply = ErrorReply(503, why, problem);
  reply.headers.emplace_back("Retry-After", "5");
  return reply;
}

// "30" or "0.5": the seconds a search may take.
std::string SecondsText(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000.0);
  return text;
}

}  // namespace

AtlasService::AtlasService(const ServeOptions& options, std::function<void(const std::string&)> log)
    : options_(options),
      memory_(MemoryPlanOf(options.memory)),
      search_budget_(CoresOf(options), memory_.search_bytes),
      build_budget_(CoresOf(options), memory_.build_bytes),
      page_log_(std::move(log)),
      live_(options.atlas, nullptr, LiveOptionsOf(options, memory_, &build_budget_)),
      tiles_(memory_.tile_cache_bytes),
      routes_(Routes()) {
  if (!options_.index) options_.index = FolderIndex(options_.atlas);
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
      {"GET", "/", [](const WebRequest& request, const RouteParts&) { return PageFile(request); }},
      {"GET", "/static/*",
       [](const WebRequest& request, const RouteParts& parts) { return StaticFile("web/" + std::string(parts[0]), request); }},
      {"GET", "/leaflet/*",
       [](const WebRequest& request, const RouteParts& parts) {
         return StaticFile("leaflet/" + std::string(parts[0]), request);
       }},
      {"GET", "/chartjs/*",
       [](const WebRequest& request, const RouteParts& parts) {
         return StaticFile("chartjs/" + std::string(parts[0]), request);
       }},
      {"GET", "/licenses", [](const WebRequest& request, const RouteParts&) { return LicensesFile(request); }},
      {"GET", "/tiles/{page}/{z}/{x}/{y}",
       [this](const WebRequest& request, const RouteParts& parts) { return Tile(parts, request); }},
      {"GET", "/api/where", whole(&AtlasService::Where, this)},
      {"GET", "/api/page/{page}",
       [this](const WebRequest& request, const RouteParts& parts) { return PageFigures(parts[0], request); }},
      {"GET", "/api/group/{page}/{group}",
       [this](const WebRequest& request, const RouteParts& parts) { return Group(parts[0], parts[1], request); }},
      {"GET", "/api/pi", whole(&AtlasService::Pi, this)},
      {"GET", "/api/find", whole(&AtlasService::Find, this)},
      {"GET", "/api/records", [this](const WebRequest&, const RouteParts&) { return Records(); }},
      {"GET", "/api/verify-gap", whole(&AtlasService::VerifyGap, this)},
      {"GET", "/api/stats", [this](const WebRequest&, const RouteParts&) { return Stats(); }},
      {"GET", "/api/series", whole(&AtlasService::SeriesOf, this)},
  });
}

WebReply AtlasService::Handle(const WebRequest& request) {
  ++requests_;
  if (live_.Stopping()) return ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
  if (std::optional<WebReply> reply = routes_.Dispatch(request)) return std::move(*reply);
  return ErrorReply(404, ErrorWords(request, "api.no_path", {Shown(request.path)}));
}

AtlasService::PageResult AtlasService::WaitForPage(std::uint64_t page, const WebRequest& request) {
  const Clock::time_point asked = Clock::now();
  if (live_.Stopping())
    return {nullptr, ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping))};
  PageCache::Reader reader = live_.NewReader();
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
      return {nullptr, std::move(busy)};
    }
    page_log_.Waiting(page, asked);
    shown = WaitWhileTheClientStays(reader, page, asked + options_.page_limit, request);
    if (!shown && request.gone && request.gone()) return {nullptr, ErrorReply(503, ErrorWords(request, "api.client_gone"))};
  }
  if (!shown) {
    if (live_.Stopping())
      return {nullptr, ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping))};
    const auto seconds = static_cast<std::uint64_t>(options_.page_limit.count() / 1000);
    return {nullptr, ErrorReply(503, ErrorWords(request, "api.page_not_ready", {Text(page), Text(seconds)}),
                                MakeProblem(ProblemKind::kPageNotReady, {page, seconds}))};
  }
  page_log_.Got(page, shown, asked);
  if (!shown->known) {
    return {nullptr, ErrorReply(500, ErrorWords(request, "api.page_not_built", {Text(page), shown->error}),
                                shown->problem.value_or(MakeProblem(ProblemKind::kPageNotBuilt, {page, shown->error})))};
  }
  return {std::move(shown), std::nullopt};
}

std::size_t AtlasService::MaxBuildWaiters() const {
  const std::size_t workers = options_.http_threads > 0 ? static_cast<std::size_t>(options_.http_threads) : 128;
  return std::max<std::size_t>(1, workers / 2);
}

std::shared_ptr<const AtlasPage> AtlasService::WaitWhileTheClientStays(PageCache::Reader& reader, std::uint64_t page,
                                                                       Clock::time_point deadline, const WebRequest& request) {
  // In steps of a quarter second, between which a client that has gone gives up its
  // place (and its reader's wants) to the others.
  for (;;) {
    const Clock::time_point step = std::min(deadline, Clock::now() + std::chrono::milliseconds(250));
    if (std::shared_ptr<const AtlasPage> shown = live_.WaitForPage(reader, page, step)) return shown;
    if (live_.Stopping() || Clock::now() >= deadline || (request.gone && request.gone())) return nullptr;
  }
}

WebReply AtlasService::Tile(const RouteParts& parts, const WebRequest& request) {
  std::variant<TileSpec, WebReply> parsed = ParseTile(parts, request);
  if (WebReply* error = std::get_if<WebReply>(&parsed)) return std::move(*error);
  const TileSpec& tile = std::get<TileSpec>(parsed);
  WebReply reply;
  reply.type = "image/png";
  reply.headers.emplace_back("ETag", tile.Etag());
  reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  if (!request.if_none_match.empty() && MatchesEtag(request.if_none_match, tile.Etag())) {
    reply.status = 304;
    return reply;
  }
  const std::string key = tile.Key();
  if (std::optional<std::string> png = tiles_.Find(key)) {
    reply.body = std::move(*png);
    return reply;
  }
  PageResult shown = WaitForPage(tile.page, request);
  if (!shown.page) return *shown.failure;
  std::string why;
  std::optional<std::string> png = DrawTile(*shown.page, tile, tiles_, &why);
  if (!png) return ErrorReply(500, ErrorWords(request, "api.tile_not_encoded", {why}));
  ++tiles_drawn_;
  tiles_.Add(key, *png);
  reply.body = std::move(*png);
  return reply;
}

WebReply AtlasService::Where(const WebRequest& request) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> n = NumberParam(request, "n", &failure);
  if (!n) return *failure;
  const Whereabouts w = zemtar::Where(*n, options_.atlas);
  const std::uint64_t group = static_cast<std::uint64_t>(w.place.row) * kGroupsPerRow + static_cast<std::uint64_t>(w.place.x / 2);
  WebJson json;
  json.Uint("n", *n)
      .Uint("page", w.place.page)
      .Int("row", w.place.row)
      .Int("x", w.place.x)
      .Int("group", static_cast<long long>(group))
      .Uint("group_start", w.group_start)
      .Bool("right", w.right)
      .Int("bit", w.bit)
      .Bool("prime", w.prime)
      .MaybeUint("previous", w.previous)
      .MaybeUint("next", w.next)
      .Uint("page_first", FirstNumberOf(w.place.page))
      .Uint("page_last", LastNumberOf(w.place.page));
  return JsonReply(json.Done());
}

WebReply AtlasService::PageFigures(std::string_view page_text, const WebRequest& request) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> page = PagePart(page_text, &failure);
  if (!page) return *failure;
  // The count starts while the page is prepared.
  live_.PrimesBefore(*page);
  PageResult shown = WaitForPage(*page, request);
  if (!shown.page) return *shown.failure;
  const PageFacts facts = live_.Figures(*shown.page);
  WebJson json;
  json.Uint("page", facts.page)
      .Uint("first", facts.first)
      .Uint("last", facts.last)
      .Bool("from_file", facts.from_file)
      .Raw("file_problem", facts.problem ? ProblemJson(*facts.problem, facts.error) : "null")
      .Figures(facts.stats)
      .MaybeUint("primes_before", facts.primes_before)
      .Bool("counting", facts.Counting());
  return JsonReply(json.Done());
}

WebReply AtlasService::Group(std::string_view page_text, std::string_view group_text, const WebRequest& request) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> page = PagePart(page_text, &failure);
  if (!page) return *failure;
  const std::optional<std::uint64_t> g = GroupPart(group_text, *page, &failure);
  if (!g) return *failure;
  // The count starts while the page is prepared.
  live_.PrimesBefore(*page);
  PageResult shown = WaitForPage(*page, request);
  if (!shown.page) return *shown.failure;
  const GroupFacts facts =
      live_.Group(*page, static_cast<int>(2 * (*g % kGroupsPerRow)), static_cast<int>(*g / kGroupsPerRow), shown.page.get());
  std::vector<std::string> candidates;
  for (const CandidateFacts& c : facts.candidates) {
    std::optional<std::uint64_t> pi;
    if (c.index.state == PrimeIndex::State::kKnown) pi = c.index.value;
    WebJson candidate;
    // A candidate past 2^64 - 1 (the last group of the last page) is no number.
    candidate.MaybeUint("n", c.exists ? std::optional<std::uint64_t>(c.number) : std::nullopt)
        .Bool("prime", c.primality == Primality::kPrime)
        .MaybeUint("pi", pi);
    candidates.push_back(candidate.Done());
  }
  WebJson json;
  json.Uint("page", facts.page)
      .Int("group", static_cast<long long>(facts.group))
      .Uint("start", facts.start)
      .Int("row", facts.row)
      .Int("x", facts.x)
      .Bool("counting", facts.Counting())
      .Raw("candidates", JsonArray(candidates));
  return JsonReply(json.Done());
}

WebReply AtlasService::Pi(const WebRequest& request) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> n = NumberParam(request, "n", &failure);
  if (!n) return *failure;
  const std::uint64_t page = *n / kNumbersPerAtlasPage;
  // A short wait saves a second request where the count is quick.
  const std::optional<std::uint64_t> before = live_.WaitPrimesBefore(page, Clock::now() + std::chrono::milliseconds(250));
  if (!before) {
    if (live_.CountFailed(page)) {
      return ErrorReply(500, ErrorWords(request, "api.count_failed", {Text(page)}),
                        MakeProblem(ProblemKind::kCountFailed, {page}));
    }
    if (live_.Stopping()) return ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
    WebJson json;
    json.Uint("n", *n).Bool("counting", true);
    return JsonReply(json.Done(), 202);
  }
  PageResult shown = WaitForPage(page, request);
  if (!shown.page) return *shown.failure;
  WebJson json;
  json.Uint("n", *n).Uint("pi", *before + shown.page->PrimesUpToNumber(*n));
  return JsonReply(json.Done());
}

WebReply AtlasService::Find(const WebRequest& request) {
  std::variant<FindOptions, WebReply> parsed = ParseFindRequest(request, options_);
  if (WebReply* error = std::get_if<WebReply>(&parsed)) return std::move(*error);
  FindOptions& o = std::get<FindOptions>(parsed);
  // One page's prime stream where the search starts must fit the searches' memory.
  const std::uint64_t first_page = RangeOf(o).FirstPage(o.backward);
  if (!search_budget_.Fits(1, PrimeRunBytes(first_page, first_page))) {
    return ErrorReply(503, ErrorWords(request, "api.search_memory", {Text(o.from), Text(memory_.search_bytes >> 20)}),
                      MakeProblem(ProblemKind::kSearchMemory, {o.from, std::uint64_t{memory_.search_bytes >> 20}}));
  }
  o.budget = &search_budget_;
  const Clock::time_point deadline = Clock::now() + options_.find_limit;
  if (!search_slots_.try_acquire_until(deadline)) {
    return Busy(ErrorWords(request, "api.searches_busy", {SecondsText(options_.find_limit)}),
                MakeProblem(ProblemKind::kSearchesBusy, {SecondsText(options_.find_limit)}));
  }
  struct Slot {
    AtlasService* service;
    ~Slot() {
      service->search_slots_.release();
      --service->searches_running_;
    }
  } slot{this};
  ++searches_running_;
  // The search stops at the time limit, when the server stops and when the client has gone.
  std::unique_ptr<SearchJob> job = live_.StartSearch(o, {.reached = nullptr, .done = [this] { SearchEnded(); }});
  // At its time limit the answer goes out at once; the search ends on its own thread.
  const SearchEnd end = job->Await(deadline, request.gone, SearchJob::Leave::kWhenStopped);
  const std::size_t found = job->FoundSoFar();
  const bool reached = job->Reached().has_value();
  if (end == SearchEnd::kTimedOut) live_.Abandon(std::move(job));
  // Nobody waits for the answer of a client that has gone: its search is seen to its end.
  if (end == SearchEnd::kGone) job->Await(std::nullopt, nullptr);
  switch (end) {
    case SearchEnd::kTimedOut:
      ++searches_timed_out_;
      // A search that never had a core or the memory for its first pages was held up by the others.
      if (!reached)
        return Busy(ErrorWords(request, "api.searches_held", {SecondsText(options_.find_limit)}),
                    MakeProblem(ProblemKind::kSearchesHeld, {SecondsText(options_.find_limit)}));
      return ErrorReply(
          503,
          ErrorWords(request, "api.search_timed_out", {SecondsText(options_.find_limit), Text(found), Text(o.count.value_or(1))}),
          MakeProblem(ProblemKind::kSearchTimedOut,
                      {SecondsText(options_.find_limit), std::uint64_t{found}, std::uint64_t{o.count.value_or(1)}}));
    case SearchEnd::kGone: ++searches_left_by_client_; return ErrorReply(503, ErrorWords(request, "api.search_gone"));
    case SearchEnd::kStopped:
    case SearchEnd::kCancelled:
      return ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
    case SearchEnd::kRunning:
    case SearchEnd::kFinished: break;
  }
  if (const std::optional<Problem> failed = job->WhatFailed()) {
    // The reason as the command line words it, in English (as it always was).
    const std::string reason = ProblemSentence(Language::kEnglish, *failed);
    return ErrorReply(500, ErrorWords(request, "api.search_failed", {reason}), MakeProblem(ProblemKind::kSearchFailed, {reason}));
  }
  return JsonReply(HitsJson(o, job->Found()));
}

AtlasService::RecordsRead AtlasService::ReadRecords() {
  // An index build beside the server changes the file or its WAL, and so the key.
  std::string key;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const std::filesystem::path file = options_.index->string() + suffix;
    const auto size = std::filesystem::file_size(file, ec);
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) {
      key += "-;";
    } else {
      key += std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count()) + ";";
    }
  }
  const std::lock_guard lock(records_mutex_);
  if (records_read_.key != key) {
    RecordsRead read;
    read.key = key;
    Result<RecordsInIndex, Problem> checked = CheckRecordsInIndexFile(*options_.index);
    if (checked) {
      read.in_index = std::move(*checked);
    } else {
      read.error = ProblemSentence(Language::kEnglish, checked.error());
    }
    records_read_ = std::move(read);
  }
  return records_read_;
}

WebReply AtlasService::Records() {
  std::optional<RecordsInIndex> in_index;
  std::string index_error;
  if (options_.index) {
    RecordsRead read = ReadRecords();
    in_index = std::move(read.in_index);
    index_error = std::move(read.error);
  }
  const std::vector<MaximalGap>& gaps = KnownMaximalGaps();
  std::vector<std::string> rows;
  rows.reserve(gaps.size());
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    char merit[64];
    char cramer[64];
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMerit(gaps[i].gap, gaps[i].prime));
    std::snprintf(cramer, sizeof cramer, "%.6Lf", CramerRatio(gaps[i].gap, gaps[i].prime));
    WebJson row;
    row.Uint("gap", gaps[i].gap)
        .Uint("prime", gaps[i].prime)
        .Uint("end", gaps[i].prime + gaps[i].gap)
        .Uint("page", PageOfGap(gaps[i]))
        .Raw("merit", merit)
        .Raw("cramer", cramer)
        .Text("status", in_index ? RecordStatusKey(in_index->status[i]) : "no_index");
    rows.push_back(row.Done());
  }
  WebJson json;
  json.Bool("index", in_index.has_value());
  if (in_index) json.MaybeUint("index_last_page", in_index->last_page);
  if (!index_error.empty()) json.Text("index_error", index_error);
  json.Raw("records", JsonArray(rows));
  return JsonReply(json.Done());
}

WebReply AtlasService::VerifyGap(const WebRequest& request) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> p = NumberParam(request, "p", &failure);
  if (!p) return *failure;
  // No gap between primes below 2^64 is longer than the last maximal gap: a longer one
  // is refused before anything is sieved.
  const std::uint64_t longest = KnownMaximalGaps().back().gap;
  const std::string too_long = ErrorWords(request, "api.gap_too_long", {Text(longest)});
  const std::optional<std::uint64_t> g = NumberParam(request, "g", &failure);
  if (!g) return failure->status == 404 ? ErrorReply(400, too_long) : *failure;
  if (*g == 0) return ErrorReply(400, ErrorWords(request, "api.gap_zero"));
  if (*g > longest) return ErrorReply(400, too_long);
  if (*g > kLastNumber - *p) return ErrorReply(400, ErrorWords(request, "api.gap_past_end", {Text(*p), Text(*g)}));
  // The check sieves at most the gap's numbers, on one core of the searches' budget and
  // within their memory, as a search's stretch does.
  const std::uint64_t page = *p / kNumbersPerAtlasPage;
  const std::size_t bytes = std::min(search_budget_.Bytes(), PrimeRunBytes(page, page));
  std::optional<Budget::Lease> lease = search_budget_.Take(1, bytes, std::stop_token{}, Clock::now() + options_.find_limit);
  if (!lease)
    return Busy(ErrorWords(request, "api.check_held", {SecondsText(options_.find_limit)}),
                MakeProblem(ProblemKind::kSearchesHeld, {SecondsText(options_.find_limit)}));
  const GapCheck check = CheckGap(*p, *g);
  lease->Release();
  WebJson json;
  json.Uint("p", *p)
      .Uint("g", *g)
      .Uint("end", *p + *g)
      .Uint("page", page)
      .Bool("consecutive", check.Consecutive())
      .Bool("start_prime", check.start_prime)
      .Bool("end_prime", check.end_prime)
      .Uint("primes_between", check.primes_between)
      .MaybeUint("first_between", check.first_between);
  if (check.Consecutive()) {
    char merit[64];
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMerit(*g, *p));
    json.Raw("merit", merit);
  }
  json.Text("reason", GapCheckReason(*p, *g, check));
  return JsonReply(json.Done());
}

WebReply AtlasService::SeriesOf(const WebRequest& request) {
  std::variant<SeriesOptions, WebReply> parsed = ParseSeriesRequest(request);
  if (WebReply* error = std::get_if<WebReply>(&parsed)) return std::move(*error);
  SeriesOptions& o = std::get<SeriesOptions>(parsed);
  o.threads = CoresOf(options_);
  if (!series_slots_.try_acquire_for(std::chrono::seconds(10)))
    return Busy("other series take the cores: ask again in a few seconds", MakeProblem(ProblemKind::kSeriesBusy));
  struct Slot {
    std::counting_semaphore<8>& slots;
    ~Slot() { slots.release(); }
  } slot{series_slots_};
  // Each request reads the index afresh, so that rows a build adds meanwhile are seen.
  std::optional<PageIndex> index;
  if (options_.index) {
    Result<PageIndex, Problem> opened = PageIndex::Open(*options_.index, PageIndex::Mode::kRead);
    if (!opened) return ErrorReply(500, ProblemSentence(Language::kEnglish, opened.error()));
    index.emplace(std::move(*opened));
  }
  SeriesProblem problem = SeriesProblem::kNone;
  const Result<std::optional<Series>, Problem> series = MakeSeries(index ? &*index : nullptr, o, &problem);
  if (problem == SeriesProblem::kToBelowFrom) return ErrorReply(400, "to: the range of pages ends below its start");
  if (!series) return ErrorReply(500, ProblemSentence(Language::kEnglish, series.error()));
  return JsonReply(SeriesJson(**series));
}

WebReply AtlasService::Stats() {
  const PageLog::Pages pages = page_log_.Counted();
  const TileCache::Usage tiles = tiles_.Used();
  WebJson json;
  json.Uint("pages_built", pages.built)
      .Uint("pages_read", pages.read)
      .Uint("tiles_cached", tiles.tiles)
      .Uint("tile_cache_bytes", tiles.bytes)
      .Uint("tiles_drawn", tiles_drawn_.load())
      .Uint("requests", requests_.load())
      .Uint("searches_running", static_cast<std::uint64_t>(std::max(0, searches_running_.load())))
      .Uint("searches_timed_out", searches_timed_out_.load())
      .Uint("searches_left_by_client", searches_left_by_client_.load());
  // The memory the server was given and what its shares hold now.
  const Budget::Use searches = search_budget_.Used();
  const Budget::Use builds = build_budget_.Used();
  json.Uint("memory", options_.memory)
      .Uint("memory_tiles", memory_.tile_cache_bytes)
      .Uint("memory_pages_kept", memory_.pages_kept)
      .Uint("memory_builds", memory_.build_bytes)
      .Uint("memory_builds_used", builds.bytes)
      .Uint("memory_searches", memory_.search_bytes)
      .Uint("memory_searches_used", searches.bytes)
      .Uint("search_cores", static_cast<std::uint64_t>(search_budget_.Cores()))
      .Uint("search_cores_used", static_cast<std::uint64_t>(searches.cores))
      .Uint("search_streams_waiting", static_cast<std::uint64_t>(searches.waiting));
  return JsonReply(json.Done());
}

}  // namespace zemtar
