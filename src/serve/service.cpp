#include "serve/service.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/numbers.h"
#include "atlas/where.h"
#include "page/masks.h"
#include "page/model.h"
#include "render/png.h"
#include "render/view.h"
#include "report/json.h"
#include "serve/assets.h"

#ifndef ZEMTAR_VERSION
#define ZEMTAR_VERSION "0.0.0"
#endif

namespace zemtar {

// ------------------------------------------------------------------ web.h helpers

WebReply ErrorReply(int status, std::string_view message) {
  WebReply reply;
  reply.status = status;
  reply.type = kJsonType;
  reply.body = "{\"error\": " + JsonString(message) + "}";
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

DigitsResult ParseDigits(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 64) return DigitsResult::kJunk;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return DigitsResult::kJunk;
  std::uint64_t v = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return DigitsResult::kTooLarge;
    v = v * 10 + digit;
  }
  *value = v;
  return DigitsResult::kNumber;
}

bool MatchesEtag(std::string_view header, std::string_view etag) {
  std::size_t at = 0;
  while (at <= header.size()) {
    std::size_t end = header.find(',', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view tag = header.substr(at, end - at);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    // If-None-Match compares weakly: W/"x" matches "x".
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    at = end + 1;
  }
  return false;
}

namespace {

using Clock = std::chrono::steady_clock;

// The colour of a prime's cell from 8x on: white, as in the explorer.
constexpr std::uint8_t kCellPrimeCode = 15;
constexpr int kTileSize = 256;
constexpr int kMaxZoomLevel = 4;
// Bumped whenever tiles are drawn differently, so that their entity tags change.
constexpr const char* kTileFormat = "tile-1";

std::string Text(std::uint64_t n) { return std::to_string(n); }

std::string Hex64(std::uint64_t h) {
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%016" PRIx64, h);
  return buffer;
}

std::string EtagOf(std::string_view content) { return "\"" + Hex64(XXH64(content.data(), content.size(), 0)) + "\""; }

// A text from the request in a message: at most 80 characters of it.
std::string Shown(std::string_view text) {
  if (text.size() <= 80) return std::string(text);
  return std::string(text.substr(0, 77)) + "...";
}

// The server's JSON: every integer a decimal string, small ones too, so that a client
// reads them all one way and none loses digits past 2^53.
class Json : public JsonObject {
 public:
  Json() : JsonObject(JsonIntegers::kStrings) {}
};

WebReply JsonReply(std::string body, int status = 200) {
  WebReply reply;
  reply.status = status;
  reply.type = kJsonType;
  reply.body = std::move(body);
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

std::string_view TypeOf(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".webp", "image/webp"},
  }};
  for (const auto& [ending, type] : kTypes) {
    if (name.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

const ServedFile* FindServed(std::string_view name) {
  for (const ServedFile& file : ServedFiles()) {
    if (name == file.name) return &file;
  }
  return nullptr;
}

// The path split at '/', without the empty first part.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// A page in a path: digits only, at most the last page.
std::optional<std::uint64_t> PagePart(std::string_view text, std::optional<WebReply>* failure) {
  std::uint64_t page = 0;
  switch (ParseDigits(text, &page)) {
    case DigitsResult::kJunk:
      *failure = ErrorReply(400, "'" + Shown(text) + "' is not a page (digits 0 to " + Text(kLastPage) + ")");
      return std::nullopt;
    case DigitsResult::kTooLarge:
      *failure = ErrorReply(404, "page " + Shown(text) + " is beyond the last page " + Text(kLastPage));
      return std::nullopt;
    case DigitsResult::kNumber:
      break;
  }
  if (page > kLastPage) {
    *failure = ErrorReply(404, "page " + Text(page) + " is beyond the last page " + Text(kLastPage));
    return std::nullopt;
  }
  return page;
}

// A number parameter as the atlas takes numbers (1e12, 10^12+39, 1.000.000.039), at
// most the atlas's last number.
std::optional<std::uint64_t> NumberParam(const WebRequest& request, const std::string& key, std::optional<WebReply>* failure,
                                         std::uint64_t limit = kLastNumber) {
  const std::string* text = request.Param(key);
  if (text == nullptr) {
    *failure = ErrorReply(400, "the parameter " + key + " is missing");
    return std::nullopt;
  }
  if (text->size() > 200) {
    *failure = ErrorReply(400, key + ": '" + Shown(*text) + "' is too long for a number");
    return std::nullopt;
  }
  std::string why;
  NumberSyntax syntax;
  syntax.german_grouping = true;
  const std::optional<std::uint64_t> n = ParseNumber(*text, &why, syntax);
  if (!n) {
    *failure = ErrorReply(why.find("beyond") != std::string::npos ? 404 : 400, key + ": " + why);
    return std::nullopt;
  }
  if (*n > limit) {
    *failure = ErrorReply(404, key + ": " + Text(*n) + " lies beyond the last number of the atlas, " + Text(kLastNumber));
    return std::nullopt;
  }
  return n;
}

// A file that changes only with the program: a browser asks again each time and gets
// 304 while it has the same one.
WebReply Revalidated(std::string type, std::string body, const WebRequest& request) {
  WebReply reply;
  reply.type = std::move(type);
  const std::string etag = EtagOf(body);
  reply.headers.emplace_back("Cache-Control", "no-cache");
  reply.headers.emplace_back("ETag", etag);
  if (!request.if_none_match.empty() && MatchesEtag(request.if_none_match, etag)) {
    reply.status = 304;
  } else {
    reply.body = std::move(body);
  }
  return reply;
}

}  // namespace

// ------------------------------------------------------------------ the service

namespace {

// Every request shares one store, built on every core unless told otherwise; a count
// near 2^64 takes minutes and cannot be stopped: the server does not wait for it.
LiveAtlasOptions LiveOptionsOf(const ServeOptions& options) {
  return {.workers = options.threads > 0 ? options.threads : static_cast<int>(std::max(1U, std::thread::hardware_concurrency())),
          .pages_kept = options.pages_kept,
          .primecount_threads = 0,
          .detach_counting = true};
}

}  // namespace

AtlasService::AtlasService(const ServeOptions& options, std::function<void(const std::string&)> log)
    : options_(options), log_(std::move(log)), live_(options.atlas, nullptr, LiveOptionsOf(options)) {
  if (!options_.index) options_.index = FolderIndex(options_.atlas);
}

AtlasService::~AtlasService() { Stop(); }

void AtlasService::Stop() { live_.Stop(); }

AtlasService::PageResult AtlasService::WaitForPage(std::uint64_t page) {
  const Clock::time_point asked = Clock::now();
  if (live_.Stopping()) return {nullptr, ErrorReply(503, "the server is stopping")};
  PageCache::Reader reader = live_.NewReader();
  std::shared_ptr<const AtlasPage> shown = reader.Get(page);
  if (!shown) {
    {
      const std::lock_guard lock(seen_mutex_);
      if (first_asked_.size() > 4096) first_asked_.clear();
      first_asked_.emplace(page, asked);
    }
    shown = live_.WaitForPage(reader, page, asked + options_.page_limit);
  }
  if (!shown) {
    if (live_.Stopping()) return {nullptr, ErrorReply(503, "the server is stopping")};
    return {nullptr, ErrorReply(503, "page " + Text(page) + " was not ready after " +
                                         Text(static_cast<std::uint64_t>(options_.page_limit.count() / 1000)) + " s")};
  }
  NoteSeen(page, shown, asked);
  if (!shown->known) return {nullptr, ErrorReply(500, "page " + Text(page) + " could not be built: " + shown->error)};
  return {std::move(shown), std::nullopt};
}

void AtlasService::NoteSeen(std::uint64_t page, const std::shared_ptr<const AtlasPage>& shown, Clock::time_point asked) {
  std::string line;
  {
    const std::lock_guard lock(seen_mutex_);
    std::weak_ptr<const AtlasPage>& known = seen_[page];
    if (known.lock() == shown) return;
    known = shown;
    if (seen_.size() > 4096) std::erase_if(seen_, [](const auto& entry) { return entry.second.expired(); });
    Clock::time_point since = asked;
    if (const auto it = first_asked_.find(page); it != first_asked_.end()) {
      since = std::min(since, it->second);
      first_asked_.erase(it);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    char text[160];
    if (shown->from_file) {
      ++pages_read_;
      std::snprintf(text, sizeof text, "read page %" PRIu64 " from its file in %.3f s", page, seconds);
    } else {
      ++pages_built_;
      std::snprintf(text, sizeof text, "built page %" PRIu64 " in %.3f s", page, seconds);
    }
    line = text;
    if (!shown->error.empty()) line += " (" + shown->error + ")";
  }
  if (log_) log_(line);
}

std::optional<std::uint64_t> AtlasService::PrimesBefore(std::uint64_t page, std::chrono::milliseconds wait) {
  return live_.WaitPrimesBefore(page, Clock::now() + wait);
}

WebReply AtlasService::Handle(const WebRequest& request) {
  ++requests_;
  if (live_.Stopping()) return ErrorReply(503, "the server is stopping");
  const std::vector<std::string_view> parts = Segments(request.path);
  const std::string_view head = parts[0];
  if (request.path == "/") return Static("web/index.html", request);
  if (head == "static" && parts.size() >= 2) return Static("web/" + request.path.substr(std::string_view("/static/").size()), request);
  if (head == "leaflet" && parts.size() >= 2) return Static("leaflet/" + request.path.substr(std::string_view("/leaflet/").size()), request);
  if (request.path == "/licenses") return Licenses(request);
  if (head == "tiles" && parts.size() == 5) return Tile(parts, request);
  if (head == "api" && parts.size() >= 2) {
    const std::string_view what = parts[1];
    if (what == "where" && parts.size() == 2) return Where(request);
    if (what == "page" && parts.size() == 3) return PageFigures(parts[2]);
    if (what == "group" && parts.size() == 4) return Group(parts[2], parts[3]);
    if (what == "pi" && parts.size() == 2) return Pi(request);
    if (what == "find" && parts.size() == 2) return Find(request);
    if (what == "stats" && parts.size() == 2) return Stats();
  }
  return ErrorReply(404, "no such path: " + Shown(request.path));
}

WebReply AtlasService::Static(std::string_view name, const WebRequest& request) {
  const ServedFile* file = FindServed(name);
  if (file == nullptr) return ErrorReply(404, "no such file: " + Shown(name));
  return Revalidated(std::string(TypeOf(name)), std::string(file->Bytes()), request);
}

WebReply AtlasService::Licenses(const WebRequest& request) {
  std::string text =
      "zemtar " ZEMTAR_VERSION " (ZEMTAR0 and the atlas of prime pages)\n"
      "======\n"
      "This program's own sources come with no licence file of their own.\n\n"
      "It is built on libprimesieve and primecount (BSD-2-Clause, Kim Walisch), cpp-httplib (MIT, Yuji Hirose),\n"
      "libpng, SQLite, xxHash and CLI11, each under its own licence.\n\n"
      "Leaflet, served at /leaflet/, from Debian's libjs-leaflet\n"
      "=======\n";
  if (const ServedFile* leaflet = FindServed("licenses/leaflet")) text += leaflet->Bytes();
  return Revalidated("text/plain; charset=utf-8", std::move(text), request);
}

WebReply AtlasService::Tile(const std::vector<std::string_view>& parts, const WebRequest& request) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> page = PagePart(parts[1], &failure);
  if (!page) return *failure;
  std::string_view y_text = parts[4];
  if (!y_text.ends_with(".png")) return ErrorReply(404, "a tile is /tiles/PAGE/Z/X/Y.png");
  y_text.remove_suffix(4);
  std::array<std::uint64_t, 3> zxy{};
  const std::array<std::string_view, 3> texts = {parts[2], parts[3], y_text};
  for (std::size_t i = 0; i < 3; ++i) {
    switch (ParseDigits(texts[i], &zxy[i])) {
      case DigitsResult::kJunk:
        return ErrorReply(400, "'" + Shown(texts[i]) + "' is not a tile coordinate (digits)");
      case DigitsResult::kTooLarge:
        return ErrorReply(404, "tile coordinate " + Shown(texts[i]) + " lies outside the page");
      case DigitsResult::kNumber:
        break;
    }
  }
  const auto [z, x, y] = zxy;
  if (z > kMaxZoomLevel) return ErrorReply(404, "zoom " + Text(z) + " is none of 0 to 4");
  const int zoom = 1 << z;
  const std::uint64_t columns = (static_cast<std::uint64_t>(kScreenWidth) * static_cast<std::uint64_t>(zoom) + kTileSize - 1) / kTileSize;
  const std::uint64_t rows = (static_cast<std::uint64_t>(kPageRows) * static_cast<std::uint64_t>(zoom) + kTileSize - 1) / kTileSize;
  if (x >= columns || y >= rows) {
    return ErrorReply(404, "tile " + Text(x) + "/" + Text(y) + " lies outside the page at zoom " + Text(z));
  }
  PageColours palette = PageColours::kTwins;
  if (const std::string* name = request.Param("palette")) {
    if (*name == "codes") {
      palette = PageColours::kCodes;
    } else if (*name != "twin") {
      return ErrorReply(400, "palette: '" + Shown(*name) + "' is neither twin nor codes");
    }
  }
  const std::string key = Text(*page) + "/" + Text(z) + "/" + Text(x) + "/" + Text(y) + (palette == PageColours::kCodes ? "/codes" : "/twin");
  // A page's numbers never change, so a tile's tag needs only where it is and how it is drawn.
  const std::string tagged = std::string(kTileFormat) + "/" ZEMTAR_VERSION "/" + key;
  const std::string etag = EtagOf(tagged);
  WebReply reply;
  reply.type = "image/png";
  reply.headers.emplace_back("ETag", etag);
  reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  if (!request.if_none_match.empty() && MatchesEtag(request.if_none_match, etag)) {
    reply.status = 304;
    return reply;
  }
  {
    const std::lock_guard lock(tiles_mutex_);
    if (const auto it = tile_index_.find(key); it != tile_index_.end()) {
      tile_order_.splice(tile_order_.begin(), tile_order_, it->second);
      reply.body = it->second->png;
      return reply;
    }
  }
  PageResult shown = WaitForPage(*page);
  if (!shown.page) return *shown.failure;
  const int ox = static_cast<int>(x) * kTileSize / zoom;
  const int oy = static_cast<int>(y) * kTileSize / zoom;
  std::vector<std::uint8_t> codes = DrawView(shown.page->image, {}, ox, oy, zoom, kTileSize, kTileSize, kCellPrimeCode);
  // Below the page's last row the tile stays black.
  const int drawn_rows = std::min(kTileSize, (kPageRows - oy) * zoom);
  std::fill(codes.begin() + static_cast<std::ptrdiff_t>(drawn_rows) * kTileSize, codes.end(), std::uint8_t{0});
  std::string why;
  const auto png = EncodePng(ImageView{codes.data(), kTileSize, kTileSize}, PngPalette(palette), 1, &why);
  if (!png) return ErrorReply(500, "the tile could not be encoded: " + why);
  ++tiles_drawn_;
  reply.body.assign(png->begin(), png->end());
  {
    const std::lock_guard lock(tiles_mutex_);
    if (!tile_index_.contains(key) && reply.body.size() <= options_.tile_cache_bytes) {
      tile_order_.push_front({key, reply.body});
      tile_index_[key] = tile_order_.begin();
      tile_bytes_ += reply.body.size() + key.size();
      while (tile_bytes_ > options_.tile_cache_bytes && !tile_order_.empty()) {
        const TileEntry& last = tile_order_.back();
        tile_bytes_ -= last.png.size() + last.key.size();
        tile_index_.erase(last.key);
        tile_order_.pop_back();
      }
    }
  }
  return reply;
}

WebReply AtlasService::Where(const WebRequest& request) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> n = NumberParam(request, "n", &failure);
  if (!n) return *failure;
  const Whereabouts w = zemtar::Where(*n, options_.atlas);
  const std::uint64_t group = static_cast<std::uint64_t>(w.place.row) * kGroupsPerRow + static_cast<std::uint64_t>(w.place.x / 2);
  Json json;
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
      .Uint("next", w.next)
      .Uint("page_first", w.place.page * kNumbersPerAtlasPage)
      .Uint("page_last", LastNumberOf(w.place.page));
  return JsonReply(json.Done());
}

WebReply AtlasService::PageFigures(std::string_view page_text) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> page = PagePart(page_text, &failure);
  if (!page) return *failure;
  // The count starts while the page is prepared.
  live_.PrimesBefore(*page);
  PageResult shown = WaitForPage(*page);
  if (!shown.page) return *shown.failure;
  const PageFacts facts = live_.Figures(*shown.page);
  Json json;
  json.Uint("page", facts.page)
      .Uint("first", facts.first)
      .Uint("last", facts.last)
      .Bool("from_file", facts.from_file)
      .Figures(facts.stats)
      .MaybeUint("primes_before", facts.primes_before)
      .Bool("counting", facts.Counting());
  return JsonReply(json.Done());
}

