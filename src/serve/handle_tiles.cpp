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

WebReply AtlasService::Tile(const RouteParts& parts, const WebRequest& request) {
  const Checked<TileSpec> parsed = ParseTile(parts, request);
  if (!parsed) return ReplyOf(parsed.error());
  const TileSpec& tile = *parsed;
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
  const PageResult shown = WaitForPage(tile.page, request);
  if (!shown) return shown.error();
  std::string why;
  std::optional<std::string> png = DrawTile(**shown, tile, tiles_, &why);
  if (!png) return ErrorReply(500, "the tile could not be encoded: " + why);
  ++tiles_drawn_;
  tiles_.Add(key, *png);
  reply.body = std::move(*png);
  return reply;
}

}  // namespace zemtar
