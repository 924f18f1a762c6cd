#include "atlas/index.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <system_error>

#include "atlas/batch.h"
#include "files/files.h"
#include "page/figures.h"
#include "page/model.h"

namespace zemtar {
namespace {

// 'ZEMT': marks a database as a page index of this program.
constexpr int kApplicationId = 0x5A454D54;
constexpr auto kBatchTime = std::chrono::seconds(2);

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

// A row read by a SELECT of Columns().
PageStats RowOf(const Statement& s) {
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
constexpr std::uint64_t kLongestGap = 2 * kNumbersPerAtlasPage;

// Whether a number read back from the index was stored below 0: counts and gaps are
// never that large, only primes above 2^63 are kept as their two's complement.
constexpr bool StoredNegative(std::uint64_t v) { return v > static_cast<std::uint64_t>(INT64_MAX); }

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

std::vector<std::uint64_t> PageIndex::PagesIn(std::uint64_t first, std::uint64_t last, std::string* error) const {
  std::vector<std::uint64_t> pages;
  Statement s(db_, "SELECT page FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return pages;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) pages.push_back(s.Column(0));
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return pages;
}

std::optional<PageStats> PageIndex::Row(std::uint64_t page, std::string* error) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page = ?", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return std::nullopt;
  }
  s.Bind(1, page);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    PageStats row = RowOf(s);
    if (!Sound(row, error)) return std::nullopt;
    return row;
  }
  if (rc != SQLITE_DONE) *error = Failure("cannot read " + path_.string());
  return std::nullopt;
}

bool PageIndex::ForEachRow(const std::function<bool(const PageStats&)>& fn, std::string* error) const {
  Statement s(db_, "SELECT " + Columns() + " FROM pages ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return EachRow(s, fn, error);
}

bool PageIndex::ForEachRowIn(std::uint64_t first, std::uint64_t last, const std::function<bool(const PageStats&)>& fn,
                             std::string* error) const {
  if (!NoPageBeyond(error, nullptr)) return false;
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  return EachRow(s, fn, error);
}

bool PageIndex::EachRow(Statement& s, const std::function<bool(const PageStats&)>& fn, std::string* error) const {
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const PageStats row = RowOf(s);
    if (!Sound(row, error)) return false;
    if (!fn(row)) return true;
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return true;
}

std::uint64_t PageStats::*TopColumnFigure(TopColumn column) {
  constexpr std::array<std::uint64_t PageStats::*, kTopColumnNames.size()> kValue = {&PageStats::max_gap, &PageStats::twins,
                                                                                     &PageStats::quadruplets};
  return kValue[static_cast<std::size_t>(column)];
}

std::vector<PageStats> PageIndex::Top(TopColumn column, std::uint64_t n, std::string* error) const {
  // Every figure is below 2^64 and so exact as a long double.
  const auto value = TopColumnFigure(column);
  return TopBy([value](const PageStats& row) { return static_cast<long double>(row.*value); }, n, error);
}

std::vector<PageStats> PageIndex::TopBy(const std::function<long double(const PageStats&)>& score, std::uint64_t n,
                                        std::string* error) const {
  struct Ranked {
    long double score;
    PageStats row;
  };
  std::vector<Ranked> ranked;
  // Every row is read and checked, not only the first n: the order is sound only when
  // every row it is taken among is. They come in the order of the table's key, which
  // costs no sort, and the n best are kept in a heap whose top is the worst of them.
  // a before b when a ranks higher: the larger score, the lower page among equals.
  const auto higher = [](const Ranked& a, const Ranked& b) {
    return a.score != b.score ? a.score > b.score : a.row.page < b.row.page;
  };
  const bool read = ForEachRow(
      [&](const PageStats& row) {
        if (n == 0) return false;
        Ranked item{score(row), row};
        if (ranked.size() < n) {
          ranked.push_back(item);
          std::push_heap(ranked.begin(), ranked.end(), higher);
        } else if (higher(item, ranked.front())) {
          std::pop_heap(ranked.begin(), ranked.end(), higher);
          ranked.back() = item;
          std::push_heap(ranked.begin(), ranked.end(), higher);
        }
        return true;
      },
      error);
  std::vector<PageStats> rows;
  if (!read) return rows;
  std::sort_heap(ranked.begin(), ranked.end(), higher);
  rows.reserve(ranked.size());
  for (const Ranked& item : ranked) rows.push_back(item.row);
  return rows;
}

std::map<std::uint64_t, std::uint64_t> PageIndex::MaxGaps(std::uint64_t first, std::uint64_t last, std::string* error,
                                                          bool* bad_row) const {
  const auto figures = FigureOfPages(first, last, &PageStats::max_gap, error, bad_row);
  return {figures.begin(), figures.end()};
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> PageIndex::FigureOfPages(std::uint64_t first, std::uint64_t last,
                                                                              std::uint64_t PageStats::*member,
                                                                              std::string* error, bool* bad_row) const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> figures;
  if (!NoPageBeyond(error, bad_row)) return figures;
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return figures;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const PageStats row = RowOf(s);
    if (!Sound(row, error)) {
      if (bad_row != nullptr) *bad_row = true;
      figures.clear();
      return figures;
    }
    figures.emplace_back(row.page, row.*member);
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    figures.clear();
  }
  return figures;
}

std::optional<PageIndex::LargestGap> PageIndex::LargestGapIn(std::uint64_t first, std::uint64_t last, std::string* error) const {
  // Row by row rather than by MAX(), so that every row taken is checked; the lowest
  // page's gap wins among equals, as the rows come in page order.
  LargestGap largest;
  if (!NoPageBeyond(error, nullptr)) return std::nullopt;
  Statement s(db_, "SELECT " + Columns() + " FROM pages WHERE page BETWEEN ? AND ? ORDER BY page", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return std::nullopt;
  }
  s.Bind(1, first);
  s.Bind(2, last);
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const PageStats row = RowOf(s);
    if (!Sound(row, error)) return std::nullopt;
    if (largest.pages++ == 0 || row.max_gap > largest.gap) {
      largest.gap = row.max_gap;
      largest.start = row.max_gap_start;
    }
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return std::nullopt;
  }
  return largest;
}

