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

using index_rows::Columns;
using index_rows::RemoveDatabase;

bool PageIndex::Put(const std::vector<PageStats>& rows, std::string* error) { return Write(rows, true, nullptr, error); }

bool PageIndex::Add(const std::vector<PageStats>& rows, std::uint64_t* added, std::string* error) {
  return Write(rows, false, added, error);
}

bool PageIndex::Write(const std::vector<PageStats>& rows, bool replace, std::uint64_t* added, std::string* error) {
  std::string places = "?";
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) places += ",?";
  // Without replacing, a page held already is left as it is (a conflict on the key
  // alone; every other constraint still fails the write).
  Statement s(db_,
              std::string(replace ? "INSERT OR REPLACE" : "INSERT") + " INTO pages (" + Columns() + ") VALUES (" + places + ")" +
                  (replace ? "" : " ON CONFLICT (page) DO NOTHING"),
              error);
  if (!s) {
    *error = Failure("cannot write " + path_.string());
    return false;
  }
  std::uint64_t written = 0;
  for (const PageStats& r : rows) {
    s.Bind(1, r.page);
    for (std::size_t i = 0; i < kPageFigures.size(); ++i) {
      s.Bind(static_cast<int>(i) + 2, r.*kPageFigures[i].value);
    }
    if (s.Step() != SQLITE_DONE) {
      *error = db_.Message();
      return false;
    }
    written += static_cast<std::uint64_t>(sqlite3_changes(db_.get()));
    s.Reset();
  }
  if (added != nullptr) *added = written;
  return true;
}

bool PageIndex::RecordPartRange(const PageRange& range, std::string* error) {
  if (!db_.Exec("CREATE TABLE IF NOT EXISTS part (first INTEGER NOT NULL, last INTEGER NOT NULL); DELETE FROM part;", error)) {
    *error = Failure("cannot write " + path_.string());
    return false;
  }
  Statement s(db_, "INSERT INTO part (first, last) VALUES (?, ?)", error);
  if (!s) {
    *error = Failure("cannot write " + path_.string());
    return false;
  }
  s.Bind(1, range.first);
  s.Bind(2, range.last);
  if (s.Step() != SQLITE_DONE) {
    *error = Failure("cannot write " + path_.string());
    return false;
  }
  return true;
}

namespace {

constexpr auto kBatchTime = std::chrono::seconds(2);

std::string RangeText(const PageRange& r) { return std::to_string(r.first) + "-" + std::to_string(r.last); }

// For a part: its recorded range must be the one asked, and one not yet recorded is
// recorded, if the rows it holds lie within it. False with result->error otherwise.
bool ClaimPart(PageIndex& index, const IndexBuildOptions& options, IndexBuildResult* result) {
  const PageRange& asked = *options.part;
  std::string& error = result->error;
  std::optional<PageRange> recorded;
  if (!index.PartRange(&recorded, &error)) return false;
  const std::string db = options.db.string();
  if (recorded) {
    if (recorded->first == asked.first && recorded->last == asked.last) return true;
    error = db + " is the part for pages " + RangeText(*recorded) + ", not " + RangeText(asked) +
            ": a task of another split writes a part of its own (another file name), or remove this one to start again";
    return false;
  }
  std::optional<PageRange> held;
  if (!index.HeldRange(&held, &error)) return false;
  if (held && (held->first < asked.first || held->last > asked.last)) {
    error = db + " already holds pages " + RangeText(*held) + ", outside the part's pages " + RangeText(asked) +
            ": give this part a file of its own";
    return false;
  }
  if (!index.Begin(&error) || !index.RecordPartRange(asked, &error) || !index.Commit(&error)) {
    index.Rollback();
    error = "cannot write " + db + ": " + error;
    return false;
  }
  return true;
}

// The pages a build computes: those asked that the index lacks, or with force every
// page asked, each once; result->present counts those it holds. Nothing, with
// result->error, when the index cannot be read.
std::optional<PageList> PagesToBuild(const PageIndex& index, const IndexBuildOptions& options, IndexBuildResult* result) {
  // Pages asked twice (0-10,5-15) are one page each.
  const std::vector<PageRange> merged = MergedRanges(options.batch.pages);
  const std::optional<std::vector<PageRange>> absent = MissingPages(index, merged, &result->error);
  if (!absent) return std::nullopt;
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
    std::string& error = result_.error;
    // Without force, a page another run added meanwhile keeps its row and counts as
    // held, so that the runs together tell as many pages added as there are.
    std::uint64_t added = batch_.size();
    const auto put = [&] { return options_.force ? index_.Put(batch_, &error) : index_.Add(batch_, &added, &error); };
    if (!index_.Begin(&error) || !put() || !index_.Commit(&error)) {
      index_.Rollback();
      error = "cannot write " + options_.db.string() + ": " + error;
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

}  // namespace

IndexBuildResult BuildIndex(const IndexBuildOptions& options) {
  IndexBuildResult result;
  const bool existed = PathExists(options.db);
  std::optional<PageIndex> index = PageIndex::Open(options.db, PageIndex::Mode::kWrite, &result.error);
  // A new index that never got a row (a full disk, a folder it may not write) is not
  // left behind.
  const auto forget_new = [&] {
    index.reset();
    if (!existed) RemoveDatabase(options.db);
  };
  if (!index) {
    forget_new();
    return result;
  }
  if (options.part && !ClaimPart(*index, options, &result)) {
    forget_new();
    return result;
  }
  const std::optional<PageList> pages = PagesToBuild(*index, options, &result);
  if (!pages) return result;
  if (options.started) options.started(pages->Count());
  RowBatches batches(*index, options, result);
  bool failed = false;
  try {
    std::string scan_error;
    if (!ScanFigures(
            JobOf(options.batch, *pages), [&](const PageStats& stats) { return batches.Add(stats); }, &scan_error)) {
      result.error = scan_error;
      failed = true;
    }
  } catch (const std::exception& e) {
    result.error = e.what();
    failed = true;
  }
  failed = failed || batches.Failed() || !batches.Flush();
  if (failed) {
    if (result.written == 0) forget_new();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace zemtar
