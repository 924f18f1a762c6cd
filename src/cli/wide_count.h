// zemtar count past 2^64 - 1: the numbers from 2^64 on counted by the wide kernel
// (atlas/wide_counts.h) on every core, with the progress bar count has below 2^64.
#pragma once

#include <array>

#include "atlas/counts.h"
#include "atlas/wide_counts.h"

namespace zemtar {

// The counts of lo..hi (kLastNumber < lo <= hi <= kWideLastNumber) of the kinds asked,
// stopped by Ctrl+C or SIGTERM (incomplete then).
WideCounts CountPast2To64(Wide lo, Wide hi, const std::array<bool, kCountKinds>& kinds, int threads, bool quiet);

}  // namespace zemtar
