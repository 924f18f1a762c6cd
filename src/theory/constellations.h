// What the first Hardy-Littlewood conjecture predicts for prime constellations: the
// number of n in a range with n + h prime for every offset h of a tuple H of k offsets
// is about S(H) times the integral of dt / ln^k t over the range, with the singular
// series S(H) = prod_p (1 - w(p)/p) / (1 - 1/p)^k, w(p) the residues H takes mod p.
// The constants are computed here from that product over libprimesieve's primes, never
// pasted. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "page/masks.h"
#include "theory/analytic.h"

namespace zemtar {

// S(H) for the offsets of H (0 first, then increasing, the largest below 64); 0 for
// a tuple that covers every residue of some prime and so has finitely many instances.
// The product runs over the primes below 10^7 one by one and is closed by its tail,
// summed as the integral of the series of ln((1 - k/p) / (1 - 1/p)^k) in 1/p against
// the density of Riemann's R, which leaves 12 digits or more right.
Real SingularSeries(const std::vector<int>& offsets);

// The twin prime constant C2 = prod_{p > 2} (1 - 1/(p-1)^2) = 0.6601618158...;
// twins (p, p+2) and cousins (p, p+4) have S = 2 C2, sexy pairs (p, p+6) 4 C2.
Real TwinPrimeConstant();

// The tuple of one form of a pattern of the atlas: 0 and its offsets.
std::vector<int> FormOffsets(const PatternForm& form);

// The predicted count of `pattern` (all of its forms) starting at numbers lo .. hi,
// as the atlas counts them: S(H) times the integral of dt / ln^k t over lo .. hi + 1,
// summed over the forms.
Real ExpectedPattern(Pattern pattern, std::uint64_t lo, std::uint64_t hi);
// The sum of S(H) over the forms of `pattern`, and its number of primes k.
Real PatternConstant(Pattern pattern);
int PatternSize(Pattern pattern);

// The predicted count of prime pairs (p, p + d) with p in lo .. hi, both prime whatever
// lies between them (d = 4: cousins, d = 6: sexy pairs), for even d below 64.
Real ExpectedPairs(int d, std::uint64_t lo, std::uint64_t hi);

// li as the prime predictions take it: li(x) from x = 2 on, and 0 below 2, where the
// integral runs into its pole at 1; so a range from 0 or 1 to x is predicted li(x).
Real PrimeLi(std::uint64_t x);
// The predicted count of primes in lo .. hi: li(hi) - li(lo), li as PrimeLi takes it.
// The one prediction of primes: count --expected, stats --expected, index show
// --expected and the server's series all come here.
Real ExpectedPrimes(std::uint64_t lo, std::uint64_t hi);

}  // namespace zemtar
