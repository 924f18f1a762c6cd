// What is expected of the gaps between consecutive primes. Pure.
#pragma once

#include <cstdint>
#include <map>

#include "page/wide.h"
#include "theory/analytic.h"

namespace zemtar {

// Cramér's conjecture: the maximal gaps near p grow like (ln p)^2.
Real CramerGap(Real p);
// Granville's refinement of Cramér's model: gaps near p reach 2 e^-gamma (ln p)^2 = 1.1229... (ln p)^2.
Real GranvilleGap(Real p);
// The merit of a gap g after the prime p: g / ln p, the gap in units of the average gap near p.
Real GapMerit(std::uint64_t gap, std::uint64_t p);
// The same for a prime p past 2^64 - 1 (a Wide of page/wide.h, below 2^82).
Real GapMeritWide(std::uint64_t gap, Wide p);
// The gap measured by Cramér's bound: g / (ln p)^2.
Real CramerRatio(std::uint64_t gap, std::uint64_t p);
// The same for a prime p past 2^64 - 1.
Real CramerRatioWide(std::uint64_t gap, Wide p);

// The largest gap expected in ranges of numbers under Cramér's model, where each number t
// is prime with probability 1 / ln t on its own, so that the gaps near t are independent
// and exponential with mean ln t: with N_i gaps of mean m_i in the parts of the ranges,
// the largest gap exceeds g with probability 1 - exp(-sum_i N_i e^(-g / m_i)), and its
// expectation is the integral of that over g >= 0. One part gives m (gamma + ln N + E1(N)).
class GapExpectation {
 public:
  // Adds the numbers lo .. hi (from 2 on), in parts over which ln t changes by at most
  // 2%, each with li's count of primes as its count of gaps.
  void Add(std::uint64_t lo, std::uint64_t hi);
  // The expected largest gap of all the ranges added; 0 before any.
  Real Expected() const;

 private:
  // Gaps by the mean of their part, parts of means within 2% of each other together.
  struct Part {
    Real mean = 0;
    Real gaps = 0;
  };
  std::map<long, Part> parts_;
};

// The largest gap expected in lo .. hi, as GapExpectation reckons it.
Real ExpectedLargestGap(std::uint64_t lo, std::uint64_t hi);

}  // namespace zemtar
