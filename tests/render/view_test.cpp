// The colours of a page's picture: every prime lit against primesieve's primes, and the
// palettes that keep the panel's colours.
#include "render/view.h"

#include "render/png.h"

#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "page/builder.h"
#include "page/model.h"

namespace zemtar {
namespace {

// "Every prime lit": a pixel with a prime is lit, highlighted when one of its primes
// has a prime 2 away, whichever group or page that one lies in. Checked against
// primesieve's primes around the whole page, the page's border included.
TEST(ExploreColours, EveryPrimeLitAgreesWithPrimesieve) {
  // A page whose first number 1 and the 29 before it are twins across two pages.
  std::uint64_t across = 1;
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  while (across < 10'000 && !(prime(across * kNumbersPerAtlasPage - 1) && prime(across * kNumbersPerAtlasPage + 1))) ++across;
  ASSERT_LT(across, 10'000U);
  for (const std::uint64_t page : {std::uint64_t{0}, across - 1, across, std::uint64_t{222'222}}) {
    PageImage image;
    BuildPage(page, image);
    const std::vector<std::uint8_t> codes = EveryPrimeCodes(page, image);
    const std::uint64_t first = page * kNumbersPerAtlasPage;
    std::vector<std::uint64_t> list;
    primesieve::generate_primes(first == 0 ? 0 : first - 2, first + kNumbersPerAtlasPage + 2, &list);
    const std::set<std::uint64_t> primes(list.begin(), list.end());
    int wrong = 0;
    int lit[16] = {};
    for (int y = 0; y < kPageRows; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        // The candidates of the pixel: four of its group's eight.
        int want = 0;
        for (int i = 0; i < 4; ++i) {
          const std::uint64_t n = AtlasGroupStart(page, x & ~1, y) +
                                  static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(4 * (x % 2) + i)]);
          if (n >= first + kNumbersPerAtlasPage || !primes.contains(n)) continue;
          const bool twin = primes.contains(n + 2) || (n >= 2 && primes.contains(n - 2));
          if (twin) want = kTwinPrimeCode;
          if (!twin && want == 0) want = kLonePrimeCode;
        }
        const int got = codes[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
        ++lit[got & 15];
        if (got != want && ++wrong <= 5)
          ADD_FAILURE() << "page " << page << " (" << x << ", " << y << "): " << got << ", not " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << "page " << page;
    EXPECT_GT(lit[kTwinPrimeCode], 0);
    EXPECT_GT(lit[kLonePrimeCode], 0);
  }
}

// The twin palette is zemtar0's; the others show all 16 codes in the EGA's colours,
// with the panel's colours 12..15 the same in each.
TEST(ExploreColours, PalettesKeepThePanelColours) {
  EXPECT_EQ(PaletteOf(PageColours::kTwins), BuildExplorerPalette());
  for (const PageColours c : {PageColours::kCodes, PageColours::kEveryPrime}) {
    const std::array<int, 16> palette = PaletteOf(c);
    EXPECT_EQ(std::set<int>(palette.begin(), palette.end()).size(), 16U);
    for (int code = 12; code < 16; ++code)
      EXPECT_EQ(palette[static_cast<std::size_t>(code)], BuildExplorerPalette()[static_cast<std::size_t>(code)]);
  }
}

// Caption lines wrap at the last space that fits, keep their colours, and a word
// longer than a line is broken where the line ends.
TEST(Caption, LinesWrapAtASpaceAndKeepTheirColours) {
  const auto texts = [](const std::vector<CaptionLine>& lines) {
    std::vector<std::string> out;
    for (const CaptionLine& line : lines) {
      std::string text;
      for (const CaptionPart& part : line) text += "[" + std::to_string(part.code) + "]" + part.text;
      out.push_back(text);
    }
    return out;
  };
  const std::vector<CaptionLine> lines = {
      {{"red", 12}, {" the pair  ", 15}, {"magenta", 13}}, {{"abcdefghij", 15}}, {{"fits", 15}}};
  EXPECT_EQ(texts(WrapCaption(lines, 10)),
            (std::vector<std::string>{"[12]red[15] the", "[15]pair", "[13]magenta", "[15]abcdefghij", "[15]fits"}));
  EXPECT_EQ(texts(WrapCaption(lines, 4)), (std::vector<std::string>{"[12]red", "[15]the", "[15]pair", "[13]mage", "[13]nta",
                                                                    "[15]abcd", "[15]efgh", "[15]ij", "[15]fits"}));
  EXPECT_EQ(texts(WrapCaption(lines, 80)),
            (std::vector<std::string>{"[12]red[15] the pair  [13]magenta", "[15]abcdefghij", "[15]fits"}));
}

}  // namespace
}  // namespace zemtar
