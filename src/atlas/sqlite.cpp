#include "atlas/sqlite.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace zemtar {

std::optional<SqliteConnection> SqliteConnection::Open(const std::string& name, int flags, std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 10'000);
  return SqliteConnection(db);
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteConnection::~SqliteConnection() { sqlite3_close(db_); }

bool SqliteConnection::Exec(const char* sql, std::string* error) const {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (error != nullptr) *error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool SqliteConnection::ExecWaiting(const char* sql, std::string* error) const {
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

std::string SqliteConnection::Message() const { return sqlite3_errmsg(db_); }

int SqliteConnection::Code() const { return sqlite3_extended_errcode(db_); }

Statement::Statement(const SqliteConnection& db, const std::string& sql, std::string* error) {
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK && error != nullptr) {
    *error = db.Message();
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int place, std::uint64_t value) {
  sqlite3_bind_int64(stmt_, place, static_cast<sqlite3_int64>(value));
  return *this;
}

int Statement::Step() { return sqlite3_step(stmt_); }

void Statement::Reset() { sqlite3_reset(stmt_); }

std::uint64_t Statement::Column(int i) const { return static_cast<std::uint64_t>(sqlite3_column_int64(stmt_, i)); }

int Statement::IntColumn(int i) const { return sqlite3_column_int(stmt_, i); }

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

bool Damaged(int code) { return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB; }

bool WantsWriteAccess(int code) { return (code & 0xFF) == SQLITE_READONLY || (code & 0xFF) == SQLITE_CANTOPEN; }

}  // namespace zemtar
