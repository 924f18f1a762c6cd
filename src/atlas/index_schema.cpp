// The index's file: its schema, what makes a database one of ours, opening it for
// reading or writing, and the rows it refuses.
#include <sqlite3.h>

#include <system_error>

#include "atlas/index.h"
#include "atlas/index_rows.h"
#include "files/files.h"
#include "page/figures.h"
#include "page/model.h"

namespace zemtar {
namespace {

using index_rows::Columns;
using index_rows::kLongestGap;
using index_rows::RowOf;
using index_rows::StoredNegative;

// 'ZEMT': marks a database as a page index of this program.
constexpr int kApplicationId = 0x5A454D54;

// The pages table of format 1. SQLite keeps this text as the table's schema, so it
// reads word for word as in the indexes written before:
// "CREATE TABLE pages (page INTEGER PRIMARY KEY, primes INTEGER NOT NULL, ...)".
std::string PagesTable() {
  std::string table = "CREATE TABLE pages (page INTEGER PRIMARY KEY";
  for (const PageFigure& figure : kPageFigures) table += ", " + std::string(figure.key) + " INTEGER NOT NULL";
  return table + ");";
}

bool WithinPage(const PageStats& r, std::uint64_t n) { return n >= r.first_number && n <= r.last_number; }

}  // namespace

RowProblem CheckRow(const PageStats& r) {
  if (r.page > kLastPage) return RowProblem::kPageBeyond;
  for (const std::uint64_t count : {r.primes, r.twins, r.triplets, r.quadruplets, r.quintuplets, r.sextuplets, r.max_gap}) {
    if (StoredNegative(count)) return RowProblem::kNegativeCount;
  }
  if (r.primes > NumbersOn(r.page)) return RowProblem::kMorePrimesThanNumbers;
  for (const std::uint64_t count : {r.twins, r.triplets, r.quadruplets, r.quintuplets, r.sextuplets}) {
    if (count > r.primes) return RowProblem::kPatternsAbovePrimes;
  }
  if (r.primes == 0) return r.max_gap == 0 ? RowProblem::kNone : RowProblem::kGapWithoutPrimes;
  if (r.max_gap > kLongestGap) return RowProblem::kGapTooLong;
  if (r.max_gap > 0 && !WithinPage(r, r.max_gap_start)) return RowProblem::kGapOutside;
  if (!WithinPage(r, r.first_prime) || !WithinPage(r, r.last_prime)) return RowProblem::kPrimeOutside;
  if (r.first_prime > r.last_prime) return RowProblem::kFirstAfterLast;
  return RowProblem::kNone;
}

std::string_view RowProblemText(RowProblem problem) {
  switch (problem) {
    case RowProblem::kNone: return "none";
    case RowProblem::kPageBeyond: {
      static const std::string text = "the page is beyond the last page " + std::to_string(kLastPage);
      return text;
    }
    case RowProblem::kNegativeCount: return "a count or gap below 0";
    case RowProblem::kMorePrimesThanNumbers: return "more primes than the page has numbers";
    case RowProblem::kPatternsAbovePrimes: return "more twins, triplets, quadruplets, quintuplets or sextuplets than primes";
    case RowProblem::kGapWithoutPrimes: return "a gap on a page without primes";
    case RowProblem::kGapTooLong: return "a gap longer than two pages";
    case RowProblem::kGapOutside: return "a largest gap that starts outside the page";
    case RowProblem::kPrimeOutside: return "a first or last prime outside the page";
    case RowProblem::kFirstAfterLast: return "a first prime above the last";
  }
  return "unknown";
}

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

namespace {

// What a database says of itself: whose it is, its format and whether it holds tables
// at all; or the code of the failure to read that.
struct DatabaseKind {
  int app = -1;
  int version = -1;
  int tables = -1;
  int code = SQLITE_OK;
  bool Empty() const { return tables == 0 && app == 0; }
};

// One statement, so one read of the file: another run creating the index is seen
// before or after, never half way.
DatabaseKind ReadKind(const SqliteConnection& db) {
  DatabaseKind k;
  Statement q(db,
              "SELECT (SELECT application_id FROM pragma_application_id), (SELECT user_version FROM pragma_user_version),"
              " (SELECT count(*) FROM sqlite_master)",
              nullptr);
  if (q && q.Step() == SQLITE_ROW) {
    k.app = q.IntColumn(0);
    k.version = q.IntColumn(1);
    k.tables = q.IntColumn(2);
  } else {
    k.code = db.Code();
  }
  return k;
}

// Is it ours? An index of a format this program reads, or for a writer an empty
// database, which becomes one; else false with *error.
bool IsOurs(const DatabaseKind& k, const std::filesystem::path& path, bool writer, std::string* error) {
  if (k.code != SQLITE_OK) {
    *error = Damaged(k.code) ? path.string() + " is not a page index (not an SQLite database, or a damaged one)"
                             : "cannot read " + path.string() + ": " + sqlite3_errstr(k.code);
    return false;
  }
  if (k.Empty()) {
    if (!writer) *error = path.string() + " is not a page index of zemtar";
    return writer;
  }
  if (k.app != kApplicationId) {
    *error = path.string() + " is not a page index of zemtar";
    return false;
  }
  if (k.version > kIndexFormat) {
    *error = path.string() + " is an index of a newer format (" + std::to_string(k.version) + "); this zemtar reads format " +
             std::to_string(kIndexFormat);
    return false;
  }
  return true;
}

// Whether `path` may be opened as an index: a regular file, or for a writer nothing
// yet. Opening a FIFO or a device would block or read what is no database.
bool MayOpen(const std::filesystem::path& path, bool writer, std::string* error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  const bool existed = std::filesystem::exists(status);
  if (!writer && !existed) {
    *error = "there is no index " + path.string();
    return false;
  }
  if (existed && !std::filesystem::is_regular_file(status)) {
    *error = path.string() + " is not a regular file";
    return false;
  }
  return true;
}

// Readies an index of ours, or an empty database, for writing: in WAL mode, so that
// readers go on meanwhile (the last writer to end puts it back, see ~PageIndex), and
// an empty one made an index. Several runs may create the same new index at once: the
// first makes it, under the write lock, and the others find it made.
bool ReadyToWrite(const SqliteConnection& db, const std::filesystem::path& path, std::string* error) {
  const auto fail = [&] {
    *error = "cannot write " + path.string() + ": " + *error;
    return false;
  };
  if (!db.ExecWaiting("PRAGMA journal_mode=WAL", error) || !db.Begin(error)) return fail();
  const DatabaseKind kind = ReadKind(db);
  if (!IsOurs(kind, path, true, error)) {
    db.Rollback();
    return false;
  }
  if (kind.Empty()) {
    const std::string schema = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               ";PRAGMA user_version=" + std::to_string(kIndexFormat) + ";" + PagesTable();
    if (!db.Exec(schema.c_str(), error)) {
      db.Rollback();
      return fail();
    }
  }
  if (!db.Commit(error)) {
    db.Rollback();
    return fail();
  }
  return true;
}

// Whether the pages table's page is its key: the table's one primary key column
// (INTEGER PRIMARY KEY, as every index of ours has it), or a unique index of page alone.
// A table without either (made by hand, or by another program) may hold a page twice.
// False with code set when the schema cannot be read; *keyed, whether it is so.
bool PageIsKey(const SqliteConnection& db, bool* keyed, int* code) {
  Statement q(db,
              "SELECT (SELECT count(*) FROM pragma_table_info('pages')),"
              " (SELECT count(*) FROM pragma_table_info('pages') WHERE pk > 0),"
              " (SELECT count(*) FROM pragma_table_info('pages') WHERE pk > 0 AND name = 'page'),"
              " (SELECT count(*) FROM pragma_index_list('pages') AS l WHERE l.\"unique\" = 1"
              "   AND (SELECT count(*) FROM pragma_index_info(l.name)) = 1"
              "   AND (SELECT name FROM pragma_index_info(l.name)) = 'page')",
              nullptr);
  if (!q || q.Step() != SQLITE_ROW) {
    *code = db.Code();
    return false;
  }
  const bool no_table = q.Column(0) == 0;  // then every read fails as it always did
  *keyed = no_table || (q.Column(1) == 1 && q.Column(2) == 1) || q.Column(3) > 0;
  return true;
}

// Every page at most once in the index, else false with words that name the page: an
// index whose pages table has no key is read only when it holds no page twice (one
// pass over its rows, on opening), and is not written, since a row put into it could
// stand beside another of its page.
bool EachPageOnce(const SqliteConnection& db, const std::filesystem::path& path, bool writer, std::string* error) {
  bool keyed = false;
  int code = SQLITE_OK;
  const auto unreadable = [&] {
    *error = Damaged(code) ? path.string() + " is damaged (" + db.Message() + ")"
                           : "cannot read " + path.string() + ": " + db.Message();
    return false;
  };
  if (!PageIsKey(db, &keyed, &code)) return unreadable();
  if (keyed) return true;
  if (writer) {
    *error = "cannot write " + path.string() +
             ": its table of pages has no key on the page, so a row written could hold a page twice; "
             "merge it into a new index (index merge NEW " +
             path.string() + ") and write that";
    return false;
  }
  Statement twice(db, "SELECT page FROM pages GROUP BY page HAVING count(*) > 1 ORDER BY page LIMIT 1", nullptr);
  if (!twice) {
    code = db.Code();
    return unreadable();
  }
  const int rc = twice.Step();
  if (rc == SQLITE_ROW) {
    const std::uint64_t page = twice.Column(0);
    const std::string named =
        page > static_cast<std::uint64_t>(INT64_MAX) ? std::to_string(static_cast<std::int64_t>(page)) : std::to_string(page);
    *error = path.string() + " holds page " + named +
             " more than once (its table of pages has no key on the page); build an index anew or use another one";
    return false;
  }
  if (rc != SQLITE_DONE) {
    code = db.Code();
    return unreadable();
  }
  return true;
}

// Makes a new index at `path`, whole before it has its name: written as a hidden
// temporary beside it, with its schema, and renamed into place unless another run made
// one there first (then that one is used). A reader thus finds no index or a whole one,
// never a database that is none yet. False with *error when it cannot be made.
bool CreateIndex(const std::filesystem::path& path, std::string* error) {
  std::filesystem::path temp;
  const FileHandle held = CreateHiddenTemporary(path, &temp, error);
  if (!held) return false;
  const auto give_up = [&](const std::string& why) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal"}) std::filesystem::remove(temp.string() + suffix, ec);
    *error = "cannot write " + path.string() + ": " + why;
    return false;
  };
  {
    std::string why;
    const std::optional<SqliteConnection> db = SqliteConnection::Open(temp.string(), SQLITE_OPEN_READWRITE, &why);
    if (!db) return give_up(why);
    const std::string schema = "BEGIN; PRAGMA application_id=" + std::to_string(kApplicationId) +
                               "; PRAGMA user_version=" + std::to_string(kIndexFormat) + "; " + PagesTable() + " COMMIT;";
    if (!db->Exec(schema.c_str(), &why)) return give_up(why);
  }
  std::string why;
  if (RenameWithoutReplacing(temp, path, &why)) return true;
  const bool made_by_another = PathExists(path);
  give_up(why);
  if (!made_by_another) return false;
  error->clear();
  return true;
}

}  // namespace

