// The page index: one SQLite row per page with its figures and its first and last
// prime, so that questions over millions of pages are answered without sieving
// again. Written in batches, one transaction each, in WAL mode so that readers go
// on while a build runs; a killed build loses at most its batch in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "atlas/commands.h"
#include "page/stats.h"

struct sqlite3;

namespace zemtar {

inline constexpr int kIndexFormat = 1;
inline constexpr const char* kIndexFileName = "atlas.sqlite";

class PageIndex {
 public:
  enum class Mode { kRead, kWrite };
  // Opens (kWrite: creates when missing) an index; nothing and a message when the
  // file is no index of this program, is of a newer format or cannot be opened.
  static std::optional<PageIndex> Open(const std::filesystem::path& path, Mode mode, std::string* error);
  PageIndex(PageIndex&& other) noexcept;
  PageIndex& operator=(PageIndex&& other) = delete;
  ~PageIndex();

  // The pages of first..last that the index holds, in order.
  std::vector<std::uint64_t> PagesIn(std::uint64_t first, std::uint64_t last, std::string* error) const;
  std::optional<PageStats> Row(std::uint64_t page, std::string* error) const;
  // Every row, in page order.
  bool ForEachRow(const std::function<bool(const PageStats&)>& fn, std::string* error) const;
  // The n pages with the largest value of `column` (max_gap, twins or quadruplets).
  std::vector<PageStats> Top(const std::string& column, std::uint64_t n, std::string* error) const;
  // The largest gap of every indexed page of first..last (straddlers included).
  std::map<std::uint64_t, std::uint64_t> MaxGaps(std::uint64_t first, std::uint64_t last, std::string* error) const;
  // How many pages of first..last the index holds, and the largest gap among them
  // (the lowest page's when several share it): its length and first prime.
  struct LargestGap {
    std::uint64_t pages = 0;
    std::uint64_t gap = 0;
    std::uint64_t start = 0;
  };
  std::optional<LargestGap> LargestGapIn(std::uint64_t first, std::uint64_t last, std::string* error) const;

  // Writes rows in one transaction.
  bool Put(const std::vector<PageStats>& rows, std::string* error);
  bool Begin(std::string* error);
  bool Commit(std::string* error);
  void Rollback();

 private:
  PageIndex(sqlite3* db, std::filesystem::path path, bool writer) : db_(db), path_(std::move(path)), writer_(writer) {}
  bool Exec(const char* sql, std::string* error) const;
  // Exec, tried again for up to 20 seconds while the database is busy.
  bool ExecWaiting(const char* sql, std::string* error) const;
  // The message for a failed step: "PATH is damaged (...)" for a database whose content
  // is not sound, else `what` and SQLite's message.
  std::string Failure(const std::string& what) const;
  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  bool writer_ = false;
};

struct IndexBuildOptions {
  BatchOptions batch;
  std::filesystem::path db;
  std::uint64_t batch_rows = 512;  // rows per transaction (also at least every two seconds)
  bool force = false;              // compute every page asked and replace the rows there
};
int IndexBuildCommand(const IndexBuildOptions& options);

struct IndexShowOptions {
  std::filesystem::path db;
  std::optional<std::uint64_t> page;
  std::string top;  // "", "gaps", "twins" or "quadruplets"
  std::uint64_t top_count = 10;
  Format format = Format::kText;
};
int IndexShowCommand(const IndexShowOptions& options);

int IndexMergeCommand(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs);

}  // namespace zemtar
