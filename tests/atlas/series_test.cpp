// The series of an index's figure in buckets, against the rows read one by one and
// bucketed here the plain way: an index of made-up rows with a hole, ties of the largest
// gap inside buckets, several bucketings and ranges; the count of primes from 0 ending
// at the hole; an impossible row refused; the predictions alone without an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "atlas/index.h"
#include "atlas/series.h"
#include "page/model.h"
#include "support/scratch.h"
#include "theory/expected.h"

namespace zemtar {
namespace {

// A row that CheckRow takes: its figures vary with the page, its largest gap repeats
// every 5 pages, so that buckets hold ties.
PageStats MadeUpRow(std::uint64_t page) {
  PageStats r;
  r.page = page;
  r.first_number = FirstNumberOf(page);
  r.last_number = LastNumberOf(page);
  r.primes = 150000 + (page * 7919) % 1000;
  r.twins = 10000 + (page * 31) % 100;
  r.triplets = 3000 + page % 17;
  r.quadruplets = 100 + page % 7;
  r.quintuplets = 30 + page % 5;
  r.sextuplets = page % 3;
  r.max_gap = 200 + 2 * (page % 5);
  r.max_gap_start = r.first_number + 1000 + page;
  r.first_prime = r.first_number + 1;
  r.last_prime = r.last_number - 1;
  return r;
}

// The series, or nothing with the code of the failure in *error (or *problem set).
std::optional<Series> Made(const PageIndex* index, const SeriesOptions& options, std::string* error, SeriesProblem* problem) {
  auto made = MakeSeries(index, options, problem);
  if (!made) {
    *error = std::string(InfoOf(made.error().kind).code);
    return std::nullopt;
  }
  return *made;
}

class SeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto index = PageIndex::Open(dir_ / "s.sqlite", PageIndex::Mode::kWrite);
    ASSERT_TRUE(index);
    std::vector<PageStats> rows;
    for (std::uint64_t p = 0; p < 100; ++p) {
      if (p < 40 || p > 44) rows.push_back(MadeUpRow(p));
    }
    rows.push_back(MadeUpRow(1000));
    ASSERT_TRUE(index->Begin() && index->Put(rows) && index->Commit());
    for (const PageStats& r : rows) rows_[r.page] = r;
  }

  std::optional<PageIndex> Reader() {
    auto index = PageIndex::Open(dir_ / "s.sqlite", PageIndex::Mode::kRead);
    EXPECT_TRUE(index);
    if (!index) return std::nullopt;
    return std::move(*index);
  }

  testing::ScratchDir dir_;
  std::map<std::uint64_t, PageStats> rows_;
};

TEST_F(SeriesTest, BucketsHoldTheRowsOfTheirPages) {
  const auto index = Reader();
  ASSERT_TRUE(index);
  struct Case {
    std::optional<std::uint64_t> from, to;
    std::uint64_t points;
    int threads;
  };
  for (const Case& c :
       {Case{std::nullopt, std::nullopt, 1, 1}, Case{std::nullopt, std::nullopt, 7, 3}, Case{std::nullopt, std::nullopt, 2000, 0},
        Case{30, 60, 4, 8}, Case{41, 43, 10, 2}, Case{std::nullopt, 50, 6, 4}, Case{2000, std::nullopt, 3, 2},
        // buckets of more than 2^38 pages: the largest gap looked for row by row
        Case{0, kLastPage, 3, 2}}) {
    for (const PageFigure* figure : SeriesFigures()) {
      SCOPED_TRACE(std::string(figure->key) + " from " + std::to_string(c.from.value_or(-1)) + " to " +
                   std::to_string(c.to.value_or(-1)) + " points " + std::to_string(c.points));
      std::string error;
      SeriesProblem problem;
      const auto series = Made(&*index, {figure, c.from, c.to, c.points, c.threads}, &error, &problem);
      ASSERT_TRUE(series) << error;
      // The default range is the index's, moved along by an end given outside it.
      const std::uint64_t first = c.from.value_or(std::min<std::uint64_t>(0, c.to.value_or(0)));
      const std::uint64_t last = c.to.value_or(std::max<std::uint64_t>(1000, first));
      EXPECT_EQ(series->pages.first, first);
      EXPECT_EQ(series->pages.last, last);
      EXPECT_LE(series->buckets.size(), c.points);
      std::uint64_t next = first;
      std::uint64_t held = 0;
      for (const SeriesBucket& b : series->buckets) {
        EXPECT_EQ(b.pages.first, next);
        EXPECT_EQ(b.pages.Count(), std::min(series->width, last - b.pages.first + 1));
        next = b.pages.last + 1;
        std::vector<const PageStats*> in;
        for (auto it = rows_.lower_bound(b.pages.first); it != rows_.end() && it->first <= b.pages.last; ++it)
          in.push_back(&it->second);
        held += in.size();
        ASSERT_EQ(b.held, in.size());
        if (in.empty()) {
          EXPECT_FALSE(b.expected);
          continue;
        }
        std::uint64_t least = UINT64_MAX, most = 0, sum = 0, start = 0;
        for (const PageStats* r : in) {
          const std::uint64_t v = r->*figure->value;
          least = std::min(least, v);
          if (v > most) start = r->max_gap_start;  // the lowest page's among equals
          most = std::max(most, v);
          sum += v;
        }
        EXPECT_EQ(b.least, least);
        EXPECT_EQ(b.most, most);
        EXPECT_EQ(b.sum, sum);
        EXPECT_DOUBLE_EQ(static_cast<double>(b.mean), static_cast<double>(sum) / static_cast<double>(in.size()));
        // The prediction over the pages held, run by run, as Expectation adds them.
        Expectation plain;
        for (const PageStats* r : in) plain.Add(*r);
        // The counts' integrals add up exactly; the expected largest gap takes its numbers
        // in parts over which ln t changes by at most 2 %, so pages added one by one cut
        // them otherwise than a run added whole: the two agree to a few parts in 10^4.
        const double tolerance = figure->value == &PageStats::max_gap ? 1e-3 : 1e-9;
        ASSERT_TRUE(b.expected);
        EXPECT_NEAR(static_cast<double>(*b.expected), static_cast<double>(*plain.Of(*figure)),
                    tolerance * static_cast<double>(*plain.Of(*figure)));
        if (figure->value == &PageStats::max_gap) {
          EXPECT_EQ(b.most_gap_start, start);
          ASSERT_TRUE(b.cramer);
        }
      }
      EXPECT_EQ(next, last + 1);
      EXPECT_EQ(series->held, held);
    }
  }
}

