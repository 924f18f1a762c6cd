// The index's questions: rows of a page or a range, the top pages, the largest gaps,
// one figure of every page or summed over buckets, the ranges held and missing.
#include <sqlite3.h>

#include <algorithm>

#include "atlas/index.h"
#include "atlas/index_rows.h"
#include "page/figures.h"
#include "page/model.h"

namespace zemtar {

using index_rows::Columns;
using index_rows::kLongestGap;
using index_rows::RowOf;
using index_rows::StoredNegative;

Result<std::vector<std::uint64_t>, Problem> PageIndex::PagesIn(std::uint64_t first, std::uint64_t last) const {
  std::vector<std::uint64_t> pages;
  Statement s(db_, "SELECT page FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) pages.push_back(s.Column(0));
  if (rc != SQLITE_DONE) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return pages;
}

Result<std::optional<PageStats>, Problem> PageIndex::Row(std::uint64_t page) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page = ?", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  s.Bind(1, page);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    PageStats row = RowOf(s);
    if (std::optional<Problem> problem = Unsound(row)) return Failure{std::move(*problem)};
    return std::optional<PageStats>(row);
  }
  if (rc != SQLITE_DONE) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return std::optional<PageStats>();
}

Result<Done, Problem> PageIndex::ForEachRow(const std::function<bool(const PageStats&)>& fn) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages ORDER BY page", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return EachRow(s, fn);
}

Result<Done, Problem> PageIndex::ForEachRowIn(std::uint64_t first, std::uint64_t last,
                                              const std::function<bool(const PageStats&)>& fn) const {
  if (Result<Done, Problem> ends = NoPageBeyond(); !ends) return ends;
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  s.Bind(1, first);
  s.Bind(2, last);
  return EachRow(s, fn);
}

Result<Done, Problem> PageIndex::EachRow(Statement& s, const std::function<bool(const PageStats&)>& fn) const {
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const PageStats row = RowOf(s);
    if (std::optional<Problem> problem = Unsound(row)) return Failure{std::move(*problem)};
    if (!fn(row)) return Done{};
  }
  if (rc != SQLITE_DONE) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return Done{};
}

std::uint64_t PageStats::*TopColumnFigure(TopColumn column) {
  constexpr std::array<std::uint64_t PageStats::*, kTopColumnNames.size()> kValue = {&PageStats::max_gap, &PageStats::twins,
                                                                                     &PageStats::quadruplets};
  return kValue[static_cast<std::size_t>(column)];
}

Result<std::vector<PageStats>, Problem> PageIndex::Top(TopColumn column, std::uint64_t n) const {
  // Every figure is below 2^64 and so exact as a long double.
  const auto value = TopColumnFigure(column);
  return TopBy([value](const PageStats& row) { return static_cast<long double>(row.*value); }, n);
}

Result<std::vector<PageStats>, Problem> PageIndex::TopBy(const std::function<long double(const PageStats&)>& score,
                                                         std::uint64_t n) const {
  struct Ranked {
    long double score;
    PageStats row;
  };
  std::vector<Ranked> ranked;
  // Every row is read and checked, not only the first n: the order is sound only when
  // every row it is taken among is. They come in the order of the table's key, which
  // costs no sort, and the n best are kept in a heap whose top is the worst of them.
  // a before b when a ranks higher: the larger score, the lower page among equals.
  const auto higher = [](const Ranked& a, const Ranked& b) {
    return a.score != b.score ? a.score > b.score : a.row.page < b.row.page;
  };
  Result<Done, Problem> read = ForEachRow([&](const PageStats& row) {
    if (n == 0) return false;
    Ranked item{score(row), row};
    if (ranked.size() < n) {
      ranked.push_back(item);
      std::push_heap(ranked.begin(), ranked.end(), higher);
    } else if (higher(item, ranked.front())) {
      std::pop_heap(ranked.begin(), ranked.end(), higher);
      ranked.back() = item;
      std::push_heap(ranked.begin(), ranked.end(), higher);
    }
    return true;
  });
  if (!read) return Failure{read.error()};
  std::vector<PageStats> rows;
  std::sort_heap(ranked.begin(), ranked.end(), higher);
  rows.reserve(ranked.size());
  for (const Ranked& item : ranked) rows.push_back(item.row);
  return rows;
}

