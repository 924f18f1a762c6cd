// The primes of consecutive pages from one libprimesieve iterator, page by page:
// what the searches and the page figures need without a page image. Pure.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <primesieve.hpp>
#include <span>
#include <vector>

#include "page/stats.h"

namespace zemtar {

// How far past a page's end its constellations reach: a sextuplet spans 16.
inline constexpr std::uint64_t kPatternReach = 16;

// The primes of the pages first_page .. last_page walked where libprimesieve's
// iterator leaves them, in its buffer of about a thousand primes: a page's border is
// a position in a buffer, and only at a buffer's border are the last few primes
// carried over, beside the first few of the next buffer, so that every prime walked
// has the primes after it that its gap and its constellations need.
class PrimeRun {
 public:
  // The primes after each walked prime that a stretch holds: a sextuplet's five.
  static constexpr std::size_t kLook = 5;

  // The pages first_page .. last_page (at most the last page of the atlas).
  PrimeRun(std::uint64_t first_page, std::uint64_t last_page);
  PrimeRun(const PrimeRun&) = delete;
  PrimeRun& operator=(const PrimeRun&) = delete;

  // Moves on to the next page of the run (the first at the first call); the primes of
  // the page before that were not walked are passed over.
  void Next();
  std::uint64_t Page() const { return page_; }

  // Walks the primes of the page, or what is left of them, in stretches in increasing
  // order: look(primes, n) for each, where primes[0 .. n) are the page's next n primes
  // (n >= 1) and primes[n ..] the primes after them, at least kLook past the n-th, or
  // all there are below 2^64 (none lie past the largest prime below 2^64, so on the
  // last page gaps and patterns end at its own end, as on its image). look returns
  // false to stop: the rest of the page is passed over by Next.
  template <typename Look>
  void Walk(Look&& look) {
    for (;;) {
      if (at_ >= safe_ && !Advance()) return;
      const std::uint64_t* from = window_ + at_;
      const std::uint64_t* to = window_ + safe_;
      // Most stretches lie wholly on the page.
      const std::uint64_t* stop = to[-1] <= end_ ? to : std::upper_bound(from, to, end_);
      const auto n = static_cast<std::size_t>(stop - from);
      if (n == 0) return;  // the page has ended
      at_ += n;
      if (!look(std::span<const std::uint64_t>(from, window_ + size_), n) || stop != to) return;
    }
  }

 private:
  // Moves to the next window that holds a prime to walk; false when the stream has none.
  bool Advance();

  std::uint64_t page_;
  std::uint64_t next_page_;
  std::uint64_t end_ = 0;  // the last number of the page
  bool started_ = false;   // Next has been called
  primesieve::iterator it_;
  // The primes walked now: the iterator's buffer, or the carried ones at its border.
  // window_[at_ .. safe_) are yet to be walked, each followed by kLook primes in
  // window_[.. size_) (all of them, where the stream ends, are walked).
  const std::uint64_t* window_ = nullptr;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  std::size_t safe_ = 0;
  bool carried_ = false;  // window_ is carry_: at its end the walk goes on in the buffer
  bool final_ = false;    // the window ends with the largest prime below 2^64
  std::vector<std::uint64_t> carry_;
};

// About the most memory a PrimeRun over first_page .. last_page holds at once: most of
// it is libprimesieve's, its sieving primes whose multiples fall in the run, which
// grows with the run's height and length (near 2^64 about 30 MB for one page, 170 MB
// for 64). Measured as the peak resident memory of one run (bench/prime_run_memory.cpp
// prints it beside this).
std::size_t PrimeRunBytes(std::uint64_t first_page, std::uint64_t last_page);

// The primes of [lo, hi] (kinds[0]), and the twins ... sextuplets (kinds[1] ..
// kinds[5]) whose first member lies in [lo, hi] and all of whose members are at most
// `limit` (limit >= hi), as primesieve's -c1 ... -c6 count them: in one pass over
// the primes of [lo, min(limit, hi + kPatternReach)], one lookup of the steps to
// each prime's next five.
std::array<std::uint64_t, 6> CountsOfRange(std::uint64_t lo, std::uint64_t hi, std::uint64_t limit);

// The figures of the page PrimeRun stands on, as ComputeStats gives them from its image;
// walks the page.
PageStats StatsOfRun(PrimeRun& run);

// The forms of each k-tuplet as the differences of consecutive primes: the members
// of every form are consecutive primes, since the numbers between them are multiples
// of 3 (and below 7 no form has other primes between its members). The same forms as
// FormsOf, in the same order; 0 ends a list.
inline constexpr std::uint8_t kFormSteps[5][2][5] = {
    {{2, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},  // twins
    {{2, 4, 0, 0, 0}, {4, 2, 0, 0, 0}},  // triplets
    {{2, 4, 2, 0, 0}, {0, 0, 0, 0, 0}},  // quadruplets
    {{2, 4, 2, 4, 0}, {4, 2, 4, 2, 0}},  // quintuplets
    {{4, 2, 4, 2, 4}, {0, 0, 0, 0, 0}},  // sextuplets
};

// The distance of the second prime of the pairs, cousin and sexy primes.
inline constexpr std::uint64_t kPairDistance[2] = {4, 6};
// No constellation starts at a prime whose next prime is further than this.
inline constexpr std::uint64_t kLongestFirstStep = 6;

// The first form (1 or 2) of constellation `pattern` that starts at primes[i],
// looking only at primes[i+1 ..]; 0 when none.
inline int FormAt(std::span<const std::uint64_t> primes, std::size_t i, int pattern) {
  if (pattern >= 5) {
    // A pair: its second prime is one of the next few, whatever lies between.
    const std::uint64_t want = primes[i] + kPairDistance[pattern - 5];
    for (std::size_t j = i + 1; j < primes.size() && primes[j] <= want; ++j) {
      if (primes[j] == want) return 1;
    }
    return 0;
  }
  const auto& forms = kFormSteps[pattern];
  for (int f = 0; f < 2 && forms[f][0] != 0; ++f) {
    std::size_t j = i;
    bool all = true;
    for (int k = 0; k < 5 && forms[f][k] != 0 && all; ++k, ++j) {
      all = j + 1 < primes.size() && primes[j + 1] - primes[j] == forms[f][k];
    }
    if (all) return f + 1;
  }
  return 0;
}

}  // namespace zemtar