bool PageIndex::FigureBuckets(const std::vector<PageRange>& buckets, const PageFigure& figure,
                              const std::function<bool(const FigureBucket&)>& fn, std::string* error) const {
  if (buckets.empty()) return true;
  if (!NoPageBeyond(error, nullptr)) return false;
  // The file is read, never mapped: a served index that is copied over or cut short
  // while a series reads it gives SQLite's error, where a map would fault the process.
  const std::string column(figure.key);
  const bool gap = figure.value == &PageStats::max_gap;
  // The largest gap's page comes with the same pass: max(gap * 2^38 + (last - page)) is
  // the largest gap, the lowest page's among equals, when a bucket spans at most 2^38
  // pages (and every gap, as checked below, is below 2^24). Its start is then one look-up
  // of that page; a wider bucket looks for the first row with the gap instead.
  constexpr int kPageBits = 38;
  static_assert(kLongestGap < (std::uint64_t{1} << (62 - kPageBits)));
  bool narrow = true;
  for (const PageRange& r : buckets) narrow = narrow && r.Count() <= (std::uint64_t{1} << kPageBits);
  const std::string gap_place = gap && narrow ? ", max((max_gap << " + std::to_string(kPageBits) + ") + (?3 - page))" : "";
  // A GROUP BY of (page - first) / width would sort the rows in a temporary B-tree; one
  // aggregate over each bucket's range of the key reads them in place.
  Statement s(db_,
              "SELECT count(*), min(" + column + "), max(" + column + "), sum(" + column + ")" + gap_place +
                  " FROM pages WHERE page BETWEEN ?1 AND ?2",
              error);
  Statement start(db_,
                  narrow ? "SELECT max_gap_start FROM pages WHERE page = ?1"
                         : "SELECT max_gap_start FROM pages WHERE page BETWEEN ?1 AND ?2 AND max_gap = ?3 ORDER BY page LIMIT 1",
                  error);
  const auto refuse = [&](const FigureBucket& b, RowProblem problem) {
    *error = path_.string() + " holds an impossible row among pages " + std::to_string(b.pages.first) + "-" +
             std::to_string(b.pages.last) + " (" + std::string(RowProblemText(problem)) +
             "); build those pages' rows again (index build --force) or use another index";
    return false;
  };
  for (const PageRange& pages : buckets) {
    FigureBucket b;
    b.pages = pages;
    s.Bind(1, b.pages.first);
    s.Bind(2, b.pages.last);
    if (gap && narrow) s.Bind(3, b.pages.last);
    if (s.Step() != SQLITE_ROW) {
      *error = Failure("cannot read " + path_.string());
      return false;
    }
    b.held = s.Column(0);
    if (b.held > 0) {
      b.least = s.Column(1);
      b.most = s.Column(2);
      b.sum = s.Column(3);
    }
    const std::uint64_t gap_place_value = gap && narrow ? s.Column(4) : 0;
    s.Reset();
    if (b.held > 0) {
      if (StoredNegative(b.least) || StoredNegative(b.sum)) return refuse(b, RowProblem::kNegativeCount);
      if (gap ? b.most > kLongestGap : b.most > kNumbersPerAtlasPage) {
        return refuse(b, gap ? RowProblem::kGapTooLong : RowProblem::kMorePrimesThanNumbers);
      }
      if (gap && b.most > 0) {
        if (narrow) {
          start.Bind(1, b.pages.last - (gap_place_value & ((std::uint64_t{1} << kPageBits) - 1)));
        } else {
          start.Bind(1, b.pages.first);
          start.Bind(2, b.pages.last);
          start.Bind(3, b.most);
        }
        if (start.Step() != SQLITE_ROW) {
          *error = Failure("cannot read " + path_.string());
          return false;
        }
        b.most_gap_start = start.Column(0);
        start.Reset();
        if (b.most_gap_start < FirstNumberOf(b.pages.first) || b.most_gap_start > LastNumberOf(b.pages.last)) {
          return refuse(b, RowProblem::kGapOutside);
        }
      }
    }
    if (!fn(b)) return true;
  }
  return true;
}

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

