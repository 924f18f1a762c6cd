// The code page 437 glyphs of the display: 8x16 cells for text on the 80x30 grid
// and the 8x8 set used for graphic text. Row r of byte c is glyphs[c][r], bit 7 the
// leftmost pixel. Generated at build time from the console fonts.
#pragma once

#include <cstdint>

namespace zemtar {

extern const std::uint8_t kGlyphs8x16[256][16];
extern const std::uint8_t kGlyphs8x8[256][8];

}  // namespace zemtar