std::optional<PageIndex> PageIndex::Open(const std::filesystem::path& path, Mode mode, std::string* error, Threads threads) {
  const bool writer = mode == Mode::kWrite;
  if (!MayOpen(path, writer, error)) return std::nullopt;
  const int mutex = threads == Threads::kOneThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
  const auto open = [&](const std::string& name, int flags) -> std::optional<PageIndex> {
    std::string why;
    std::optional<SqliteConnection> db = SqliteConnection::Open(name, flags | mutex, &why);
    if (!db) {
      *error = "cannot open " + path.string() + ": " + why;
      return std::nullopt;
    }
    return PageIndex(std::move(*db), path, writer);
  };
  if (writer && !PathExists(path) && !CreateIndex(path, error)) return std::nullopt;
  std::optional<PageIndex> index = open(path.string(), writer ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  if (!index) return std::nullopt;
  if (writer && sqlite3_db_readonly(index->db_.get(), "main") == 1) {
    *error = "cannot write " + path.string() + ": the file may only be read";
    return std::nullopt;
  }
  DatabaseKind kind = ReadKind(index->db_);
  if (!writer && kind.code != SQLITE_OK && WantsWriteAccess(kind.code)) {
    // Nobody can write where we may not: the file is read as it stands. Rows still in
    // a write-ahead log beside it would be passed over that way, and SQLite reads the
    // log only with its -shm, which cannot be made here: such an index is refused.
    std::error_code ec;
    const std::string wal = path.string() + "-wal";
    const std::uintmax_t logged = std::filesystem::file_size(wal, ec);
    if (!ec && logged > 0) {
      *error = "cannot read " + path.string() + ": its last rows are still in " + wal + ", which SQLite reads only with " +
               path.string() +
               "-shm beside it, and that cannot be made in this folder; run index build on it once "
               "where it may be written (of a page it holds: that moves them into it), or copy it with its -wal to such a place";
      return std::nullopt;
    }
    index.reset();
    std::optional<PageIndex> reopened = open(FileUri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (!reopened) return std::nullopt;
    index.emplace(std::move(*reopened));
    kind = ReadKind(index->db_);
  }
  if (!IsOurs(kind, path, writer, error)) return std::nullopt;
  if (writer && !ReadyToWrite(index->db_, path, error)) return std::nullopt;
  if (!EachPageOnce(index->db_, path, writer, error)) return std::nullopt;
  return index;
}

PageIndex::PageIndex(PageIndex&& other) noexcept = default;

PageIndex::~PageIndex() {
  if (db_ && writer_) {
    // Alone with the index, the last writer leaves it in rollback mode: readers then
    // need no shared-memory file, so they can read it from a read-only place and
    // leave nothing behind. With others still on it, it stays in WAL mode.
    sqlite3_busy_timeout(db_.get(), 0);
    db_.Exec("PRAGMA journal_mode=DELETE", nullptr);
  }
}

std::string PageIndex::Failure(const std::string& what) const {
  if (Damaged(db_.Code())) return path_.string() + " is damaged (" + db_.Message() + ")";
  return what + ": " + db_.Message();
}

bool PageIndex::Sound(const PageStats& row, std::string* error) const {
  const RowProblem problem = CheckRow(row);
  if (problem == RowProblem::kNone) return true;
  // A page stored below 0 reads back above 2^63: it is named as it was stored.
  const std::string page = row.page > static_cast<std::uint64_t>(INT64_MAX) ? std::to_string(static_cast<std::int64_t>(row.page))
                                                                            : std::to_string(row.page);
  *error = path_.string() + " holds an impossible row for page " + page + " (" + std::string(RowProblemText(problem)) +
           "); build that page's row again (index build --force) or use another index";
  return false;
}

bool PageIndex::NoPageBeyond(std::string* error, bool* bad_row) const {
  // The lowest and highest page come from the ends of the table's key: two steps, for
  // any number of rows. A page stored below 0 is the lowest.
  Statement s(
      db_,
      "SELECT " + Columns() + " FROM pages WHERE page = (SELECT MIN(page) FROM pages) OR page = (SELECT MAX(page) FROM pages)",
      error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    if (!Sound(RowOf(s), error)) {
      if (bad_row != nullptr) *bad_row = true;
      return false;
    }
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return true;
}

bool PageIndex::Begin(std::string* error) { return db_.Begin(error); }
bool PageIndex::Commit(std::string* error) { return db_.Commit(error); }
void PageIndex::Rollback() { db_.Rollback(); }

}  // namespace zemtar
