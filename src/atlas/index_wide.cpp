// The index's rows of the pages past 2^64 - 1: their table, wide_pages, with the
// columns of the pages table and the numbers on the page kept as offsets from its
// first number; reading, writing and checking them; their build on the wide kernel.
#include <sqlite3.h>

#include <chrono>

#include "atlas/index.h"
#include "atlas/index_rows.h"
#include "files/files.h"
#include "page/figures.h"

namespace zemtar {

using index_rows::Columns;
using index_rows::kLongestGap;
using index_rows::RemoveDatabase;
using index_rows::StoredNegative;

namespace {

// The table of wide pages, made at the first write of one: the pages table's columns,
// so that an index written before it, and the programs that read those, know nothing
// of it and read the pages table as they always did.
std::string WideTable() {
  std::string table = "CREATE TABLE IF NOT EXISTS wide_pages (page INTEGER PRIMARY KEY";
  for (const PageFigure& figure : kPageFigures) table += ", " + std::string(figure.key) + " INTEGER NOT NULL";
  return table + ");";
}

// Whether a figure is a number on the page (kept as its offset from the page's first
// number) rather than a count.
bool IsNumberOnPage(const PageFigure& figure) {
  return figure.value == &PageStats::max_gap_start || figure.value == &PageStats::first_prime ||
         figure.value == &PageStats::last_prime;
}

Wide& NumberOf(WidePageStats& s, const PageFigure& figure) {
  if (figure.value == &PageStats::max_gap_start) return s.max_gap_start;
  return figure.value == &PageStats::first_prime ? s.first_prime : s.last_prime;
}
Wide NumberOf(const WidePageStats& s, const PageFigure& figure) {
  if (figure.value == &PageStats::max_gap_start) return s.max_gap_start;
  return figure.value == &PageStats::first_prime ? s.first_prime : s.last_prime;
}

// A wide row read by a SELECT of Columns() from wide_pages. An offset is that of a
// number the row has: no largest gap, no primes leave the numbers 0, as WideStatsOf does.
WidePageStats WideRowOf(const Statement& s) {
  WidePageStats r;
  r.counts.page = s.Column(0);
  const bool within = IsWidePage(r.counts.page);
  r.first_number = within ? WideFirstNumberOf(r.counts.page) : 0;
  r.last_number = within ? WideLastNumberOf(r.counts.page) : 0;
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) {
    const std::uint64_t value = s.Column(static_cast<int>(i) + 1);
    if (IsNumberOnPage(kPageFigures[i])) {
      NumberOf(r, kPageFigures[i]) = r.first_number + value;
    } else {
      r.counts.*kPageFigures[i].value = value;
    }
  }
  if (r.counts.max_gap == 0) r.max_gap_start = 0;
  if (r.counts.primes == 0) r.first_prime = r.last_prime = 0;
  return r;
}

// The value of column i of a wide row as stored: a count, or a number's offset.
std::uint64_t StoredCell(const WidePageStats& r, std::size_t i) {
  const PageFigure& figure = kPageFigures[i];
  if (!IsNumberOnPage(figure)) return r.counts.*figure.value;
  const Wide n = NumberOf(r, figure);
  return n == 0 ? 0 : static_cast<std::uint64_t>(n - r.first_number);
}

bool WithinPage(const WidePageStats& r, Wide n) { return n >= r.first_number && n <= r.last_number; }

std::string StoredPage(std::uint64_t page) {
  return page > static_cast<std::uint64_t>(INT64_MAX) ? std::to_string(static_cast<std::int64_t>(page)) : std::to_string(page);
}

}  // namespace

RowProblem CheckWideRow(const WidePageStats& r) {
  const PageStats& c = r.counts;
  if (!IsWidePage(c.page)) return RowProblem::kPageBeyond;
  for (const std::uint64_t count : {c.primes, c.twins, c.triplets, c.quadruplets, c.quintuplets, c.sextuplets, c.max_gap}) {
    if (StoredNegative(count)) return RowProblem::kNegativeCount;
  }
  if (Wide{c.primes} > r.last_number - r.first_number + 1) return RowProblem::kMorePrimesThanNumbers;
  for (const std::uint64_t count : {c.twins, c.triplets, c.quadruplets, c.quintuplets, c.sextuplets}) {
    if (count > c.primes) return RowProblem::kPatternsAbovePrimes;
  }
  if (c.primes == 0) return c.max_gap == 0 ? RowProblem::kNone : RowProblem::kGapWithoutPrimes;
  if (c.max_gap > kLongestGap) return RowProblem::kGapTooLong;
  if (c.max_gap > 0 && !WithinPage(r, r.max_gap_start)) return RowProblem::kGapOutside;
  if (!WithinPage(r, r.first_prime) || !WithinPage(r, r.last_prime)) return RowProblem::kPrimeOutside;
  if (r.first_prime > r.last_prime) return RowProblem::kFirstAfterLast;
  return RowProblem::kNone;
}

