// zemtar verify-gap for a gap that ends past 2^64 - 1 (atlas/wide_gap.h): the same
// words, JSON and statuses as below 2^64, the numbers written in full.
#pragma once

#include <cstdint>

#include "page/wide.h"

namespace zemtar {

// 0 when p and p + gap are consecutive primes, 1 (saying why) when not; a UsageError
// for a gap of 0 or one whose end lies past psi13 - 1.
int WideVerifyGap(Wide p, std::uint64_t gap, bool json);

}  // namespace zemtar
