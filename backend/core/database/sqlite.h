#pragma once

// Thin typed layer over the SQLite C interface: the mapping of SQLite results to Error,
// a prepared-statement handle, and the bind and read helpers that every statement of the
// query layer uses. A nullable value is a std::optional: nullopt binds as NULL and a NULL
// column reads back as nullopt.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/error.h"

namespace norvessa::database {

// The error of a failed SQLite call on `db`: its message, its extended code in `code`, and
// the kind (constraint, busy) callers branch on.
Error SqliteError(sqlite3* db, int rc);
Error SqliteError(int rc, std::string message);
ErrorKind KindOfSqliteCode(int extended_code);

class StatementCache;

// A prepared statement; finalised when it goes out of scope, or given back to the
// connection's statement cache it was taken from.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* stmt, StatementCache* home = nullptr)
      : db_(db), stmt_(stmt), home_(home) {}
  Stmt(Stmt&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        stmt_(std::exchange(other.stmt_, nullptr)),
        home_(std::exchange(other.home_, nullptr)) {}
  Stmt& operator=(Stmt&& other) noexcept {
    if (this != &other) {
      Release();
      db_ = std::exchange(other.db_, nullptr);
      stmt_ = std::exchange(other.stmt_, nullptr);
      home_ = std::exchange(other.home_, nullptr);
    }
    return *this;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { Release(); }

  // Prepares the first statement of `sql` (the whole text for every statement we keep).
  static Result<Stmt> Prepare(sqlite3* db, std::string_view sql);

  sqlite3_stmt* get() const { return stmt_; }
  sqlite3* db() const { return db_; }
  int ParameterCount() const { return sqlite3_bind_parameter_count(stmt_); }
  int ColumnCount() const { return sqlite3_column_count(stmt_); }

  // SQLITE_ROW -> true, SQLITE_DONE -> false, anything else -> the error.
  Result<bool> Step();

 private:
  void Release();
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* home_ = nullptr;
};

// ---- binding (1-based parameter index) ----

int BindValue(sqlite3_stmt* s, int i, std::int64_t v);
int BindValue(sqlite3_stmt* s, int i, double v);
int BindValue(sqlite3_stmt* s, int i, std::string_view v);
int BindValue(sqlite3_stmt* s, int i, std::nullopt_t);
inline int BindValue(sqlite3_stmt* s, int i, const std::string& v) {
  return BindValue(s, i, std::string_view(v));
}
inline int BindValue(sqlite3_stmt* s, int i, const char* v) {
  return BindValue(s, i, std::string_view(v));
}
inline int BindValue(sqlite3_stmt* s, int i, bool v) {
  return BindValue(s, i, static_cast<std::int64_t>(v ? 1 : 0));
}
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, std::int64_t>) int BindValue(sqlite3_stmt* s, int i, T v) {
  return BindValue(s, i, static_cast<std::int64_t>(v));
}
template <class T>
int BindValue(sqlite3_stmt* s, int i, const std::optional<T>& v) {
  if (!v) return BindValue(s, i, std::nullopt);
  return BindValue(s, i, *v);
}

// Binds every argument in order to ?1, ?2, ...; the first failure is returned.
template <class... Args>
Status BindAll(const Stmt& stmt, const Args&... args) {
  int index = 0;
  int rc = SQLITE_OK;
  ((rc == SQLITE_OK ? (rc = BindValue(stmt.get(), ++index, args)) : rc), ...);
  if (rc != SQLITE_OK) return Fail(SqliteError(stmt.db(), rc));
  return Ok();
}

// ---- reading (0-based column index) ----

void ReadValue(sqlite3_stmt* s, int col, std::int64_t& out);
void ReadValue(sqlite3_stmt* s, int col, double& out);
void ReadValue(sqlite3_stmt* s, int col, std::string& out);
void ReadValue(sqlite3_stmt* s, int col, bool& out);
template <class T>
void ReadValue(sqlite3_stmt* s, int col, std::optional<T>& out) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) {
    out.reset();
    return;
  }
  T value{};
  ReadValue(s, col, value);
  out = std::move(value);
}

}  // namespace norvessa::database
