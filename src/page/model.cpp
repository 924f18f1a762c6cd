#include "page/model.h"

#include "platform/text.h"

namespace zemtar {

WheelTable::WheelTable() {
  entries_[0] = 0;
  for (std::size_t i = 0; i < kWheelIncrements.size(); ++i) {
    entries_[i + 1] = static_cast<std::int16_t>(entries_[i] + kWheelIncrements[i]);
  }
}

BitPatternTable BuildBitPatterns() {
  BitPatternTable table;
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = std::string(kBitPatternTexts[c]);
  return table;
}

WeightTable ReadPixelWeights() {
  WeightTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int16_t>(kWeightList[i]);
  return table;
}

Place PlaceOfNumber(std::int64_t n, const PageTables& tables) {
  Place place;
  place.page = n / kNumbersPerPage;
  const std::int64_t within = n % kNumbersPerPage;
  place.row = static_cast<int>(within / kNumbersPerRow);
  place.x = static_cast<int>((within % kNumbersPerRow) / kNumbersPerPixel);
  const int r = static_cast<int>(n % kNumbersPerGroup);
  for (int i = 0; i < 8; ++i) {
    if (tables.WheelOffsets(i) == r) place.bit = i < 4 ? i : 7 - i;
  }
  return place;
}

std::string PrimeFlags(int left_code, int right_code, const PageTables& tables) {
  const std::string right = "000" + BinaryDigits(right_code & 0x0F);
  return tables.BitPatterns[static_cast<std::size_t>(left_code & 0x0F)] + right.substr(right.size() - 4);
}

bool IsQuadruplet(std::string_view prime_flags) {
  return prime_flags.size() >= 6 && prime_flags.substr(2, 4) == "1111";
}

GroupCodes CodeGroup(const std::array<bool, 8>& prime, const WeightTable& weights) {
  GroupCodes codes;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!prime[i]) continue;
    (i < 4 ? codes.left : codes.right) += weights[i];
  }
  return codes;
}

std::array<int, 16> BuildExplorerPalette() {
  std::array<int, 16> palette{};
  for (std::size_t i = 0; i < kPaletteList.size(); ++i) palette[12 + i] = kPaletteList[i];
  return palette;
}

}  // namespace zemtar