WebReply AtlasService::Group(std::string_view page_text, std::string_view group_text) {
  std::optional<WebReply> failure;
  const std::optional<std::uint64_t> page = PagePart(page_text, &failure);
  if (!page) return *failure;
  std::uint64_t g = 0;
  switch (ParseDigits(group_text, &g)) {
    case DigitsResult::kJunk:
      return ErrorReply(400, "'" + Shown(group_text) + "' is not a group (digits 0 to 149999)");
    case DigitsResult::kTooLarge:
      return ErrorReply(404, "group " + Shown(group_text) + " lies outside the page (0 to 149999)");
    case DigitsResult::kNumber:
      break;
  }
  if (g >= static_cast<std::uint64_t>(kGroupsPerPage)) return ErrorReply(404, "group " + Text(g) + " lies outside the page (0 to 149999)");
  live_.PrimesBefore(*page);
  PageResult shown = WaitForPage(*page);
  if (!shown.page) return *shown.failure;
  const GroupFacts facts =
      live_.Group(*page, static_cast<int>(2 * (g % kGroupsPerRow)), static_cast<int>(g / kGroupsPerRow), shown.page.get());
  std::vector<std::string> candidates;
  for (const CandidateFacts& c : facts.candidates) {
    std::optional<std::uint64_t> pi;
    if (c.index.state == PrimeIndex::State::kKnown) pi = c.index.value;
    Json candidate;
    candidate.Uint("n", c.number).Bool("prime", c.primality == Primality::kPrime).MaybeUint("pi", pi);
    candidates.push_back(candidate.Done());
  }
  Json json;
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
  const std::optional<std::uint64_t> before = PrimesBefore(page, std::chrono::milliseconds(250));
  if (!before) {
    if (live_.CountFailed(page)) return ErrorReply(500, "primecount could not count the primes below page " + Text(page));
    if (live_.Stopping()) return ErrorReply(503, "the server is stopping");
    Json json;
    json.Uint("n", *n).Bool("counting", true);
    WebReply reply = JsonReply(json.Done(), 202);
    return reply;
  }
  PageResult shown = WaitForPage(page);
  if (!shown.page) return *shown.failure;
  Json json;
  json.Uint("n", *n).Uint("pi", *before + shown.page->PrimesUpToNumber(*n));
  return JsonReply(json.Done());
}

