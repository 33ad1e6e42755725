/*
 * Implements the statement handle and the typed bind and read helpers over the SQLite C calls. A
 * statement is prepared, bound, stepped until it reports no more rows, then released to its cache
 * or finalised. Failures of prepare and step are first passed to NoteSqliteFailure, then turned
 * into an Error whose kind comes from the result code.
 */
#include "core/database/sqlite.h"

#include "core/database/damage.h"
#include "core/database/statement_cache.h"

namespace norvessa::database {

ErrorKind KindOfSqliteCode(int extended_code) {
  // The low byte of an extended code is its primary code: 2067 (unique constraint) & 0xff is 19,
  // SQLITE_CONSTRAINT.
  switch (extended_code & 0xff) {
    case SQLITE_CONSTRAINT:
      return ErrorKind::kConstraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::kBusy;
    default:
      return ErrorKind::kOther;
  }
}

Error SqliteError(int rc, std::string message) {
  return MakeError(std::move(message), KindOfSqliteCode(rc), rc);
}

Error SqliteError(sqlite3* db, int rc) {
  if (db == nullptr) return SqliteError(rc, sqlite3_errstr(rc));
  // The connection's extended code is more precise than a plain result code when it
  // belongs to the same failure.
  int ext = sqlite3_extended_errcode(db);
  // With rc 19 and ext 2067 the low bytes agree, so 2067 is kept; if ext belongs to another
  // failure, rc stands.
  int code = (ext & 0xff) == (rc & 0xff) ? ext : rc;
  return SqliteError(code, sqlite3_errmsg(db));
}

Result<Stmt> Stmt::Prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) {
    if (raw != nullptr) sqlite3_finalize(raw);
    // A damaged schema page fails the prepare, before any statement runs.
    NoteSqliteFailure(db, sqlite3_extended_errcode(db));
    return Fail(SqliteError(db, rc));
  }
  // SQLite accepts blank or comment-only text with SQLITE_OK but produces no statement.
  if (raw == nullptr) return Fail(MakeError("empty statement"));
  return Stmt(db, raw);
}

void Stmt::Release() {
  if (stmt_ != nullptr) {
    if (home_ != nullptr) {
      home_->Give(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  // Clearing both pointers makes a second Release do nothing, so the statement is never given back
  // or finalised twice.
  stmt_ = nullptr;
  home_ = nullptr;
}

Result<bool> Stmt::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  NoteSqliteFailure(db_, rc, stmt_);
  return Fail(SqliteError(db_, rc));
}

int BindValue(sqlite3_stmt* s, int i, std::int64_t v) { return sqlite3_bind_int64(s, i, v); }
int BindValue(sqlite3_stmt* s, int i, double v) { return sqlite3_bind_double(s, i, v); }
int BindValue(sqlite3_stmt* s, int i, std::string_view v) {
  // A null pointer would bind NULL; the empty text must stay the empty text.
  const char* data = v.data() != nullptr ? v.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // step.
  return sqlite3_bind_text64(s, i, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
int BindValue(sqlite3_stmt* s, int i, std::nullopt_t) { return sqlite3_bind_null(s, i); }

void ReadValue(sqlite3_stmt* s, int col, std::int64_t& out) { out = sqlite3_column_int64(s, col); }
void ReadValue(sqlite3_stmt* s, int col, double& out) { out = sqlite3_column_double(s, col); }
void ReadValue(sqlite3_stmt* s, int col, bool& out) { out = sqlite3_column_int64(s, col) != 0; }
void ReadValue(sqlite3_stmt* s, int col, std::string& out) {
  const auto* text = sqlite3_column_text(s, col);
  // Asked after sqlite3_column_text, since that call may convert the value and change its byte
  // count.
  int n = sqlite3_column_bytes(s, col);
  // NULL reads as an empty string here; the std::optional overload checks for NULL beforehand to
  // keep them apart.
  if (text == nullptr) {
    out.clear();
    return;
  }
  out.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

}  // namespace norvessa::database
