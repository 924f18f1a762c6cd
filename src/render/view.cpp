#include "render/view.h"

#include <algorithm>

#include "page/masks.h"
#include "page/model.h"
#include "page/prove.h"
#include "page/primality.h"

namespace zemtar {

std::array<int, 16> PaletteOf(PageColours colours) {
  if (colours == PageColours::kTwins) return BuildExplorerPalette();
  // The EGA's own 16 colours; 12..15 as in the twin palette.
  std::array<int, 16> values{};
  std::copy(kDefaultPalette.begin(), kDefaultPalette.end(), values.begin());
  return values;
}

std::vector<std::uint8_t> EveryPrimeCodes(std::uint64_t page, const PageImage& image) {
  std::vector<std::uint8_t> codes(static_cast<std::size_t>(kScreenWidth) * kPageRows, 0);
  const auto mask_of = [&](int g) -> unsigned {
    const int x = 2 * (g % kGroupsPerRow);
    const int y = g / kGroupsPerRow;
    return GroupMaskAt(image, x, y);
  };
  // The neighbours across the page's borders: the number before its first and the
  // one after its last (the last page has none after it: it ends at 2^64 - 1).
  // From the page that crosses 2^64 on they are Wide, proved by the 13-base test.
  const bool wide = page >= kLastPage;
  bool before_is_prime = wide ? IsPrimeWide(WideFirstNumberOf(page) - 1) : page > 0 && IsPrime(FirstNumberOf(page) - 1);
  const bool after_is_prime = wide ? page < kWideLastPage && IsPrimeWide(WideFirstNumberOf(page + 1) + 1)
                                   : page < kLastPage && IsPrime(FirstNumberOf(page + 1) + 1);
  const int groups = wide ? WideGroupsOn(page) : GroupsOn(page);
  unsigned mask = PrimesOfMask(page, 0, mask_of(0));
  for (int g = 0; g < groups; ++g) {
    const unsigned next = g + 1 < groups ? mask_of(g + 1) : (after_is_prime ? 1U : 0U);
    const auto is = [&](int i) { return ((mask >> i) & 1) != 0; };
    unsigned twins = 0;
    if (is(2) && is(3)) twins |= 0x0C;            // 11, 13
    if (is(4) && is(5)) twins |= 0x30;            // 17, 19
    if (is(7) && (next & 1) != 0) twins |= 0x80;  // 29 and the next group's 1
    if (is(0) && before_is_prime) twins |= 0x01;  // 1 and the last group's 29
    if (page == 0 && g == 0) twins |= 0x02;       // 7, after 5
    twins &= mask;
    const auto code = [&](unsigned half) -> std::uint8_t {
      if ((mask & half) == 0) return 0;
      return static_cast<std::uint8_t>((twins & half) != 0 ? kTwinPrimeCode : kLonePrimeCode);
    };
    const std::size_t at =
        static_cast<std::size_t>(g / kGroupsPerRow) * kScreenWidth + 2 * static_cast<std::size_t>(g % kGroupsPerRow);
    codes[at] = code(0x0F);
    codes[at + 1] = code(0xF0);
    before_is_prime = is(7);
    mask = next;
  }
  return codes;
}

std::vector<std::uint8_t> DrawView(const PageImage& image, const std::vector<std::uint8_t>& drawn, int ox, int oy, int zoom,
                                   int width, int height, std::uint8_t prime_code) {
  std::vector<std::uint8_t> view(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const int cell = zoom / 2;
  for (int sy = 0; sy < height; ++sy) {
    const int py = std::min(oy + sy / zoom, kLastPageRow);
    for (int sx = 0; sx < width; ++sx) {
      const int px = ox + sx / zoom;
      if (px < 0 || px >= kScreenWidth || py < 0) continue;
      std::uint8_t code =
          drawn.empty() ? image.At(px, py) : drawn[static_cast<std::size_t>(py) * kScreenWidth + static_cast<std::size_t>(px)];
      if (zoom >= 8) {
        // Four cells a pixel, its candidates in reading order; a prime is lit, the
        // others in the pixel's colour.
        const int bx = sx % zoom;
        const int by = sy % zoom;
        const int k = (by >= cell ? 2 : 0) + (bx >= cell ? 1 : 0);
        const int bit = px % 2 == 0 ? k : 3 - k;
        if (bx % cell == 0 || by % cell == 0) {
          code = 0;
        } else if (((image.At(px, py) >> bit) & 1) != 0) {
          code = prime_code;
        }
      }
      view[static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(sx)] = code;
    }
  }
  return view;
}

}  // namespace zemtar
