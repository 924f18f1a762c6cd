#include "atlas/index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>

#include "atlas/batch.h"
#include "files/files.h"
#include "page/figures.h"
#include "page/model.h"

namespace zemtar {
namespace {

// 'ZEMT': marks a database as a page index of this program.
constexpr int kApplicationId = 0x5A454D54;
constexpr auto kBatchTime = std::chrono::seconds(2);

// Numbers are kept as the 64-bit patterns of SQLite's signed integers: every
// number below 2^64 comes back exactly.
sqlite3_int64 Int(std::uint64_t v) { return static_cast<sqlite3_int64>(v); }
std::uint64_t Uint(sqlite3_int64 v) { return static_cast<std::uint64_t>(v); }

// The columns of the pages table: the page, then its figures in the figures' order.
std::string Columns() {
  std::string columns = "page";
  for (const PageFigure& figure : kPageFigures) columns += ", " + std::string(figure.key);
  return columns;
}

// The pages table of format 1. SQLite keeps this text as the table's schema, so it
// reads word for word as in the indexes written before:
// "CREATE TABLE pages (page INTEGER PRIMARY KEY, primes INTEGER NOT NULL, ...)".
std::string PagesTable() {
  std::string table = "CREATE TABLE pages (page INTEGER PRIMARY KEY";
  for (const PageFigure& figure : kPageFigures) table += ", " + std::string(figure.key) + " INTEGER NOT NULL";
  return table + ");";
}

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql, std::string* error) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK && error != nullptr) {
      *error = sqlite3_errmsg(db);
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A row read by a SELECT of Columns().
PageStats RowOf(sqlite3_stmt* s) {
  PageStats r;
  r.page = Uint(sqlite3_column_int64(s, 0));
  r.first_number = r.page * kNumbersPerAtlasPage;
  r.last_number = LastNumberOf(r.page);
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) {
    r.*kPageFigures[i].value = Uint(sqlite3_column_int64(s, static_cast<int>(i) + 1));
  }
  return r;
}

}  // namespace

namespace {

// A URI that names `path` for sqlite3_open_v2 with SQLITE_OPEN_URI, with `query`.
std::string FileUri(const std::filesystem::path& path, const char* query) {
  const std::string absolute = std::filesystem::absolute(path).string();
  std::string uri = "file:";
  for (const char c : absolute) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      uri += hex;
    }
  }
  return uri + "?" + query;
}

// Whether an SQLite result code says that the file's content is not sound.
bool Damaged(int code) { return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB; }

// Whether reading failed for want of writing: a WAL database whose shared-memory
// file cannot be made beside it (a read-only folder or mount, another user's files).
bool WantsWriteAccess(int code) { return (code & 0xFF) == SQLITE_READONLY || (code & 0xFF) == SQLITE_CANTOPEN; }

}  // namespace

std::optional<std::filesystem::path> FolderIndex(const std::filesystem::path& atlas) {
  const std::filesystem::path db = atlas / kIndexFileName;
  std::error_code ec;
  if (!std::filesystem::exists(db, ec)) return std::nullopt;
  return db;
}

std::optional<TopColumn> TopColumnNamed(std::string_view name) {
  for (std::size_t i = 0; i < kTopColumnNames.size(); ++i) {
    if (kTopColumnNames[i] == name) return static_cast<TopColumn>(i);
  }
  return std::nullopt;
}

