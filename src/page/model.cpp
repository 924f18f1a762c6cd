#include "page/model.h"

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

AtlasPlace AtlasPlaceOf(std::uint64_t n) {
  AtlasPlace place;
  place.page = n / kNumbersPerAtlasPage;
  const std::uint64_t within = n % kNumbersPerAtlasPage;
  place.row = static_cast<int>(within / kNumbersPerRow);
  place.x = static_cast<int>((within % kNumbersPerRow) / kNumbersPerGroup) * 2;
  place.candidate = CandidateOfOffset(static_cast<int>(n % kNumbersPerGroup));
  return place;
}

ScreenPlace ScreenPlaceOfNumber(std::int64_t n, const PageTables& tables) {
  ScreenPlace place;
  place.page = n / kNumbersPerScreen;
  const std::int64_t within = n % kNumbersPerScreen;
  place.row = static_cast<int>(within / kNumbersPerRow);
  place.x = static_cast<int>((within % kNumbersPerRow) / kNumbersPerPixel);
  const int r = static_cast<int>(n % kNumbersPerGroup);
  for (int i = 0; i < 8; ++i) {
    if (tables.WheelOffsets(i) == r) place.bit = BitOfCandidate(i);
  }
  return place;
}

int CandidateOfOffset(int r) {
  for (int i = 0; i < 8; ++i) {
    if (kCandidateOffsets[static_cast<std::size_t>(i)] == r) return i;
  }
  return -1;
}

namespace {

// The candidate bits that each colour code of a left or right pixel stands for.
constexpr std::array<std::uint8_t, 16> MaskTable(bool right) {
  std::array<std::uint8_t, 16> table{};
  for (int code = 0; code < 16; ++code) {
    for (std::size_t i = right ? 4 : 0; i < (right ? 8U : 4U); ++i) {
      if ((code & kWeightList[i]) != 0)
        table[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(table[static_cast<std::size_t>(code)] | 1U << i);
    }
  }
  return table;
}
constexpr std::array<std::uint8_t, 16> kLeftMasks = MaskTable(false);
constexpr std::array<std::uint8_t, 16> kRightMasks = MaskTable(true);

}  // namespace

std::uint8_t MaskOfCodes(int left_code, int right_code) {
  return static_cast<std::uint8_t>(kLeftMasks[static_cast<std::size_t>(left_code & 0x0F)] |
                                   kRightMasks[static_cast<std::size_t>(right_code & 0x0F)]);
}

GroupCodes CodesOfMask(std::uint8_t mask) {
  GroupCodes codes;
  for (std::size_t i = 0; i < 8; ++i) {
    if (((mask >> i) & 1) != 0) (i < 4 ? codes.left : codes.right) += kWeightList[i];
  }
  return codes;
}

std::string PrimeFlags(int left_code, int right_code, const PageTables& tables) {
  (void)tables;
  const std::uint8_t mask = MaskOfCodes(left_code, right_code);
  std::string flags(8, '0');
  for (std::size_t i = 0; i < 8; ++i) {
    if ((mask >> i) & 1) flags[i] = '1';
  }
  return flags;
}

bool IsQuadruplet(std::string_view prime_flags) { return prime_flags.size() >= 6 && prime_flags.substr(2, 4) == "1111"; }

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
