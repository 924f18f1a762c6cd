#include "serve/tiles.h"

#include <algorithm>
#include <array>
#include <vector>

#include "page/model.h"
#include "page/wide_place.h"
#include "render/png.h"
#include "serve/params.h"

#ifndef ZEMTAR_VERSION
#define ZEMTAR_VERSION "0.0.0"
#endif

namespace zemtar {
namespace {

// The colour of a prime's cell from 8x on: white, as in the explorer.
constexpr std::uint8_t kCellPrimeCode = 15;
constexpr int kTileSize = 256;
constexpr int kMaxZoomLevel = 4;
// Bumped whenever tiles are drawn differently, so that their entity tags change.
constexpr const char* kTileFormat = "tile-2";
// The places past psi13 - 1 at the end of the last page hold no numbers. They are drawn
// in stripes of dark grey (EGA 0x38, #555555) on black, one stripe every kStripeEvery
// tile pixels across the tiles, so that they cannot be taken for numbers without a
// prime (black in every palette). The grey is a PNG palette entry of its own past the
// page's 16 codes.
constexpr std::uint8_t kPastCode = 16;
constexpr std::array<std::uint8_t, 1> kPastColours = {0x38};
constexpr int kStripeEvery = 8;
constexpr int kStripeWidth = 3;

// Z, X and Y of the tile: digits, a zoom of 0 to 4 and a tile that lies on the page.
std::optional<Refused> ReadPlace(const RouteParts& parts, const WebRequest& request, TileSpec& tile) {
  std::string_view y_text = parts[3];
  if (!y_text.ends_with(".png")) return OutsideAtlas(ErrorWords(request, "api.tile_form")).kind;
  y_text.remove_suffix(4);
  std::array<std::uint64_t, 3> zxy{};
  const std::array<std::string_view, 3> texts = {parts[1], parts[2], y_text};
  for (std::size_t i = 0; i < 3; ++i) {
    switch (ParseDigits(texts[i], &zxy[i])) {
      case DigitsResult::kJunk: return BadRequest(ErrorWords(request, "api.tile_junk", {Shown(texts[i])})).kind;
      case DigitsResult::kTooLarge:
        return OutsideAtlas(ErrorWords(request, "api.tile_coordinate_outside", {Shown(texts[i])})).kind;
      case DigitsResult::kNumber: break;
    }
  }
  const auto [z, x, y] = zxy;
  if (z > kMaxZoomLevel) return OutsideAtlas(ErrorWords(request, "api.tile_zoom", {std::to_string(z)})).kind;
  const auto zoom = std::uint64_t{1} << z;
  const std::uint64_t columns = (static_cast<std::uint64_t>(kScreenWidth) * zoom + kTileSize - 1) / kTileSize;
  const std::uint64_t rows = (static_cast<std::uint64_t>(kPageRows) * zoom + kTileSize - 1) / kTileSize;
  if (x >= columns || y >= rows) {
    return OutsideAtlas(ErrorWords(request, "api.tile_outside", {std::to_string(x), std::to_string(y), std::to_string(z)})).kind;
  }
  tile.z = z;
  tile.x = x;
  tile.y = y;
  return std::nullopt;
}

}  // namespace

std::string TileSpec::Key() const {
  return std::to_string(page) + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + "/" +
         std::string(PaletteName(palette));
}

std::string TileSpec::Etag() const { return EtagOf(std::string(kTileFormat) + "/" ZEMTAR_VERSION "/" + Key()); }

Checked<TileSpec> ParseTile(const RouteParts& parts, const WebRequest& request) {
  TileSpec tile;
  const Checked<std::uint64_t> page = PagePart(request, parts[0]);
  if (!page) return Failure{page.error()};
  tile.page = *page;
  if (std::optional<Refused> refused = ReadPlace(parts, request, tile)) return Failure{std::move(*refused)};
  if (const std::string* name = request.Param("palette")) {
    const std::optional<PageColours> palette = PaletteNamed(*name);
    if (!palette) return BadRequest(ErrorWords(request, "api.palette", {Shown(*name)}));
    tile.palette = *palette;
  }
  return tile;
}

std::optional<std::string> DrawTile(const AtlasPage& page, const TileSpec& tile, TileCache& cache, std::string* why) {
  const int zoom = 1 << tile.z;
  const int ox = static_cast<int>(tile.x) * kTileSize / zoom;
  const int oy = static_cast<int>(tile.y) * kTileSize / zoom;
  // Every prime lit is drawn from codes of its own, made once for the whole page and
  // kept for its other tiles; the other palettes draw the page's own codes.
  static const std::vector<std::uint8_t> kPageOwn;
  TileCache::PageCodes lit;
  if (tile.palette == PageColours::kEveryPrime) {
    lit = cache.CodesOf(page.page, [&page] { return EveryPrimeCodes(page.page, page.image); });
  }
  std::vector<std::uint8_t> codes =
      DrawView(page.image, lit ? *lit : kPageOwn, ox, oy, zoom, kTileSize, kTileSize, kCellPrimeCode);
  const int drawn_rows = std::min(kTileSize, (kPageRows - oy) * zoom);
  if (page.page == kWideLastPage) {
    for (int ty = 0; ty < drawn_rows; ++ty) {
      const int y = oy + ty / zoom;
      const int gy = static_cast<int>(tile.y) * kTileSize + ty;
      for (int tx = 0; tx < kTileSize; ++tx) {
        const int x = ox + tx / zoom;
        if (x >= kScreenWidth || WideHoldsNumbers(page.page, x, y)) continue;
        const int gx = static_cast<int>(tile.x) * kTileSize + tx;
        codes[static_cast<std::size_t>(ty * kTileSize + tx)] = (gx + gy) % kStripeEvery < kStripeWidth ? kPastCode : 0;
      }
    }
  }
  // Below the page's last row the tile stays black.
  std::fill(codes.begin() + static_cast<std::ptrdiff_t>(drawn_rows) * kTileSize, codes.end(), std::uint8_t{0});
  const auto png = EncodePng(ImageView{codes.data(), kTileSize, kTileSize}, PngPalette(tile.palette), 1, why, {}, kPastColours);
  if (!png) return std::nullopt;
  return std::string(png->begin(), png->end());
}

}  // namespace zemtar
