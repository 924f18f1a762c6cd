// The page index: one SQLite row per page with its figures and its first and last
// prime, so that questions over millions of pages are answered without sieving
// again. Written in batches, one transaction each, in WAL mode so that readers go
// on while a build runs; a killed build loses at most its batch in flight.
#pragma once

#include <cstdint>
#include <array>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "atlas/batch.h"
#include "page/numbers.h"
#include "page/result.h"
#include "atlas/sqlite.h"
#include "atlas/wide_pages.h"
#include "page/figures.h"
#include "page/problems.h"
#include "page/stats.h"

namespace zemtar {

inline constexpr int kIndexFormat = 1;
inline constexpr const char* kIndexFileName = "atlas.sqlite";
// The index of an atlas folder when it has one, which searches use unless told another.
std::optional<std::filesystem::path> FolderIndex(const std::filesystem::path& atlas);

// The figures the pages can be ranked by, and the names they are asked for by.
enum class TopColumn { kGaps, kTwins, kQuadruplets };
inline constexpr std::array<std::string_view, 3> kTopColumnNames = {"gaps", "twins", "quadruplets"};
std::optional<TopColumn> TopColumnNamed(std::string_view name);
// The figure a column ranks by: max_gap, twins or quadruplets.
std::uint64_t PageStats::*TopColumnFigure(TopColumn column);

// What makes a row of the index impossible, so that it is not taken for a page's
// figures: each figure is held to the bounds the page itself sets.
enum class RowProblem {
  kNone,
  kPageBeyond,             // a page beyond the last page of the atlas
  kNegativeCount,          // a count or gap that was stored below 0
  kMorePrimesThanNumbers,  // more primes than the page has numbers
  kPatternsAbovePrimes,    // more twins (or triplets ... sextuplets) than primes
  kGapWithoutPrimes,       // a largest gap on a page without primes
  kGapTooLong,             // a gap longer than two pages
  kGapOutside,             // a largest gap that starts outside the page
  kPrimeOutside,           // a first or last prime outside the page
  kFirstAfterLast,         // a first prime above the last
};
// The problem of a row, or kNone; a few comparisons, cheap enough for every row read.
RowProblem CheckRow(const PageStats& row);
// The stable key of a problem ("patterns_above_primes"), the "row" argument of the
// index's kIndexImpossibleRow(s) by which the front ends word it.
std::string_view RowProblemCode(RowProblem problem);
// The same bounds for the row of a page past 2^64 - 1 (atlas/wide_pages.h).
RowProblem CheckWideRow(const WidePageStats& row);

class PageIndex {
 public:
  enum class Mode { kRead, kWrite };
  // kOneThread: the handle is used by one thread at a time, and SQLite's own locking
  // of it is left out; kShared: several threads may use it at once.
  enum class Threads { kOneThread, kShared };
  // Opens (kWrite: creates when missing, made whole beside its place and renamed there,
  // so that a reader finds none or a whole one) an index; the problem when the file is
  // no index of this program, is of a newer format or cannot be opened. An index whose
  // table of pages has no key on the page is read only while it holds each page once,
  // and is not written. Every failure of the index is a Problem of its kIndex kinds.
  static Result<PageIndex, Problem> Open(const std::filesystem::path& path, Mode mode, Threads threads = Threads::kOneThread);
  PageIndex(PageIndex&& other) noexcept;
  PageIndex& operator=(PageIndex&& other) = delete;
  ~PageIndex();

  // The pages of first..last that the index holds, in order.
  Result<std::vector<std::uint64_t>, Problem> PagesIn(std::uint64_t first, std::uint64_t last) const;
  // The row of a page, or nothing when the index holds none.
  Result<std::optional<PageStats>, Problem> Row(std::uint64_t page) const;
  // Every row, in page order. Every read of rows (Row, ForEachRow, Top, MaxGaps,
  // LargestGapIn) refuses a row that CheckRow finds impossible: it fails with
  // kIndexImpossibleRow, which names the index and the page.
  Result<Done, Problem> ForEachRow(const std::function<bool(const PageStats&)>& fn) const;
  // The rows of the pages first..last the index holds, in page order, as ForEachRow.
  Result<Done, Problem> ForEachRowIn(std::uint64_t first, std::uint64_t last,
                                     const std::function<bool(const PageStats&)>& fn) const;
  // The n pages with the largest value of `column`, the lowest page first among equals.
  Result<std::vector<PageStats>, Problem> Top(TopColumn column, std::uint64_t n) const;
  // The n pages with the highest score, the lowest page first among equals.
  Result<std::vector<PageStats>, Problem> TopBy(const std::function<long double(const PageStats&)>& score, std::uint64_t n) const;
  // The largest gap of every indexed page of first..last (straddlers included).
  Result<std::map<std::uint64_t, std::uint64_t>, Problem> MaxGaps(std::uint64_t first, std::uint64_t last) const;
  // One figure (`member` of PageStats) of every indexed page of first..last, in page
  // order, each row checked as every read checks it.
  Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>, Problem> FigureOfPages(std::uint64_t first, std::uint64_t last,
                                                                                      std::uint64_t PageStats::*member) const;
  // How many pages of first..last the index holds, and the largest gap among them
  // (the lowest page's when several share it): its length and first prime.
  struct LargestGap {
    std::uint64_t pages = 0;
    std::uint64_t gap = 0;
    std::uint64_t start = 0;
  };
  Result<LargestGap, Problem> LargestGapIn(std::uint64_t first, std::uint64_t last) const;

