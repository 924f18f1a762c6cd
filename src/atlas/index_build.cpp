// Writing the index: rows put or added, a part's range recorded, and the build that
// computes the pages missing on all cores and writes them in batches.
#include <sqlite3.h>

#include <chrono>

#include "atlas/batch.h"
#include "atlas/index.h"
#include "atlas/index_rows.h"
#include "files/files.h"
#include "page/figures.h"

namespace zemtar {

using index_rows::ClaimPart;
using index_rows::Columns;
using index_rows::RemoveDatabase;

Result<Done, Problem> PageIndex::Put(const std::vector<PageStats>& rows) {
  Result<std::uint64_t, Problem> written = Write(rows, true);
  if (!written) return Failure{written.error()};
  return Done{};
}

Result<std::uint64_t, Problem> PageIndex::Add(const std::vector<PageStats>& rows) { return Write(rows, false); }

Result<std::uint64_t, Problem> PageIndex::Write(const std::vector<PageStats>& rows, bool replace) {
  std::string places = "?";
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) places += ",?";
  // Without replacing, a page held already is left as it is (a conflict on the key
  // alone; every other constraint still fails the write).
  Statement s(db_,
              std::string(replace ? "INSERT OR REPLACE" : "INSERT") + " INTO pages (" + Columns() + ") VALUES (" + places + ")" +
                  (replace ? "" : " ON CONFLICT (page) DO NOTHING"),
              nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnwritable)};
  std::uint64_t written = 0;
  for (const PageStats& r : rows) {
    s.Bind(1, r.page);
    for (std::size_t i = 0; i < kPageFigures.size(); ++i) {
      s.Bind(static_cast<int>(i) + 2, r.*kPageFigures[i].value);
    }
    if (s.Step() != SQLITE_DONE) return Failure{MakeProblem(ProblemKind::kIndexUnwritable, {path_.string(), db_.Message()})};
    written += static_cast<std::uint64_t>(sqlite3_changes(db_.get()));
    s.Reset();
  }
  return written;
}

Result<Done, Problem> PageIndex::RecordPartRange(const PageRange& range) {
  if (!db_.Exec("CREATE TABLE IF NOT EXISTS part (first INTEGER NOT NULL, last INTEGER NOT NULL); DELETE FROM part;", nullptr)) {
    return Failure{StepFailure(ProblemKind::kIndexUnwritable)};
  }
  Statement s(db_, "INSERT INTO part (first, last) VALUES (?, ?)", nullptr);
  if (!s) return Failure{StepFailure(ProblemKind::kIndexUnwritable)};
  s.Bind(1, range.first);
  s.Bind(2, range.last);
  if (s.Step() != SQLITE_DONE) return Failure{StepFailure(ProblemKind::kIndexUnwritable)};
  return Done{};
}

namespace {

constexpr auto kBatchTime = std::chrono::seconds(2);

std::string RangeText(const PageRange& r) { return std::to_string(r.first) + "-" + std::to_string(r.last); }

// A failure to write `db` as the command names it: SQLite's words beside its name.
Problem Unwritable(const std::filesystem::path& db, Problem problem) {
  if (problem.kind == ProblemKind::kIndexUnwritable) problem.args[0] = db.string();
  return problem;
}

// One transaction of writes, rolled back when it fails.
template <typename Write>
Result<Done, Problem> InTransaction(PageIndex& index, Write write) {
  Result<Done, Problem> done = index.Begin();
  if (done) done = write();
  if (done) done = index.Commit();
  if (!done) index.Rollback();
  return done;
}

}  // namespace

Result<Done, Problem> index_rows::ClaimPart(PageIndex& index, const IndexBuildOptions& options) {
  const PageRange& asked = *options.part;
  const Result<std::optional<PageRange>, Problem> recorded = index.PartRange();
  if (!recorded) return Failure{recorded.error()};
  const std::string db = options.db.string();
  if (*recorded) {
    if ((*recorded)->first == asked.first && (*recorded)->last == asked.last) return Done{};
    return Failure{MakeProblem(ProblemKind::kIndexOtherPart, {db, RangeText(**recorded), RangeText(asked)})};
  }
  // The rows of both tables, below 2^64 and past it.
  Result<std::optional<PageRange>, Problem> held = index.HeldRange();
  if (!held) return Failure{held.error()};
  const Result<std::vector<std::uint64_t>, Problem> wide = index.WidePagesIn(kFirstWidePage, kWideLastPage);
  if (!wide) return Failure{wide.error()};
  if (!wide->empty()) {
    const PageRange both{*held ? std::min((*held)->first, wide->front()) : wide->front(), wide->back()};
    held = std::optional<PageRange>(both);
  }
  if (*held && ((*held)->first < asked.first || (*held)->last > asked.last)) {
    return Failure{MakeProblem(ProblemKind::kIndexOutsidePart, {db, RangeText(**held), RangeText(asked)})};
  }
  Result<Done, Problem> recording = InTransaction(index, [&] { return index.RecordPartRange(asked); });
  if (!recording) return Failure{Unwritable(options.db, recording.error())};
  return Done{};
}

