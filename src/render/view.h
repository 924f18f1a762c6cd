// Views of a page: the colours it is drawn in, every prime lit, and a part of it
// magnified, from 8x with each pixel's four candidates as cells.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "page/image.h"

namespace zemtar {

// What the page's colours show, cycled with P.
enum class PageColours {
  kTwins,       // the ZEMTAR0 palette: codes 12..15 bright, so a pixel lights when its twin pair is prime
  kCodes,       // all 16 codes in their own colours
  kEveryPrime,  // every pixel with a prime lit, those with a twin of any kind highlighted
};
// Under kEveryPrime: a pixel with primes but no twin among them, and one with a twin.
inline constexpr int kLonePrimeCode = 7;
inline constexpr int kTwinPrimeCode = 10;

// The 16 colours (6-bit EGA values) of each way of colouring.
std::array<int, 16> PaletteOf(PageColours colours);

// The codes the kEveryPrime view draws for page `page` (rows 0..468, 640 a row): 0
// where a pixel holds no prime, kTwinPrimeCode where one of its primes has a prime 2
// before or after it (also across groups and pages, 29/31 and 1/-1), and
// kLonePrimeCode otherwise. 1, marked on page 0, counts as no prime.
std::vector<std::uint8_t> EveryPrimeCodes(std::uint64_t page, const PageImage& image);

// The codes of a view `width` x `height` of a page whose top left is the page pixel
// (ox, oy), each page pixel drawn zoom x zoom. `drawn` holds the codes to draw the
// page in (640 a row, rows 0..468: EveryPrimeCodes'), or is empty for the image's
// own. From 8x each pixel shows its four candidates as cells in reading order on a
// grid of code 0: a prime's cell in `prime_code`, the others in the pixel's code.
// Rows below the page's last show its last row; columns past its right edge show
// nothing (0).
std::vector<std::uint8_t> DrawView(const PageImage& image, const std::vector<std::uint8_t>& drawn, int ox, int oy, int zoom,
                                   int width, int height, std::uint8_t prime_code);

}  // namespace zemtar
