#include "theory/analytic.h"

#include <array>
#include <cmath>
#include <stdexcept>

namespace zemtar {
namespace {

// The nodes and weights of n-point Gauss-Legendre quadrature on [-1, 1], found by
// Newton's method on the Legendre polynomial P_n from Tricomi's first guesses.
constexpr int kGaussPoints = 20;
struct GaussRule {
  std::array<Real, kGaussPoints> node{};
  std::array<Real, kGaussPoints> weight{};
};

GaussRule MakeGaussRule() {
  GaussRule rule;
  const Real pi = std::acos(Real{-1});
  constexpr int n = kGaussPoints;
  for (int i = 0; i < (n + 1) / 2; ++i) {
    Real x = std::cos(pi * (Real(i) + Real{0.75}) / (Real(n) + Real{0.5}));
    Real derivative = 0;
    for (int step = 0; step < 100; ++step) {
      // P_n(x) and P_(n-1)(x) by the three-term recurrence.
      Real p0 = 1;
      Real p1 = x;
      for (int j = 2; j <= n; ++j) {
        const Real p2 = (Real(2 * j - 1) * x * p1 - Real(j - 1) * p0) / Real(j);
        p0 = p1;
        p1 = p2;
      }
      derivative = Real(n) * (x * p1 - p0) / (x * x - 1);
      const Real dx = p1 / derivative;
      x -= dx;
      if (std::fabs(dx) < Real{1e-21}) break;
    }
    const Real w = 2 / ((1 - x * x) * derivative * derivative);
    rule.node[static_cast<std::size_t>(i)] = -x;
    rule.weight[static_cast<std::size_t>(i)] = w;
    rule.node[static_cast<std::size_t>(n - 1 - i)] = x;
    rule.weight[static_cast<std::size_t>(n - 1 - i)] = w;
  }
  return rule;
}

const GaussRule& Gauss() {
  static const GaussRule rule = MakeGaussRule();
  return rule;
}

}  // namespace

Real LogIntegral(Real x) {
  if (!(x > 1)) throw std::domain_error("li(x) is taken for x > 1");
  const Real ln = std::log(x);
  Real sum = 0;
  Real power = ln;  // (-1)^(n-1) (ln x)^n / (n! 2^(n-1))
  Real inner = 0;   // sum_{k <= (n-1)/2} 1/(2k+1)
  for (int n = 1; n < 400; ++n) {
    if (n > 1) power *= -ln / (2 * Real(n));
    if ((n - 1) % 2 == 0) inner += Real{1} / Real(n);  // k = (n-1)/2 joins: 1/(2k+1) = 1/n
    const Real term = power * inner;
    sum += term;
    if (n > ln && std::fabs(term) < std::fabs(sum) * Real{1e-22}) break;
  }
  return kEulerGamma + std::log(ln) + std::sqrt(x) * sum;
}

Real Zeta(Real s) {
  if (!(s >= Real{1.5})) throw std::domain_error("zeta(s) is taken for s >= 1.5");
  // sum_{n < N} n^-s + N^(1-s)/(s-1) + N^-s/2 + sum_j B_2j/(2j)! s(s+1)...(s+2j-2) N^(-s-2j+1).
  constexpr int N = 12;
  Real sum = 0;
  for (int n = 1; n < N; ++n) sum += std::pow(Real(n), -s);
  const Real big_n = N;
  sum += std::pow(big_n, 1 - s) / (s - 1) + std::pow(big_n, -s) / 2;
  // The Bernoulli numbers B_2 .. B_16.
  constexpr std::array<Real, 8> kBernoulli = {Real{1} / 6,  Real{-1} / 30,     Real{1} / 42, Real{-1} / 30,
                                              Real{5} / 66, Real{-691} / 2730, Real{7} / 6,  Real{-3617} / 510};
  Real rising = s;                       // s (s+1) ... (s+2j-2)
  Real factorial = 2;                    // (2j)!
  Real power = std::pow(big_n, -s - 1);  // N^(-s-2j+1)
  for (std::size_t j = 1; j <= kBernoulli.size(); ++j) {
    sum += kBernoulli[j - 1] / factorial * rising * power;
    const Real m = Real(2 * j);
    rising *= (s + m - 1) * (s + m);
    factorial *= (m + 1) * (m + 2);
    power /= big_n * big_n;
  }
  return sum;
}

Real RiemannR(Real x) {
  if (!(x >= 1)) throw std::domain_error("R(x) is taken for x >= 1");
  const Real ln = std::log(x);
  Real sum = 1;
  Real power = 1;  // (ln x)^k / k!
  for (int k = 1; k < 2000; ++k) {
    power *= ln / Real(k);
    const Real term = power / (Real(k) * Zeta(Real(k + 1)));
    sum += term;
    if (Real(k) > ln && term < sum * Real{1e-22}) break;
  }
  return sum;
}

Real LogPowerIntegral(int k, Real a, Real b) {
  if (!(a >= 2) || !(b >= a)) throw std::domain_error("the integral of 1/ln^k t is taken over 2 <= a <= b");
  return LogPowerIntegralWidth(k, a, b - a);
}

Real LogPowerIntegralWidth(int k, Real a, Real span) {
  if (k < 1 || k > 8) throw std::domain_error("the integral of 1/ln^k t is taken for k = 1 .. 8");
  if (!(a >= 2) || !(span >= 0)) throw std::domain_error("the integral of 1/ln^k t is taken over 2 <= a <= b");
  if (span == 0) return 0;
  // t = a e^s: the integral of a e^s / (ln a + s)^k ds over 0 .. ln(b/a), in segments no
  // wider than 1 nor than half the distance of their start from the pole at ln t = 0.
  const Real ln_a = std::log(a);
  const Real length = std::log1p(span / a);
  const GaussRule& rule = Gauss();
  Real total = 0;
  Real s = 0;
  for (int segment = 0; segment < 10'000 && s < length; ++segment) {
    const Real width = std::fmin(length - s, std::fmin(Real{1}, (ln_a + s) / 2));
    const Real mid = s + width / 2;
    Real part = 0;
    for (int i = 0; i < kGaussPoints; ++i) {
      const Real at = mid + width / 2 * rule.node[static_cast<std::size_t>(i)];
      Real power = 1;  // (ln a + at)^k
      for (int j = 0; j < k; ++j) power *= ln_a + at;
      part += rule.weight[static_cast<std::size_t>(i)] * std::exp(at) / power;
    }
    total += part * width / 2;
    s += width;
  }
  return a * total;
}

Real LogPowerIntegralOver(int k, std::uint64_t lo, std::uint64_t hi) {
  if (hi < 2 || hi < lo) return 0;
  const Real a = lo < 2 ? Real{2} : Real(lo);
  return LogPowerIntegral(k, a, Real(hi) + 1);
}

Real ExponentialIntegralE1(Real y) {
  if (!(y > 0)) throw std::domain_error("E1(y) is taken for y > 0");
  if (y < 1) {
    // The series -gamma - ln y + sum_n (-1)^(n+1) y^n / (n n!).
    Real sum = 0;
    Real power = 1;
    for (int n = 1; n < 200; ++n) {
      power *= -y / Real(n);
      sum -= power / Real(n);
      if (std::fabs(power) < Real{1e-24}) break;
    }
    return -kEulerGamma - std::log(y) + sum;
  }
  // The continued fraction e^-y / (y + 1 - 1 / (y + 3 - 4 / (y + 5 - ...))), by Lentz's method.
  constexpr Real tiny = Real{1e-4000L};
  Real b = y + 1;
  Real c = 1 / tiny;
  Real d = 1 / b;
  Real h = d;
  for (int i = 1; i < 1000; ++i) {
    const Real an = -Real(i) * Real(i);
    b += 2;
    d = 1 / (an * d + b);
    c = b + an / c;
    const Real delta = c * d;
    h *= delta;
    if (std::fabs(delta - 1) < Real{1e-21}) break;
  }
  return h * std::exp(-y);
}

}  // namespace zemtar
