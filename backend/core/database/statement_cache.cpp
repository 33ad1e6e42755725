#include "core/database/statement_cache.h"

#include <cassert>

#include "core/database/damage.h"
#include "core/database/sqlite.h"

namespace norvessa::database {

StatementCache::~StatementCache() {
  // A Stmt still out would give its statement back to a cache that is gone.
  assert(out_ == 0);
  Clear();
}

void StatementCache::Clear() {
  by_text_.clear();
  for (sqlite3_stmt* stmt : idle_) sqlite3_finalize(stmt);
  idle_.clear();
}

Result<Stmt> StatementCache::Take(sqlite3* db, std::string_view sql) {
  if (capacity_ == 0) return Stmt::Prepare(db, sql);
  if (auto it = by_text_.find(sql); it != by_text_.end()) {
    sqlite3_stmt* stmt = *it->second;
    idle_.erase(it->second);
    by_text_.erase(it);
    ++out_;
    return Stmt(db, stmt, this);
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  if (rc != SQLITE_OK) {
    if (raw != nullptr) sqlite3_finalize(raw);
    NoteSqliteFailure(db, sqlite3_extended_errcode(db));
    return Fail(SqliteError(db, rc));
  }
  if (raw == nullptr) return Fail(MakeError("empty statement"));
  // Kept under its own text, which must be the text asked for: one with anything after its
  // statement would never be found again.
  const char* own = sqlite3_sql(raw);
  if (own == nullptr || std::string_view(own) != sql) return Stmt(db, raw);
  ++out_;
  return Stmt(db, raw, this);
}

void StatementCache::Give(sqlite3_stmt* stmt) {
  assert(out_ > 0);
  --out_;
  // The reset answers the last step's error again; that error was the caller's to see.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const std::string_view text = sqlite3_sql(stmt);
  if (by_text_.contains(text)) {
    sqlite3_finalize(stmt);
    return;
  }
  idle_.push_front(stmt);
  by_text_.emplace(text, idle_.begin());
  while (idle_.size() > capacity_) {
    sqlite3_stmt* oldest = idle_.back();
    by_text_.erase(std::string_view(sqlite3_sql(oldest)));
    idle_.pop_back();
    sqlite3_finalize(oldest);
  }
}

}  // namespace norvessa::database
