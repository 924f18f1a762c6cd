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

std::string_view RowProblemCode(RowProblem problem) {
  switch (problem) {
    case RowProblem::kNone: return "none";
    case RowProblem::kPageBeyond: return "page_beyond";
    case RowProblem::kNegativeCount: return "negative_count";
    case RowProblem::kMorePrimesThanNumbers: return "more_primes_than_numbers";
    case RowProblem::kPatternsAbovePrimes: return "patterns_above_primes";
    case RowProblem::kGapWithoutPrimes: return "gap_without_primes";
    case RowProblem::kGapTooLong: return "gap_too_long";
    case RowProblem::kGapOutside: return "gap_outside";
    case RowProblem::kPrimeOutside: return "prime_outside";
    case RowProblem::kFirstAfterLast: return "first_after_last";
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

// A page as a problem names it: a page stored below 0 reads back above 2^63, and is
// named as it was stored.
std::string StoredPage(std::uint64_t page) {
  return page > static_cast<std::uint64_t>(INT64_MAX) ? std::to_string(static_cast<std::int64_t>(page)) : std::to_string(page);
}

// Is it ours? An index of a format this program reads, or for a writer an empty
// database, which becomes one; else why not.
std::optional<Problem> NotOurs(const DatabaseKind& k, const std::filesystem::path& path, bool writer) {
  if (k.code != SQLITE_OK) {
    return Damaged(k.code) ? MakeProblem(ProblemKind::kIndexNotSqlite, {path.string()})
                           : MakeProblem(ProblemKind::kIndexUnreadable, {path.string(), sqlite3_errstr(k.code)});
  }
  if (k.Empty()) {
    if (writer) return std::nullopt;
    return MakeProblem(ProblemKind::kIndexNotOurs, {path.string()});
  }
  if (k.app != kApplicationId) return MakeProblem(ProblemKind::kIndexNotOurs, {path.string()});
  if (k.version > kIndexFormat) return MakeProblem(ProblemKind::kIndexNewer, {path.string(), k.version, kIndexFormat});
  return std::nullopt;
}

// Whether `path` may be opened as an index: a regular file, or for a writer nothing
// yet. Opening a FIFO or a device would block or read what is no database.
std::optional<Problem> MayNotOpen(const std::filesystem::path& path, bool writer) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  const bool existed = std::filesystem::exists(status);
  if (!writer && !existed) return MakeProblem(ProblemKind::kIndexMissing, {path.string()});
  if (existed && !std::filesystem::is_regular_file(status)) return MakeProblem(ProblemKind::kIndexNotRegular, {path.string()});
  return std::nullopt;
}

// Readies an index of ours, or an empty database, for writing: in WAL mode, so that
// readers go on meanwhile (the last writer to end puts it back, see ~PageIndex), and
// an empty one made an index. Several runs may create the same new index at once: the
// first makes it, under the write lock, and the others find it made.
std::optional<Problem> NotReadyToWrite(const SqliteConnection& db, const std::filesystem::path& path) {
  std::string why;
  const auto fail = [&] { return MakeProblem(ProblemKind::kIndexUnwritable, {path.string(), why}); };
  if (!db.ExecWaiting("PRAGMA journal_mode=WAL", &why) || !db.Begin(&why)) return fail();
  const DatabaseKind kind = ReadKind(db);
  if (std::optional<Problem> problem = NotOurs(kind, path, true)) {
    db.Rollback();
    return problem;
  }
  if (kind.Empty()) {
    const std::string schema = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               ";PRAGMA user_version=" + std::to_string(kIndexFormat) + ";" + PagesTable();
    if (!db.Exec(schema.c_str(), &why)) {
      db.Rollback();
      return fail();
    }
  }
  if (!db.Commit(&why)) {
    db.Rollback();
    return fail();
  }
  return std::nullopt;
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
std::optional<Problem> PageTwice(const SqliteConnection& db, const std::filesystem::path& path, bool writer) {
  bool keyed = false;
  int code = SQLITE_OK;
  const auto unreadable = [&] {
    return MakeProblem(Damaged(code) ? ProblemKind::kIndexDamaged : ProblemKind::kIndexUnreadable, {path.string(), db.Message()});
  };
  if (!PageIsKey(db, &keyed, &code)) return unreadable();
  if (keyed) return std::nullopt;
  if (writer) return MakeProblem(ProblemKind::kIndexUnkeyed, {path.string()});
  Statement twice(db, "SELECT page FROM pages GROUP BY page HAVING count(*) > 1 ORDER BY page LIMIT 1", nullptr);
  if (!twice) {
    code = db.Code();
    return unreadable();
  }
  const int rc = twice.Step();
  if (rc == SQLITE_ROW) return MakeProblem(ProblemKind::kIndexPageTwice, {path.string(), StoredPage(twice.Column(0))});
  if (rc != SQLITE_DONE) {
    code = db.Code();
    return unreadable();
  }
  return std::nullopt;
}

// Makes a new index at `path`, whole before it has its name: written as a hidden
// temporary beside it, with its schema, and renamed into place unless another run made
// one there first (then that one is used). A reader thus finds no index or a whole one,
// never a database that is none yet; the problem when it cannot be made.
std::optional<Problem> NotCreated(const std::filesystem::path& path) {
  std::filesystem::path temp;
  std::string error;
  const FileHandle held = CreateHiddenTemporary(path, &temp, &error);
  if (!held) return MakeProblem(ProblemKind::kOtherWords, {error});
  const auto give_up = [&](const std::string& why) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal"}) std::filesystem::remove(temp.string() + suffix, ec);
    return MakeProblem(ProblemKind::kIndexUnwritable, {path.string(), why});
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
  if (RenameWithoutReplacing(temp, path, &why)) return std::nullopt;
  const bool made_by_another = PathExists(path);
  Problem problem = give_up(why);
  if (!made_by_another) return problem;
  return std::nullopt;
}

}  // namespace

Result<PageIndex, Problem> PageIndex::Open(const std::filesystem::path& path, Mode mode, Threads threads) {
  const bool writer = mode == Mode::kWrite;
  if (std::optional<Problem> problem = MayNotOpen(path, writer)) return zemtar::Failure{std::move(*problem)};
  const int mutex = threads == Threads::kOneThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
  std::optional<PageIndex> index;
  const auto open = [&](const std::string& name, int flags) -> std::optional<Problem> {
    std::string why;
    std::optional<SqliteConnection> db = SqliteConnection::Open(name, flags | mutex, &why);
    if (!db) return MakeProblem(ProblemKind::kIndexUnopenable, {path.string(), why});
    index.emplace(PageIndex(std::move(*db), path, writer));
    return std::nullopt;
  };
  if (writer && !PathExists(path)) {
    if (std::optional<Problem> problem = NotCreated(path)) return zemtar::Failure{std::move(*problem)};
  }
  if (std::optional<Problem> problem = open(path.string(), writer ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY)) {
    return zemtar::Failure{std::move(*problem)};
  }
  if (writer && sqlite3_db_readonly(index->db_.get(), "main") == 1) {
    return zemtar::Failure{MakeProblem(ProblemKind::kIndexReadOnly, {path.string()})};
  }
  DatabaseKind kind = ReadKind(index->db_);
  if (!writer && kind.code != SQLITE_OK && WantsWriteAccess(kind.code)) {
    // Nobody can write where we may not: the file is read as it stands. Rows still in
    // a write-ahead log beside it would be passed over that way, and SQLite reads the
    // log only with its -shm, which cannot be made here: such an index is refused.
    std::error_code ec;
    const std::uintmax_t logged = std::filesystem::file_size(path.string() + "-wal", ec);
    if (!ec && logged > 0) return zemtar::Failure{MakeProblem(ProblemKind::kIndexLogUnread, {path.string()})};
    index.reset();
    if (std::optional<Problem> problem = open(FileUri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)) {
      return zemtar::Failure{std::move(*problem)};
    }
    kind = ReadKind(index->db_);
  }
  std::optional<Problem> problem = NotOurs(kind, path, writer);
  if (!problem && writer) problem = NotReadyToWrite(index->db_, path);
  if (!problem) problem = PageTwice(index->db_, path, writer);
  if (problem) return zemtar::Failure{std::move(*problem)};
  return std::move(*index);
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

Problem PageIndex::StepFailure(ProblemKind kind) const {
  if (Damaged(db_.Code())) return MakeProblem(ProblemKind::kIndexDamaged, {path_.string(), db_.Message()});
  return MakeProblem(kind, {path_.string(), db_.Message()});
}

std::optional<Problem> PageIndex::Unsound(const PageStats& row) const {
  const RowProblem problem = CheckRow(row);
  if (problem == RowProblem::kNone) return std::nullopt;
  return MakeProblem(ProblemKind::kIndexImpossibleRow,
                     {path_.string(), StoredPage(row.page), std::string(RowProblemCode(problem))});
}

Result<Done, Problem> PageIndex::NoPageBeyond() const {
  // The lowest and highest page come from the ends of the table's key: two steps, for
  // any number of rows. A page stored below 0 is the lowest.
  Statement s(
      db_,
      "SELECT " + Columns() + " FROM pages WHERE page = (SELECT MIN(page) FROM pages) OR page = (SELECT MAX(page) FROM pages)",
      nullptr);
  if (!s) return zemtar::Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    if (std::optional<Problem> problem = Unsound(RowOf(s))) return zemtar::Failure{std::move(*problem)};
  }
  if (rc != SQLITE_DONE) return zemtar::Failure{StepFailure(ProblemKind::kIndexUnreadable)};
  return Done{};
}

Result<Done, Problem> PageIndex::Begin() {
  std::string why;
  if (!db_.Begin(&why)) return zemtar::Failure{MakeProblem(ProblemKind::kIndexUnwritable, {path_.string(), why})};
  return Done{};
}

Result<Done, Problem> PageIndex::Commit() {
  std::string why;
  if (!db_.Commit(&why)) return zemtar::Failure{MakeProblem(ProblemKind::kIndexUnwritable, {path_.string(), why})};
  return Done{};
}

void PageIndex::Rollback() { db_.Rollback(); }

}  // namespace zemtar
