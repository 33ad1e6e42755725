// Speed of the encrypting storage layer: the cipher alone on 4 KiB blocks, then one SQLite
// workload on the plain unix VFS and on "adiantum" in the same run, printed as ratios.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/vfs/adiantum.h"
#include "core/database/vfs/vfs.h"

namespace vfs = norvessa::database::vfs;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double CipherMbPerSecond(bool encrypt) {
  std::uint8_t key[32];
  norvessa::RandomBytes(key);
  vfs::Adiantum cipher(key);
  std::vector<std::uint8_t> block(vfs::kBlockSize, 0x5a);
  std::uint8_t tweak[16] = {};
  std::size_t bytes = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 256; ++i) {
      tweak[0] = static_cast<std::uint8_t>(i);
      if (encrypt) {
        cipher.Encrypt(tweak, block);
      } else {
        cipher.Decrypt(tweak, block);
      }
      bytes += block.size();
    }
    elapsed = Seconds(start);
  } while (elapsed < 1.5);
  return static_cast<double>(bytes) / elapsed / 1e6;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s failed: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::exit(1);
  }
}

sqlite3* Open(const fs::path& path, bool encrypted, const std::string& hexkey) {
  const std::string uri = "file:" + path.string() +
                          (encrypted ? "?vfs=adiantum&hexkey=" + hexkey : "?vfs=unix");
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(uri.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
        db, "open");
  for (const char* p : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON",
                        "PRAGMA busy_timeout=5000"}) {
    Check(sqlite3_exec(db, p, nullptr, nullptr, nullptr), db, p);
  }
  for (auto p : vfs::kRequiredPragmas) {
    const std::string sql = "PRAGMA " + std::string(p);
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
  }
  return db;
}

struct Times {
  double inserts, reads, scan;
};

constexpr int kRows = 100000;

Times RunWorkload(const fs::path& dir, bool encrypted, const std::string& hexkey) {
  const fs::path path = dir / (encrypted ? "enc.db" : "plain.db");
  Times t{};
  {
    sqlite3* db = Open(path, encrypted, hexkey);
    Check(sqlite3_exec(db,
                       "CREATE TABLE patients(id INTEGER PRIMARY KEY, uuid TEXT NOT NULL, "
                       "name TEXT NOT NULL, born TEXT, notes TEXT)",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO patients VALUES(?, ?, ?, ?, ?)", -1, &ins, nullptr),
          db, "prepare");
    std::mt19937 rng(1);
    const auto start = Clock::now();
    for (int id = 1; id <= kRows;) {
      Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
      for (int i = 0; i < 100; ++i, ++id) {
        const std::string uuid = norvessa::RandomHex(16);
        const std::string name = "Patient " + std::to_string(id);
        const std::string notes(40 + rng() % 120, static_cast<char>('a' + rng() % 26));
        sqlite3_bind_int(ins, 1, id);
        sqlite3_bind_text(ins, 2, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, "1980-01-01", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, notes.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
      }
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    t.inserts = Seconds(start);
    sqlite3_finalize(ins);
    sqlite3_close(db);
  }
  {
    sqlite3* db = Open(path, encrypted, hexkey);  // default page cache, cold
    sqlite3_stmt* sel = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT name, notes FROM patients WHERE id = ?", -1, &sel,
                             nullptr),
          db, "prepare");
    std::mt19937 rng(2);
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int(sel, 1, static_cast<int>(1 + rng() % kRows));
      if (sqlite3_step(sel) == SQLITE_ROW) sink += static_cast<std::size_t>(sqlite3_column_bytes(sel, 1));
      sqlite3_reset(sel);
    }
    t.reads = Seconds(start);
    sqlite3_finalize(sel);
    if (sink == 0) std::fprintf(stderr, "no rows read\n");
    sqlite3_close(db);
  }
  {
    sqlite3* db = Open(path, encrypted, hexkey);
    sqlite3_stmt* scan = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT count(*), sum(length(notes)) FROM patients", -1, &scan,
                             nullptr),
          db, "prepare");
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {  // the table is larger than the page cache
      Check(sqlite3_step(scan), db, "scan");
      sqlite3_reset(scan);
    }
    t.scan = Seconds(start) / 5;
    sqlite3_finalize(scan);
    sqlite3_close(db);
  }
  return t;
}

}  // namespace

int main() {
  if (!vfs::RegisterAdiantumVfs()) return 1;
  std::printf("cipher, one core, 4096-byte messages (portable C++):\n");
  std::printf("  encrypt  %8.1f MB/s\n", CipherMbPerSecond(true));
  std::printf("  decrypt  %8.1f MB/s\n", CipherMbPerSecond(false));

  auto dir = norvessa::MakePrivateTempDir("nv-adiantum-bench");
  if (!dir) return 1;
  const std::string hexkey = norvessa::RandomHex(32);
  const Times plain = RunWorkload(*dir, false, hexkey);
  const Times enc = RunWorkload(*dir, true, hexkey);
  std::printf("\nSQLite, WAL, synchronous=FULL, %d rows (seconds; ratio = adiantum / plain):\n",
              kRows);
  std::printf("  %-34s %9s %9s %7s %7s\n", "workload", "plain", "adiantum", "ratio", "target");
  std::printf("  %-34s %9.3f %9.3f %7.2f %7s\n", "inserts, 100 rows per transaction",
              plain.inserts, enc.inserts, enc.inserts / plain.inserts, "1.3");
  std::printf("  %-34s %9.3f %9.3f %7.2f %7s\n", "point reads by key", plain.reads, enc.reads,
              enc.reads / plain.reads, "1.5");
  std::printf("  %-34s %9.3f %9.3f %7.2f %7s\n", "full-table scan", plain.scan, enc.scan,
              enc.scan / plain.scan, "1.5");
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}
