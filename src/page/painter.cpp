#include "page/painter.h"

#include <cmath>

#include "pagefile/pcx.h"

namespace zemtar {

int DivisorLimit(int y) {
  const std::int32_t last = kNumbersPerRow * y + kNumbersPerRow - 1;
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(last))));
}

std::int32_t FirstMultiple(std::int32_t d, std::int32_t block_start) {
  // In row 0 the divisor lies in the window itself: start at d*d so that d stays.
  if (d > block_start) return d * d;
  return block_start + 2 * d - (block_start + d) % (2 * d);
}

void SieveRow(int y, SieveWindow& window) {
  window.fill(0);
  const std::int32_t block_start = kNumbersPerRow * y;
  const std::int32_t block_end = block_start + kNumbersPerRow - 1;
  const int lim = DivisorLimit(y);
  // Every odd divisor from 7 on; composite ones only repeat work, 2, 3 and 5 are
  // never needed because their multiples are no candidates.
  for (std::int32_t d = 7; d <= lim; d += 2) {
    const std::int32_t stride = 2 * d;
    for (std::int32_t m = FirstMultiple(d, block_start); m <= block_end; m += stride) {
      window[static_cast<std::size_t>(m - block_start)] = 1;
    }
  }
}

GroupCodes CodeSievedGroup(const SieveWindow& window, int g, const PageTables& tables, const WeightTable& weights) {
  std::array<bool, 8> prime{};
  const int k = kNumbersPerGroup * g;
  for (int i = 0; i < 8; ++i) prime[static_cast<std::size_t>(i)] = window[static_cast<std::size_t>(k + tables.WheelOffsets(i))] == 0;
  return CodeGroup(prime, weights);
}

bool PaintPageRows(Platform& platform, const PageTables& tables) {
  const WeightTable weights = ReadPixelWeights();
  SieveWindow window;
  for (int y = 0; y < kPageRows; ++y) {
    SieveRow(y, window);
    for (int g = 0; g < kGroupsPerRow; ++g) {
      const GroupCodes codes = CodeSievedGroup(window, g, tables, weights);
      platform.SetPixel(2 * g, y, codes.left);
      platform.SetPixel(2 * g + 1, y, codes.right);
    }
    if (!platform.PollKey().empty()) return false;
  }
  return true;
}

void PaintPrimePage(Platform& platform, const PageTables& tables) {
  if (!PaintPageRows(platform, tables)) return;
  platform.DrawLine(kContentLimitX, kLastPageRow, kScreenWidth - 1, kLastPageRow, 0);
  SavePcxRegion(platform, kPageFileWriteName, 0, 0, kScreenWidth - 1, kLastPageRow);
}

}  // namespace zemtar