std::optional<PageIndex> PageIndex::Open(const std::filesystem::path& path, Mode mode, std::string* error, Threads threads) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  const bool existed = std::filesystem::exists(status);
  if (mode == Mode::kRead && !existed) {
    *error = "there is no index " + path.string();
    return std::nullopt;
  }
  // Opening a FIFO or a device would block or read what is no database.
  if (existed && !std::filesystem::is_regular_file(status)) {
    *error = path.string() + " is not a regular file";
    return std::nullopt;
  }
  const auto open = [&](const std::string& name, int flags) -> std::optional<PageIndex> {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, flags | (threads == Threads::kOneThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX), nullptr) != SQLITE_OK) {
      *error = "cannot open " + path.string() + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
      sqlite3_close(db);
      return std::nullopt;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 10'000);
    PageIndex index(db, path, mode == Mode::kWrite);
    return index;
  };
  std::optional<PageIndex> index =
      open(path.string(), mode == Mode::kRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!index) return std::nullopt;
  sqlite3* db = index->db_;
  if (mode == Mode::kWrite && sqlite3_db_readonly(db, "main") == 1) {
    *error = "cannot write " + path.string() + ": the file may only be read";
    return std::nullopt;
  }
  // Is it ours? An empty database becomes an index; anything else must say it is one.
  struct Kind {
    int app = -1;
    int version = -1;
    int tables = -1;
    int code = SQLITE_OK;
  };
  // One statement, so one read of the file: another run creating the index is seen
  // before or after, never half way.
  const auto read_kind = [](sqlite3* handle) {
    Kind k;
    Statement q(handle,
                "SELECT (SELECT application_id FROM pragma_application_id), (SELECT user_version FROM pragma_user_version),"
                " (SELECT count(*) FROM sqlite_master)",
                nullptr);
    if (q && sqlite3_step(q.get()) == SQLITE_ROW) {
      k.app = sqlite3_column_int(q.get(), 0);
      k.version = sqlite3_column_int(q.get(), 1);
      k.tables = sqlite3_column_int(q.get(), 2);
    } else {
      k.code = sqlite3_extended_errcode(handle);
    }
    return k;
  };
  Kind kind = read_kind(db);
  if (mode == Mode::kRead && kind.code != SQLITE_OK && WantsWriteAccess(kind.code)) {
    // Nobody can write where we may not: the file is read as it stands.
    index.reset();
    std::optional<PageIndex> reopened = open(FileUri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (!reopened) return std::nullopt;
    index.emplace(std::move(*reopened));
    db = index->db_;
    kind = read_kind(db);
  }
  const auto check = [&](const Kind& k) {
    if (k.code != SQLITE_OK) {
      *error = Damaged(k.code) ? path.string() + " is not a page index (not an SQLite database, or a damaged one)"
                               : "cannot read " + path.string() + ": " + sqlite3_errstr(k.code);
      return false;
    }
    if (k.tables > 0 || k.app != 0) {
      if (k.app != kApplicationId) {
        *error = path.string() + " is not a page index of zemtar";
        return false;
      }
      if (k.version > kIndexFormat) {
        *error = path.string() + " is an index of a newer format (" + std::to_string(k.version) +
                 "); this zemtar reads format " + std::to_string(kIndexFormat);
        return false;
      }
    } else if (mode == Mode::kRead) {
      *error = path.string() + " is not a page index of zemtar";
      return false;
    }
    return true;
  };
  if (!check(kind)) return std::nullopt;
  if (mode == Mode::kRead) return index;

  // A writer keeps the index in WAL mode, so that readers go on meanwhile; the
  // last writer to end puts it back (see the destructor).
  if (!index->ExecWaiting("PRAGMA journal_mode=WAL", error)) {
    *error = "cannot write " + path.string() + ": " + *error;
    return std::nullopt;
  }
  // Several runs may create the same new index at once: the first makes it, under
  // the write lock, and the others find it made.
  if (!index->ExecWaiting("BEGIN IMMEDIATE", error)) {
    *error = "cannot write " + path.string() + ": " + *error;
    return std::nullopt;
  }
  kind = read_kind(db);
  if (!check(kind)) {
    index->Rollback();
    return std::nullopt;
  }
  if (kind.tables == 0 && kind.app == 0) {
    const std::string schema =
        "PRAGMA application_id=" + std::to_string(kApplicationId) + ";"
        "PRAGMA user_version=" + std::to_string(kIndexFormat) + ";" + PagesTable();
    if (!index->Exec(schema.c_str(), error)) {
      index->Rollback();
      *error = "cannot write " + path.string() + ": " + *error;
      return std::nullopt;
    }
  }
  if (!index->Commit(error)) {
    index->Rollback();
    *error = "cannot write " + path.string() + ": " + *error;
    return std::nullopt;
  }
  return index;
}

PageIndex::PageIndex(PageIndex&& other) noexcept : db_(other.db_), path_(std::move(other.path_)), writer_(other.writer_) {
  other.db_ = nullptr;
}

PageIndex::~PageIndex() {
  if (db_ != nullptr && writer_) {
    // Alone with the index, the last writer leaves it in rollback mode: readers then
    // need no shared-memory file, so they can read it from a read-only place and
    // leave nothing behind. With others still on it, it stays in WAL mode.
    sqlite3_busy_timeout(db_, 0);
    Exec("PRAGMA journal_mode=DELETE", nullptr);
  }
  sqlite3_close(db_);
}

std::string PageIndex::Failure(const std::string& what) const {
  const int code = sqlite3_extended_errcode(db_);
  if (Damaged(code)) return path_.string() + " is damaged (" + sqlite3_errmsg(db_) + ")";
  return what + ": " + sqlite3_errmsg(db_);
}