namespace {

// The pages a build computes: those asked that the index lacks, or with force every
// page asked, each once; result->present counts those it holds.
Result<PageList, Problem> PagesToBuild(const PageIndex& index, const IndexBuildOptions& options, IndexBuildResult* result) {
  // Pages asked twice (0-10,5-15) are one page each.
  const std::vector<PageRange> merged = MergedRanges(options.batch.pages);
  const Result<std::vector<PageRange>, Problem> absent = MissingPages(index, merged);
  if (!absent) return Failure{absent.error()};
  std::uint64_t asked = 0;
  for (const PageRange& r : merged) asked += r.Count();
  std::uint64_t lacking = 0;
  for (const PageRange& r : *absent) lacking += r.Count();
  result->present = asked - lacking;
  return PageList(options.force ? merged : *absent);
}

// The rows of a build, written a batch at a time, one transaction each: when the
// batch has options.batch_rows rows, or is older than two seconds.
class RowBatches {
 public:
  RowBatches(PageIndex& index, const IndexBuildOptions& options, IndexBuildResult& result)
      : index_(index), options_(options), result_(result) {}

  // Adds a row, writing the batch when it is due; false when writing failed.
  bool Add(const PageStats& row) {
    batch_.push_back(row);
    if (batch_.size() >= options_.batch_rows || std::chrono::steady_clock::now() - start_ > kBatchTime) return Flush();
    return true;
  }

  // Writes the rows gathered; false (with result.error) when that failed.
  bool Flush() {
    if (batch_.empty()) return true;
    // Without force, a page another run added meanwhile keeps its row and counts as
    // held, so that the runs together tell as many pages added as there are.
    std::uint64_t added = batch_.size();
    const Result<Done, Problem> put = InTransaction(index_, [&]() -> Result<Done, Problem> {
      if (options_.force) return index_.Put(batch_);
      Result<std::uint64_t, Problem> n = index_.Add(batch_);
      if (!n) return Failure{n.error()};
      added = *n;
      return Done{};
    });
    if (!put) {
      result_.error = Unwritable(options_.db, put.error());
      failed_ = true;
      return false;
    }
    result_.written += added;
    result_.present += batch_.size() - added;
    batch_.clear();
    start_ = std::chrono::steady_clock::now();
    return true;
  }

  bool Failed() const { return failed_; }

 private:
  PageIndex& index_;
  const IndexBuildOptions& options_;
  IndexBuildResult& result_;
  std::vector<PageStats> batch_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool failed_ = false;
};

// The figures of the pages computed and written in batches; false, with result.error,
// when the scan or a write failed.
bool ComputeRows(PageIndex& index, const IndexBuildOptions& options, const PageList& pages, IndexBuildResult& result) {
  RowBatches batches(index, options, result);
  bool failed = false;
  try {
    std::string scan_error;
    if (!ScanFigures(
            JobOf(options.batch, pages), [&](const PageStats& stats) { return batches.Add(stats); }, &scan_error)) {
      // The words of a page file or of the system, as they are.
      result.error = MakeProblem(ProblemKind::kOtherWords, {scan_error});
      failed = true;
    }
  } catch (const std::exception& e) {
    result.error = MakeProblem(ProblemKind::kOtherWords, {std::string(e.what())});
    failed = true;
  }
  return !(failed || batches.Failed() || !batches.Flush());
}

}  // namespace

namespace index_rows {

IndexBuildResult BuildRows(const IndexBuildOptions& options, PlanRows plan, ComputeRowsOf compute) {
  IndexBuildResult result;
  const bool existed = PathExists(options.db);
  Result<PageIndex, Problem> opened = PageIndex::Open(options.db, PageIndex::Mode::kWrite);
  std::optional<PageIndex> index;
  if (opened) index.emplace(std::move(*opened));
  const auto forget_new = [&] {
    index.reset();
    if (!existed) RemoveDatabase(options.db);
  };
  if (!index) {
    result.error = opened.error();
    forget_new();
    return result;
  }
  if (options.part) {
    if (Result<Done, Problem> claimed = ClaimPart(*index, options); !claimed) {
      result.error = claimed.error();
      forget_new();
      return result;
    }
  }
  const Result<PageList, Problem> pages = plan(*index, options, &result);
  if (!pages) {
    result.error = pages.error();
    return result;
  }
  if (options.started) options.started(pages->Count());
  if (!compute(*index, options, *pages, result)) {
    if (result.written == 0) forget_new();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace index_rows

IndexBuildResult BuildIndex(const IndexBuildOptions& options) {
  return index_rows::BuildRows(options, PagesToBuild, ComputeRows);
}

}  // namespace zemtar