Result<std::map<std::uint64_t, std::uint64_t>, Problem> PageIndex::MaxGaps(std::uint64_t first, std::uint64_t last) const {
  auto figures = FigureOfPages(first, last, &PageStats::max_gap);
  if (!figures) return Failure{figures.error()};
  return std::map<std::uint64_t, std::uint64_t>(figures->begin(), figures->end());
}

Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>, Problem> PageIndex::FigureOfPages(
    std::uint64_t first, std::uint64_t last, std::uint64_t PageStats::*member) const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> figures;
  const Result<Done, Problem> read = ForEachRowIn(first, last, [&](const PageStats& row) {
    figures.emplace_back(row.page, row.*member);
    return true;
  });
  if (!read) return Failure{read.error()};
  return figures;
}

Result<PageIndex::LargestGap, Problem> PageIndex::LargestGapIn(std::uint64_t first, std::uint64_t last) const {
  // Row by row rather than by MAX(), so that every row taken is checked; the lowest
  // page's gap wins among equals, as the rows come in page order.
  LargestGap largest;
  const Result<Done, Problem> read = ForEachRowIn(first, last, [&](const PageStats& row) {
    if (largest.pages++ == 0 || row.max_gap > largest.gap) {
      largest.gap = row.max_gap;
      largest.start = row.max_gap_start;
    }
    return true;
  });
  if (!read) return Failure{read.error()};
  return largest;
}

namespace {

// The largest gap's page comes with a bucket's aggregate: max(gap * 2^38 + (last - page))
// is the largest gap, the lowest page's among equals, when a bucket spans at most 2^38
// pages (and every gap, as checked below, is below 2^24). Its start is then one look-up
// of that page; a wider bucket looks for the first row with the gap instead.
constexpr int kPageBits = 38;
static_assert(kLongestGap < (std::uint64_t{1} << (62 - kPageBits)));

// The two statements of FigureBuckets: one aggregate over each bucket's range of the
// table's key (a GROUP BY of (page - first) / width would sort the rows in a temporary
// B-tree; this reads them in place), and the look-up of its largest gap's start.
class BucketQueries {
 public:
  BucketQueries(const SqliteConnection& db, const PageFigure& figure, const std::vector<PageRange>& buckets, std::string* error)
      : gap_(figure.value == &PageStats::max_gap),
        narrow_(Narrow(buckets)),
        sum_(db, SumSql(std::string(figure.key), gap_ && narrow_), error),
        start_(db,
               narrow_ ? "SELECT max_gap_start FROM pages WHERE page = ?1"
                       : "SELECT max_gap_start FROM pages WHERE page BETWEEN ?1 AND ?2 AND max_gap = ?3 ORDER BY page LIMIT 1",
               error) {}

  bool Gap() const { return gap_; }

  // The aggregate of b.pages read into b; false when the step failed.
  bool Sum(PageIndex::FigureBucket& b) {
    sum_.Bind(1, b.pages.first);
    sum_.Bind(2, b.pages.last);
    if (gap_ && narrow_) sum_.Bind(3, b.pages.last);
    if (sum_.Step() != SQLITE_ROW) return false;
    b.held = sum_.Column(0);
    if (b.held > 0) {
      b.least = sum_.Column(1);
      b.most = sum_.Column(2);
      b.sum = sum_.Column(3);
    }
    place_ = gap_ && narrow_ ? sum_.Column(4) : 0;
    sum_.Reset();
    return true;
  }

  // The start of the largest gap of the bucket Sum read last; false when the step failed.
  bool GapStart(PageIndex::FigureBucket& b) {
    if (narrow_) {
      start_.Bind(1, b.pages.last - (place_ & ((std::uint64_t{1} << kPageBits) - 1)));
    } else {
      start_.Bind(1, b.pages.first);
      start_.Bind(2, b.pages.last);
      start_.Bind(3, b.most);
    }
    if (start_.Step() != SQLITE_ROW) return false;
    b.most_gap_start = start_.Column(0);
    start_.Reset();
    return true;
  }

 private:
  static bool Narrow(const std::vector<PageRange>& buckets) {
    bool narrow = true;
    for (const PageRange& r : buckets) narrow = narrow && r.Count() <= (std::uint64_t{1} << kPageBits);
    return narrow;
  }
  static std::string SumSql(const std::string& column, bool gap_place) {
    return "SELECT count(*), min(" + column + "), max(" + column + "), sum(" + column + ")" +
           (gap_place ? ", max((max_gap << " + std::to_string(kPageBits) + ") + (?3 - page))" : "") +
           " FROM pages WHERE page BETWEEN ?1 AND ?2";
  }

  bool gap_;
  bool narrow_;
  Statement sum_;
  Statement start_;
  std::uint64_t place_ = 0;  // the aggregate's gap and page, for narrow buckets
};

// What no page can have in a bucket's least, largest or summed figure, or kNone.
RowProblem BucketProblem(const PageIndex::FigureBucket& b, bool gap) {
  if (b.held == 0) return RowProblem::kNone;
  if (StoredNegative(b.least) || StoredNegative(b.sum)) return RowProblem::kNegativeCount;
  if (gap ? b.most > kLongestGap : b.most > kNumbersPerAtlasPage) {
    return gap ? RowProblem::kGapTooLong : RowProblem::kMorePrimesThanNumbers;
  }
  return RowProblem::kNone;
}

}  // namespace