  // One figure summed up over each of `buckets` (ranges of pages, in any order), given
  // to fn in that order: how many pages of each the index holds, the figure's least,
  // largest and summed value over them, and for the largest gap the start of the
  // bucket's largest one (the lowest page's among equals). Each bucket is one aggregate
  // of SQLite's over a range of the table's key, so its rows are read in place and
  // never sorted (a GROUP BY of the bucket would sort them in a temporary B-tree). The
  // rows are not checked one by one: a bucket whose least or largest value no page can
  // have is refused, as a row is (kIndexImpossibleRows).
  struct FigureBucket {
    PageRange pages;
    std::uint64_t held = 0;  // indexed pages in it; the rest is 0 when none
    std::uint64_t least = 0;
    std::uint64_t most = 0;
    std::uint64_t sum = 0;
    std::uint64_t most_gap_start = 0;  // for max_gap only
  };
  Result<Done, Problem> FigureBuckets(const std::vector<PageRange>& buckets, const PageFigure& figure,
                                      const std::function<bool(const FigureBucket&)>& fn) const;
  // The file, for another connection to it (one a thread).
  const std::filesystem::path& Path() const { return path_; }

  // Writes rows, replacing those of the same pages, inside the transaction the caller
  // opened with Begin and ends with Commit (or Rollback).
  Result<Done, Problem> Put(const std::vector<PageStats>& rows);
  // Writes the rows of the pages the index does not hold (another run may have added
  // some since they were found missing), leaving those it holds: how many it wrote.
  // Inside a transaction as Put.
  Result<std::uint64_t, Problem> Add(const std::vector<PageStats>& rows);
  // The pages an index made as one part of a split build was made for (see
  // IndexBuildOptions::part), nothing for an index that records none.
  Result<std::optional<PageRange>, Problem> PartRange() const;
  // The lowest and the highest page held, or nothing for an index without rows.
  Result<std::optional<PageRange>, Problem> HeldRange() const;
  // Records the part's pages, inside a transaction as Put.
  Result<Done, Problem> RecordPartRange(const PageRange& range);
  // The pages from the one that crosses 2^64 on (kFirstWidePage .. kWideLastPage, each
  // whole) have a table of their own, wide_pages, made at their first write, with the
  // columns of the pages table; its numbers (max_gap_start, first_prime, last_prime) are
  // offsets from the page's first number, which fit in 64 bits where the numbers do not.
  // The pages table stays the 64-bit atlas it always was: its row of the crossing page
  // is that page cut at 2^64 - 1, and is never taken for the whole page.
  //
  // The row the table of wide pages holds of a page, or nothing (WholePageRow tells the
  // crossing page held only as cut apart). Impossible rows are refused as every read
  // refuses them (kIndexImpossibleRow).
  Result<std::optional<WidePageStats>, Problem> WideRow(std::uint64_t page) const;
  // Every wide row, in page order.
  Result<Done, Problem> ForEachWideRow(const std::function<bool(const WidePageStats&)>& fn) const;
  // The wide pages of first..last that the index holds, in order.
  Result<std::vector<std::uint64_t>, Problem> WidePagesIn(std::uint64_t first, std::uint64_t last) const;
  // Writes wide rows, replacing those of the same pages or (not `replace`) leaving
  // them: how many were written. Inside a transaction as Put.
  Result<std::uint64_t, Problem> WriteWide(const std::vector<WidePageStats>& rows, bool replace);
  // The transaction of Put and Add; a failure is kIndexUnwritable with SQLite's words.
  Result<Done, Problem> Begin();
  Result<Done, Problem> Commit();
  void Rollback();

