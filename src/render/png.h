// PNG images of pages, through libpng, encoded in memory so that the file can be
// written atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page/image.h"
#include "render/view.h"

namespace zemtar {

// The image as an 8-bit indexed PNG with the 16 colours of `palette`, every pixel
// drawn as a `scale` x `scale` square. Nothing (and a reason) on failure.
std::optional<std::vector<std::uint8_t>> EncodePng(const ImageView& image, const Palette& palette, int scale, std::string* why);

// The palette of a page picture drawn in `colours`: PaletteOf's colours.
Palette PngPalette(PageColours colours);

}  // namespace zemtar
