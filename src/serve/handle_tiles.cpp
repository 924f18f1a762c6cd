// GET /tiles/{page}/{z}/{x}/{y}: a tile of a page as PNG, from the tile cache or drawn once its page is ready.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "serve/tiles.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

namespace {

// A tile's answer without its PNG yet.
WebReply TileReply(const TileSpec& tile) {
  WebReply reply;
  reply.type = "image/png";
  reply.headers.emplace_back("ETag", tile.Etag());
  // 31536000 seconds are 365 days; a client may keep the tile that long without asking again.
  reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  return reply;
}

}  // namespace

// True means *reply is final: a refusal, a 304 or the kept PNG. False leaves the tile's type and
// headers in it, for Tile to add the body.
bool AtlasService::CachedTile(const RouteParts& parts, const WebRequest& request, WebReply* reply) {
  const Checked<TileSpec> parsed = ParseTile(parts, request);
  if (!parsed) {
    *reply = ReplyOf(parsed.error());
    return true;
  }
  const TileSpec& tile = *parsed;
  // The old body's buffer is taken out before the reply is overwritten, so that Find can fill it
  // again.
  std::string room = std::move(reply->body);
  *reply = TileReply(tile);
  // The tag comes from the tile's spec, not its bytes, so a match is answered even when the tile
  // is not in the cache.
  if (!request.if_none_match.empty() && MatchesEtag(request.if_none_match, tile.Etag())) {
    reply->status = 304;
    return true;
  }
  const bool kept = tiles_.Find(tile.Key(), &room);
  reply->body = std::move(room);
  return kept;
}

WebReply AtlasService::Tile(const RouteParts& parts, const WebRequest& request) {
  WebReply reply;
  if (CachedTile(parts, request, &reply)) return reply;
  // Dereferenced unchecked: CachedTile returns false only after the same parts and request have
  // parsed.
  const TileSpec tile = *ParseTile(parts, request);
  const PageResult shown = WaitForPage(tile.page, request);
  if (!shown) return shown.error();
  std::string why;
  std::optional<std::string> png = DrawTile(**shown, tile, tiles_, &why);
  if (!png) return ErrorReply(500, ErrorWords(request, "api.tile_not_encoded", {why}));
  ++tiles_drawn_;
  // The cache gets the PNG first, as the next line moves it away.
  tiles_.Add(tile.Key(), *png);
  reply.body = std::move(*png);
  return reply;
}

}  // namespace zemtar
