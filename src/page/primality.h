// A primality test for every 64-bit number that shares nothing with the sieves:
// trial division by the primes below 50, then the deterministic Miller-Rabin test
// with the seven bases of Sinclair, exact below 2^64. Pure.
#pragma once

#include <cstdint>

namespace zemtar {

bool IsPrime(std::uint64_t n);

// Whether a page sets the bit of the candidate n: n is prime, or n is the 1 that page
// 0 marks in the place of 2, 3 and 5 (see MarksOne).
inline bool IsMarked(std::uint64_t n) { return n == 1 || IsPrime(n); }

}  // namespace zemtar
