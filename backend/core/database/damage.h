#pragma once

// The station database's damage mark. A statement that SQLite answers with SQLITE_CORRUPT
// or SQLITE_NOTADB on the watched database file, or a failed quick check of it, marks the
// database damaged for the rest of the process: once, with one error entry in the log, and
// then every listener is told. The mark is read where the damage must be said aloud (the
// server's health answer, the administrator's banner and notification) and by the backup
// scheduler, whose rotation deletes nothing while it stands, so the good bundles are kept.
//
// The mark costs nothing on the normal path: it is looked at only when SQLite reports an
// error, and reading it is one atomic load.

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace norvessa::database {

// The words the damage is said aloud with (the health answer, the notification, the log).
inline constexpr std::string_view kDatabaseDamagedText = "The clinic database is damaged";

struct DamageReport {
  // What SQLite said, naming the table or index when it does ("database disk image is
  // malformed", or the quick check's first findings).
  std::string reason;
  // The statement that met the damage, by its query name when it has one; empty for the
  // quick check.
  std::string statement;
  // When the mark was set: UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ".
  std::string marked_at;
};

// The file whose damage sets the mark: the station database (InitDB watches app.db). A
// file watched again replaces the earlier one; an empty path watches nothing.
void WatchForDamage(const std::filesystem::path& db_file);

// True once the mark is set.
bool IsDatabaseDamaged();
std::optional<DamageReport> DatabaseDamage();

// Sets the mark unless it stands already; answers whether this call set it.
bool MarkDatabaseDamaged(std::string reason, std::string statement = {});

// Called once, on the thread that set the mark, right after it was set; a listener added
// after that is called at once. Listeners must not block: they hand the work on.
using DamageListener = std::function<void(const DamageReport&)>;
void OnDatabaseDamage(DamageListener listener);

// The error path of every SQLite call: an SQLITE_CORRUPT or SQLITE_NOTADB result on a
// connection to the watched file sets the mark. `stmt` may be null.
void NoteSqliteFailure(sqlite3* db, int rc, sqlite3_stmt* stmt = nullptr);

// The quick check's findings: "ok" alone when the file is sound.
struct QuickCheckResult {
  std::vector<std::string> findings;
  bool ok() const { return findings.size() == 1 && findings.front() == "ok"; }
};

inline constexpr std::size_t kQuickCheckMaxFindings = 20;

// Runs "PRAGMA quick_check" on a connection of its own, opened read-only from
// `open_string` (with SQLITE_OPEN_URI; its `_pragma` parameters and then `pragmas` run
// first). In WAL mode the check reads one snapshot and never holds a lock that blocks a
// writer. Findings that are not "ok" set the mark (when `open_string` names the watched
// file), with the first findings as the reason.
Result<QuickCheckResult> RunQuickCheck(const std::string& open_string,
                                       const std::vector<std::string>& pragmas = {});

// Tests only: forgets the mark and the listeners.
void ResetDamageForTesting();

}  // namespace norvessa::database
