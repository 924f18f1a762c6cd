// The predictions beside the figures of pages: for each figure that number theory
// predicts (the primes by li, the constellations by Hardy and Littlewood, the largest
// gap by Cramér's model) its expected value over the numbers of one or more pages, and
// how the counted figure compares with it. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "page/figures.h"
#include "page/stats.h"
#include "page/wide.h"
#include "theory/gaps.h"

namespace zemtar {

// The figures with a prediction, in the order of kPageFigures, then with `pairs` those of
// kPairFigures (the cousin and sexy pairs that stats shows).
const std::vector<const PageFigure*>& PredictedFigures(bool pairs = false);

// The expectations of the numbers of pages, added a page (or range) at a time: the counts
// as sums, the largest gap over all of them together. The primes of ranges that follow
// one another (a..b, then b+1..c) are predicted as those of the whole (li(c) - li(a)):
// a total of consecutive pages is the prediction of all their numbers.
class Expectation {
 public:
  // Of every figure, or (only) of one, which costs a seventh of the work.
  Expectation() = default;
  explicit Expectation(const PageFigure& only) : only_(&only) {}
  // The numbers first_number .. last_number of a row of figures.
  void Add(const PageStats& stats) { Add(stats.first_number, stats.last_number); }
  void Add(std::uint64_t lo, std::uint64_t hi);
  // The numbers lo .. hi past 2^64 - 1 (below psi13, page/wide.h), each prediction made
  // from the range's height and its width, which stays exact where long double holds
  // lo and hi themselves only to 2^18 (so that f(hi) - f(lo) would lose the width's
  // digits). Ranges added by Add and by AddWide are not mixed in one Expectation.
  void AddWide(Wide lo, Wide hi);
  // The expected value of a figure; nothing for a figure without a prediction (or
  // other than the only one).
  std::optional<Real> Of(const PageFigure& figure) const;

 private:
  const PageFigure* only_ = nullptr;
  std::optional<std::uint64_t> last_hi_;  // the end of the range added last
  std::optional<Wide> last_wide_hi_;      // the same for AddWide
  std::array<Real, kPageFigures.size() + kPairFigures.size()> counts_{};
  GapExpectation gaps_;
};

// The expectation of one row's numbers.
Expectation ExpectationOf(const PageStats& stats);

// counted / expected, or nothing when the expectation is 0.
std::optional<Real> RatioToExpected(std::uint64_t counted, Real expected);

}  // namespace zemtar
