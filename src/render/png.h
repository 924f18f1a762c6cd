// PNG images of pages, through libpng, encoded in memory so that the file can be
// written atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page/image.h"

namespace zemtar {

// The image as an 8-bit indexed PNG with the 16 colours of `palette`, every pixel
// drawn as a `scale` x `scale` square. Nothing (and a reason) on failure.
std::optional<std::vector<std::uint8_t>> EncodePng(const ImageView& image, const Palette& palette, int scale,
                                                   std::string* why);

// The colours a page picture is drawn in: only twin pairs bright, as in the
// explorer, or the 16 default colours of the codes.
enum class PagePalette { kTwin, kCodes };
Palette PaletteFor(PagePalette palette);

}  // namespace zemtar
