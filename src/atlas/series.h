// A figure of the indexed pages across a range of pages, reduced to at most a given
// number of buckets of consecutive pages, each beside what number theory predicts for
// it: the counts per bucket with their Hardy-Littlewood (or li) prediction, the primes
// counted from 0 against li, the largest gaps against (ln p)^2 and the known maximal
// gaps. What charts of the whole atlas are drawn from; it prints nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atlas/index.h"
#include "page/numbers.h"
#include "atlas/records.h"
#include "page/figures.h"
#include "theory/analytic.h"

namespace zemtar {

inline constexpr std::uint64_t kDefaultSeriesPoints = 1000;
inline constexpr std::uint64_t kMostSeriesPoints = 5000;

// The figures a series is made of, by their keys: the counts, which add up over pages,
// and the largest gap (max_gap). The gap's start and the first and last primes are
// places, not amounts, and have none.
const std::vector<const PageFigure*>& SeriesFigures();
const PageFigure* SeriesFigureNamed(std::string_view key);

struct SeriesOptions {
  const PageFigure* figure = nullptr;  // one of SeriesFigures()
  // The pages: by default the lowest to the highest page the index holds (every page of
  // the atlas without an index).
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  std::uint64_t points = kDefaultSeriesPoints;  // 1 .. kMostSeriesPoints
  // The buckets are read and predicted on this many threads (0: every core), each with
  // a connection of its own to the index.
  int threads = 0;
};

struct SeriesBucket {
  PageRange pages;
  std::uint64_t first_number = 0;
  std::uint64_t last_number = 0;
  std::uint64_t held = 0;  // pages of the bucket the index holds
  // Over the pages held (none without any): least, largest, sum and mean of the figure.
  std::uint64_t least = 0;
  std::uint64_t most = 0;
  std::uint64_t sum = 0;
  Real mean = 0;
  // The prediction over the numbers of the pages held (of every page of the bucket
  // without an index): the expected sum of a count, the expected largest gap of all of
  // them for max_gap.
  std::optional<Real> expected;
  // Primes only: pi(last_number) and pi(last_number) - li(last_number), where the index
  // holds every page from 0 to the bucket's last; unknown otherwise.
  std::optional<std::uint64_t> pi;
  std::optional<Real> pi_minus_li;
  // max_gap only: where the bucket's largest gap starts, (ln last_number)^2, and the
  // known maximal gaps that start in the bucket's numbers.
  std::optional<std::uint64_t> most_gap_start;
  std::optional<Real> cramer;
  std::vector<MaximalGap> records;
};

struct Series {
  const PageFigure* figure = nullptr;
  bool indexed = false;     // an index was given
  PageRange pages;          // the range asked (or its default)
  std::uint64_t width = 1;  // pages per bucket, the last one may hold fewer
  std::uint64_t held = 0;   // pages of the range the index holds
  std::vector<SeriesBucket> buckets;
};

// What keeps a series from being made of options that are sound otherwise.
enum class SeriesProblem { kNone, kToBelowFrom };

// The series of `options` over `index` (none: the predictions alone over every page of
// the buckets; an index without rows has every page of the atlas as its default range);
// the problem when the index cannot be read; nothing, with *problem, for a range that is none.
Result<std::optional<Series>, Problem> MakeSeries(const PageIndex* index, const SeriesOptions& options, SeriesProblem* problem);

}  // namespace zemtar
