#include "theory/gaps.h"

#include <cmath>

namespace zemtar {

Real CramerGap(Real p) {
  const Real ln = std::log(p);
  return ln * ln;
}

Real GranvilleGap(Real p) { return 2 * std::exp(-kEulerGamma) * CramerGap(p); }

Real GapMerit(std::uint64_t gap, std::uint64_t p) { return Real(gap) / std::log(Real(p)); }

namespace {
Real RealOf(Wide p) { return Real(HighOf(p)) * Real{18446744073709551616.0L} + Real(LowOf(p)); }
}  // namespace

Real GapMeritWide(std::uint64_t gap, Wide p) { return Real(gap) / std::log(RealOf(p)); }

Real CramerRatio(std::uint64_t gap, std::uint64_t p) { return Real(gap) / CramerGap(Real(p)); }

Real CramerRatioWide(std::uint64_t gap, Wide p) { return Real(gap) / CramerGap(RealOf(p)); }

void GapExpectation::Add(std::uint64_t lo, std::uint64_t hi) {
  if (hi < 2 || hi < lo) return;
  Real a = lo < 2 ? Real{2} : Real(lo);
  const Real end = Real(hi) + 1;
  constexpr Real kStep = Real{0.02};
  for (int piece = 0; piece < 100'000 && a < end; ++piece) {
    const Real b = std::fmin(end, a * std::exp(kStep * std::log(a)));
    const Real mean = (std::log(a) + std::log(b)) / 2;
    Part& part = parts_[std::lround(std::log(mean) / std::log1p(kStep))];
    const Real gaps = LogPowerIntegral(1, a, b);
    // The part's mean, weighted by the gaps of the pieces it gathers.
    part.mean = (part.mean * part.gaps + mean * gaps) / (part.gaps + gaps);
    part.gaps += gaps;
    a = b;
  }
}

Real GapExpectation::Expected() const {
  if (parts_.empty()) return 0;
  if (parts_.size() == 1) {
    const Part& part = parts_.begin()->second;
    return part.mean * (kEulerGamma + std::log(part.gaps) + ExponentialIntegralE1(part.gaps));
  }
  // Simpson's rule on 0 .. G, past which the chance of a larger gap is below e^-40.
  Real largest_mean = 0;
  Real all_gaps = 0;
  for (const auto& [key, part] : parts_) {
    largest_mean = std::fmax(largest_mean, part.mean);
    all_gaps += part.gaps;
  }
  const Real end = largest_mean * (std::log(all_gaps) + 40);
  const auto tail = [&](Real g) {
    Real expected_larger = 0;
    for (const auto& [key, part] : parts_) expected_larger += part.gaps * std::exp(-g / part.mean);
    return -std::expm1(-expected_larger);
  };
  constexpr int kSteps = 2000;
  const Real h = end / kSteps;
  Real sum = tail(0) + tail(end);
  for (int i = 1; i < kSteps; ++i) sum += (i % 2 == 1 ? 4 : 2) * tail(h * Real(i));
  return sum * h / 3;
}

Real ExpectedLargestGap(std::uint64_t lo, std::uint64_t hi) {
  GapExpectation expectation;
  expectation.Add(lo, hi);
  return expectation.Expected();
}

}  // namespace zemtar
