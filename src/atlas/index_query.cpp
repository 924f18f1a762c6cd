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

std::vector<std::uint64_t> PageIndex::PagesIn(std::uint64_t first, std::uint64_t last, std::string* error) const {
  std::vector<std::uint64_t> pages;
  Statement s(db_, "SELECT page FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return pages;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) pages.push_back(s.Column(0));
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return pages;
}

std::optional<PageStats> PageIndex::Row(std::uint64_t page, std::string* error) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page = ?", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return std::nullopt;
  }
  s.Bind(1, page);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    PageStats row = RowOf(s);
    if (!Sound(row, error)) return std::nullopt;
    return row;
  }
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return std::nullopt;
}

bool PageIndex::ForEachRow(const std::function<bool(const PageStats&)>& fn, std::string* error) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return EachRow(s, fn, error);
}

bool PageIndex::ForEachRowIn(std::uint64_t first, std::uint64_t last, const std::function<bool(const PageStats&)>& fn,
                             std::string* error) const {
  if (!NoPageBeyond(error, nullptr)) return false;
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  return EachRow(s, fn, error);
}

bool PageIndex::EachRow(Statement& s, const std::function<bool(const PageStats&)>& fn, std::string* error) const {
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const PageStats row = RowOf(s);
    if (!Sound(row, error)) return false;
    if (!fn(row)) return true;
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return true;
}

std::uint64_t PageStats::*TopColumnFigure(TopColumn column) {
  constexpr std::array<std::uint64_t PageStats::*, kTopColumnNames.size()> kValue = {&PageStats::max_gap, &PageStats::twins,
                                                                                     &PageStats::quadruplets};
  return kValue[static_cast<std::size_t>(column)];
}

std::vector<PageStats> PageIndex::Top(TopColumn column, std::uint64_t n, std::string* error) const {
  // Every figure is below 2^64 and so exact as a long double.
  const auto value = TopColumnFigure(column);
  return TopBy([value](const PageStats& row) { return static_cast<long double>(row.*value); }, n, error);
}

std::vector<PageStats> PageIndex::TopBy(const std::function<long double(const PageStats&)>& score, std::uint64_t n,
                                        std::string* error) const {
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
  const bool read = ForEachRow(
      [&](const PageStats& row) {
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
      },
      error);
  std::vector<PageStats> rows;
  if (!read) return rows;
  std::sort_heap(ranked.begin(), ranked.end(), higher);
  rows.reserve(ranked.size());
  for (const Ranked& item : ranked) rows.push_back(item.row);
  return rows;
}

std::map<std::uint64_t, std::uint64_t> PageIndex::MaxGaps(std::uint64_t first, std::uint64_t last, std::string* error,
                                                          bool* bad_row) const {
  const auto figures = FigureOfPages(first, last, &PageStats::max_gap, error, bad_row);
  return {figures.begin(), figures.end()};
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> PageIndex::FigureOfPages(std::uint64_t first, std::uint64_t last,
                                                                              std::uint64_t PageStats::*member,
                                                                              std::string* error, bool* bad_row) const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> figures;
  if (!NoPageBeyond(error, bad_row)) return figures;
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return figures;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const PageStats row = RowOf(s);
    if (!Sound(row, error)) {
      if (bad_row != nullptr) *bad_row = true;
      figures.clear();
      return figures;
    }
    figures.emplace_back(row.page, row.*member);
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    figures.clear();
  }
  return figures;
}

std::optional<PageIndex::LargestGap> PageIndex::LargestGapIn(std::uint64_t first, std::uint64_t last, std::string* error) const {
  // Row by row rather than by MAX(), so that every row taken is checked; the lowest
  // page's gap wins among equals, as the rows come in page order.
  LargestGap largest;
  if (!NoPageBeyond(error, nullptr)) return std::nullopt;
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return std::nullopt;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const PageStats row = RowOf(s);
    if (!Sound(row, error)) return std::nullopt;
    if (largest.pages++ == 0 || row.max_gap > largest.gap) {
      largest.gap = row.max_gap;
      largest.start = row.max_gap_start;
    }
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return std::nullopt;
  }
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