Result<Done, Problem> PageIndex::FigureBuckets(const std::vector<PageRange>& buckets, const PageFigure& figure,
                                               const std::function<bool(const FigureBucket&)>& fn) const {
  if (buckets.empty()) return Done{};
  if (Result<Done, Problem> ends = NoPageBeyond(); !ends) return ends;
  // The file is read, never mapped: a served index that is copied over or cut short
  // while a series reads it gives SQLite's error, where a map would fault the process.
  BucketQueries queries(db_, figure, buckets, nullptr);
  const auto refuse = [&](const FigureBucket& b, RowProblem problem) {
    return Failure{MakeProblem(ProblemKind::kIndexImpossibleRows,
                               {path_.string(), b.pages.first, b.pages.last, std::string(RowProblemCode(problem))})};
  };
  for (const PageRange& pages : buckets) {
    FigureBucket b;
    b.pages = pages;
    if (!queries.Sum(b)) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
    const RowProblem problem = BucketProblem(b, queries.Gap());
    if (problem != RowProblem::kNone) return refuse(b, problem);
    if (queries.Gap() && b.held > 0 && b.most > 0) {
      if (!queries.GapStart(b)) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
      if (b.most_gap_start < FirstNumberOf(b.pages.first) || b.most_gap_start > LastNumberOf(b.pages.last)) {
        return refuse(b, RowProblem::kGapOutside);
      }
    }
    if (!fn(b)) return Done{};
  }
  return Done{};
}

Result<std::optional<PageRange>, Problem> PageIndex::PartRange() const {
  // Indexes that are no part (and those written before parts were recorded) have no
  // such table.
  Statement exists(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'part'", nullptr);
  if (!exists || exists.Step() != SQLITE_ROW) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  if (exists.Column(0) == 0) return std::optional<PageRange>();
  Statement s(db_, "SELECT first, last FROM part", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    const PageRange r{s.Column(0), s.Column(1)};
    if (r.first > r.last || r.last > kWideLastPage) {
      return Failure{MakeProblem(ProblemKind::kIndexImpossiblePart, {path_.string(), r.first, r.last})};
    }
    return std::optional<PageRange>(r);
  }
  if (rc != SQLITE_DONE) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return std::optional<PageRange>();
}

Result<std::optional<PageRange>, Problem> PageIndex::HeldRange() const {
  // Each end alone is one step down the table's key; count(*), or both ends in one
  // aggregate, would read every row.
  Statement s(db_, "SELECT EXISTS (SELECT 1 FROM pages), (SELECT MIN(page) FROM pages), (SELECT MAX(page) FROM pages)", nullptr);
  if (!s || s.Step() != SQLITE_ROW) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  if (s.Column(0) == 0) return std::optional<PageRange>();
  return std::optional<PageRange>(PageRange{s.Column(1), s.Column(2)});
}

Result<std::vector<PageRange>, Problem> MissingPages(const PageIndex& index, const std::vector<PageRange>& ranges) {
  return index_rows::MissingIn(index, ranges, &PageIndex::PagesIn);
}

namespace index_rows {

Result<std::vector<PageRange>, Problem> MissingIn(const PageIndex& index, const std::vector<PageRange>& ranges, PagesHeld held) {
  std::vector<PageRange> missing;
  for (const PageRange& r : MergedRanges(ranges)) {
    const Result<std::vector<std::uint64_t>, Problem> have = (index.*held)(r.first, r.last);
    if (!have) return Failure{have.error()};
    std::uint64_t next = r.first;
    for (const std::uint64_t p : *have) {
      if (p > next) missing.push_back({next, p - 1});
      next = p + 1;
    }
    if (next <= r.last) missing.push_back({next, r.last});
  }
  return missing;
}

}  // namespace index_rows

Result<IndexSummary, Problem> Summarize(const PageIndex& index, std::optional<std::uint64_t> leave_out) {
  IndexSummary summary;
  const Result<Done, Problem> read = index.ForEachRow([&](const PageStats& r) {
    if (leave_out && r.page == *leave_out) return true;
    if (summary.pages == 0) summary.lowest = r.page;
    summary.highest = r.page;
    AddStats(summary.sum, r, summary.pages++ == 0);
    return true;
  });
  if (!read) return Failure{read.error()};
  return summary;
}

}  // namespace zemtar
