// The row sieve: a plain segmented sieve of Eratosthenes over one page row (9,600
// numbers), by every odd divisor from 7 up to the square root of the row's end. It
// is the slow, obviously right method the painter uses on page 0 and the checker
// uses for small rows. Pure, usable from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "page/model.h"

namespace zemtar {

// One flag per number of a row: 0 = not crossed off, 1 = crossed off.
using SieveWindow = std::array<std::uint8_t, kNumbersPerRow>;

// The divisor limit of row y of page 0: the square root of the row's last number, rounded.
int DivisorLimit(int y);
// The same for the row that starts at `row_start`.
std::uint64_t DivisorLimitAt(std::uint64_t row_start);

// The first odd multiple of d that the sieve crosses off in the row starting at B.
std::int32_t FirstMultiple(std::int32_t d, std::int32_t block_start);
std::uint64_t FirstMultipleAt(std::uint64_t d, std::uint64_t row_start);

// Clears and sieves the window of row y of page 0. Afterwards the candidates with
// flag 0 are the row's primes above 5 (and, in row 0, the number 1).
void SieveRow(int y, SieveWindow& window);
// The same for the row of 9,600 numbers that starts at `row_start` (a multiple of 30).
void SieveRowAt(std::uint64_t row_start, SieveWindow& window);

// The colour codes of group g of a sieved row.
GroupCodes CodeSievedGroup(const SieveWindow& window, int g, const PageTables& tables, const WeightTable& weights);

}  // namespace zemtar
