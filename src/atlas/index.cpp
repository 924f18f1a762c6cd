#include "atlas/index.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <system_error>

#include "atlas/output.h"
#include "atlas/pages.h"
#include "atlas/run.h"
#include "page/model.h"

namespace zemtar {
namespace {

// 'ZEMT': marks a database as a page index of this program.
constexpr int kApplicationId = 0x5A454D54;
constexpr std::uint64_t kChunk = 8;
constexpr auto kBatchTime = std::chrono::seconds(2);

// Numbers are kept as the 64-bit patterns of SQLite's signed integers: every
// number below 2^64 comes back exactly.
sqlite3_int64 Int(std::uint64_t v) { return static_cast<sqlite3_int64>(v); }
std::uint64_t Uint(sqlite3_int64 v) { return static_cast<std::uint64_t>(v); }

constexpr const char* kColumns =
    "page, primes, twins, triplets, quadruplets, quintuplets, sextuplets, max_gap, max_gap_start, first_prime, "
    "last_prime";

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

PageStats RowOf(sqlite3_stmt* s) {
  PageStats r;
  r.page = Uint(sqlite3_column_int64(s, 0));
  r.first_number = r.page * kPageStride;
  r.last_number = r.first_number + kPageStride - 1;
  r.primes = Uint(sqlite3_column_int64(s, 1));
  r.twins = Uint(sqlite3_column_int64(s, 2));
  r.triplets = Uint(sqlite3_column_int64(s, 3));
  r.quadruplets = Uint(sqlite3_column_int64(s, 4));
  r.quintuplets = Uint(sqlite3_column_int64(s, 5));
  r.sextuplets = Uint(sqlite3_column_int64(s, 6));
  r.max_gap = Uint(sqlite3_column_int64(s, 7));
  r.max_gap_start = Uint(sqlite3_column_int64(s, 8));
  r.first_prime = Uint(sqlite3_column_int64(s, 9));
  r.last_prime = Uint(sqlite3_column_int64(s, 10));
  return r;
}

int QueryInt(sqlite3* db, const char* sql) {
  Statement s(db, sql, nullptr);
  return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : -1;
}

}  // namespace

std::optional<PageIndex> PageIndex::Open(const std::filesystem::path& path, Mode mode, std::string* error) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  if (mode == Mode::kRead && !existed) {
    *error = "there is no index " + path.string();
    return std::nullopt;
  }
  sqlite3* db = nullptr;
  const int flags = mode == Mode::kRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    *error = "cannot open " + path.string() + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return std::nullopt;
  }
  PageIndex index(db);
  sqlite3_busy_timeout(db, 10'000);
  if (mode == Mode::kWrite && sqlite3_db_readonly(db, "main") == 1) {
    *error = "cannot write " + path.string() + ": the file may only be read";
    return std::nullopt;
  }
  // Is it ours? An empty database becomes an index; anything else must say it is one.
  const int app = QueryInt(db, "PRAGMA application_id");
  const int version = QueryInt(db, "PRAGMA user_version");
  const int tables = QueryInt(db, "SELECT count(*) FROM sqlite_master");
  if (app < 0 || tables < 0) {
    *error = sqlite3_errcode(db) == SQLITE_NOTADB ? path.string() + " is not a page index (not an SQLite database)"
                                                   : "cannot read " + path.string() + ": " + sqlite3_errmsg(db);
    return std::nullopt;
  }
  if (tables > 0 || app != 0) {
    if (app != kApplicationId) {
      *error = path.string() + " is not a page index of zemtar";
      return std::nullopt;
    }
    if (version > kIndexFormat) {
      *error = path.string() + " is an index of a newer format (" + std::to_string(version) + "); this zemtar reads format " +
               std::to_string(kIndexFormat);
      return std::nullopt;
    }
    return index;
  }
  if (mode == Mode::kRead) {
    *error = path.string() + " is not a page index of zemtar";
    return std::nullopt;
  }
  const std::string schema =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA application_id=" + std::to_string(kApplicationId) + ";"
      "PRAGMA user_version=" + std::to_string(kIndexFormat) + ";"
      "CREATE TABLE IF NOT EXISTS pages (page INTEGER PRIMARY KEY, primes INTEGER NOT NULL, twins INTEGER NOT NULL,"
      " triplets INTEGER NOT NULL, quadruplets INTEGER NOT NULL, quintuplets INTEGER NOT NULL,"
      " sextuplets INTEGER NOT NULL, max_gap INTEGER NOT NULL, max_gap_start INTEGER NOT NULL,"
      " first_prime INTEGER NOT NULL, last_prime INTEGER NOT NULL);";
  if (!index.Exec(schema.c_str(), error)) {
    *error = "cannot write " + path.string() + ": " + *error;
    return std::nullopt;
  }
  return index;
}

