// The analytic functions the predictions are made of, in long double: the logarithmic
// integral li(x), Riemann's R(x), the integrals of 1/ln^k t over a range, the
// exponential integral E1 and the zeta function on the reals above 1. Pure.
#pragma once

#include <cstdint>

namespace zemtar {

using Real = long double;

// Euler's constant gamma = 0.5772156649...: the one pasted constant, as it is no
// product over primes.
inline constexpr Real kEulerGamma = 0.577215664901532860606512090082402431L;

// li(x) = the principal value of the integral of dt / ln t from 0 to x, for x > 1, by
// Ramanujan's series li(x) = gamma + ln ln x + sqrt(x) * sum_n (-1)^(n-1) (ln x)^n /
// (n! 2^(n-1)) * sum_{k <= (n-1)/2} 1/(2k+1).
Real LogIntegral(Real x);

// Riemann's R(x) = sum_n mu(n)/n li(x^(1/n)), summed as Gram's series
// R(x) = 1 + sum_{k >= 1} (ln x)^k / (k k! zeta(k+1)), for x >= 1.
Real RiemannR(Real x);

// The integral of dt / ln^k t from a to b, 1 <= k <= 8, for 2 <= a <= b: composite
// Gauss-Legendre quadrature in s = ln(t / a), exact to long double's digits for ranges
// as narrow as one page near 2^64 and as wide as 2 .. 2^64. For the primes of a range
// (k = 1) it is li(b) - li(a).
Real LogPowerIntegral(int k, Real a, Real b);
// The same from a to a + width, the width given apart: near 10^24 a long double holds a
// page's ends only to 2^18, so that b - a would lose the width's digits, while a itself
// is needed only to long double's relative precision.
Real LogPowerIntegralWidth(int k, Real a, Real span);
// The same for a range of whole numbers lo .. hi (a count over them), the lower end held
// at 2 where the integrand has its pole at 1: 0 when hi < 2. The integral runs over
// lo .. hi + 1, as a count of the numbers lo .. hi spans one unit for each.
Real LogPowerIntegralOver(int k, std::uint64_t lo, std::uint64_t hi);

// E1(y) = the integral of e^(-t) / t from y to infinity, for y > 0.
Real ExponentialIntegralE1(Real y);

// zeta(s) for real s >= 1.5, by Euler-Maclaurin summation.
Real Zeta(Real s);

}  // namespace zemtar
