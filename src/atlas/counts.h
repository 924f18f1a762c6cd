// Counts of primes and prime k-tuplets in any range of numbers [lo, hi], both ends
// included, as libprimesieve counts them: a tuplet counts when all its members lie in
// the range. The range is counted in parts bounded by their work, on a pool of
// threads, so that the work can tell how far it has got and be stopped at once.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "atlas/result.h"
#include "page/problems.h"

namespace zemtar {

// What is counted: primes (1), twins (2) ... sextuplets (6), as primesieve's -c1 ... -c6.
inline constexpr int kCountKinds = 6;

struct RangeCountOptions {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;                   // lo <= hi
  std::array<bool, kCountKinds> kinds{};  // kinds[k - 1]: count kind k
  int threads = 0;                        // 0: all cores
  // An index whose rows give the whole pages of the range it holds: the numbers
  // before the first whole page, after the last and on the pages it lacks are sieved.
  std::optional<std::filesystem::path> index;
  std::stop_token stop;
  // Once, before any part is counted: how many parts there are.
  std::function<void(std::uint64_t parts)> planned;
  // After each part, from the worker threads, one call at a time; never after
  // CountRange has returned.
  std::function<void()> counted;
};

struct RangeCounts {
  std::array<std::optional<std::uint64_t>, kCountKinds> counts;  // the kinds asked for
  bool complete = false;                                         // false: stopped after lo .. counted_to
  std::uint64_t counted_to = 0;                                  // valid when anything was counted
  bool any_counted = false;
  // The whole pages of the range, first and last, when an index was given.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> whole_pages;
  // The same when the index held any of them.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pages_from_index;
  // Of those, the runs of pages the index lacks, first and last page each: sieved.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pages_sieved;
  // Stopped with parts under way, left to end on their threads: a program that ends now
  // ends without its static destructors, which those threads may still need.
  bool parts_left = false;
};

// The largest number libprimesieve counts up to (2^64 - 1 for primesieve 11).
std::uint64_t CountLimit();

// Counts through libprimesieve (one kind) or one pass over the primes (several), and
// the whole pages from the index where it holds them. Once the stop is requested no
// part is begun; parts under way are waited for a moment and then left to end on their
// threads, whose results are dropped. Throws what libprimesieve throws; the problem
// of an index that cannot be read.
Result<RangeCounts, Problem> CountRange(const RangeCountOptions& options);

// How many parts [lo, hi] is sieved in on `threads` threads: none more than a moment's
// work on one core where its start allows (libprimesieve's sieving primes up to the
// square root), at least eight a thread where each is still long beside its start, so
// that the threads end together.
std::uint64_t CountParts(std::uint64_t lo, std::uint64_t hi, int threads);
// The last number of part k (from 0) of `parts` of [lo, hi], as long as one another.
std::uint64_t CountPartEnd(std::uint64_t lo, std::uint64_t hi, std::uint64_t parts, std::uint64_t k);

// Whether pi(hi) - pi(lo - 1) from primecount costs less than sieving lo .. hi, by the
// measured costs of both on one core.
bool PrimecountIsQuicker(std::uint64_t lo, std::uint64_t hi);

}  // namespace zemtar
