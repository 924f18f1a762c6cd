// The prime page: how the numbers 0 to 4,502,399 are laid out as 4-bit colour codes
// on a 640 x 480 raster, and the small fixed tables that code and decode them.
//
// Every group of 30 numbers 30G .. 30G+29 has eight candidates coprime to 30
// (offsets 1, 7, 11, 13, 17, 19, 23, 29). Group g of row y lies in the pixel pair
// x = 2g (offsets 1, 7, 11, 13 in bits 0..3) and x = 2g + 1 (offsets 17, 19, 23, 29
// in bits 3..0). Numbers are 64-bit so that pages beyond the first (numbers above
// 2^31) can be addressed with a page index; page 0 is the one the program shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemtar {

inline constexpr int kPageRows = 469;                 // data rows 0..468
inline constexpr int kReadoutBandTop = 469;           // rows 469..479 hold the readout
inline constexpr int kLastPageRow = kPageRows - 1;
inline constexpr int kNumbersPerRow = 9600;
inline constexpr int kGroupsPerRow = 320;
inline constexpr int kNumbersPerGroup = 30;
inline constexpr int kNumbersPerPixel = 15;
inline constexpr std::int64_t kNumbersPerPage = std::int64_t{kNumbersPerRow} * kPageRows;  // 4,502,400
inline constexpr std::int64_t kContentLimit = 4'500'000;  // the page holds no number from here on
inline constexpr int kContentLimitX = 480;                // first blank pixel of the last row

// The constant data lists, in the order the program reads them.
inline constexpr std::array<int, 8> kWheelIncrements = {1, 6, 4, 2, 4, 2, 4, 6};
inline constexpr std::array<std::string_view, 16> kBitPatternTexts = {
    "0000", "1000", "0100", "1100", "0010", "1010", "0110", "1110",
    "0001", "1001", "0101", "1101", "0011", "1011", "0111", "1111"};
inline constexpr std::array<int, 8> kWeightList = {1, 2, 4, 8, 8, 4, 2, 1};
inline constexpr std::array<int, 4> kPaletteList = {60, 61, 62, 63};

// WheelOffsets(-1 .. 7): entry -1 is 0, entries 0..7 the offsets 1 .. 29,
// built as running sums of kWheelIncrements.
class WheelTable {
 public:
  WheelTable();
  int operator()(int i) const { return entries_[static_cast<std::size_t>(i + 1)]; }

 private:
  std::array<std::int16_t, 9> entries_{};
};

// BitPatterns(c): the four bits of c from bit 0 to bit 3 as "0"/"1" characters.
using BitPatternTable = std::array<std::string, 16>;
BitPatternTable BuildBitPatterns();

// PixelWeights(i): the value candidate i adds to its pixel's colour code when prime.
using WeightTable = std::array<std::int16_t, 8>;
WeightTable ReadPixelWeights();

// The tables every part reads after start-up; they never change.
struct PageTables {
  WheelTable WheelOffsets;
  BitPatternTable BitPatterns = BuildBitPatterns();
  WeightTable PixelWeights = ReadPixelWeights();
};

// Where a number is stored: page, row, pixel and bit. bit is -1 when the number is
// divisible by 2, 3 or 5 and so has no bit.
struct Place {
  std::int64_t page = 0;
  int row = 0;
  int x = 0;
  int bit = -1;
};
Place PlaceOfNumber(std::int64_t n, const PageTables& tables);

// First number of the group whose left pixel is x (even) in row y.
inline std::int64_t GroupBase(int x, int y, std::int64_t page = 0) {
  return page * kNumbersPerPage + std::int64_t{kNumbersPerRow} * y + std::int64_t{kNumbersPerPixel} * x;
}

// The eight "0"/"1" characters of a group in candidate order, from the colour codes
// of its left and right pixel.
std::string PrimeFlags(int left_code, int right_code, const PageTables& tables);

// True when the flags mark 30G+11, +13, +17 and +19 prime: a prime quadruplet.
bool IsQuadruplet(std::string_view prime_flags);

struct GroupCodes {
  int left = 0;
  int right = 0;
};
// Colour codes of a group whose candidate i is prime exactly when prime[i].
GroupCodes CodeGroup(const std::array<bool, 8>& prime, const WeightTable& weights);

// ExplorerPalette: black for codes 0..11, the palette list for 12..15, so only
// pixels holding a twin pair are bright.
std::array<int, 16> BuildExplorerPalette();

}  // namespace zemtar
