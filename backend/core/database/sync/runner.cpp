/*
 * Executes SQL files from a FileSet against a pool. ApplyMigrations subtracts the recorded names
 * from the files it finds and hands the rest, one by one, to ApplyOneMigration, which runs the
 * text through ExecInTransaction and records the name afterwards. ApplyDatabaseSchema keeps no
 * record: it runs its files on each call, so their statements must tolerate objects that already
 * exist. The `migrations` table is the state that carries over from one start to the next.
 */
#include "core/database/sync/runner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/sqlite.h"

namespace norvessa::database::sync {
namespace {

// An existing table of this name is left as it is, whatever its columns; a mismatch then shows up
// when the names are queried.
constexpr std::string_view kCreateMigrationsTable = R"sql(CREATE TABLE IF NOT EXISTS migrations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
))sql";

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Runs a whole text on one borrowed connection of the pool, outside any transaction.
Status ExecOnPool(Pool& pool, std::string_view sql) {
  NV_ASSIGN_OR_RETURN(Lease conn, pool.Acquire());
  return ExecScript(conn.get(), sql);
}

// The recorded names. Read here rather than through the query layer so that a failing
// query and a failure part-way through the rows keep their own messages.
Result<std::set<std::string>> AppliedMigrations(Pool& pool) {
  auto conn = pool.Acquire();
  if (!conn) return Fail(Wrap("failed to query applied migrations", conn.error()));
  auto stmt = Stmt::Prepare(conn->get(), models::kListAppliedMigrations);
  if (!stmt) return Fail(Wrap("failed to query applied migrations", stmt.error()));
  std::set<std::string> names;
  // SQLite can report a query's failure as late as the first step, so an error there counts as the
  // query's and a later one as the iteration's.
  for (bool first = true;; first = false) {
    auto row = stmt->Step();
    if (!row) {
      return Fail(
          Wrap(first ? "failed to query applied migrations" : "error iterating migration rows",
               row.error()));
    }
    if (!*row) break;
    if (sqlite3_column_type(stmt->get(), 0) == SQLITE_NULL) {
      return Fail(Wrap("failed to scan migration name", MakeError("the name is NULL")));
    }
    std::string name;
    ReadValue(stmt->get(), 0, name);
    names.insert(std::move(name));
  }
  return names;
}

}  // namespace

// SQLite gives both failures the generic SQLITE_ERROR code, so the message text has to tell them
// apart from a syntax error.
bool CoveredBySchema(const Error& err) {
  std::string text = Lower(err.message);
  return text.find("duplicate column name") != std::string::npos ||
         text.find("no such table") != std::string::npos;
}

std::pair<long long, std::string> ExtractNumberPrefix(std::string_view name) {
  auto underscore = name.find('_');
  if (underscore == std::string_view::npos) return {-1, std::string(name)};
  std::string_view head = name.substr(0, underscore);
  // A decimal integer with an optional sign, nothing else.
  std::string_view digits = head;
  // std::from_chars accepts no plus sign, so the sign is taken off here and a minus applied at the
  // end: "+7_a.sql" gives 7 and "a.sql".
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {-1, std::string(name)};
  }
  long long value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too large for a long long, such as twenty nines, end here and count as no prefix.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return {-1, std::string(name)};
  if (head.front() == '-') value = -value;
  return {value, std::string(name.substr(underscore + 1))};
}

bool TableFileLess(std::string_view a, std::string_view b) {
  auto [na, ra] = ExtractNumberPrefix(a);
  auto [nb, rb] = ExtractNumberPrefix(b);
  if (na != -1 && nb != -1) {
    if (na != nb) return na < nb;
    return ra < rb;
  }
  // One unnumbered name is enough for byte comparison, which can form a cycle: "10_a.sql" <
  // "5x.sql" < "9_a.sql" by bytes, yet 9_a.sql < 10_a.sql by number.
  return a < b;
}

Status ExecInTransaction(Pool& pool, std::string_view sql) {
  auto tx = pool.Begin();
  if (!tx) return Fail(Wrap("failed to begin transaction", tx.error()));
  NV_ASSIGN_OR_RETURN(Lease conn, tx->Acquire());
  // The script's own error is returned unwrapped and a rollback error is dropped, because
  // ApplyOneMigration decides by that message whether the failure is tolerable.
  if (auto st = ExecScript(conn.get(), sql); !st) {
    (void)tx->Rollback();
    return st;
  }
  return tx->Commit();
}

