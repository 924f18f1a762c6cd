// SQLite as the page index uses it: a connection that closes itself, prepared
// statements that finalise themselves, numbers below 2^64 kept exactly, and writes
// that wait for the locks SQLite does not wait for by itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace zemtar {

// One open database; closed when it goes.
class SqliteConnection {
 public:
  // Opens `name` (a path, or a file: URI with SQLITE_OPEN_URI among the flags) with
  // extended result codes and a busy timeout of ten seconds; nothing and SQLite's
  // message in *error when it cannot be opened.
  static std::optional<SqliteConnection> Open(const std::string& name, int flags, std::string* error);

  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  // Runs SQL text of one or more statements; false with SQLite's message in *error
  // (when given).
  bool Exec(const char* sql, std::string* error) const;
  // Exec, tried again for up to 20 seconds while the database is busy or locked.
  bool ExecWaiting(const char* sql, std::string* error) const;

  // A write transaction, begun once the write lock is had; Commit or Rollback ends it.
  bool Begin(std::string* error) const { return ExecWaiting("BEGIN IMMEDIATE", error); }
  bool Commit(std::string* error) const { return Exec("COMMIT", error); }
  void Rollback() const { Exec("ROLLBACK", nullptr); }

  // SQLite's message and extended result code of the last call that failed.
  std::string Message() const;
  int Code() const;

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A prepared statement that finalises itself. Numbers are kept as the 64-bit
// patterns of SQLite's signed integers: every number below 2^64 comes back exactly.
class Statement {
 public:
  // False (operator bool) when the SQL cannot be prepared, with SQLite's message in
  // *error when given.
  Statement(const SqliteConnection& db, const std::string& sql, std::string* error);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }

  // Binds parameter `place` (1 for the first).
  Statement& Bind(int place, std::uint64_t value);
  // SQLITE_ROW, SQLITE_DONE or the error code.
  int Step();
  // Ready to be stepped again with new bindings.
  void Reset();
  // Column i of the row Step reached.
  std::uint64_t Column(int i) const;
  int IntColumn(int i) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A URI that names `path` for SQLITE_OPEN_URI, with `query` ("immutable=1").
std::string FileUri(const std::filesystem::path& path, const char* query);

// Whether a result code says that the file's content is not sound.
bool Damaged(int code);

// Whether reading failed for want of writing: a WAL database whose shared-memory
// file cannot be made beside it (a read-only folder or mount, another user's files).
bool WantsWriteAccess(int code);

}  // namespace zemtar
