#include "explorer/readout.h"

#include "explorer/screen_file.h"
#include "pagefile/pcx.h"

namespace zemtar {

void LoadPageAndLegend(Platform& platform) {
  LoadPcxImage(platform, 0, 0, kPageFileReadName, 0);
  platform.DrawGraphicText(kReadoutTextTop, 520, kPlainColour, kReadoutFont, kReadoutGlyphHeight, " Q=QUITT");
  platform.DrawGraphicText(kReadoutTextTop, 600, kPrimeColour, kReadoutFont, kReadoutGlyphHeight, "PRIM");
}

void ShowReadout(Platform& platform, const PageTables& tables, const int& x, const int& y) {
  const std::int64_t base = ScreenGroupBase(x, y);
  const int c1 = platform.ReadPixel(x, y);
  const int c2 = platform.ReadPixel(x + 1, y);
  const std::string flags = PrimeFlags(c1, c2, tables);
  platform.FillRectangle(0, kReadoutBandTop, kNumberAreaRight, kScreenHeight - 1, 0);
  for (int i = 0; i < 8; ++i) {
    const int colour = flags[static_cast<std::size_t>(i)] == '0' ? kPlainColour : kPrimeColour;
    // The slot of the number 1 at the very start of the page names the primes
    // 2, 3 and 5, which have no bits of their own.
    const std::string text = x + y + i == 0 ? "2  3  5" : NumberToText(base + tables.WheelOffsets(i));
    platform.DrawGraphicText(kReadoutTextTop, kReadoutColumnWidth * i, colour, kReadoutFont, kReadoutGlyphHeight, text);
  }
  if (IsQuadruplet(flags)) platform.PlayMusicString(kQuadrupletTune);
}

}  // namespace zemtar
