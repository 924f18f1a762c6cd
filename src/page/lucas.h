// A second primality test for the wide numbers, to check page/prove.h by a different
// method: the Baillie-PSW test, the strong test to base 2 beside the strong Lucas test
// with Selfridge's parameters (method A). No composite is known to pass it, and none
// below 2^64 does. It shares no code with page/prove.h and page/montgomery.h: its
// products are plain 256-bit ones, reduced by division, so that one fault cannot hide
// in both. Slower; for tests and checks, not for building pages. Pure.
#pragma once

#include "page/wide.h"

namespace zemtar {

// Whether n passes the Baillie-PSW test, for n below 2^82 (std::out_of_range past it).
bool IsPrimeByLucas(Wide n);

}  // namespace zemtar
