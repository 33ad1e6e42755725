/*
 * Gives a connection the SQL functions that fold names and derive link ids, so SQL and C++ agree
 * on the results. SQLite calls a wrapper, which reads its arguments through TextArg, calls the C++
 * function and hands the text back through ResultText. Registration is per connection, so
 * RegisterFunctions must run on each one before a statement uses them.
 */
#include "core/database/functions.h"

#include <string>
#include <string_view>

#include "core/base/link_id.h"
#include "core/database/sqlite.h"
#include "core/text/fold.h"

namespace norvessa::database {
namespace {

std::string_view TextArg(sqlite3_value* v) {
  // Text first, then bytes: the first call may convert the value to UTF-8, and the length must be
  // that of the converted text.
  const auto* p = sqlite3_value_text(v);
  if (p == nullptr) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the text, since callers pass a temporary.
  sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void FoldNameFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultText(ctx, text::FoldName(TextArg(argv[0])));
}

void PatientSearchKeyFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultText(ctx, text::PatientSearchKey(TextArg(argv[0]), TextArg(argv[1]), TextArg(argv[2]),
                                         TextArg(argv[3])));
}

// NULL for a NULL name: a missing role must not give every grant the one id of "".
void LinkUUIDFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  ResultText(ctx, LinkUUID(TextArg(argv[0])));
}

}  // namespace

Status RegisterFunctions(sqlite3* db) {
  // Pure functions of their arguments: usable in triggers and indexes.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  // SQLite enforces these argument counts, so the wrappers index argv unchecked.
  for (const Fn& f : {Fn{"nv_fold_name", 1, FoldNameFn},
                      Fn{"nv_patient_search_key", 4, PatientSearchKeyFn},
                      Fn{"nv_link_uuid", 1, LinkUUIDFn}}) {
    int rc = sqlite3_create_function_v2(db, f.name, f.args, kFlags, nullptr, f.fn, nullptr,
                                        nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(SqliteError(db, rc));
  }
  return Ok();
}

}  // namespace norvessa::database