 private:
  PageIndex(SqliteConnection db, std::filesystem::path path, bool writer)
      : db_(std::move(db)), path_(std::move(path)), writer_(writer) {}
  // The problem of a failed step: kIndexDamaged for a database whose content is not
  // sound, else `kind` (kIndexUnreadable, kIndexUnwritable) with SQLite's words.
  Problem StepFailure(ProblemKind kind) const;
  // kIndexImpossibleRow for a row CheckRow refuses, else nothing.
  std::optional<Problem> Unsound(const PageStats& row) const;
  // Put (replace) or Add (not): the rows written; how many were.
  Result<std::uint64_t, Problem> Write(const std::vector<PageStats>& rows, bool replace);
  // As Unsound when the lowest or the highest page of the index is impossible (beyond
  // the atlas): the reads of a range of pages would never meet it.
  Result<Done, Problem> NoPageBeyond() const;
  // Whether the index has a table of wide pages yet.
  Result<bool, Problem> HasWideTable() const;
  // The wide rows a statement of Columns() over wide_pages gives, each checked, to fn
  // until it says false.
  Result<Done, Problem> EachWideRow(Statement& s, const std::function<bool(const WidePageStats&)>& fn) const;
  // The rows a statement of Columns() gives, each checked, to fn until it says false.
  Result<Done, Problem> EachRow(Statement& s, const std::function<bool(const PageStats&)>& fn) const;
  SqliteConnection db_;
  std::filesystem::path path_;
  bool writer_ = false;
};

// Adding the rows of pages to an index, on all cores, written in batches of one
// transaction each (at least every two seconds), so that a stopped or killed build
// keeps what it wrote.
struct IndexBuildOptions {
  BatchOptions batch;  // the pages asked, where their files are, threads and the stop
  std::filesystem::path db;
  std::uint64_t batch_rows = 512;  // rows per transaction (also at least every two seconds)
  bool force = false;              // compute every page asked and replace the rows there
  // This index is one part of a build split over tasks, made for exactly these pages:
  // the range is recorded in it, and a run that asks other pages of it is refused,
  // so that a task resubmitted with another split cannot mix two splits in one part.
  std::optional<PageRange> part;
  std::function<void(std::uint64_t pages)> started;  // the pages to compute, once known
};
struct IndexBuildResult {
  bool ok = false;
  Problem error;              // when not ok
  std::uint64_t written = 0;  // rows written
  // Rows of the pages asked that the index held before, or (without force) that another
  // run wrote while this one computed them: written + present are the pages asked.
  std::uint64_t present = 0;
};
// A new index that never got a row is removed again.
IndexBuildResult BuildIndex(const IndexBuildOptions& options);

// The whole row of a wide page, or nothing when the index holds none; when it holds the
// crossing page only as cut at 2^64 - 1 (its row of the pages table, as every index
// written before the atlas went past 2^64 has it), kIndexCutPage, so that the cut page
// is never taken for the whole one.
Result<std::optional<WidePageStats>, Problem> WholePageRow(const PageIndex& index, std::uint64_t page);

// BuildIndex for pages past 2^64 - 1 (every page asked kFirstWidePage or later): each
// page's primes from the wide kernel on all cores (WidePagePrimes), one page after
// another in order, its figures (WideStatsOf) written in batches as BuildIndex writes
// them; a stop ends the page under way within a second, its row not written.
IndexBuildResult BuildWideIndex(const IndexBuildOptions& options);

// The wide pages of the ranges that the table of wide pages does not hold (the crossing
// page held only as cut among them), as ranges in order.
Result<std::vector<PageRange>, Problem> MissingWidePages(const PageIndex& index, const std::vector<PageRange>& ranges);

// How many wide pages an index holds, the lowest and the highest, and their figures
// together, as AddWideStats totals them.
struct WideIndexSummary {
  std::uint64_t pages = 0;
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  WidePageStats sum;
};
Result<WideIndexSummary, Problem> SummarizeWide(const PageIndex& index);

// How many pages an index holds, the lowest and the highest, and their figures
// together, as AddStats totals them; the row of page `leave_out` left out (the crossing
// page's cut row, where its whole one stands beside the wide pages).
struct IndexSummary {
  std::uint64_t pages = 0;
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  PageStats sum;
};
Result<IndexSummary, Problem> Summarize(const PageIndex& index, std::optional<std::uint64_t> leave_out = std::nullopt);

// The pages of the ranges that the index does not hold, as ranges in order.
Result<std::vector<PageRange>, Problem> MissingPages(const PageIndex& index, const std::vector<PageRange>& ranges);

// What a merge found besides the rows it added: the pages of an input that an earlier
// input held as well, and those outside what the input was to hold (the pages asked,
// and for a part its recorded range). Both are signs of parts of different splits.
struct MergeFinding {
  std::filesystem::path input;
  std::vector<PageRange> pages;  // in order
  enum class Kind { kAlsoInEarlierPart, kOutsideAsked, kOutsidePart } kind;
  std::optional<PageRange> part;  // for kOutsidePart, the part's recorded range
};
struct MergeResult {
  std::uint64_t added = 0;
  std::vector<MergeFinding> findings;
};

// Merges the rows of the inputs into `out` (made when missing) in one transaction; a
// page two of them hold differently stops it, and nothing of a failed merge stays.
// `asked`, when not empty, are the pages the inputs were to cover together. What was
// added and found, or the problem.
Result<MergeResult, Problem> MergeIndexes(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs,
                                          const std::vector<PageRange>& asked);

}  // namespace zemtar