TEST_F(SeriesTest, PrimesFromZeroAreCountedUntilTheFirstMissingPage) {
  const auto index = Reader();
  ASSERT_TRUE(index);
  std::string error;
  SeriesProblem problem;
  const auto series = Made(&*index, {SeriesFigureNamed("primes"), 10, 99, 9, 3}, &error, &problem);
  ASSERT_TRUE(series) << error;
  std::uint64_t pi = 0;
  for (std::uint64_t p = 0; p < 10; ++p) pi += rows_[p].primes;
  bool hole = false;
  for (const SeriesBucket& b : series->buckets) {
    hole = hole || b.held != b.pages.Count();
    if (hole) {
      EXPECT_FALSE(b.pi) << b.pages.first;
      continue;
    }
    for (std::uint64_t p = b.pages.first; p <= b.pages.last; ++p) pi += rows_[p].primes;
    ASSERT_TRUE(b.pi);
    EXPECT_EQ(*b.pi, pi);
  }
  EXPECT_TRUE(hole);
}

TEST_F(SeriesTest, AnImpossibleRowIsRefused) {
  {
    auto index = PageIndex::Open(dir_ / "s.sqlite", PageIndex::Mode::kWrite);
    ASSERT_TRUE(index);
    PageStats bad = MadeUpRow(20);
    bad.twins = UINT64_MAX;  // stored as -1
    ASSERT_TRUE(index->Begin() && index->Put({bad}) && index->Commit());
  }
  const auto index = Reader();
  ASSERT_TRUE(index);
  std::string error;
  SeriesProblem problem;
  EXPECT_FALSE(Made(&*index, {SeriesFigureNamed("twins"), std::nullopt, std::nullopt, 5, 2}, &error, &problem));
  EXPECT_NE(error.find("index_impossible_rows"), std::string::npos) << error;
  // The other figures of the same rows are sound.
  error.clear();
  EXPECT_TRUE(Made(&*index, {SeriesFigureNamed("primes"), std::nullopt, std::nullopt, 5, 2}, &error, &problem)) << error;
}

TEST(Series, WithoutAnIndexEveryPageIsPredicted) {
  std::string error;
  SeriesProblem problem;
  const PageFigure& quads = *SeriesFigureNamed("quadruplets");
  const auto series = Made(nullptr, {&quads, std::nullopt, std::nullopt, 4, 2}, &error, &problem);
  ASSERT_TRUE(series) << error;
  EXPECT_EQ(series->pages.first, 0U);
  EXPECT_EQ(series->pages.last, kLastPage);
  ASSERT_EQ(series->buckets.size(), 4U);
  for (const SeriesBucket& b : series->buckets) {
    EXPECT_EQ(b.held, 0U);
    Expectation whole;
    whole.Add(b.first_number, b.last_number);
    ASSERT_TRUE(b.expected);
    EXPECT_DOUBLE_EQ(static_cast<double>(*b.expected), static_cast<double>(*whole.Of(quads)));
  }
  EXPECT_FALSE(Made(nullptr, {&quads, 9, 3, 4, 1}, &error, &problem));
  EXPECT_EQ(problem, SeriesProblem::kToBelowFrom);
  EXPECT_EQ(SeriesFigureNamed("max_gap_start"), nullptr);
  EXPECT_EQ(SeriesFigureNamed("first_prime"), nullptr);
}

}  // namespace
}  // namespace zemtar
