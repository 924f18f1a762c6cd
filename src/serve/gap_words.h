// Why p and p + gap are not consecutive primes, in words of the table of words (the rows
// gap_check.*): the reason of the server's /api/verify-gap and of the command line's
// records check, which says it in English.
#pragma once

#include <cstdint>
#include <string>

#include "live/live_atlas.h"     // WideGapCheck
#include "live/records_cache.h"  // GapCheck
#include "words/words.h"

namespace zemtar {

// "7 is not prime; 2 primes lie between them, the first 11"; empty when they are
// consecutive primes. Numbers in plain digits, as the API and the command line write them.
std::string GapCheckReason(Language language, std::uint64_t p, std::uint64_t gap, const GapCheck& check);

// The same for a check that reaches past 2^64 - 1 (CheckWideGap).
std::string WideGapCheckReason(Language language, Wide p, std::uint64_t gap, const WideGapCheck& check);

}  // namespace zemtar