Result<bool, Problem> PageIndex::HasWideTable() const {
  Statement s(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'wide_pages'", nullptr);
  if (!s || s.Step() != SQLITE_ROW) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return s.Column(0) > 0;
}

Result<Done, Problem> PageIndex::EachWideRow(Statement& s, const std::function<bool(const WidePageStats&)>& fn) const {
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const WidePageStats row = WideRowOf(s);
    const RowProblem problem = CheckWideRow(row);
    if (problem != RowProblem::kNone) {
      return Failure{MakeProblem(ProblemKind::kIndexImpossibleRow,
                                 {path_.string(), StoredPage(row.counts.page), std::string(RowProblemCode(problem))})};
    }
    if (!fn(row)) return Done{};
  }
  if (rc != SQLITE_DONE) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return Done{};
}

Result<std::optional<WidePageStats>, Problem> PageIndex::WideRow(std::uint64_t page) const {
  const Result<bool, Problem> table = HasWideTable();
  if (!table) return Failure{table.error()};
  std::optional<WidePageStats> found;
  if (!*table) return found;
  Statement s(db_, "SELECT " + Columns() + " FROM wide_pages WHERE page = ?", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  s.Bind(1, page);
  const Result<Done, Problem> read = EachWideRow(s, [&](const WidePageStats& row) { return found = row, false; });
  if (!read) return Failure{read.error()};
  return found;
}

Result<Done, Problem> PageIndex::ForEachWideRow(const std::function<bool(const WidePageStats&)>& fn) const {
  const Result<bool, Problem> table = HasWideTable();
  if (!table) return Failure{table.error()};
  if (!*table) return Done{};
  Statement s(db_, "SELECT " + Columns() + " FROM wide_pages ORDER BY page", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return EachWideRow(s, fn);
}

Result<std::vector<std::uint64_t>, Problem> PageIndex::WidePagesIn(std::uint64_t first, std::uint64_t last) const {
  std::vector<std::uint64_t> pages;
  const Result<bool, Problem> table = HasWideTable();
  if (!table) return Failure{table.error()};
  if (!*table) return pages;
  Statement s(db_, "SELECT page FROM wide_pages WHERE page BETWEEN ? AND ? ORDER BY page", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) pages.push_back(s.Column(0));
  if (rc != SQLITE_DONE) return Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return pages;
}

Result<std::uint64_t, Problem> PageIndex::WriteWide(const std::vector<WidePageStats>& rows, bool replace) {
  if (!db_.Exec(WideTable().c_str(), nullptr)) return Failure{StepFailure(ProblemKind::kIndexUnwritable)};
  std::string places = "?";
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) places += ",?";
  Statement s(db_,
              std::string(replace ? "INSERT OR REPLACE" : "INSERT") + " INTO wide_pages (" + Columns() + ") VALUES (" + places +
                  ")" + (replace ? "" : " ON CONFLICT (page) DO NOTHING"),
              nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnwritable)};
  std::uint64_t written = 0;
  for (const WidePageStats& r : rows) {
    s.Bind(1, r.counts.page);
    for (std::size_t i = 0; i < kPageFigures.size(); ++i) s.Bind(static_cast<int>(i) + 2, StoredCell(r, i));
    if (s.Step() != SQLITE_DONE) return Failure{MakeProblem(ProblemKind::kIndexUnwritable, {path_.string(), db_.Message()})};
    written += static_cast<std::uint64_t>(sqlite3_changes(db_.get()));
    s.Reset();
  }
  return written;
}

