#include "cli/index_top.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "atlas/batch.h"
#include "atlas/expected_top.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "page/figures.h"
#include "report/wide_tables.h"
#include "words/words.h"

namespace zemtar {

// Sets the cousin and sexy pairs of the rows (which the index does not hold) from a
// scan of their pages, the one stats makes; false with *error when it fails.
bool CountPairs(std::vector<PageStats>& rows, const std::filesystem::path& dir, std::string* error) {
  if (rows.empty()) return true;
  std::vector<PageRange> ranges;
  for (const PageStats& row : rows) ranges.push_back({row.page, row.page});
  BatchOptions batch;
  batch.pages = MergedRanges(ranges);
  batch.atlas = dir;
  batch.bad_files = TellBadFiles("index show", false);
  batch.stop = InterruptToken();
  const PageList pages(batch.pages);
  std::map<std::uint64_t, PageStats> counted;
  const bool scanned = ScanFigures(
      JobOf(batch, pages),
      [&](const PageStats& stats) {
        counted[stats.page] = stats;
        return true;
      },
      error);
  if (!scanned) return false;
  for (PageStats& row : rows) {
    const auto it = counted.find(row.page);
    if (it == counted.end()) {
      *error = "stopped before page " + std::to_string(row.page) + " was counted";
      return false;
    }
    row.cousins = it->second.cousins;
    row.sexy = it->second.sexy;
  }
  return true;
}

namespace {

// A row of --top: of a page below 2^64 - 1 or, wide, of one past it, with its score.
struct TopRow {
  Real score = 0;
  std::uint64_t page = 0;
  std::optional<PageStats> narrow;
  std::optional<WidePageStats> wide;
};

// The score a row ranks by: its figure, or with `expected` its ratio to the prediction
// (negated for the poorest), as TopForTheirHeight ranks the rows below 2^64.
Real ScoreOf(std::uint64_t counted, const Expectation& expected, const PageFigure& figure, const TopShow& options) {
  const Real ratio = RatioToExpected(counted, expected.Of(figure).value_or(0)).value_or(0);
  return options.poorest ? -ratio : ratio;
}

// The n top rows among those of both tables, the lowest page first among equals; the
// crossing page's cut row gives way to its whole one.
Result<std::vector<TopRow>, Problem> TopRows(const PageIndex& index, const TopShow& options) {
  const auto member = TopColumnFigure(options.column);
  const PageFigure& figure = FigureOf(member);
  std::vector<TopRow> rows;
  bool whole_crossing = false;
  const Result<Done, Problem> wide = index.ForEachWideRow([&](const WidePageStats& r) {
    whole_crossing = whole_crossing || r.counts.page == kLastPage;
    Real score = static_cast<Real>(r.counts.*member);
    if (options.expected) {
      Expectation expected(figure);
      expected.AddWide(r.first_number, r.last_number);
      score = ScoreOf(r.counts.*member, expected, figure, options);
    }
    rows.push_back({score, r.counts.page, std::nullopt, r});
    return true;
  });
  if (!wide) return Failure{wide.error()};
  // One more than asked, in case the crossing page's cut row is among them.
  const std::uint64_t n = options.count;
  const Result<std::vector<PageStats>, Problem> narrow =
      options.expected ? TopForTheirHeight(index, options.column, n + 1, options.poorest) : index.Top(options.column, n + 1);
  if (!narrow) return Failure{narrow.error()};
  for (const PageStats& r : *narrow) {
    if (whole_crossing && r.page == kLastPage) continue;
    const Real score = options.expected ? ScoreOf(r.*member, ExpectationOf(r), figure, options) : static_cast<Real>(r.*member);
    rows.push_back({score, r.page, r, std::nullopt});
  }
  const auto higher = [](const TopRow& a, const TopRow& b) { return a.score != b.score ? a.score > b.score : a.page < b.page; };
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, rows.size()));
  std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end(), higher);
  rows.resize(kept);
  return rows;
}

// With --expected the pair figures of the rows shown, which the index does not hold:
// those below 2^64 from a scan of their pages, those past it from the wide kernel.
bool CountTopPairs(std::vector<TopRow>& rows, const std::filesystem::path& dir, std::string* error) {
  std::vector<PageStats> narrow;
  for (const TopRow& row : rows) {
    if (row.narrow) narrow.push_back(*row.narrow);
  }
  if (!CountPairs(narrow, dir, error)) return false;
  std::size_t next = 0;
  for (TopRow& row : rows) {
    if (row.narrow) {
      row.narrow = narrow[next++];
      continue;
    }
    const WidePageStats counted = WideStatsOf(row.page, WidePagePrimes(row.page, 0, InterruptToken()));
    if (Interrupted()) {
      *error = "stopped before page " + std::to_string(row.page) + " was counted";
      return false;
    }
    row.wide->counts.cousins = counted.counts.cousins;
    row.wide->counts.sexy = counted.counts.sexy;
  }
  return true;
}

}  // namespace

int ShowIndexTop(const PageIndex& index, const TopShow& options) {
  Result<std::vector<TopRow>, Problem> top = TopRows(index, options);
  const auto failed = [](const std::string& words) {
    std::fprintf(stderr, "zemtar index show: %s\n", words.c_str());
    return kExitFailure;
  };
  if (!top) return failed(ProblemSentence(Language::kEnglish, top.error()));
  std::vector<TopRow>& rows = *top;
  // With --expected each row is shown with its pairs beside its prediction, as stats shows it.
  const bool pairs = options.expected;
  std::string error;
  if (pairs && !CountTopPairs(rows, options.dir, &error)) return failed(error);
  Print(StatsHeader(options.format, pairs, options.expected, EnglishHeading));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TopRow& row = rows[i];
    Expectation expected;
    if (row.wide) {
      if (options.expected) expected.AddWide(row.wide->first_number, row.wide->last_number);
      Print(
          WideStatsRow(*row.wide, options.format, i == 0, WideRowColumns{false, pairs, options.expected ? &expected : nullptr}));
    } else {
      if (options.expected) expected = ExpectationOf(*row.narrow);
      Print(StatsRow(*row.narrow, options.format, i == 0, pairs, options.expected ? &expected : nullptr));
    }
  }
  Print(ListEnd(options.format, !rows.empty()));
  return FinishOutput(0);
}

}  // namespace zemtar
