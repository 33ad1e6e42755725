// The long crash loop: a child writes in WAL mode through "adiantum" and reports each
// acknowledged commit through a pipe; the parent kills it with SIGKILL at a random moment,
// reopens, runs the integrity check and verifies every acknowledged commit is present.
//
//   adiantum_crash_loop [iterations, default 300]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <sqlite3.h>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/vfs/vfs.h"

namespace vfs = norvessa::database::vfs;
namespace fs = std::filesystem;

namespace {

sqlite3* Open(const std::string& uri) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                      nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "open failed: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  std::string pragmas = "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; "
                        "PRAGMA busy_timeout=5000;";
  for (auto p : vfs::kRequiredPragmas) pragmas += " PRAGMA " + std::string(p) + ";";
  if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "pragmas failed: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Runs a query for one integer. It gives -1 when the statement can't be prepared or yields no row,
// so a missing table differs from an empty one, for which the coalesce queries give 0. main relies
// on this difference.
long long Int(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  long long v = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    v = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return v;
}

// Leaves through _exit so that the forked copy runs none of the parent's exit handlers and doesn't
// flush its copied stdio buffers.
[[noreturn]] void Child(const std::string& uri, int fd) {
  sqlite3* db = Open(uri);
  if (db == nullptr) _exit(2);
  sqlite3_exec(db, "PRAGMA wal_autocheckpoint=100", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, body BLOB)", nullptr,
               nullptr, nullptr);
  // Numbering resumes after the highest stored id, which keeps the ids contiguous from 1 across
  // kills.
  long long next = Int(db, "SELECT coalesce(max(id), 0) FROM t");
  for (;;) {
    ++next;
    // Blob sizes run from 100 to 9,099 bytes: id 8999 gives 9,099 and id 9000 drops back to 100.
    const std::string sql = "BEGIN; INSERT INTO t VALUES(" + std::to_string(next) +
                            ", randomblob(" + std::to_string(100 + next % 9000) + ")); COMMIT";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
    // The id is sent only after COMMIT has succeeded. A kill between the two leaves at most one
    // commit stored but unreported.
    if (write(fd, &next, sizeof next) != sizeof next) _exit(4);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 300;
  if (!vfs::RegisterAdiantumVfs()) return 1;
  auto dir = norvessa::MakePrivateTempDir("nv-crash-loop");
  if (!dir) return 1;
  // The key is drawn once and kept in the URI, so each child and each reopening uses the same one.
  const std::string uri =
      "file:" + (*dir / "app.db").string() + "?vfs=adiantum&hexkey=" + norvessa::RandomHex(32);
  std::mt19937 rng(std::random_device{}());
  long long acked = 0;
  int failures = 0;
  for (int i = 0; i < iterations; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(fds[0]);
      Child(uri, fds[1]);
    }
    // The parent must drop its own write end, or the read loop below would never see end of file
    // once the child is dead.
    close(fds[1]);
    // The wait is between 1,000 and 80,999 microseconds, so kills can land during opening as well
    // as between or inside commits.
    usleep(static_cast<useconds_t>(1000 + rng() % 80000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    long long v;
    while (read(fds[0], &v, sizeof v) == sizeof v) acked = std::max(acked, v);
    close(fds[0]);
    if (!WIFSIGNALED(status)) {
      std::printf("iteration %d: writer failed on its own (exit %d)\n", i, WEXITSTATUS(status));
      ++failures;
      break;
    }
    sqlite3* db = Open(uri);
    if (db == nullptr) {
      ++failures;
      break;
    }
    sqlite3_stmt* st = nullptr;
    // The placeholder stays if the check can't run, and then counts as a failure.
    std::string check = "?";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    const long long present = Int(db, "SELECT count(*) FROM t WHERE id <= " + std::to_string(acked));
    const long long max_id = Int(db, "SELECT coalesce(max(id), 0) FROM t");
    const long long total = Int(db, "SELECT count(*) FROM t");
    sqlite3_close(db);
    // Killed before its first commit (a loaded machine can take that long to open): no
    // table yet, nothing to find.
    const bool nothing_yet = acked == 0 && max_id < 0;
    // Say 41 is the last acknowledged id and the kill came after commit 42 but before its report:
    // present is 41, total and max are both 42, and the run passes. A total below max means a gap,
    // and a max of 43 would be more than the one unreported commit allowed.
    if (check != "ok" ||
        (!nothing_yet && (present != acked || total != max_id || max_id > acked + 1))) {
      std::printf("iteration %d: integrity %s, acknowledged %lld, present %lld, max %lld\n", i,
                  check.c_str(), acked, present, max_id);
      ++failures;
    }
    // The unreported commit is adopted, because the next child continues after it. Left at 41, the
    // bound would reject a valid 43 in the next round.
    acked = std::max(acked, max_id);
  }
  std::printf("crash loop: %d iterations, %lld commits acknowledged, %d failures\n", iterations,
              acked, failures);
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return failures == 0 ? 0 : 1;
}