Status ApplyOneMigration(Pool& pool, const FileSet& migrations, const std::string& name) {
  auto text = migrations.ReadFile(name);
  if (!text) {
    return Fail(Wrap(fmt::format("failed to read migration file {}", name), text.error()));
  }
  // A tolerated failure has rolled back the whole file, including statements before the failing
  // one, and the name is still recorded below so that the file is not tried again.
  if (auto st = ExecInTransaction(pool, *text); !st) {
    if (!CoveredBySchema(st.error())) {
      return Fail(Wrap(fmt::format("failed to execute migration {}", name), st.error()));
    }
    LOG("[db] migration not needed, the table files already cover it: {} ({})", name,
        st.error().message);
  }
  // The record is written after the migration's transaction has committed, not inside it. If the
  // process ends in between, the next start runs the file again; a repeated ADD COLUMN then fails
  // with "duplicate column name" and is accepted.
  models::Queries q(pool);
  if (auto st = q.RecordMigration(name); !st) {
    return Fail(Wrap(fmt::format("failed to record migration {}", name), st.error()));
  }
  LOG("[db] applied migration: {}", name);
  return Ok();
}

Status ApplyMigrations(Pool& pool, const FileSet& migrations) {
  if (auto st = ExecOnPool(pool, kCreateMigrationsTable); !st) {
    return Fail(Wrap("failed to create migrations table", st.error()));
  }
  auto entries = migrations.ReadDir();
  if (!entries) {
    return Fail(Wrap("failed to read embedded migrations directory", entries.error()));
  }
  std::vector<std::string> names;
  for (const auto& e : *entries) {
    if (!e.is_dir && e.name.size() >= 7 && e.name.ends_with(".up.sql")) names.push_back(e.name);
  }
  if (names.empty()) {
    LOG("[db] no migration files found");
    return Ok();
  }
  // Plain byte order, unlike the table files: "10_a.up.sql" would run before "9_b.up.sql", so
  // numbers need equal width.
  std::sort(names.begin(), names.end());

  NV_ASSIGN_OR_RETURN(std::set<std::string> applied, AppliedMigrations(pool));

  for (const auto& name : names) {
    if (applied.contains(name)) {
      LOG("[db] migration already applied: {}", name);
      continue;
    }
    // Stops at the first fatal failure; migrations before it stay committed and recorded.
    NV_RETURN_IF_ERROR(ApplyOneMigration(pool, migrations, name));
  }
  LOG("[db] all migrations applied successfully");
  return Ok();
}

Status ApplyDatabaseSchema(Pool& pool, const FileSet& tables) {
  auto entries = tables.ReadDir();
  if (!entries) return Fail(Wrap("failed to read embedded tables directory", entries.error()));
  // An insertion sort: the order mixes numeric and byte comparison, which is not a strict
  // weak order once names without a prefix sit among numbered ones, and std::sort must not
  // be given such an order.
  auto& list = *entries;
  // Element i moves at most i places, so the loops end even when the comparison is cyclic; the
  // result then depends on the order ReadDir gave.
  for (std::size_t i = 1; i < list.size(); ++i) {
    for (std::size_t j = i; j > 0 && TableFileLess(list[j].name, list[j - 1].name); --j) {
      std::swap(list[j], list[j - 1]);
    }
  }

  auto tx = pool.Begin();
  if (!tx) return Fail(Wrap("failed to begin transaction", tx.error()));
  NV_ASSIGN_OR_RETURN(Lease conn, tx->Acquire());
  for (const auto& e : *entries) {
    auto dot = e.name.rfind('.');
    // The npos test must come before substr, which throws for a position past the end.
    if (e.is_dir || dot == std::string::npos || e.name.substr(dot) != ".sql") continue;
    auto text = tables.ReadFile(e.name);
    if (!text) {
      (void)tx->Rollback();
      return Fail(Wrap(fmt::format("failed to read SQL file {}", e.name), text.error()));
    }
    if (auto st = ExecScript(conn.get(), *text); !st) {
      (void)tx->Rollback();
      return Fail(Wrap(fmt::format("failed to execute SQL file {}", e.name), st.error()));
    }
    // Written before the commit, so a file logged here can still be rolled back by a later
    // failure.
    LOG("[db] applied table file: {}", e.name);
  }
  if (auto st = tx->Commit(); !st) {
    return Fail(Wrap("failed to commit schema transaction", st.error()));
  }
  LOG("[db] schema applied successfully");
  return Ok();
}

}  // namespace norvessa::database::sync
