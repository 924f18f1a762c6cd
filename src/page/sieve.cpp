#include "page/sieve.h"

#include <cmath>

namespace zemtar {

std::uint64_t DivisorLimitAt(std::uint64_t row_start) {
  const std::uint64_t last = row_start + kNumbersPerRow - 1;
  auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(last)));
  while (root * root > last) --root;
  while ((root + 1) * (root + 1) <= last) ++root;
  // Rounded to the nearest whole number, as the page 0 limit is.
  const std::uint64_t half = root * (root + 1);  // root < 2^32: no overflow
  return half < last ? root + 1 : root;
}

int DivisorLimit(int y) {
  const std::int32_t last = kNumbersPerRow * y + kNumbersPerRow - 1;
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(last))));
}

std::int32_t FirstMultiple(std::int32_t d, std::int32_t block_start) {
  // In row 0 the divisor lies in the window itself: start at d*d so that d stays.
  if (d > block_start) return d * d;
  return block_start + 2 * d - (block_start + d) % (2 * d);
}

std::uint64_t FirstMultipleAt(std::uint64_t d, std::uint64_t row_start) {
  if (d > row_start) return d * d;
  return row_start + 2 * d - (row_start + d) % (2 * d);
}

void SieveRow(int y, SieveWindow& window) {
  SieveRowAt(static_cast<std::uint64_t>(kNumbersPerRow) * static_cast<std::uint64_t>(y), window);
}

void SieveRowAt(std::uint64_t row_start, SieveWindow& window) {
  window.fill(0);
  const std::uint64_t row_end = row_start + kNumbersPerRow - 1;
  const std::uint64_t lim = DivisorLimitAt(row_start);
  // Every odd divisor from 7 on; composite ones only repeat work, 2, 3 and 5 are
  // never needed because their multiples are no candidates.
  for (std::uint64_t d = 7; d <= lim; d += 2) {
    const std::uint64_t stride = 2 * d;
    for (std::uint64_t m = FirstMultipleAt(d, row_start); m <= row_end && m >= row_start; m += stride) {
      window[static_cast<std::size_t>(m - row_start)] = 1;
      if (row_end - m < stride) break;  // the next step would pass the row (and might wrap)
    }
  }
}

GroupCodes CodeSievedGroup(const SieveWindow& window, int g, const PageTables& tables, const WeightTable& weights) {
  std::array<bool, 8> prime{};
  const int k = kNumbersPerGroup * g;
  for (int i = 0; i < 8; ++i)
    prime[static_cast<std::size_t>(i)] = window[static_cast<std::size_t>(k + tables.WheelOffsets(i))] == 0;
  return CodeGroup(prime, weights);
}

}  // namespace zemtar
