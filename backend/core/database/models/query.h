#pragma once

// The typed statement runners under every method of Queries. A row record is a plain
// struct that names its result columns in `kColumns` and ties its fields, in the same
// order, in `Fields()`; a parameter record ties its fields in parameter order. A statement
// with one parameter takes the value itself, one with a single result column returns the
// value itself.
//
//   struct Role {
//     std::int64_t ID = 0; std::string Name; std::string CreatedAt;
//     static constexpr std::array<std::string_view, 3> kColumns{"id", "name", "created_at"};
//     template <class = void>
//     auto Fields() { return Tie(ID, Name, CreatedAt); }
//   };
//
// Fields() (fields.h) is a template only so that its list is compiled in the units that run
// a statement of that record: the model headers are included nearly everywhere, and every
// record's list cost each unit that included them about three seconds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/pool.h"
#include "core/database/sqlite.h"

namespace norvessa::models {

using database::Dbtx;

template <class T>
concept RowRecord = requires(T t) {
  t.Fields();
  T::kColumns.size();
};

template <class T>
concept ParamRecord = requires(const T t) {
  t.Fields();
};

// The `:exec` result: rows affected and the last inserted row id of the connection.
struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

namespace detail {

template <class Arg>
Status BindOne(const database::Stmt& stmt, int& index, const Arg& arg) {
  if constexpr (ParamRecord<Arg>) {
    Status st = Ok();
    arg.Fields()([&](const auto&... field) {
      ((st ? (void)(st = BindOne(stmt, index, field)) : (void)0), ...);
    });
    return st;
  } else {
    int rc = database::BindValue(stmt.get(), ++index, arg);
    if (rc != SQLITE_OK) return Fail(database::SqliteError(stmt.db(), rc));
    return Ok();
  }
}

// The connection's kept statement of `sql`, bound; it goes back to the connection's cache
// when it ends, which is always before the lease does (declared after it).
template <class... Args>
Result<database::Stmt> PrepareAndBind(const database::Lease& conn, std::string_view sql,
                                      const Args&... args) {
  NV_ASSIGN_OR_RETURN(database::Stmt stmt, conn.Prepare(sql));
  [[maybe_unused]] int index = 0;
  Status st = Ok();
  ((st ? (void)(st = BindOne(stmt, index, args)) : (void)0), ...);
  if (!st) return Fail(st.error());
  return stmt;
}

template <class T>
void ReadRow(sqlite3_stmt* s, T& out) {
  if constexpr (RowRecord<T>) {
    int col = 0;
    out.Fields()([&](auto&... field) { (database::ReadValue(s, col++, field), ...); });
  } else {
    database::ReadValue(s, 0, out);
  }
}

}  // namespace detail

// Runs an `:exec` statement.
template <class... Args>
Result<ExecResult> Exec(Dbtx& db, std::string_view sql, const Args&... args) {
  NV_ASSIGN_OR_RETURN(database::Lease conn, db.Acquire());
  NV_ASSIGN_OR_RETURN(database::Stmt stmt, detail::PrepareAndBind(conn, sql, args...));
  for (;;) {
    NV_ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) break;
  }
  return ExecResult{sqlite3_changes64(conn.get()), sqlite3_last_insert_rowid(conn.get())};
}

// Runs a `:one` statement: the first row, or the no-rows error.
template <class T, class... Args>
Result<T> QueryOne(Dbtx& db, std::string_view sql, const Args&... args) {
  NV_ASSIGN_OR_RETURN(database::Lease conn, db.Acquire());
  NV_ASSIGN_OR_RETURN(database::Stmt stmt, detail::PrepareAndBind(conn, sql, args...));
  NV_ASSIGN_OR_RETURN(bool row, stmt.Step());
  if (!row) return Fail(NoRowsError());
  T out{};
  detail::ReadRow(stmt.get(), out);
  return out;
}

// Runs a `:many` statement: every row, an empty list for none, no list on a failure.
template <class T, class... Args>
Result<std::vector<T>> QueryMany(Dbtx& db, std::string_view sql, const Args&... args) {
  NV_ASSIGN_OR_RETURN(database::Lease conn, db.Acquire());
  NV_ASSIGN_OR_RETURN(database::Stmt stmt, detail::PrepareAndBind(conn, sql, args...));
  std::vector<T> out;
  for (;;) {
    NV_ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) break;
    T item{};
    detail::ReadRow(stmt.get(), item);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace norvessa::models
