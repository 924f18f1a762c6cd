// Tiles of pages: 256 x 256 pixels of a page at zoom 2^z (z = 0 to 4) in the twin or
// the code palette or with every prime lit, as PNG. A page's numbers never change, so a tile's entity tag
// names only where it is and how it is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "live/page.h"
#include "render/view.h"
#include "serve/refused.h"
#include "serve/routes.h"
#include "serve/tile_cache.h"
#include "serve/web.h"

namespace zemtar {

struct TileSpec {
  std::uint64_t page = 0;
  std::uint64_t z = 0;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  PageColours palette = PageColours::kTwins;

  // "PAGE/Z/X/Y/twin", ".../codes" or ".../primes": the tile's key in the tile cache.
  std::string Key() const;
  std::string Etag() const;
};

// The tile /tiles/PAGE/Z/X/Y.png names (parts: PAGE, Z, X and Y.png) in the palette
// its parameter palette names (twin, the default, codes or primes); or why it is refused.
Checked<TileSpec> ParseTile(const RouteParts& parts, const WebRequest& request);

// The tile drawn from its page as PNG; nothing, with *why, when it cannot be encoded.
// What the page's tiles share (the every-prime codes) is kept in `cache`.
std::optional<std::string> DrawTile(const AtlasPage& page, const TileSpec& tile, TileCache& cache, std::string* why);

}  // namespace zemtar
