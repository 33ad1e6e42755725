#include "core/database/damage.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/base/log.h"
#include "core/database/pool.h"
#include "core/database/sqlite.h"

namespace norvessa::database {
namespace fs = std::filesystem;

namespace {

struct DamageState {
  std::atomic<bool> damaged{false};
  std::mutex mu;
  std::string watched;  // canonical path of the watched file
  std::optional<DamageReport> report;
  std::vector<DamageListener> listeners;
};

DamageState& State() {
  static DamageState* state = new DamageState();  // outlives every thread at exit
  return *state;
}

std::string Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal().string() : out.string();
}

std::string NowText() {
  using namespace std::chrono;
  auto ms = time_point_cast<milliseconds>(system_clock::now());
  auto secs = time_point_cast<seconds>(ms);
  // fmt formats a clock time in the local zone; the "Z" needs the UTC fields.
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(system_clock::to_time_t(secs)),
                     (ms - secs).count());
}

// The query's name from the "-- name: X :kind" line the query layer's statements begin
// with; else the statement's first words, which name no value (parameters are bound).
std::string StatementName(sqlite3_stmt* stmt) {
  if (stmt == nullptr) return {};
  const char* sql = sqlite3_sql(stmt);
  if (sql == nullptr) return {};
  std::string_view text(sql);
  constexpr std::string_view kTag = "-- name: ";
  if (text.starts_with(kTag)) {
    text.remove_prefix(kTag.size());
    return std::string(text.substr(0, text.find_first_of(" \n")));
  }
  std::string_view head = text.substr(0, 60);
  return std::string(head.substr(0, head.find('\n')));
}

bool IsDamageCode(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool NamesWatchedFile(sqlite3* db) {
  if (db == nullptr) return false;
  const char* name = sqlite3_db_filename(db, "main");
  if (name == nullptr || *name == '\0') return false;
  std::string file = Canonical(name);
  std::lock_guard lock(State().mu);
  return !State().watched.empty() && file == State().watched;
}

}  // namespace

void WatchForDamage(const fs::path& db_file) {
  std::string canonical = db_file.empty() ? std::string() : Canonical(db_file);
  std::lock_guard lock(State().mu);
  State().watched = std::move(canonical);
}

bool IsDatabaseDamaged() { return State().damaged.load(std::memory_order_acquire); }

std::optional<DamageReport> DatabaseDamage() {
  if (!IsDatabaseDamaged()) return std::nullopt;
  std::lock_guard lock(State().mu);
  return State().report;
}

bool MarkDatabaseDamaged(std::string reason, std::string statement) {
  DamageReport report;
  std::vector<DamageListener> listeners;
  {
    std::lock_guard lock(State().mu);
    if (State().report) return false;
    report.reason = std::move(reason);
    report.statement = std::move(statement);
    report.marked_at = NowText();
    State().report = report;
    listeners = State().listeners;
    State().damaged.store(true, std::memory_order_release);
  }
  std::vector<log::Field> fields = {{"component", "db"}, {"reason", report.reason}};
  if (!report.statement.empty()) fields.push_back({"statement", report.statement});
  log::Entry(log::Level::kError, "the clinic database is damaged", std::move(fields));
  for (const auto& listener : listeners) listener(report);
  return true;
}

void OnDatabaseDamage(DamageListener listener) {
  if (!listener) return;
  std::optional<DamageReport> now;
  {
    std::lock_guard lock(State().mu);
    State().listeners.push_back(listener);
    now = State().report;
  }
  if (now) listener(*now);
}

void NoteSqliteFailure(sqlite3* db, int rc, sqlite3_stmt* stmt) {
  if (!IsDamageCode(rc) || IsDatabaseDamaged()) return;
  if (!NamesWatchedFile(db)) return;
  MarkDatabaseDamaged(sqlite3_errmsg(db), StatementName(stmt));
}

Result<QuickCheckResult> RunQuickCheck(const std::string& open_string,
                                       const std::vector<std::string>& pragmas) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(open_string.c_str(), &db, flags, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> guard(db, &sqlite3_close_v2);
  if (rc != SQLITE_OK) {
    // The open string holds the key: only SQLite's message, which names neither.
    return Fail(Wrap("failed to open the database for its check", SqliteError(db, rc)));
  }
  sqlite3_extended_result_codes(db, 1);
  std::vector<std::string> all = OpenStringPragmas(open_string);
  for (const auto& p : pragmas) all.push_back(p);
  for (const auto& p : all) {
    // journal_mode needs a writer; a read-only connection finds the file's own mode.
    if (p.starts_with("journal_mode")) continue;
    if (auto st = ExecScript(db, "PRAGMA " + p); !st) {
      return Fail(Wrap("failed to prepare the database check", st.error()));
    }
  }
  QuickCheckResult result;
  {
    auto stmt = Stmt::Prepare(db, fmt::format("PRAGMA quick_check({})", kQuickCheckMaxFindings));
    if (!stmt) return Fail(Wrap("failed to check the database", stmt.error()));
    for (;;) {
      auto row = stmt->Step();
      // A page too damaged to walk ends the check with the error itself (which marks).
      if (!row) return Fail(Wrap("failed to check the database", row.error()));
      if (!*row) break;
      std::string line;
      ReadValue(stmt->get(), 0, line);
      result.findings.push_back(std::move(line));
    }
  }
  if (!result.ok() && NamesWatchedFile(db)) {
    std::string reason;
    for (std::size_t i = 0; i < result.findings.size() && i < 3; ++i) {
      if (i > 0) reason += "; ";
      reason += result.findings[i];
    }
    MarkDatabaseDamaged("quick check: " + reason);
  }
  return result;
}

void ResetDamageForTesting() {
  std::lock_guard lock(State().mu);
  State().report.reset();
  State().listeners.clear();
  State().damaged.store(false);
}

}  // namespace norvessa::database
