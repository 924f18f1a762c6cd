#include "atlas/series.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "page/model.h"
#include "parallel/run.h"
#include "theory/constellations.h"
#include "theory/expected.h"

namespace zemtar {
namespace {

// The prediction of `figure` over the pages of `bucket` that `index` holds: one range
// where it holds them all (or there is no index), the runs of consecutive pages it holds
// otherwise, nothing where it holds none.
Result<std::optional<Real>, Problem> ExpectedOver(const PageIndex* index, const PageFigure& figure,
                                                  const PageIndex::FigureBucket& bucket) {
  Expectation expectation(figure);
  const auto add = [&](std::uint64_t first, std::uint64_t last) { expectation.Add(FirstNumberOf(first), LastNumberOf(last)); };
  if (index == nullptr || bucket.held == bucket.pages.Count()) {
    add(bucket.pages.first, bucket.pages.last);
  } else if (bucket.held > 0) {
    const Result<std::vector<std::uint64_t>, Problem> pages = index->PagesIn(bucket.pages.first, bucket.pages.last);
    if (!pages) return Failure{pages.error()};
    const std::vector<std::uint64_t>& held = *pages;
    std::size_t run = 0;
    for (std::size_t i = 1; i <= held.size(); ++i) {
      if (i == held.size() || held[i] != held[i - 1] + 1) {
        add(held[run], held[i - 1]);
        run = i;
      }
    }
  } else {
    return std::optional<Real>();
  }
  return expectation.Of(figure);
}

// The known maximal gaps that start in lo .. hi.
std::vector<MaximalGap> RecordsIn(std::uint64_t lo, std::uint64_t hi) {
  std::vector<MaximalGap> found;
  for (const MaximalGap& g : KnownMaximalGaps()) {
    if (g.prime >= lo && g.prime <= hi) found.push_back(g);
  }
  return found;
}

// A range cut into ranges of `width` pages, the last one shorter where it does not divide.
std::vector<PageRange> Cut(const PageRange& range, std::uint64_t width) {
  std::vector<PageRange> ranges;
  for (std::uint64_t from = range.first;;) {
    const std::uint64_t last = range.last - from < width - 1 ? range.last : from + (width - 1);
    ranges.push_back({from, last});
    if (last == range.last) return ranges;
    from = last + 1;
  }
}

// The work of one thread: a run of the buckets, and a part of the pages below the first
// bucket (for the count of the primes before it).
struct Share {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<PageRange> below;
  std::uint64_t below_held = 0;
  std::uint64_t below_primes = 0;
  std::optional<Problem> error;
};

// A bucket of the index as the series shows it, with its prediction and, for the
// largest gap, Cramér's bound and the known maximal gaps in it. False, with *error,
// when the index cannot be read.
bool FillBucket(const PageIndex* own, const PageFigure& figure, const PageIndex::FigureBucket& b, SeriesBucket& out,
                std::optional<Problem>* error) {
  const bool gap = figure.value == &PageStats::max_gap;
  out.pages = b.pages;
  out.first_number = FirstNumberOf(b.pages.first);
  out.last_number = LastNumberOf(b.pages.last);
  out.held = b.held;
  if (b.held > 0) {
    out.least = b.least;
    out.most = b.most;
    out.sum = b.sum;
    out.mean = static_cast<Real>(b.sum) / static_cast<Real>(b.held);
    if (gap && b.most > 0) out.most_gap_start = b.most_gap_start;
  }
  const Result<std::optional<Real>, Problem> expected = ExpectedOver(own, figure, b);
  if (!expected) {
    *error = expected.error();
    return false;
  }
  out.expected = *expected;
  if (gap) {
    const Real ln = std::log(static_cast<Real>(out.last_number));
    out.cramer = ln * ln;
    out.records = RecordsIn(out.first_number, out.last_number);
  }
  return true;
}

// One thread's share of a series: its buckets filled, each thread with its own
// connection to the index, and its part of the pages below the first bucket summed up.
void WorkShare(const PageIndex* index, const PageFigure& figure, const std::vector<PageRange>& ranges,
               std::vector<SeriesBucket>& buckets, Share& share) {
  std::size_t i = share.begin;
  if (index == nullptr) {
    for (; i < share.end; ++i) {
      if (!FillBucket(nullptr, figure, PageIndex::FigureBucket{.pages = ranges[i]}, buckets[i], &share.error)) return;
    }
    return;
  }
  const Result<PageIndex, Problem> own = PageIndex::Open(index->Path(), PageIndex::Mode::kRead);
  if (!own) {
    share.error = own.error();
    return;
  }
  const std::vector<PageRange> mine(ranges.begin() + static_cast<std::ptrdiff_t>(share.begin),
                                    ranges.begin() + static_cast<std::ptrdiff_t>(share.end));
  Result<Done, Problem> read = own->FigureBuckets(
      mine, figure, [&](const PageIndex::FigureBucket& b) { return FillBucket(&*own, figure, b, buckets[i++], &share.error); });
  if (read && !share.error) {
    read = own->FigureBuckets(share.below, figure, [&](const PageIndex::FigureBucket& b) {
      share.below_held += b.held;
      share.below_primes += b.sum;
      return true;
    });
  }
  if (!read) share.error = read.error();
}

// The buckets in runs, one a thread; the pages below the first bucket (when they are
// counted) in as many parts.
std::vector<Share> SharesOf(const std::vector<PageRange>& ranges, std::uint64_t first_page, bool count_below, int threads_asked) {
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(Threads(threads_asked)), ranges.size());
  std::vector<Share> shares(threads);
  const std::vector<PageRange> below =
      count_below ? Cut({0, first_page - 1}, (first_page - 1) / threads + 1) : std::vector<PageRange>{};
  for (std::size_t t = 0; t < threads; ++t) {
    shares[t].begin = ranges.size() * t / threads;
    shares[t].end = ranges.size() * (t + 1) / threads;
    if (t < below.size()) shares[t].below = {below[t]};
  }
  return shares;
}

// pi at the end of each bucket, while the index holds every page from 0 on (`known`,
// with pi the primes below the first bucket, when it does); the pages held in all.
void RunningPi(Series& series, bool known, std::uint64_t pi) {
  for (SeriesBucket& b : series.buckets) {
    series.held += b.held;
    if (!known) continue;
    if (b.held != b.pages.Count()) {
      known = false;
      continue;
    }
    pi += b.sum;
    b.pi = pi;
    b.pi_minus_li = static_cast<Real>(pi) - ExpectedPrimes(0, b.last_number);
  }
}

}  // namespace