WebReply AtlasService::Find(const WebRequest& request) {
  FindOptions o;
  const std::string* pattern = request.Param("pattern");
  if (pattern == nullptr) return ErrorReply(400, "the parameter pattern is missing (twin, triplet, quadruplet, quintuplet, sextuplet or gap)");
  const std::optional<std::string> word = pattern->size() <= 40 ? PatternWord(*pattern) : std::nullopt;
  const bool has_k = request.Param("k") != nullptr;
  std::optional<WebReply> failure;
  if (word == "gap") {
    o.kind = FindKind::kGap;
    if (!has_k) return ErrorReply(400, "k: gap needs the smallest gap k");
    const std::optional<std::uint64_t> k = NumberParam(request, "k", &failure, UINT64_MAX);
    if (!k) return failure->status == 404 ? ErrorReply(400, "k: a gap below 2^64 is smaller") : *failure;
    o.min_gap = *k;
  } else if (const auto named = word ? PatternNamed(*word) : std::nullopt) {
    o.kind = FindKind::kPattern;
    o.pattern = *named;
  } else {
    return ErrorReply(400, "pattern: '" + Shown(*pattern) + "' is none of twin, triplet, quadruplet, quintuplet, sextuplet and gap");
  }
  switch (CheckQuery(o, has_k)) {
    case QueryProblem::kGapNotEven:
      return ErrorReply(400, "k: a gap between primes above 3 is even; give an even k of 2 or more");
    case QueryProblem::kKWithoutGap:
      return ErrorReply(400, "k: only gap takes a k");
    default:
      break;
  }
  if (request.Param("from") != nullptr) {
    const std::optional<std::uint64_t> from = NumberParam(request, "from", &failure);
    if (!from) return *failure;
    o.from = *from;
  }
  std::uint64_t count = 1;
  if (request.Param("count") != nullptr) {
    const std::optional<std::uint64_t> c = NumberParam(request, "count", &failure, UINT64_MAX);
    if (!c) return failure->status == 404 ? ErrorReply(400, "count: at most 1000") : *failure;
    if (*c < 1 || *c > 1000) return ErrorReply(400, "count: " + Text(*c) + " is not 1 to 1000");
    count = *c;
  }
  if (const std::string* backward = request.Param("backward")) {
    if (*backward == "1" || *backward == "true") {
      o.backward = true;
    } else if (*backward != "0" && *backward != "false") {
      return ErrorReply(400, "backward: '" + Shown(*backward) + "' is neither 1 nor 0");
    }
  }
  o.count = count;
  if (CheckQuery(o, has_k) == QueryProblem::kFromBeyond) {
    return ErrorReply(404, "from: " + Text(o.from) + " lies beyond the last number of the atlas");
  }
  o.threads = options_.threads;
  o.index = options_.index;

  const Clock::time_point deadline = Clock::now() + options_.find_limit;
  const auto limit_text = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(options_.find_limit.count()) / 1000.0);
    return std::string(text);
  };
  if (!search_slots_.try_acquire_until(deadline)) {
    return ErrorReply(503, "search stopped after " + limit_text() + " s: other searches took all the time");
  }
  struct Slot {
    AtlasService* service;
    ~Slot() {
      service->search_slots_.release();
      --service->searches_running_;
    }
  } slot{this};
  ++searches_running_;

  // The search stops at the time limit, when the server stops and when the client
  // has gone.
  const std::unique_ptr<SearchJob> job = live_.StartSearch(o);
  const SearchEnd end = job->Await(deadline, request.gone);
  const std::vector<Hit>& hits = job->Found();
  switch (end) {
    case SearchEnd::kTimedOut:
      ++searches_timed_out_;
      return ErrorReply(503, "search stopped after " + limit_text() + " s with " + Text(hits.size()) + " of " + Text(count) + " hits");
    case SearchEnd::kGone:
      ++searches_left_by_client_;
      return ErrorReply(503, "search stopped: the client has gone");
    case SearchEnd::kStopped:
    case SearchEnd::kCancelled:
      return ErrorReply(503, "the server is stopping");
    case SearchEnd::kRunning:
    case SearchEnd::kFinished:
      break;
  }
  if (!job->Ok()) return ErrorReply(500, "the search failed: " + job->Error());
  std::string list = "[";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const Hit& hit = hits[i];
    Json json;
    std::string members = "[";
    for (std::size_t m = 0; m < hit.members.size(); ++m) members += (m == 0 ? "" : ", ") + json.Integer(hit.members[m]);
    if (o.kind == FindKind::kGap) members += ", " + json.Integer(hit.end);
    members += "]";
    json.Uint("first", hit.First()).Raw("members", members);
    if (o.kind == FindKind::kGap) json.Uint("end", hit.end).Uint("gap", hit.Gap());
    list += (i == 0 ? "" : ", ") + json.Done();
  }
  list += "]";
  Json json;
  json.Raw("pattern", JsonString(o.kind == FindKind::kGap ? "gap" : PatternName(o.pattern)))
      .Raw("hits", list)
      .Bool("complete", hits.size() == count);
  return JsonReply(json.Done());
}

WebReply AtlasService::Stats() {
  Json json;
  {
    const std::lock_guard lock(seen_mutex_);
    json.Uint("pages_built", pages_built_).Uint("pages_read", pages_read_);
  }
  {
    const std::lock_guard lock(tiles_mutex_);
    json.Uint("tiles_cached", tile_order_.size()).Uint("tile_cache_bytes", tile_bytes_);
  }
  json.Uint("tiles_drawn", tiles_drawn_.load())
      .Uint("requests", requests_.load())
      .Uint("searches_running", static_cast<std::uint64_t>(std::max(0, searches_running_.load())))
      .Uint("searches_timed_out", searches_timed_out_.load())
      .Uint("searches_left_by_client", searches_left_by_client_.load());
  return JsonReply(json.Done());
}

}  // namespace zemtar
