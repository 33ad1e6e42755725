// Speed of the encrypting storage layer: the cipher alone on 4 KiB blocks on each path the
// processor has, then one SQLite workload on the plain unix VFS and on "adiantum", in
// alternating rounds, with SQLite's default page cache and with the program's, printed as
// ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/open.h"
#include "core/database/vfs/adiantum.h"
#include "core/database/vfs/vfs.h"

namespace vfs = norvessa::database::vfs;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed wall time, so waits on the disk count; the SQLite timings use it except in the layouts
// mode.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Which operation a run of CipherMbPerSecond repeats: the whole cipher in either direction, or its
// stream or hash part alone.
enum class Part { kEncrypt, kDecrypt, kStream, kHash };

// This thread's processor time: the cipher's figure is per core, and a loaded machine
// taking the core away for a while must not count against it.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Repeats one operation on a single block until a second of processor time has passed, then
// divides bytes by seconds. A megabyte is 1,000,000 bytes here: 500,000,000 bytes in 1.0 s gives
// 500.
double CipherMbPerSecond(Part part) {
  std::uint8_t key[32];
  norvessa::RandomBytes(key);
  vfs::Adiantum cipher(key);
  // Worked on in place, so each result is the input of the next call and the calls form a chain.
  std::vector<std::uint8_t> block(vfs::kBlockSize, 0x5a);
  std::vector<std::uint8_t> hash_key(vfs::kNhPoly1305KeySize, 0x33);
  std::uint8_t tweak[16] = {};
  std::uint8_t nonce[24] = {};
  std::uint8_t digest[16];
  std::size_t bytes = 0;
  const double start = ThreadCpuSeconds();
  double elapsed = 0;
  do {
    // The clock is read once per 256 blocks, about 1 MiB of data, so that reading it hardly weighs
    // on the result.
    for (int i = 0; i < 256; ++i) {
      // Gives each block of a batch its own tweak and nonce; the values repeat in the next batch,
      // which does not matter for a speed figure.
      tweak[0] = nonce[0] = static_cast<std::uint8_t>(i);
      switch (part) {
        case Part::kEncrypt:
          cipher.Encrypt(tweak, block);
          break;
        case Part::kDecrypt:
          cipher.Decrypt(tweak, block);
          break;
        case Part::kStream:
          cipher.StreamXor(nonce, block);
          break;
        case Part::kHash:
          vfs::NhPoly1305(std::span<const std::uint8_t, vfs::kNhPoly1305KeySize>(hash_key), block,
                          digest);
          // Hashing leaves the block unchanged, so a byte of the digest is fed back. Each hash
          // then depends on the one before and none can be skipped as unused.
          block[0] ^= digest[0];
          break;
      }
      bytes += block.size();
    }
    elapsed = ThreadCpuSeconds() - start;
  } while (elapsed < 1.0);
  return static_cast<double>(bytes) / elapsed / 1e6;
}

// Accepts SQLITE_ROW and SQLITE_DONE too, so results of sqlite3_step can go through it as well.
// Any other code ends the program at once, without removing the temporary directory.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s failed: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::exit(1);
  }
}

// cache_kib: 0 keeps SQLite's default page cache.
sqlite3* Open(const fs::path& path, bool encrypted, const std::string& hexkey, int cache_kib,
              const char* vfs_name = vfs::kVfsName) {
  // The key travels as a URI parameter to the encrypting VFS. The plain side names "unix"
  // outright, so it does not depend on which VFS is the default.
  const std::string uri =
      "file:" + path.string() +
      (encrypted ? "?vfs=" + std::string(vfs_name) + "&hexkey=" + hexkey : "?vfs=unix");
  sqlite3* db = nullptr;
  // SQLITE_OPEN_URI makes SQLite read the vfs and hexkey parameters; without it the whole text
  // would be taken as a file name.
  Check(sqlite3_open_v2(uri.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
        db, "open");
  for (const char* p : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON",
                        "PRAGMA busy_timeout=5000"}) {
    Check(sqlite3_exec(db, p, nullptr, nullptr, nullptr), db, p);
  }
  // Applied to the plain database as well, so both sides run with the same settings and differ in
  // the VFS alone.
  for (auto p : vfs::kRequiredPragmas) {
    const std::string sql = "PRAGMA " + std::string(p);
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
  }
  if (cache_kib > 0) {
    // A negative cache_size counts KiB instead of pages: 2000 here becomes "cache_size=-2000",
    // about 2 MB whatever the page size.
    const std::string sql = "PRAGMA cache_size=-" + std::to_string(cache_kib);
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
  }
  return db;
}

