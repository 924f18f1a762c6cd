// Whether p and p + gap are consecutive primes where p + gap lies past 2^64 - 1, up to
// psi13 - 1 (page/wide.h): both ends proved by the 13-base test (page/prove.h), the
// numbers between below 2^64 as CheckGap takes them (atlas/records.h), those from 2^64
// on tested one by one when they are few, else counted by the wide kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include "page/wide.h"

namespace zemtar {

struct WideGapCheck {
  bool fits = true;      // p + gap is at most psi13 - 1
  bool positive = true;  // gap is at least 1
  bool start_prime = false;
  bool end_prime = false;
  std::uint64_t primes_between = 0;
  std::optional<Wide> first_between;
  bool Consecutive() const { return fits && positive && start_prime && end_prime && primes_between == 0; }
};

// The check of p (at most psi13 - 1) and p + gap; nothing when `stop` ended the count
// of a long stretch between them.
std::optional<WideGapCheck> CheckWideGap(Wide p, std::uint64_t gap, std::stop_token stop = {});

}  // namespace zemtar
