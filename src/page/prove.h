// Primality of every number below psi13 (page/wide.h), proved: the strong
// probable-prime test to the 13 prime bases 2, 3, 5, ..., 41 is passed by no composite
// below psi13 (Sorenson and Webster, 2015; OEIS A014233), so there it is a proof. The
// arithmetic is page/montgomery.h's; page/lucas.h checks it by another method. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "page/wide.h"

namespace zemtar {

inline constexpr std::array<std::uint32_t, 13> kProofBases = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};

// Whether n is prime, for n below psi13. At or past psi13 the test proves nothing and
// is refused: std::out_of_range (a caller must never ask).
bool IsPrimeWide(Wide n);

// The 13-base test alone, for an n the caller has already freed of small factors: n
// odd, above 41 and below psi13, with no prime factor up to 41.
bool PassesProofBases(Wide n);

// The 13-base test of each of `numbers` (each as PassesProofBases asks) into
// prime[0 .. numbers.size()): PassesProofBases's answers, faster, as the tests to base
// 2, which decide for nearly every composite, run kProofLanes numbers side by side.
inline constexpr std::size_t kProofLanes = 4;
void PassesProofBasesEach(std::span<const Wide> numbers, std::span<bool> prime);

// Whether odd n (base < n < 2^82) is a strong probable prime to `base`, one of the 13
// bases (std::out_of_range for another): for a check of the arithmetic on the known
// strong pseudoprimes.
bool IsStrongProbablePrime(Wide n, std::uint32_t base);

// The least prime above n, none when there is none below psi13 (n is below psi13).
std::optional<Wide> NextPrimeWide(Wide n);
// The greatest prime below n, none when n is at most 2 (n is at most psi13).
std::optional<Wide> PrevPrimeWide(Wide n);

}  // namespace zemtar