Result<std::optional<WidePageStats>, Problem> WholePageRow(const PageIndex& index, std::uint64_t page) {
  Result<std::optional<WidePageStats>, Problem> row = index.WideRow(page);
  if (!row || *row || page != kLastPage) return row;
  // The pages table's row of the crossing page ends at 2^64 - 1 (LastNumberOf): it is
  // the page as indexes held it before the atlas went past 2^64.
  const Result<std::optional<PageStats>, Problem> cut = index.Row(page);
  if (!cut) return Failure{cut.error()};
  if (*cut) return Failure{MakeProblem(ProblemKind::kIndexCutPage, {index.Path().string(), std::to_string(page)})};
  return row;
}

Result<std::vector<PageRange>, Problem> MissingWidePages(const PageIndex& index, const std::vector<PageRange>& ranges) {
  return index_rows::MissingIn(index, ranges, &PageIndex::WidePagesIn);
}

Result<WideIndexSummary, Problem> SummarizeWide(const PageIndex& index) {
  WideIndexSummary summary;
  const Result<Done, Problem> read = index.ForEachWideRow([&](const WidePageStats& r) {
    if (summary.pages == 0) summary.lowest = r.counts.page;
    summary.highest = r.counts.page;
    AddWideStats(summary.sum, r, summary.pages++ == 0);
    return true;
  });
  if (!read) return Failure{read.error()};
  return summary;
}

namespace {

constexpr auto kBatchTime = std::chrono::seconds(2);

// A failure to write `db` as the command names it.
Problem Unwritable(const std::filesystem::path& db, Problem problem) {
  if (problem.kind == ProblemKind::kIndexUnwritable) problem.args[0] = db.string();
  return problem;
}

// The pages of a wide build: those asked that the wide table lacks (the crossing page
// held only as cut is lacking), or with force every page asked; result->present counts
// the others.
Result<PageList, Problem> WidePagesToBuild(const PageIndex& index, const IndexBuildOptions& options, IndexBuildResult* result) {
  const std::vector<PageRange> merged = MergedRanges(options.batch.pages);
  const Result<std::vector<PageRange>, Problem> absent = MissingWidePages(index, merged);
  if (!absent) return Failure{absent.error()};
  std::uint64_t asked = 0;
  std::uint64_t lacking = 0;
  for (const PageRange& r : merged) asked += r.Count();
  for (const PageRange& r : *absent) lacking += r.Count();
  result->present = asked - lacking;
  return PageList(options.force ? merged : *absent);
}

// The rows gathered, written in one transaction; false with result.error when that failed.
bool FlushWide(PageIndex& index, const IndexBuildOptions& options, std::vector<WidePageStats>& batch, IndexBuildResult& result) {
  if (batch.empty()) return true;
  Result<Done, Problem> done = index.Begin();
  std::uint64_t added = 0;
  if (done) {
    const Result<std::uint64_t, Problem> written = index.WriteWide(batch, options.force);
    if (written) added = *written;
    done = written ? index.Commit() : Result<Done, Problem>(Failure{written.error()});
  }
  if (!done) {
    index.Rollback();
    result.error = Unwritable(options.db, done.error());
    return false;
  }
  // Without force, a page another run added meanwhile keeps its row and counts as held.
  result.written += added;
  result.present += options.force ? 0 : batch.size() - added;
  batch.clear();
  return true;
}

// The figures of the pages, one page at a time on every core, written in batches;
// false with result.error when a write failed. A stop leaves the page under way unwritten.
bool ComputeWideRows(PageIndex& index, const IndexBuildOptions& options, const PageList& pages, IndexBuildResult& result) {
  std::vector<WidePageStats> batch;
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < pages.Count() && !options.batch.stop.stop_requested(); ++i) {
    const std::uint64_t page = pages.At(i);
    const std::vector<std::uint32_t> primes = WidePagePrimes(page, options.batch.threads, options.batch.stop);
    if (options.batch.stop.stop_requested()) break;
    batch.push_back(WideStatsOf(page, primes));
    if (options.batch.pages_done) options.batch.pages_done(1);
    if (batch.size() >= options.batch_rows || std::chrono::steady_clock::now() - start > kBatchTime) {
      if (!FlushWide(index, options, batch, result)) return false;
      start = std::chrono::steady_clock::now();
    }
  }
  return FlushWide(index, options, batch, result);
}

}  // namespace

IndexBuildResult BuildWideIndex(const IndexBuildOptions& options) {
  return index_rows::BuildRows(options, WidePagesToBuild, ComputeWideRows);
}

}  // namespace zemtar
