// What the files of the page index share: the columns of its table of pages, a row
// read back from them, the bounds a row is held to, and the removal of an index file.
// Inside the atlas library only; index.h is the interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "atlas/index.h"
#include "atlas/sqlite.h"
#include "page/figures.h"
#include "page/model.h"
#include "page/stats.h"

namespace zemtar::index_rows {

// The columns of the pages table: the page, then its figures in the figures' order.
inline std::string Columns() {
  std::string columns = "page";
  for (const PageFigure& figure : kPageFigures) columns += ", " + std::string(figure.key);
  return columns;
}

// A row read by a SELECT of Columns().
inline PageStats RowOf(const Statement& s) {
  PageStats r;
  r.page = s.Column(0);
  r.first_number = FirstNumberOf(r.page);
  r.last_number = LastNumberOf(r.page);
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) {
    r.*kPageFigures[i].value = s.Column(static_cast<int>(i) + 1);
  }
  return r;
}

// A gap longer than two pages cannot be the largest of a page: it starts on the
// page and ends, at the latest, on the next one.
inline constexpr std::uint64_t kLongestGap = 2 * kNumbersPerAtlasPage;

// Whether a number read back from the index was stored below 0: counts and gaps are
// never that large, only primes above 2^63 are kept as their two's complement.
constexpr bool StoredNegative(std::uint64_t v) { return v > static_cast<std::uint64_t>(INT64_MAX); }

// An index file and the files SQLite keeps beside it, removed.
inline void RemoveDatabase(const std::filesystem::path& db) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(db.string() + suffix, ec);
}

// For a part (options.part): its recorded range must be the one asked, and one not yet
// recorded is recorded, if the rows it holds (below 2^64 and past it) lie within it.
Result<Done, Problem> ClaimPart(PageIndex& index, const IndexBuildOptions& options);

// The steps every build of rows takes: the index opened to write, the part claimed, the
// pages still to build planned and their rows computed; a new index that never got a
// row (a full disk, a folder it may not write) is not left behind.
using PlanRows = Result<PageList, Problem> (*)(const PageIndex&, const IndexBuildOptions&, IndexBuildResult*);
using ComputeRowsOf = bool (*)(PageIndex&, const IndexBuildOptions&, const PageList&, IndexBuildResult&);
IndexBuildResult BuildRows(const IndexBuildOptions& options, PlanRows plan, ComputeRowsOf compute);

// The runs of pages of `ranges` that `held` (the pages of one table in a range) lacks.
using PagesHeld = Result<std::vector<std::uint64_t>, Problem> (PageIndex::*)(std::uint64_t, std::uint64_t) const;
Result<std::vector<PageRange>, Problem> MissingIn(const PageIndex& index, const std::vector<PageRange>& ranges, PagesHeld held);

}  // namespace zemtar::index_rows