bool PageIndex::Exec(const char* sql, std::string* error) const {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (error != nullptr) *error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool PageIndex::ExecWaiting(const char* sql, std::string* error) const {
  // SQLite does not wait for every lock it meets (changing the journal mode, a
  // write lock while another connection changes it): those are tried again.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::string why;
    if (Exec(sql, &why)) return true;
    const int code = sqlite3_errcode(db_);
    if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() > end) {
      if (error != nullptr) *error = why;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PageIndex::Begin(std::string* error) { return ExecWaiting("BEGIN IMMEDIATE", error); }
bool PageIndex::Commit(std::string* error) { return Exec("COMMIT", error); }
void PageIndex::Rollback() { Exec("ROLLBACK", nullptr); }

std::vector<std::uint64_t> PageIndex::PagesIn(std::uint64_t first, std::uint64_t last, std::string* error) const {
  std::vector<std::uint64_t> pages;
  Statement s(db_, "SELECT page FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return pages;
  }
  sqlite3_bind_int64(s.get(), 1, Int(first));
  sqlite3_bind_int64(s.get(), 2, Int(last));
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) pages.push_back(Uint(sqlite3_column_int64(s.get(), 0)));
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return pages;
}

std::optional<PageStats> PageIndex::Row(std::uint64_t page, std::string* error) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page = ?", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return std::nullopt;
  }
  sqlite3_bind_int64(s.get(), 1, Int(page));
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) return RowOf(s.get());
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return std::nullopt;
}

bool PageIndex::ForEachRow(const std::function<bool(const PageStats&)>& fn, std::string* error) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (!fn(RowOf(s.get()))) return true;
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return true;
}

std::vector<PageStats> PageIndex::Top(TopColumn column, std::uint64_t n, std::string* error) const {
  std::vector<PageStats> rows;
  // The order of each column comes from this fixed table: nothing asked for reaches the SQL text.
  constexpr std::array<std::string_view, kTopColumnNames.size()> kOrder = {
      FigureOf(&PageStats::max_gap).key, FigureOf(&PageStats::twins).key, FigureOf(&PageStats::quadruplets).key};
  Statement s(db_, "SELECT " + Columns() + " FROM pages ORDER BY " + std::string(kOrder[static_cast<std::size_t>(column)]) +
                       " DESC, page LIMIT ?",
              error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return rows;
  }
  sqlite3_bind_int64(s.get(), 1, Int(n));
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) rows.push_back(RowOf(s.get()));
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return rows;
}

std::map<std::uint64_t, std::uint64_t> PageIndex::MaxGaps(std::uint64_t first, std::uint64_t last,
                                                          std::string* error) const {
  std::map<std::uint64_t, std::uint64_t> gaps;
  Statement s(db_, "SELECT page, max_gap FROM pages WHERE page BETWEEN ? AND ?", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return gaps;
  }
  sqlite3_bind_int64(s.get(), 1, Int(first));
  sqlite3_bind_int64(s.get(), 2, Int(last));
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    gaps.emplace(Uint(sqlite3_column_int64(s.get(), 0)), Uint(sqlite3_column_int64(s.get(), 1)));
  }
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return gaps;
}

std::optional<PageIndex::LargestGap> PageIndex::LargestGapIn(std::uint64_t first, std::uint64_t last,
                                                             std::string* error) const {
  LargestGap largest;
  {
    Statement s(db_, "SELECT COUNT(*), IFNULL(MAX(max_gap), 0) FROM pages WHERE page BETWEEN ? AND ?", error);
    if (!s) return std::nullopt;
    sqlite3_bind_int64(s.get(), 1, Int(first));
    sqlite3_bind_int64(s.get(), 2, Int(last));
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
      *error = sqlite3_errmsg(db_);
      return std::nullopt;
    }
    largest.pages = Uint(sqlite3_column_int64(s.get(), 0));
    largest.gap = Uint(sqlite3_column_int64(s.get(), 1));
  }
  if (largest.pages == 0) return largest;
  Statement s(db_, "SELECT max_gap_start FROM pages WHERE page BETWEEN ? AND ? AND max_gap = ? ORDER BY page LIMIT 1", error);
  if (!s) return std::nullopt;
  sqlite3_bind_int64(s.get(), 1, Int(first));
  sqlite3_bind_int64(s.get(), 2, Int(last));
  sqlite3_bind_int64(s.get(), 3, Int(largest.gap));
  if (sqlite3_step(s.get()) != SQLITE_ROW) {
    *error = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  largest.start = Uint(sqlite3_column_int64(s.get(), 0));
  return largest;
}