struct Times {
  // Seconds per phase; scan is the average of one pass, the other two cover the whole loop.
  double inserts, reads, scan;
  double written_mb = 0;  // bytes the inserts handed to write calls (layouts mode)
};

// Bytes this process has handed to write calls so far.
double WrittenMb() {
  // Linux lists its counters as pairs such as "wchar: 12345", which the loop reads as a word and a
  // number. If the file cannot be read the result is 0, and so is the difference between two
  // calls.
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") return static_cast<double>(value) / 1e6;
  }
  return 0;
}

// Must stay a multiple of 100: the insert loop tests the limit once per transaction, so 100000
// rows make exactly 1000 transactions, while 100050 would insert 100100.
constexpr int kRows = 100000;

// Covers all threads of the process, unlike ThreadCpuSeconds.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// inserts_only: the inserts alone, timed in processor time (the layout's own cost, which
// waits on a shared disk do not enter), through the given encrypting VFS.
Times RunWorkload(const fs::path& dir, bool encrypted, const std::string& hexkey,
                  int cache_kib, const char* vfs_name = vfs::kVfsName,
                  bool inserts_only = false) {
  const fs::path path = dir / (encrypted ? "enc.db" : "plain.db");
  std::error_code ec;
  // The WAL and its index go together with the database, since a leftover WAL does not belong to
  // the new file. On the first round nothing is there yet, and the error code absorbs that.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
  Times t{};
  {
    sqlite3* db = Open(path, encrypted, hexkey, cache_kib, vfs_name);
    // Taken before the table is created, so the processor time of the layouts mode includes that
    // step; the wall clock below starts after it.
    const double cpu_start = ProcessCpuSeconds();
    const double written_start = WrittenMb();
    Check(sqlite3_exec(db,
                       "CREATE TABLE patients(id INTEGER PRIMARY KEY, uuid TEXT NOT NULL, "
                       "name TEXT NOT NULL, born TEXT, notes TEXT)",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO patients VALUES(?, ?, ?, ?, ?)", -1, &ins, nullptr),
          db, "prepare");
    // The fixed seed gives every run the same note lengths and letters, so plain and encrypted
    // rounds store the same amount of text.
    std::mt19937 rng(1);
    const auto start = Clock::now();
    for (int id = 1; id <= kRows;) {
      Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
      // Advances id as well, which is what moves the outer loop forward.
      for (int i = 0; i < 100; ++i, ++id) {
        const std::string uuid = norvessa::RandomHex(16);
        const std::string name = "Patient " + std::to_string(id);
        // Between 40 and 159 copies of one letter.
        const std::string notes(40 + rng() % 120, static_cast<char>('a' + rng() % 26));
        sqlite3_bind_int(ins, 1, id);
        // SQLITE_TRANSIENT has SQLite copy the text, which belongs to a string that ends with this
        // pass; the literal date below lives on and needs no copy.
        sqlite3_bind_text(ins, 2, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, "1980-01-01", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, notes.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
      }
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    t.inserts = inserts_only ? ProcessCpuSeconds() - cpu_start : Seconds(start);
    // Read before the connection closes, so what a checkpoint at closing writes is not counted.
    t.written_mb = WrittenMb() - written_start;
    // The statement goes first, because sqlite3_close refuses a connection that still has open
    // statements.
    sqlite3_finalize(ins);
    sqlite3_close(db);
  }
  if (inserts_only) return t;
  {
    // A new connection starts with an empty page cache of its own, though the system may still
    // hold the file in memory. It uses the default encrypting VFS, as vfs_name serves the inserts
    // only.
    sqlite3* db = Open(path, encrypted, hexkey, cache_kib);  // cold
    sqlite3_stmt* sel = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT name, notes FROM patients WHERE id = ?", -1, &sel,
                             nullptr),
          db, "prepare");
    // Same seed in every run, so both sides look up the same keys in the same order.
    std::mt19937 rng(2);
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int(sel, 1, static_cast<int>(1 + rng() % kRows));
      // Adding up the note sizes makes use of each row, and a total of 0 afterwards reveals that
      // no lookup found anything.
      if (sqlite3_step(sel) == SQLITE_ROW) sink += static_cast<std::size_t>(sqlite3_column_bytes(sel, 1));
      sqlite3_reset(sel);
    }
    t.reads = Seconds(start);
    sqlite3_finalize(sel);
    if (sink == 0) std::fprintf(stderr, "no rows read\n");
    sqlite3_close(db);
  }
  {
    sqlite3* db = Open(path, encrypted, hexkey, cache_kib);
    sqlite3_stmt* scan = nullptr;
    // Summing the note lengths makes the query visit every row, where a count alone might need
    // less of it.
    Check(sqlite3_prepare_v2(db, "SELECT count(*), sum(length(notes)) FROM patients", -1, &scan,
                             nullptr),
          db, "prepare");
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {  // the table is larger than the page cache
      Check(sqlite3_step(scan), db, "scan");
      // Rewinds the statement so the next step runs the whole query again.
      sqlite3_reset(scan);
    }
    t.scan = Seconds(start) / 5;
    sqlite3_finalize(scan);
    sqlite3_close(db);
  }
  return t;
}

