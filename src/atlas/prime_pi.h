// pi(n) from what is already known: the published counts pi(10^k) and pi(2^64 - 1)
// (data/prime-counts.txt, compiled in) and the running totals of an index that holds
// every page from 0 on. Only the numbers between n and the nearest such checkpoint,
// below it or above it, are sieved; a number with no checkpoint near enough is left
// to primecount, which the layer above runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace zemtar {

struct PiCheckpoint {
  std::uint64_t x = 0;
  std::uint64_t pi = 0;  // the primes up to x, x included
};

// The published counts in increasing order, starting with pi(10) = 4 (and pi(0) = 0
// before it), the last pi(2^64 - 1).
const std::vector<PiCheckpoint>& PublishedPrimeCounts();

// How many numbers libprimesieve counts through near n in about the time primecount
// needs for pi(n) (measured on a few cores): beyond that distance from a checkpoint
// primecount is the faster way.
std::uint64_t SieveReach(std::uint64_t n);

// The checkpoint nearest n, published or from `index` (one that holds pages 0 .. P
// gives pi at the end of each of them), and whether it lies within SieveReach(n). An
// index that cannot be read is passed over: the published counts stay.
struct PiPlan {
  PiCheckpoint from;
  bool sieve = false;  // false: too far; primecount counts pi(n) whole
  bool from_index = false;
};
PiPlan PlanPi(std::uint64_t n, const std::optional<std::filesystem::path>& index = std::nullopt);

// pi(n) from the plan's checkpoint and libprimesieve's count of the numbers between,
// on `threads` threads (0: all cores), in parts so that `stop` ends it within a
// moment: nothing then.
std::optional<std::uint64_t> PiFromCheckpoint(std::uint64_t n, const PiCheckpoint& from, int threads,
                                              const std::stop_token& stop = {});

// The k-th prime (k >= 1) when a published count lies within a million primes of k:
// walked to from that checkpoint, each number tested when the walk is short, else by
// libprimesieve's iterator. Nothing otherwise, and for a k beyond the primes below 2^64.
std::optional<std::uint64_t> NthPrimeFromCheckpoint(std::uint64_t k);

}  // namespace zemtar