PageIndex::PageIndex(PageIndex&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

PageIndex::~PageIndex() { sqlite3_close(db_); }

bool PageIndex::Exec(const char* sql, std::string* error) const {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (error != nullptr) *error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool PageIndex::Begin(std::string* error) { return Exec("BEGIN IMMEDIATE", error); }
bool PageIndex::Commit(std::string* error) { return Exec("COMMIT", error); }
void PageIndex::Rollback() { Exec("ROLLBACK", nullptr); }

std::vector<std::uint64_t> PageIndex::PagesIn(std::uint64_t first, std::uint64_t last, std::string* error) const {
  std::vector<std::uint64_t> pages;
  Statement s(db_, "SELECT page FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) return pages;
  sqlite3_bind_int64(s.get(), 1, Int(first));
  sqlite3_bind_int64(s.get(), 2, Int(last));
  while (sqlite3_step(s.get()) == SQLITE_ROW) pages.push_back(Uint(sqlite3_column_int64(s.get(), 0)));
  return pages;
}

std::optional<PageStats> PageIndex::Row(std::uint64_t page, std::string* error) const {
  Statement s(db_, std::string("SELECT ") + kColumns + " FROM pages WHERE page = ?", error);
  if (!s) return std::nullopt;
  sqlite3_bind_int64(s.get(), 1, Int(page));
  if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  return RowOf(s.get());
}

bool PageIndex::ForEachRow(const std::function<bool(const PageStats&)>& fn, std::string* error) const {
  Statement s(db_, std::string("SELECT ") + kColumns + " FROM pages ORDER BY page", error);
  if (!s) return false;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (!fn(RowOf(s.get()))) return true;
  }
  if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

std::vector<PageStats> PageIndex::Top(const std::string& column, std::uint64_t n, std::string* error) const {
  std::vector<PageStats> rows;
  Statement s(db_, std::string("SELECT ") + kColumns + " FROM pages ORDER BY " + column + " DESC, page LIMIT ?", error);
  if (!s) return rows;
  sqlite3_bind_int64(s.get(), 1, Int(n));
  while (sqlite3_step(s.get()) == SQLITE_ROW) rows.push_back(RowOf(s.get()));
  return rows;
}

std::map<std::uint64_t, std::uint64_t> PageIndex::MaxGaps(std::uint64_t first, std::uint64_t last,
                                                          std::string* error) const {
  std::map<std::uint64_t, std::uint64_t> gaps;
  Statement s(db_, "SELECT page, max_gap FROM pages WHERE page BETWEEN ? AND ?", error);
  if (!s) return gaps;
  sqlite3_bind_int64(s.get(), 1, Int(first));
  sqlite3_bind_int64(s.get(), 2, Int(last));
  while (sqlite3_step(s.get()) == SQLITE_ROW) {
    gaps.emplace(Uint(sqlite3_column_int64(s.get(), 0)), Uint(sqlite3_column_int64(s.get(), 1)));
  }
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
  Statement s(db_, std::string("INSERT OR REPLACE INTO pages (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)", error);
  if (!s) return false;
  for (const PageStats& r : rows) {
    const std::uint64_t values[] = {r.page,       r.primes,      r.twins,   r.triplets,     r.quadruplets, r.quintuplets,
                                    r.sextuplets, r.max_gap,     r.max_gap_start, r.first_prime, r.last_prime};
    for (int i = 0; i < 11; ++i) sqlite3_bind_int64(s.get(), i + 1, Int(values[i]));
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
    sqlite3_reset(s.get());
  }
  return true;
}

int IndexBuildCommand(const IndexBuildOptions& options) {
  std::string error;
  std::optional<PageIndex> index = PageIndex::Open(options.db, PageIndex::Mode::kWrite, &error);
  if (!index) {
    std::fprintf(stderr, "zemtar index build: %s\n", error.c_str());
    return kExitFailure;
  }
  // Only what is missing is computed.
  std::vector<PageRange> missing;
  std::uint64_t present = 0;
  for (const PageRange& r : options.batch.pages) {
    const std::vector<std::uint64_t> have = index->PagesIn(r.first, r.last, &error);
    present += have.size();
    std::uint64_t next = r.first;
    for (const std::uint64_t p : have) {
      if (p > next) missing.push_back({next, p - 1});
      next = p + 1;
    }
    if (next <= r.last) missing.push_back({next, r.last});
  }
  InstallInterruptHandlers();
  const PageList pages(missing);
  Progress progress(pages.Count(), "index", !options.batch.quiet);
  std::vector<PageStats> batch;
  auto batch_start = std::chrono::steady_clock::now();
  std::uint64_t written = 0;
  bool failed = false;
  const auto flush = [&] {
    if (batch.empty()) return true;
    if (!index->Begin(&error) || !index->Put(batch, &error) || !index->Commit(&error)) {
      index->Rollback();
      progress.Say([&] {
        std::fprintf(stderr, "zemtar index build: cannot write %s: %s\n", options.db.string().c_str(), error.c_str());
      });
      failed = true;
      return false;
    }
    written += batch.size();
    batch.clear();
    batch_start = std::chrono::steady_clock::now();
    return true;
  };
  struct Result {
    PageStats stats;
    std::string error;
  };
  try {
    RunInOrder<Result>(
        pages.Count(), Threads(options.batch.threads), kChunk,
        [&](std::uint64_t first, std::uint64_t n, std::vector<Result>& out) {
          PageSource source(options.batch.atlas, pages.At(first + n - 1) + 1);
          std::string walk_error;
          if (!WalkPages(
                  source, n, [&](std::uint64_t k) { return pages.At(first + k); },
                  [&](std::uint64_t k, std::uint64_t page, const PageImage& image, const PageImage* next) {
                    out[static_cast<std::size_t>(k)].stats = ComputeStats(page, image, next);
                  },
                  [] { return Interrupted(); }, &walk_error) &&
              !Interrupted()) {
            for (Result& r : out) r.error = walk_error;
          }
          progress.Add(n);
        },
        [&](std::uint64_t, const Result& r) {
          if (!r.error.empty()) {
            progress.Say([&] { std::fprintf(stderr, "zemtar index build: %s\n", r.error.c_str()); });
            failed = true;
            return false;
          }
          batch.push_back(r.stats);
          if (batch.size() >= options.batch_rows || std::chrono::steady_clock::now() - batch_start > kBatchTime) return flush();
          return true;
        });
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "zemtar index build: %s\n", e.what());
    failed = true;
  }
  progress.Finish();
  if (!failed) flush();
  if (failed) return kExitFailure;
  if (Interrupted()) {
    std::fprintf(stderr, "zemtar index build: stopped after %llu new rows; run it again to add the rest\n",
                 static_cast<unsigned long long>(written));
    return kExitInterrupted;
  }
  std::printf("%llu pages added, %llu already in %s\n", static_cast<unsigned long long>(written),
              static_cast<unsigned long long>(present), options.db.string().c_str());
  return FinishOutput(0);
}

int IndexShowCommand(const IndexShowOptions& options) {
  std::string error;
  const std::optional<PageIndex> index = PageIndex::Open(options.db, PageIndex::Mode::kRead, &error);
  if (!index) {
    std::fprintf(stderr, "zemtar index show: %s\n", error.c_str());
    return kExitFailure;
  }
  std::vector<PageStats> rows;
  if (options.page) {
    const auto row = index->Row(*options.page, &error);
    if (!row) {
      std::fprintf(stderr, "zemtar index show: page %llu is not in %s\n", static_cast<unsigned long long>(*options.page),
                   options.db.string().c_str());
      return kExitFailure;
    }
    rows.push_back(*row);
  } else if (!options.top.empty()) {
    const std::string column = options.top == "gaps" ? "max_gap" : options.top;
    rows = index->Top(column, options.top_count, &error);
  } else {
    // A summary: how many pages, which, and their sums.
    std::uint64_t count = 0;
    PageStats sum;
    std::uint64_t lowest = 0;
    std::uint64_t highest = 0;
    if (!index->ForEachRow(
            [&](const PageStats& r) {
              if (count++ == 0) lowest = r.page;
              highest = r.page;
              sum.primes += r.primes;
              sum.twins += r.twins;
              sum.quadruplets += r.quadruplets;
              if (r.max_gap > sum.max_gap) {
                sum.max_gap = r.max_gap;
                sum.max_gap_start = r.max_gap_start;
              }
              return true;
            },
            &error)) {
      std::fprintf(stderr, "zemtar index show: %s\n", error.c_str());
      return kExitFailure;
    }
    std::printf("%llu pages (%llu to %llu): %llu primes, %llu twins, %llu quadruplets, largest gap %llu after %llu\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(lowest),
                static_cast<unsigned long long>(highest), static_cast<unsigned long long>(sum.primes),
                static_cast<unsigned long long>(sum.twins), static_cast<unsigned long long>(sum.quadruplets),
                static_cast<unsigned long long>(sum.max_gap), static_cast<unsigned long long>(sum.max_gap_start));
    return FinishOutput(0);
  }
  PrintStatsHeader(options.format);
  for (std::size_t i = 0; i < rows.size(); ++i) PrintStats(rows[i], options.format, i == 0);
  PrintStatsEnd(options.format, !rows.empty());
  return FinishOutput(0);
}

int IndexMergeCommand(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs) {
  std::string error;
  std::error_code ec;
  const bool existed = std::filesystem::exists(out, ec);
  std::vector<PageIndex> sources;
  for (const auto& in : inputs) {
    auto index = PageIndex::Open(in, PageIndex::Mode::kRead, &error);
    if (!index) {
      std::fprintf(stderr, "zemtar index merge: %s\n", error.c_str());
      return kExitFailure;
    }
    sources.push_back(std::move(*index));
  }
  std::optional<PageIndex> target = PageIndex::Open(out, PageIndex::Mode::kWrite, &error);
  const auto give_up = [&](const std::string& message) {
    std::fprintf(stderr, "zemtar index merge: %s\n", message.c_str());
    if (target) target->Rollback();
    target.reset();
    if (!existed) {
      // Nothing of a failed merge stays behind.
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(out.string() + suffix, ec);
    }
    return kExitFailure;
  };
  if (!target) return give_up(error);
  if (!target->Begin(&error)) return give_up("cannot write " + out.string() + ": " + error);
  std::uint64_t added = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::vector<PageStats> rows;
    std::string conflict;
    const bool read = sources[i].ForEachRow(
        [&](const PageStats& r) {
          std::string lookup_error;
          const auto have = target->Row(r.page, &lookup_error);
          if (have && !(*have == r)) {
            conflict = "page " + std::to_string(r.page) + " differs between " + inputs[i].string() + " and the rest";
            return false;
          }
          if (!have) rows.push_back(r);
          return true;
        },
        &error);
    if (!read) return give_up(inputs[i].string() + ": " + error);
    if (!conflict.empty()) return give_up(conflict);
    if (!target->Put(rows, &error)) return give_up("cannot write " + out.string() + ": " + error);
    added += rows.size();
  }
  if (!target->Commit(&error)) return give_up("cannot write " + out.string() + ": " + error);
  std::printf("%llu pages merged into %s\n", static_cast<unsigned long long>(added), out.string().c_str());
  return FinishOutput(0);
}

}  // namespace zemtar