// Takes a copy because sorting reorders it. With an even count it averages the middle two, so 1,
// 2, 3, 4 gives 2.5. The list must not be empty; the callers run at least one round.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Entry i of both lists must come from the same round, as the ratios are taken pair by pair. Plain
// 1, 2, 3 and encrypted 3, 2, 3.3 give ratios 3, 1 and 1.1, so the median is 1.1, where dividing
// the medians would give 1.5.
void PrintRatios(const char* title, int rounds, const std::vector<Times>& plain,
                 const std::vector<Times>& enc, double read_target) {
  std::printf("\n%s, %d rounds alternating plain and adiantum (median seconds; ratio =\n"
              "adiantum / plain, median and range over the rounds):\n",
              title, rounds);
  std::printf("  %-34s %8s %9s %7s %13s %7s\n", "workload", "plain", "adiantum", "ratio",
              "range", "target");
  // The member pointer picks which timing of Times a row reports.
  auto line = [&](const char* name, double Times::*field, double target) {
    std::vector<double> p, e, r;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      p.push_back(plain[i].*field);
      e.push_back(enc[i].*field);
      r.push_back(enc[i].*field / plain[i].*field);
    }
    std::printf("  %-34s %8.3f %9.3f %7.2f %6.2f-%-6.2f %7.1f\n", name, Median(p), Median(e),
                Median(r), *std::min_element(r.begin(), r.end()),
                *std::max_element(r.begin(), r.end()), target);
  };
  // The last number is a target shown next to the result; missing it does not change the exit
  // code.
  line("inserts, 100 rows per transaction", &Times::inserts, 1.3);
  line("point reads by key", &Times::reads, read_target);
  line("full-table scan", &Times::scan, 1.5);
}

}  // namespace

// The WAL in frame units ("adiantum") against the earlier 4 KiB blocks ("adiantum-blocks",
// kept to replay what earlier versions left): the inserts alone, alternating, in
// processor time.
int CompareLayouts(int rounds) {
  auto dir = norvessa::MakePrivateTempDir("nv-adiantum-bench");
  if (!dir) return 1;
  const std::string hexkey = norvessa::RandomHex(32);
  // Kept in a variable because the table below stores a pointer into it.
  const std::string blocks = std::string(vfs::kVfsName) + "-blocks";
  struct Layout {
    const char* title;
    bool encrypted;
    const char* vfs_name;
    std::vector<double> cpu;
    double written_mb = 0;
  } layouts[] = {{"plain SQLite", false, "unix", {}},
                 {"WAL in 4 KiB blocks", true, blocks.c_str(), {}},
                 {"WAL in frame units", true, vfs::kVfsName, {}}};
  const int kib = static_cast<int>(norvessa::database::kMainPoolCacheKiB);
  for (int r = 0; r < rounds; ++r) {
    // By reference, so the timings gather in the table across rounds.
    for (Layout& l : layouts) {
      const Times t = RunWorkload(*dir, l.encrypted, hexkey, kib, l.vfs_name, true);
      l.cpu.push_back(t.inserts);
      // Each round replaces the last, so the megabytes printed are those of the final round, while
      // the times are a median.
      l.written_mb = t.written_mb;
    }
  }
  std::printf("%d inserts, 100 rows per transaction, the program's page cache, %d alternating\n"
              "rounds: processor seconds (median, range) and megabytes handed to write calls:\n",
              kRows, rounds);
  for (const Layout& l : layouts) {
    std::printf("  %-22s %7.3f  %.3f-%.3f  %8.1f MB\n", l.title, Median(l.cpu),
                *std::min_element(l.cpu.begin(), l.cpu.end()),
                *std::max_element(l.cpu.begin(), l.cpu.end()), l.written_mb);
  }
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}

