// A primality test for every 64-bit number that shares nothing with the sieves:
// trial division by the primes below 50, then the deterministic Miller-Rabin test
// with the seven bases of Sinclair, exact below 2^64. Pure.
#pragma once

#include <cstdint>

namespace zemtar {

bool IsPrime(std::uint64_t n);

}  // namespace zemtar
