#include "theory/expected.h"

#include "theory/constellations.h"

namespace zemtar {
namespace {

// What predicts each figure: li for the primes, a pattern's Hardy-Littlewood integral for
// its count, Cramér's model for the largest gap.
struct Predictor {
  std::uint64_t PageStats::*value;
  enum class Kind { kPrimes, kPattern, kLargestGap } kind;
  Pattern pattern = Pattern::kTwin;
};
constexpr std::array<Predictor, 9> kPredictors = {{
    {&PageStats::primes, Predictor::Kind::kPrimes},
    {&PageStats::twins, Predictor::Kind::kPattern, Pattern::kTwin},
    {&PageStats::triplets, Predictor::Kind::kPattern, Pattern::kTriplet},
    {&PageStats::quadruplets, Predictor::Kind::kPattern, Pattern::kQuadruplet},
    {&PageStats::quintuplets, Predictor::Kind::kPattern, Pattern::kQuintuplet},
    {&PageStats::sextuplets, Predictor::Kind::kPattern, Pattern::kSextuplet},
    {&PageStats::max_gap, Predictor::Kind::kLargestGap},
    // Pairs p, p + 4 and p, p + 6 whatever lies between, on the page of p, as stats counts them.
    {&PageStats::cousins, Predictor::Kind::kPattern, Pattern::kCousin},
    {&PageStats::sexy, Predictor::Kind::kPattern, Pattern::kSexy},
}};

// Every figure a row can show: the page figures, then the pair figures.
template <typename Fn>
void ForEachFigure(Fn fn) {
  for (const PageFigure& figure : kPageFigures) fn(figure);
  for (const PageFigure& figure : kPairFigures) fn(figure);
}

const Predictor* PredictorOf(const PageFigure& figure) {
  for (const Predictor& predictor : kPredictors) {
    if (predictor.value == figure.value) return &predictor;
  }
  return nullptr;
}

// The place of a figure in Expectation's counts: the page figures, then the pair figures.
std::size_t IndexOf(const PageFigure& figure) {
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) {
    if (kPageFigures[i].value == figure.value) return i;
  }
  std::size_t i = 0;
  while (i + 1 < kPairFigures.size() && kPairFigures[i].value != figure.value) ++i;
  return kPageFigures.size() + i;
}

}  // namespace

const std::vector<const PageFigure*>& PredictedFigures(bool pairs) {
  static const std::array<std::vector<const PageFigure*>, 2> figures = [] {
    std::array<std::vector<const PageFigure*>, 2> lists;
    for (const PageFigure& figure : kPageFigures) {
      if (PredictorOf(figure) != nullptr) lists[0].push_back(&figure);
    }
    lists[1] = lists[0];
    for (const PageFigure& figure : kPairFigures) {
      if (PredictorOf(figure) != nullptr) lists[1].push_back(&figure);
    }
    return lists;
  }();
  return figures[pairs ? 1 : 0];
}

void Expectation::Add(std::uint64_t lo, std::uint64_t hi) {
  ForEachFigure([&](const PageFigure& figure) {
    const Predictor* predictor = PredictorOf(figure);
    if (predictor == nullptr || (only_ != nullptr && only_->value != figure.value)) return;
    Real& count = counts_[IndexOf(figure)];
    switch (predictor->kind) {
      case Predictor::Kind::kPrimes:
        // Following on from the last range, the step from its end to lo belongs to the whole.
        count += last_hi_ && lo > *last_hi_ && lo - *last_hi_ == 1 ? ExpectedPrimes(*last_hi_, hi) : ExpectedPrimes(lo, hi);
        break;
      case Predictor::Kind::kPattern: count += ExpectedPattern(predictor->pattern, lo, hi); break;
      case Predictor::Kind::kLargestGap: break;
    }
  });
  if (only_ == nullptr || only_->value == &PageStats::max_gap) gaps_.Add(lo, hi);
  last_hi_ = hi;
}

void Expectation::AddWide(Wide lo, Wide hi) {
  if (hi < lo) return;
  // Following on from the last range, the step from its end to lo belongs to the whole.
  const Wide primes_from = last_wide_hi_ && lo > *last_wide_hi_ && lo - *last_wide_hi_ == 1 ? *last_wide_hi_ : lo;
  const Real a = static_cast<Real>(lo);
  ForEachFigure([&](const PageFigure& figure) {
    const Predictor* predictor = PredictorOf(figure);
    if (predictor == nullptr || (only_ != nullptr && only_->value != figure.value)) return;
    Real& count = counts_[IndexOf(figure)];
    switch (predictor->kind) {
      case Predictor::Kind::kPrimes:
        count += LogPowerIntegralWidth(1, static_cast<Real>(primes_from), static_cast<Real>(hi - primes_from));
        break;
      case Predictor::Kind::kPattern:
        // Over lo .. hi + 1, as a count of the numbers lo .. hi spans one unit for each.
        count += PatternConstant(predictor->pattern) *
                 LogPowerIntegralWidth(PatternSize(predictor->pattern), a, static_cast<Real>(hi - lo + 1));
        break;
      case Predictor::Kind::kLargestGap: break;
    }
  });
  if (only_ == nullptr || only_->value == &PageStats::max_gap) gaps_.AddWide(lo, hi);
  last_wide_hi_ = hi;
}

std::optional<Real> Expectation::Of(const PageFigure& figure) const {
  const Predictor* predictor = PredictorOf(figure);
  if (predictor == nullptr || (only_ != nullptr && only_->value != figure.value)) return std::nullopt;
  if (predictor->kind == Predictor::Kind::kLargestGap) return gaps_.Expected();
  return counts_[IndexOf(figure)];
}

Expectation ExpectationOf(const PageStats& stats) {
  Expectation expectation;
  expectation.Add(stats);
  return expectation;
}

std::optional<Real> RatioToExpected(std::uint64_t counted, Real expected) {
  if (!(expected > 0)) return std::nullopt;
  return Real(counted) / expected;
}

}  // namespace zemtar
