// PNG images of pages, through libpng, encoded in memory so that the file can be
// written atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page/image.h"
#include "render/view.h"

namespace zemtar {

// A text chunk (tEXt) of a PNG: a keyword of 1 to 79 Latin-1 characters and its text.
struct PngText {
  std::string keyword;
  std::string text;
};

// The image as an 8-bit indexed PNG with the 16 colours of `palette`, every pixel
// drawn as a `scale` x `scale` square, and `texts` as tEXt chunks before the pixels.
// `more` (6-bit EGA values) adds palette entries 16, 17 ... for codes that are no
// page code (what is drawn beside a page's pixels); any other code keeps its low 4
// bits. Nothing (and a reason) on failure.
std::optional<std::vector<std::uint8_t>> EncodePng(const ImageView& image, const Palette& palette, int scale, std::string* why,
                                                   std::span<const PngText> texts = {}, std::span<const std::uint8_t> more = {});

// The name of a way of colouring on the command line, in the web page's tile
// addresses and in saved pictures: twin, codes, primes.
std::string_view PaletteName(PageColours colours);
std::optional<PageColours> PaletteNamed(std::string_view name);

// What a saved picture of page `page` drawn in `colours` says about itself: Title,
// Description and Software, and zemtar:page, zemtar:first, zemtar:last and
// zemtar:palette for programs (the numbers in decimal digits).
std::vector<PngText> PagePictureTexts(std::uint64_t page, PageColours colours);

// A caption of a page picture: lines of parts, each part drawn in its colour code
// (under PaletteOf(colours), where 0 is black and 15 white in every way of
// colouring). The first line names the page and its first and last number, the
// others are the key to the colours.
struct CaptionPart {
  std::string text;
  std::uint8_t code = 15;
};
using CaptionLine = std::vector<CaptionPart>;
std::vector<CaptionLine> PageCaption(std::uint64_t page, PageColours colours);

// Rows of a caption band: kCaptionLineHeight a line and kCaptionMargin above and
// below, 8 pixels a character.
inline constexpr int kCaptionLineHeight = 10;
inline constexpr int kCaptionMargin = 3;
inline constexpr int CaptionRows(std::size_t lines) { return 2 * kCaptionMargin + kCaptionLineHeight * static_cast<int>(lines); }

// The lines wrapped to at most `columns` characters each: a line too long is broken
// at its last space that leaves the part before it within `columns` (that space and
// those after it dropped), or, with no such space, after `columns` characters. Each
// character keeps its colour.
std::vector<CaptionLine> WrapCaption(std::span<const CaptionLine> lines, std::size_t columns);

// The image's codes with its caption in a band below it, on black (code 0), in an
// 8x8 font of code page 437 (glyphs[c][r], bit 7 the leftmost pixel); the picture is
// as wide as before. The lines are wrapped to the picture's width (WrapCaption, 8
// pixels a character), the band CaptionRows(wrapped lines) rows high.
std::vector<std::uint8_t> WithCaption(const ImageView& image, std::span<const CaptionLine> lines,
                                      const std::uint8_t (*glyphs)[8]);

// The palette of a page picture drawn in `colours`: PaletteOf's colours.
Palette PngPalette(PageColours colours);

}  // namespace zemtar
