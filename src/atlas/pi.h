// pi(n) and the k-th prime for any n below 2^64: from the nearest checkpoint and a short
// sieve where one is near enough (atlas/prime_pi.h), else from primecount. These take
// as long as they take: the live atlas runs them on a thread of its own, the command
// line in a child process when it must be able to stop them.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include "atlas/prime_pi.h"
#include "page/result.h"

namespace zemtar {

// pi(n): the number of primes up to n, for any n below 2^64, from the nearest
// published count and a short sieve where one is near enough, else from primecount.
std::uint64_t Pi(std::uint64_t n);
// The same by `plan` (PlanPi's), the sieve on `threads` threads (0: all cores):
// nothing when `stop` ends the sieve. primecount, once started, cannot be stopped.
std::optional<std::uint64_t> Pi(std::uint64_t n, const PiPlan& plan, int threads, const std::stop_token& stop);
// pi(n) from primecount alone.
std::uint64_t Primecount(std::uint64_t n);
// The largest k whose k-th prime primecount finds: pi(2^63), as its nth_prime finds
// only primes below 2^63.
inline constexpr std::uint64_t kLastNthPrime = 216'289'611'853'439'384;
// Why there is no k-th prime to give: k = 0 (the primes count from 1), or k above
// kLastNthPrime and far from every published count. The front ends word it (nth.*).
enum class NthPrimeError { kZero, kBeyondReach };
// The k-th prime (k >= 1; the first is 2): walked to from a published count within
// a million primes of k, else from primecount on `threads` threads (0: all cores).
Result<std::uint64_t, NthPrimeError> NthPrime(std::uint64_t k, int threads);

}  // namespace zemtar
