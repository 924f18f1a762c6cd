// The primes of consecutive pages from one libprimesieve iterator, page by page:
// what the searches and the page figures need without a page image. Pure.
#pragma once

#include <cstdint>
#include <primesieve.hpp>
#include <span>
#include <vector>

#include "page/stats.h"

namespace zemtar {

// How far past a page's end its constellations reach: a sextuplet spans 16.
inline constexpr std::uint64_t kPatternReach = 16;

class PrimeRun {
 public:
  // The pages first_page .. last_page (at most the last page of the atlas).
  PrimeRun(std::uint64_t first_page, std::uint64_t last_page);
  // Moves on to the next page of the run (the first at the first call).
  void Next();
  std::uint64_t Page() const { return page_; }
  // The primes of the page, Primes()[0 .. OnPage()), then those past its end up to
  // the first more than kPatternReach past it: the end of its last gap and of its
  // constellations. None lie past the last number of the atlas, so on the last page
  // patterns and gaps end at its own end, as on its image.
  std::span<const std::uint64_t> Primes() const { return primes_; }
  std::size_t OnPage() const { return on_page_; }

 private:
  std::uint64_t page_;
  std::uint64_t next_page_;
  primesieve::iterator it_;
  std::size_t taken_ = 0;  // primes of the iterator's buffer taken so far
  bool done_ = false;      // a prime past the last number of the atlas was reached
  std::vector<std::uint64_t> primes_;
  std::size_t on_page_ = 0;
};

// The figures of the page PrimeRun stands on, as ComputeStats gives them from its image.
PageStats StatsOfRun(const PrimeRun& run);

// The first form (1 or 2) of the constellation with these offsets after its first
// prime that starts at primes[i], looking only at primes[i+1 ..]; 0 when none.
int FormAt(std::span<const std::uint64_t> primes, std::size_t i, int pattern);

}  // namespace zemtar