const std::vector<const PageFigure*>& SeriesFigures() {
  static const std::vector<const PageFigure*> figures = [] {
    std::vector<const PageFigure*> list;
    for (const PageFigure& figure : kPageFigures) {
      if (figure.total == PageFigure::Total::kSum || figure.value == &PageStats::max_gap) list.push_back(&figure);
    }
    return list;
  }();
  return figures;
}

const PageFigure* SeriesFigureNamed(std::string_view key) {
  for (const PageFigure* figure : SeriesFigures()) {
    if (figure->key == key) return figure;
  }
  return nullptr;
}

Result<std::optional<Series>, Problem> MakeSeries(const PageIndex* index, const SeriesOptions& options, SeriesProblem* problem) {
  *problem = SeriesProblem::kNone;
  Series series;
  series.figure = options.figure;
  series.indexed = index != nullptr;
  std::optional<PageRange> held;
  if (index != nullptr) {
    const Result<std::optional<PageRange>, Problem> range = index->HeldRange();
    if (!range) return Failure{range.error()};
    held = *range;
  }
  const PageRange whole = held.value_or(PageRange{0, kLastPage});
  // A start given past the default end, or an end before the default start, moves that end along.
  series.pages.first = options.from.value_or(options.to ? std::min(whole.first, *options.to) : whole.first);
  series.pages.last = options.to.value_or(std::max(whole.last, series.pages.first));
  if (series.pages.last < series.pages.first) {
    *problem = SeriesProblem::kToBelowFrom;
    return std::optional<Series>();
  }
  const std::uint64_t points = std::clamp<std::uint64_t>(options.points, 1, kMostSeriesPoints);
  // pages - 1, which never overflows; the last bucket may be shorter.
  series.width = (series.pages.last - series.pages.first) / points + 1;
  const std::vector<PageRange> ranges = Cut(series.pages, series.width);
  const PageFigure& figure = *options.figure;
  const bool primes = figure.value == &PageStats::primes;
  const bool count_below = primes && index != nullptr && series.pages.first > 0;
  std::vector<Share> shares = SharesOf(ranges, series.pages.first, count_below, options.threads);
  series.buckets.resize(ranges.size());
  {
    std::vector<std::jthread> running;
    for (std::size_t t = 1; t < shares.size(); ++t) {
      running.emplace_back([&, t] { WorkShare(index, figure, ranges, series.buckets, shares[t]); });
    }
    WorkShare(index, figure, ranges, series.buckets, shares[0]);
  }
  std::uint64_t held_below = 0;
  std::uint64_t primes_below = 0;
  for (const Share& share : shares) {
    if (share.error) return Failure{*share.error};
    held_below += share.below_held;
    primes_below += share.below_primes;
  }
  RunningPi(series, primes && index != nullptr && held_below == series.pages.first, primes_below);
  return std::optional<Series>(std::move(series));
}

}  // namespace zemtar