bool PageIndex::PartRange(std::optional<PageRange>* range, std::string* error) const {
  range->reset();
  // Indexes that are no part (and those written before parts were recorded) have no
  // such table.
  Statement exists(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'part'", error);
  if (!exists || exists.Step() != SQLITE_ROW) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  if (exists.Column(0) == 0) return true;
  Statement s(db_, "SELECT first, last FROM part", error);
  if (!s) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    const PageRange r{s.Column(0), s.Column(1)};
    if (r.first > r.last || r.last > kLastPage) {
      *error =
          path_.string() + " records an impossible part range (" + std::to_string(r.first) + "-" + std::to_string(r.last) + ")";
      return false;
    }
    *range = r;
    return true;
  }
  if (rc != SQLITE_DONE) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  return true;
}

bool PageIndex::HeldRange(std::optional<PageRange>* range, std::string* error) const {
  range->reset();
  // Each end alone is one step down the table's key; count(*), or both ends in one
  // aggregate, would read every row.
  Statement s(db_, "SELECT EXISTS (SELECT 1 FROM pages), (SELECT MIN(page) FROM pages), (SELECT MAX(page) FROM pages)", error);
  if (!s || s.Step() != SQLITE_ROW) {
    *error = Failure("cannot read " + path_.string());
    return false;
  }
  if (s.Column(0) != 0) *range = PageRange{s.Column(1), s.Column(2)};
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

// An index file and the files SQLite keeps beside it, removed.
void RemoveDatabase(const std::filesystem::path& db) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(db.string() + suffix, ec);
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

namespace {

// Whether page p lies in one of the ranges (in order, disjoint).
bool Covers(const std::vector<PageRange>& ranges, std::uint64_t p) {
  const auto it =
      std::upper_bound(ranges.begin(), ranges.end(), p, [](std::uint64_t v, const PageRange& r) { return v < r.first; });
  return it != ranges.begin() && p <= std::prev(it)->last;
}

// The findings of one input of a merge, its pages of each kind gathered as ranges
// (rows come in page order).
class PageFindings {
 public:
  PageFindings(std::filesystem::path input, std::optional<PageRange> part) : input_(std::move(input)), part_(part) {}
  void Note(MergeFinding::Kind kind, std::uint64_t page) { Extend(pages_[static_cast<std::size_t>(kind)], page); }
  // The input holds page p.
  void Hold(std::uint64_t page) { Extend(held_, page); }
  // The pages held by this input and by `others`, as ranges in order.
  std::vector<PageRange> HeldWith(std::vector<PageRange> others) const {
    others.insert(others.end(), held_.begin(), held_.end());
    return MergedRanges(std::move(others));
  }
  void AddTo(std::vector<MergeFinding>& findings) const {
    for (const MergeFinding::Kind kind :
         {MergeFinding::Kind::kAlsoInEarlierPart, MergeFinding::Kind::kOutsideAsked, MergeFinding::Kind::kOutsidePart}) {
      const std::vector<PageRange>& ranges = pages_[static_cast<std::size_t>(kind)];
      if (!ranges.empty()) findings.push_back({input_, ranges, kind, part_});
    }
  }

 private:
  std::filesystem::path input_;
  std::optional<PageRange> part_;
  std::array<std::vector<PageRange>, 3> pages_;
  std::vector<PageRange> held_;

  static void Extend(std::vector<PageRange>& ranges, std::uint64_t page) {
    if (!ranges.empty() && ranges.back().last + 1 == page) {
      ranges.back().last = page;
    } else {
      ranges.push_back({page, page});
    }
  }
};

}  // namespace

std::optional<MergeResult> MergeIndexes(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs,
                                        const std::vector<PageRange>& asked, std::string* error) {
  const bool existed = PathExists(out);
  std::vector<PageIndex> sources;
  for (const auto& in : inputs) {
    auto index = PageIndex::Open(in, PageIndex::Mode::kRead, error);
    if (!index) return std::nullopt;
    sources.push_back(std::move(*index));
  }
  // A new index is written as a hidden temporary beside it and renamed into place
  // when complete, so that a merge killed on the way leaves no index that looks
  // like one; an index that exists takes the rows in one transaction.
  std::filesystem::path temp;
  FileHandle held;
  if (!existed) {
    held = CreateHiddenTemporary(out, &temp, error);
    if (!held) return std::nullopt;
  }
  const std::filesystem::path& written = existed ? out : temp;
  std::optional<PageIndex> target = PageIndex::Open(written, PageIndex::Mode::kWrite, error);
  const auto give_up = [&](const std::string& message) -> std::optional<MergeResult> {
    *error = message;
    if (target) target->Rollback();
    target.reset();
    if (!existed) RemoveDatabase(temp);  // nothing of a failed merge stays behind
    return std::nullopt;
  };
  if (!target) return give_up(*error);
  if (!target->Begin(error)) return give_up("cannot write " + out.string() + ": " + *error);
  MergeResult result;
  const std::vector<PageRange> wanted = MergedRanges(asked);
  // The pages the inputs before this one hold, as ranges (parts hold few of them).
  std::vector<PageRange> seen;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::optional<PageRange> part;
    if (!sources[i].PartRange(&part, error)) return give_up(*error);
    PageFindings found(inputs[i], part);
    std::vector<PageStats> rows;
    std::string conflict;
    const bool read = sources[i].ForEachRow(
        [&](const PageStats& r) {
          if (!wanted.empty() && !Covers(wanted, r.page)) found.Note(MergeFinding::Kind::kOutsideAsked, r.page);
          if (part && (r.page < part->first || r.page > part->last)) found.Note(MergeFinding::Kind::kOutsidePart, r.page);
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
          if (Covers(seen, r.page)) found.Note(MergeFinding::Kind::kAlsoInEarlierPart, r.page);
          found.Hold(r.page);
          if (!have) rows.push_back(r);
          return true;
        },
        error);
    if (!read) return give_up(*error);
    if (!conflict.empty()) return give_up(conflict);
    if (!target->Put(rows, error)) return give_up("cannot write " + out.string() + ": " + *error);
    result.added += rows.size();
    found.AddTo(result.findings);
    seen = found.HeldWith(std::move(seen));
  }
  if (!target->Commit(error)) return give_up("cannot write " + out.string() + ": " + *error);
  if (existed) return result;
  // Closed, the temporary leaves WAL mode and its -wal goes (see ~PageIndex); a -wal
  // still there would hold rows a rename leaves behind, so it is checked, and a
  // -shm, which holds nothing once the -wal is gone, is removed.
  target.reset();
  std::error_code ec;
  if (PathExists(temp.string() + "-wal")) {
    return give_up("cannot write " + out.string() + ": the merged rows could not be moved out of the write-ahead log");
  }
  std::filesystem::remove(temp.string() + "-shm", ec);
  if (!RenameWithoutReplacing(temp, out, error)) return give_up(*error);
  return result;
}

}  // namespace zemtar