int main(int argc, char** argv) {
  const bool cipher_only = argc > 1 && std::string_view(argv[1]) == "cipher";
  const bool layouts = argc > 1 && std::string_view(argv[1]) == "layouts";
  // A number sets the rounds, directly or after "layouts": "7" and "layouts 7" both give 7. Text
  // that is no number reads as 0 and is raised to 1; without an argument there are 3.
  const int rounds = argc > 1 && !cipher_only && !layouts ? std::max(1, std::atoi(argv[1]))
                     : layouts && argc > 2                ? std::max(1, std::atoi(argv[2]))
                                                          : 3;
  // Has to come before any database is opened, because Open asks for the VFS by name.
  if (!vfs::RegisterAdiantumVfs()) return 1;
  if (layouts) return CompareLayouts(rounds);
  // Remembered because the loop below switches paths.
  const vfs::CipherPath chosen = vfs::ActiveCipherPath();
  std::printf("cipher, 4096-byte messages, MB/s per core (processor time; the program uses %s):\n",
              vfs::CipherPathName(chosen));
  std::printf("  %-9s %9s %9s %11s %14s\n", "path", "encrypt", "decrypt", "XChaCha12",
              "NH+Poly1305");
  for (vfs::CipherPath path : vfs::kAllCipherPaths) {
    // A path that cannot be selected is left out of the table.
    if (!vfs::SelectCipherPath(path)) continue;
    std::printf("  %-9s %9.1f %9.1f %11.1f %14.1f\n", vfs::CipherPathName(path),
                CipherMbPerSecond(Part::kEncrypt), CipherMbPerSecond(Part::kDecrypt),
                CipherMbPerSecond(Part::kStream), CipherMbPerSecond(Part::kHash));
  }
  // Puts the program's own path back, so the SQLite figures are not measured on whichever path the
  // loop tried last.
  vfs::SelectCipherPath(chosen);
  if (cipher_only) return 0;

  auto dir = norvessa::MakePrivateTempDir("nv-adiantum-bench");
  if (!dir) return 1;
  const std::string hexkey = norvessa::RandomHex(32);
  std::printf("\nSQLite, WAL, synchronous=FULL, %d rows.\n", kRows);
  struct Cache {
    const char* title;
    int kib;
    double read_target;
  };
  // Owns the text that the table below points to, so it must live as long as the table.
  const std::string program_title =
      "The program's page cache (cache_size=-" +
      std::to_string(norvessa::database::kMainPoolCacheKiB) + ")";
  const Cache caches[] = {
      {"SQLite's default page cache", 0, 1.5},
      {program_title.c_str(), static_cast<int>(norvessa::database::kMainPoolCacheKiB), 1.1}};
  for (const Cache& cache : caches) {
    std::vector<Times> plain, enc;
    // Plain and encrypted runs take turns, so a slow spell of the machine tends to hit both. They
    // use different file names, so neither removes the other's database.
    for (int r = 0; r < rounds; ++r) {
      plain.push_back(RunWorkload(*dir, false, hexkey, cache.kib));
      enc.push_back(RunWorkload(*dir, true, hexkey, cache.kib));
    }
    PrintRatios(cache.title, rounds, plain, enc, cache.read_target);
  }
  // Removal is best effort: a failure lands in the error code and the run still counts as
  // successful.
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}
