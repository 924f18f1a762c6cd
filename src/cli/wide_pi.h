// zemtar pi and where's pi past 2^64 - 1 (atlas/wide_pi.h): the count from a published
// count and the wide kernel, or from libprimecount's 128-bit count, its cost said
// first in words when it runs in primecount.
#pragma once

#include <optional>
#include <string>

#include "atlas/wide_pi.h"

namespace zemtar {

// How long the plan takes on `threads` threads (0: every core), in words: "about 2
// minutes on 15 cores".
std::string WidePiCost(const WidePiPlan& plan, int threads);
// Whether the plan takes less than ten seconds on every core: where counts pi(N) unasked.
bool WidePiIsCheap(const WidePiPlan& plan);
// pi(n) by the plan, primecount on `threads` threads, said first on standard error
// (as "zemtar COMMAND: ...") when primecount counts and `tell`; nothing when Ctrl+C
// or SIGTERM stopped the sieve. Throws what primecount throws.
std::optional<Wide> CountWidePi(Wide n, const WidePiPlan& plan, int threads, const char* command, bool tell);
// `zemtar pi X` for X past 2^64 - 1.
int WidePiCommand(Wide x, int threads, bool json, bool quiet);

}  // namespace zemtar