bool PageIndex::FigureBuckets(const std::vector<PageRange>& buckets, const PageFigure& figure,
                              const std::function<bool(const FigureBucket&)>& fn, std::string* error) const {
  if (buckets.empty()) return true;
  if (!NoPageBeyond(error, nullptr)) return false;
  // The file's pages read where the system keeps them rather than copied into SQLite's
  // cache one by one: half the time for an index of millions of pages.
  // (Only an index shortened while it is read, which no build of ours does, could
  // fault; the first gigabyte is mapped, the rest read as before.)
  db_.Exec("PRAGMA mmap_size=1073741824", nullptr);
  BucketQueries queries(db_, figure, buckets, error);
  const auto refuse = [&](const FigureBucket& b, RowProblem problem) {
    *error = path_.string() + " holds an impossible row among pages " + std::to_string(b.pages.first) + "-" +
             std::to_string(b.pages.last) + " (" + std::string(RowProblemText(problem)) +
             "); build those pages' rows again (index build --force) or use another index";
    return false;
  };
  for (const PageRange& pages : buckets) {
    FigureBucket b;
    b.pages = pages;
    if (!queries.Sum(b)) {
      *error = Failure("cannot read " + path_.string());
      return false;
    }
    const RowProblem problem = BucketProblem(b, queries.Gap());
    if (problem != RowProblem::kNone) return refuse(b, problem);
    if (queries.Gap() && b.held > 0 && b.most > 0) {
      if (!queries.GapStart(b)) {
        *error = Failure("cannot read " + path_.string());
        return false;
      }
      if (b.most_gap_start < FirstNumberOf(b.pages.first) || b.most_gap_start > LastNumberOf(b.pages.last)) {
        return refuse(b, RowProblem::kGapOutside);
      }
    }
    if (!fn(b)) return true;
  }
  return true;
}

bool PageIndex::PartRange(std::optional<PageRange>* range, std::string* error) const {
  range->reset();
  // Indexes that are no part (and those written before parts were recorded) have no
  // such table.
  Statement exists(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'part'", error);
  if (!exists || exists.Step() != SQLITE_ROW) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  if (exists.Column(0) == 0) return true;
  Statement s(db_, "SELECT first, last FROM part", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    const PageRange r{s.Column(0), s.Column(1)};
    if (r.first > r.last || r.last > kLastPage) {
      *error =
          path_.string() + " records an impossible part range (" + std::to_string(r.first) + "-" + std::to_string(r.last) + ")";
      return false;
    }
    *range = r;
    return true;
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return true;
}

bool PageIndex::HeldRange(std::optional<PageRange>* range, std::string* error) const {
  range->reset();
  // Each end alone is one step down the table's key; count(*), or both ends in one
  // aggregate, would read every row.
  Statement s(db_, "SELECT EXISTS (SELECT 1 FROM pages), (SELECT MIN(page) FROM pages), (SELECT MAX(page) FROM pages)", error);
  if (!s || s.Step() != SQLITE_ROW) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  if (s.Column(0) != 0) *range = PageRange{s.Column(1), s.Column(2)};
  return true;
}

std::optional<std::vector<PageRange>> MissingPages(const PageIndex& index, const std::vector<PageRange>& ranges,
                                                   std::string* error) {
  std::vector<PageRange> missing;
  for (const PageRange& r : MergedRanges(ranges)) {
    const std::vector<std::uint64_t> have = index.PagesIn(r.first, r.last, error);
    if (!error->empty()) return std::nullopt;
    std::uint64_t next = r.first;
    for (const std::uint64_t p : have) {
      if (p > next) missing.push_back({next, p - 1});
      next = p + 1;
    }
    if (next <= r.last) missing.push_back({next, r.last});
  }
  return missing;
}

std::optional<IndexSummary> Summarize(const PageIndex& index, std::string* error) {
  IndexSummary summary;
  if (!index.ForEachRow(
          [&](const PageStats& r) {
            if (summary.pages == 0) summary.lowest = r.page;
            summary.highest = r.page;
            AddStats(summary.sum, r, summary.pages++ == 0);
            return true;
          },
          error)) {
    return std::nullopt;
  }
  return summary;
}

}  // namespace zemtar
