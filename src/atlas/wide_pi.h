// pi(n) past 2^64 - 1, up to psi13 - 1 (page/wide.h): from the nearest published count
// (pi(2^64 - 1) and pi(10^20) ... pi(10^24), OEIS A006880) and the wide kernel's count
// of the numbers between where that is quicker, else from libprimecount's 128-bit count
// (which reaches 10^31). Both ways are priced by their measured costs, so that a front
// end can say beforehand how long a count will take.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "page/wide.h"

namespace zemtar {

struct WidePiCheckpoint {
  Wide x = 0;
  Wide pi = 0;  // the primes up to x, x included
};

// pi(2^64 - 1), pi(10^20), ..., pi(10^24), in increasing order.
const std::vector<WidePiCheckpoint>& WidePublishedPrimeCounts();

// How pi(n) is counted: from the checkpoint, sieving the numbers between, or (sieve
// false) by primecount; and what it costs in seconds of one core (measured).
struct WidePiPlan {
  WidePiCheckpoint from;
  bool sieve = false;
  double core_seconds = 0;
};
// For kLastNumber < n <= kWideLastNumber.
WidePiPlan PlanWidePi(Wide n);

// The measured costs on one core: primecount's pi(n), and the wide kernel's count of
// `numbers` numbers past 2^64.
double PrimecountCoreSeconds(Wide n);
double WideSieveCoreSeconds(Wide numbers);

// pi(n) by the plan, the sieve on `threads` threads (0: all cores): nothing when `stop`
// ended the sieve. primecount, once started, cannot be stopped. Throws what
// primecount throws, and std::runtime_error when it answers no count.
std::optional<Wide> WidePi(Wide n, const WidePiPlan& plan, int threads, std::stop_token stop = {});

// The k-th prime past 2^64 - 1 (k above pi(2^64 - 1)) when one of the counts above
// lies within kWideNthReach primes of k: walked to from it by the wide kernel, a page at
// a time on `threads` threads (0: all cores). Nothing otherwise, or when stopped.
// (libprimecount 7.6's nth_prime finds only primes below 2^63.)
inline constexpr std::uint64_t kWideNthReach = 1'000'000;
std::optional<Wide> WideNthPrime(Wide k, int threads, std::stop_token stop = {});

// pi(n) from libprimecount alone (n at most 10^31).
Wide PrimecountWide(Wide n);

}  // namespace zemtar