bool PageIndex::Put(const std::vector<PageStats>& rows, std::string* error) {
  std::string places = "?";
  for (std::size_t i = 0; i < kPageFigures.size(); ++i) places += ",?";
  Statement s(db_, "INSERT OR REPLACE INTO pages (" + Columns() + ") VALUES (" + places + ")", error);
  if (!s) {
    *error = Failure("cannot write " + path_.string());
    return false;
  }
  for (const PageStats& r : rows) {
    sqlite3_bind_int64(s.get(), 1, Int(r.page));
    for (std::size_t i = 0; i < kPageFigures.size(); ++i) {
      sqlite3_bind_int64(s.get(), static_cast<int>(i) + 2, Int(r.*kPageFigures[i].value));
    }
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
    sqlite3_reset(s.get());
  }
  return true;
}

IndexBuildResult BuildIndex(const IndexBuildOptions& options) {
  IndexBuildResult result;
  std::string& error = result.error;
  std::error_code ec;
  const bool existed = PathExists(options.db);
  std::optional<PageIndex> index = PageIndex::Open(options.db, PageIndex::Mode::kWrite, &error);
  // A new index that never got a row (a full disk, a folder it may not write) is not
  // left behind.
  const auto forget_new = [&] {
    index.reset();
    if (existed) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(options.db.string() + suffix, ec);
  };
  if (!index) {
    forget_new();
    return result;
  }
  // Pages asked twice (0-10,5-15) are one page each.
  const std::vector<PageRange> merged = MergedRanges(options.batch.pages);
  // Only what is missing is computed, or with force every page asked.
  const std::optional<std::vector<PageRange>> absent = MissingPages(*index, merged, &error);
  if (!absent) return result;
  std::uint64_t asked = 0;
  for (const PageRange& r : merged) asked += r.Count();
  std::uint64_t lacking = 0;
  for (const PageRange& r : *absent) lacking += r.Count();
  result.present = asked - lacking;
  const std::vector<PageRange> missing = options.force ? merged : *absent;
  const PageList pages(missing);
  if (options.started) options.started(pages.Count());
  std::vector<PageStats> batch;
  auto batch_start = std::chrono::steady_clock::now();
  bool failed = false;
  const auto flush = [&] {
    if (batch.empty()) return true;
    if (!index->Begin(&error) || !index->Put(batch, &error) || !index->Commit(&error)) {
      index->Rollback();
      error = "cannot write " + options.db.string() + ": " + error;
      failed = true;
      return false;
    }
    result.written += batch.size();
    batch.clear();
    batch_start = std::chrono::steady_clock::now();
    return true;
  };
  try {
    std::string scan_error;
    if (!ScanFigures(
            JobOf(options.batch, pages),
            [&](const PageStats& stats) {
              batch.push_back(stats);
              if (batch.size() >= options.batch_rows || std::chrono::steady_clock::now() - batch_start > kBatchTime) return flush();
              return true;
            },
            &scan_error)) {
      error = scan_error;
      failed = true;
    }
  } catch (const std::exception& e) {
    error = e.what();
    failed = true;
  }
  if (!failed) flush();
  if (failed) {
    if (result.written == 0) forget_new();
    return result;
  }
  result.ok = true;
  return result;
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

std::optional<std::uint64_t> MergeIndexes(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs,
                                          std::string* error) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(out, ec);
  std::vector<PageIndex> sources;
  for (const auto& in : inputs) {
    auto index = PageIndex::Open(in, PageIndex::Mode::kRead, error);
    if (!index) return std::nullopt;
    sources.push_back(std::move(*index));
  }
  std::optional<PageIndex> target = PageIndex::Open(out, PageIndex::Mode::kWrite, error);
  const auto give_up = [&](const std::string& message) -> std::optional<std::uint64_t> {
    *error = message;
    if (target) target->Rollback();
    target.reset();
    if (!existed) {
      // Nothing of a failed merge stays behind.
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(out.string() + suffix, ec);
    }
    return std::nullopt;
  };
  if (!target) return give_up(*error);
  if (!target->Begin(error)) return give_up("cannot write " + out.string() + ": " + *error);
  std::uint64_t added = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::vector<PageStats> rows;
    std::string conflict;
    const bool read = sources[i].ForEachRow(
        [&](const PageStats& r) {
          std::string lookup_error;
          const auto have = target->Row(r.page, &lookup_error);
          if (!lookup_error.empty()) {
            conflict = lookup_error;
            return false;
          }
          if (have && !(*have == r)) {
            conflict = "page " + std::to_string(r.page) + " differs between " + inputs[i].string() + " and the rest";
            return false;
          }
          if (!have) rows.push_back(r);
          return true;
        },
        error);
    if (!read) return give_up(*error);
    if (!conflict.empty()) return give_up(conflict);
    if (!target->Put(rows, error)) return give_up("cannot write " + out.string() + ": " + *error);
    added += rows.size();
  }
  if (!target->Commit(error)) return give_up("cannot write " + out.string() + ": " + *error);
  return added;
}

}  // namespace zemtar
