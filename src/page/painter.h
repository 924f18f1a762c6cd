// Builds the prime page: a segmented sieve of Eratosthenes, one page row (9,600
// numbers) at a time, painting each row's pixel pairs as soon as it is sieved.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "page/model.h"
#include "platform/platform.h"

namespace zemtar {

// One flag per number of a row: 0 = not crossed off, 1 = crossed off.
using SieveWindow = std::array<std::uint8_t, kNumbersPerRow>;

// The divisor limit of row y: the square root of the row's last number, rounded.
int DivisorLimit(int y);

// The first odd multiple of d that the sieve crosses off in the row starting at B.
std::int32_t FirstMultiple(std::int32_t d, std::int32_t block_start);

// Clears and sieves the window of row y. Afterwards the candidates with flag 0 are
// the row's primes above 5 (and, in row 0, the number 1).
void SieveRow(int y, SieveWindow& window);

// The colour codes of group g of a sieved row.
GroupCodes CodeSievedGroup(const SieveWindow& window, int g, const PageTables& tables, const WeightTable& weights);

// Sieves and paints rows 0 to 468, polling the keyboard after each row. Returns
// false when a key stopped it (the key is consumed).
bool PaintPageRows(Platform& platform, const PageTables& tables);

// Sieves and paints rows 0 to 468, blanks the end of row 468 beyond the content
// limit and saves the page as the page file. A key pressed while painting stops it
// after the current row, without blanking and without saving.
void PaintPrimePage(Platform& platform, const PageTables& tables);

}  // namespace zemtar
