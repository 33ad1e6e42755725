#include "core/database/vfs/vfs.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/files.h"

namespace norvessa::database::vfs {
namespace {

namespace fs = std::filesystem;

const std::string kKey(64, 'a');
const std::string kOtherKey = std::string(63, 'a') + "b";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string QueryText(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    return std::string("prepare failed: ") + sqlite3_errmsg(db);
  }
  std::string out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  } else {
    out = std::string("step failed: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  return out;
}

long long QueryInt(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  long long v = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    v = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return v;
}

struct Opened {
  int rc;
  sqlite3* db;
};

// Opens through a VFS the way the database layer will: URI, the project's pragmas, then
// the layer's own.
Opened OpenDb(const fs::path& path, const std::string& key, const char* vfs = kVfsName,
              const std::string& extra = "", int flags = SQLITE_OPEN_READWRITE |
                                                         SQLITE_OPEN_CREATE) {
  const std::string uri =
      "file:" + path.string() + "?vfs=" + vfs + "&hexkey=" + key + extra;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr);
  if (rc == SQLITE_OK) {
    for (const char* p : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON",
                          "PRAGMA busy_timeout=5000"}) {
      if ((flags & SQLITE_OPEN_READONLY) != 0 && std::strstr(p, "journal_mode") != nullptr) {
        continue;
      }
      rc = Exec(db, p);
      if (rc != SQLITE_OK) break;
    }
    for (auto p : kRequiredPragmas) {
      if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA " + std::string(p));
    }
  }
  return {rc, db};
}

class VfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterAdiantumVfs().has_value());
    auto dir = MakePrivateTempDir("nv-vfs-test");
    ASSERT_TRUE(dir.has_value());
    dir_ = *dir;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

void FillRows(sqlite3* db, int from, int to, const std::string& text) {
  ASSERT_EQ(Exec(db, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, body TEXT, n INT)"),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  ASSERT_EQ(Exec(db, "BEGIN"), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t(id, body, n) VALUES(?, ?, ?)", -1, &st, nullptr),
            SQLITE_OK);
  for (int i = from; i <= to; ++i) {
    std::string body = text + std::to_string(i) + std::string(static_cast<std::size_t>(i % 700), 'x');
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_text(st, 2, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, i * 7);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ASSERT_EQ(Exec(db, "COMMIT"), SQLITE_OK);
}

// ---- round trip, keys --------------------------------------------------------------------

TEST_F(VfsTest, RoundTripSurvivesReopenAndIsNotReadableAsPlainSqlite) {
  const fs::path db_path = dir_ / "app.db";
  {
    auto o = OpenDb(db_path, kKey);
    ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
    FillRows(o.db, 1, 2000, "row-");
    EXPECT_EQ(QueryText(o.db, "PRAGMA journal_mode"), "wal");
    sqlite3_close(o.db);
  }
  {
    auto o = OpenDb(db_path, kKey);
    ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
    EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), 2000);
    EXPECT_EQ(QueryInt(o.db, "SELECT sum(n) FROM t"), 7LL * 2000 * 2001 / 2);
    EXPECT_EQ(QueryText(o.db, "SELECT body FROM t WHERE id = 1234"),
              "row-1234" + std::string(1234 % 700, 'x'));
    sqlite3_close(o.db);
  }
  const std::string raw = ReadAll(db_path);
  EXPECT_EQ(raw.size() % kBlockSize, 0u);
  EXPECT_NE(raw.substr(0, 15), "SQLite format 3");
  EXPECT_EQ(raw.find("row-1234"), std::string::npos);

  sqlite3* plain = nullptr;
  sqlite3_open_v2(db_path.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr);
  EXPECT_NE(Exec(plain, "SELECT count(*) FROM t"), SQLITE_OK);
  sqlite3_close(plain);
}

TEST_F(VfsTest, MalformedKeysFailTheOpen) {
  struct Case {
    const char* name;
    std::string key;
  } cases[] = {
      {"empty", ""},
      {"63 digits", std::string(63, 'a')},
      {"65 digits", std::string(65, 'a')},
      {"not hexadecimal", std::string(63, 'a') + "g"},
  };
  for (const auto& c : cases) {
    auto o = OpenDb(dir_ / "k.db", c.key);
    EXPECT_EQ(o.rc, SQLITE_CANTOPEN) << c.name;
    sqlite3_close(o.db);
    EXPECT_FALSE(CheckHexKey(c.key).has_value()) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "k.db"));
  EXPECT_TRUE(CheckHexKey(kKey).has_value());
  EXPECT_TRUE(CheckHexKey(std::string(64, 'F')).has_value());

  // No hexkey parameter at all.
  sqlite3* db = nullptr;
  const std::string uri = "file:" + (dir_ / "k.db").string() + "?vfs=adiantum";
  EXPECT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                  SQLITE_OPEN_URI, nullptr),
            SQLITE_CANTOPEN);
  sqlite3_close(db);
}

// A writer that dies without closing leaves its committed rows only in the WAL.
void WriteThenDie(const fs::path& db_path, int rows, const char* vfs = kVfsName) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto o = OpenDb(db_path, kKey, vfs);
    if (o.rc != SQLITE_OK || Exec(o.db, "PRAGMA wal_autocheckpoint=0") != SQLITE_OK) _exit(2);
    Exec(o.db, "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT)");
    for (int i = 1; i <= rows; ++i) {
      if (Exec(o.db, "INSERT INTO t(body) VALUES('committed')") != SQLITE_OK) _exit(3);
    }
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
}

TEST_F(VfsTest, WrongKeyOpensNothingAndKeepsTheWal) {
  const fs::path db_path = dir_ / "app.db";
  fs::path wal = db_path;
  wal += "-wal";
  ASSERT_NO_FATAL_FAILURE(WriteThenDie(db_path, 50));
  ASSERT_TRUE(fs::exists(wal));
  const std::string wal_before = ReadAll(wal);
  const std::string db_before = ReadAll(db_path);
  ASSERT_GT(wal_before.size(), 0u);

  {
    auto o = OpenDb(db_path, kOtherKey);
    EXPECT_EQ(o.rc, SQLITE_NOTADB);
    if (o.db != nullptr) {
      EXPECT_STREQ(sqlite3_errmsg(o.db), "file is not a database");
      EXPECT_NE(Exec(o.db, "SELECT count(*) FROM t"), SQLITE_OK);
    }
    sqlite3_close(o.db);
  }
  ASSERT_TRUE(fs::exists(wal));
  EXPECT_EQ(ReadAll(wal), wal_before);
  EXPECT_EQ(ReadAll(db_path), db_before);

  auto o = OpenDb(db_path, kKey);
  ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t WHERE body = 'committed'"), 50);
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(o.db);
}

// A power cut during a checkpoint can tear the main file's first block. Plain SQLite would
// repair it from the WAL; the key check must let that happen under the right key only.
TEST_F(VfsTest, TornFirstBlockIsRepairedFromTheWalUnderTheRightKeyOnly) {
  const fs::path db_path = dir_ / "app.db";
  ASSERT_NO_FATAL_FAILURE(WriteThenDie(db_path, 30));
  {
    std::fstream db(db_path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string noise(100, '\x5a');
    db.seekp(2000);
    db.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  auto wrong = OpenDb(db_path, kOtherKey);
  EXPECT_EQ(wrong.rc, SQLITE_NOTADB);
  sqlite3_close(wrong.db);

  auto o = OpenDb(db_path, kKey);
  ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), 30);
  ASSERT_EQ(Exec(o.db, "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(o.db);
  auto again = OpenDb(db_path, kKey);
  ASSERT_EQ(again.rc, SQLITE_OK);
  EXPECT_EQ(QueryInt(again.db, "SELECT count(*) FROM t"), 30);
  sqlite3_close(again.db);
}

TEST_F(VfsTest, ReadOnlyOpenReadsAndRefusesWrites) {
  const fs::path db_path = dir_ / "app.db";
  {
    auto o = OpenDb(db_path, kKey);
    ASSERT_EQ(o.rc, SQLITE_OK);
    FillRows(o.db, 1, 100, "ro-");
    sqlite3_close(o.db);
  }
  auto o = OpenDb(db_path, kKey, kVfsName, "&mode=ro", SQLITE_OPEN_READONLY);
  ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), 100);
  EXPECT_EQ(Exec(o.db, "INSERT INTO t(body) VALUES('no')"), SQLITE_READONLY);
  sqlite3_close(o.db);
}

TEST_F(VfsTest, VacuumIntoWritesAnEncryptedCopyUnderTheTargetKey) {
  const fs::path db_path = dir_ / "app.db";
  const fs::path copy = dir_ / "copy.db";
  auto o = OpenDb(db_path, kKey);
  ASSERT_EQ(o.rc, SQLITE_OK);
  FillRows(o.db, 1, 500, "vac-");
  const std::string target =
      "file:" + copy.string() + "?vfs=adiantum&hexkey=" + kOtherKey;
  ASSERT_EQ(Exec(o.db, "VACUUM INTO '" + target + "'"), SQLITE_OK) << sqlite3_errmsg(o.db);
  sqlite3_close(o.db);

  const std::string raw = ReadAll(copy);
  ASSERT_GT(raw.size(), 0u);
  EXPECT_NE(raw.substr(0, 15), "SQLite format 3");
  EXPECT_EQ(raw.find("vac-"), std::string::npos);

  auto wrong = OpenDb(copy, kKey);
  EXPECT_EQ(wrong.rc, SQLITE_NOTADB);
  sqlite3_close(wrong.db);

  auto c = OpenDb(copy, kOtherKey, kVfsName, "&mode=ro", SQLITE_OPEN_READONLY);
  ASSERT_EQ(c.rc, SQLITE_OK) << sqlite3_errmsg(c.db);
  EXPECT_EQ(QueryText(c.db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(c.db, "SELECT count(*) FROM t"), 500);
  sqlite3_close(c.db);
}

// ---- what the layer tells SQLite ---------------------------------------------------------

// Power-safe overwrite only for a main file whose pages are whole blocks (each write of
// SQLite's then rewrites nothing else), from its header or from its first page written.
TEST_F(VfsTest, PowerSafeOverwriteOnlyWhenPagesAreWholeBlocks) {
  struct Case {
    int page_size;
    bool psow;
  } cases[] = {{4096, true}, {8192, true}, {1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_size);
    const fs::path db_path = dir_ / ("p" + std::to_string(c.page_size) + ".db");
    for (const bool reopened : {false, true}) {
      sqlite3* db = nullptr;
      const std::string uri = "file:" + db_path.string() + "?vfs=adiantum&hexkey=" + kKey;
      ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                                nullptr),
                SQLITE_OK);
      if (!reopened) {
        ASSERT_EQ(Exec(db, "PRAGMA page_size=" + std::to_string(c.page_size)), SQLITE_OK);
      }
      ASSERT_EQ(Exec(db, "CREATE TABLE IF NOT EXISTS t(x)"), SQLITE_OK);
      sqlite3_file* f = nullptr;
      ASSERT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f), SQLITE_OK);
      EXPECT_EQ((f->pMethods->xDeviceCharacteristics(f) & SQLITE_IOCAP_POWERSAFE_OVERWRITE) != 0,
                c.psow)
          << (reopened ? "reopened" : "created");
      sqlite3_close(db);
    }
  }
}

TEST_F(VfsTest, ReportsSectorSizeAndNoMapping) {
  auto o = OpenDb(dir_ / "app.db", kKey);
  ASSERT_EQ(o.rc, SQLITE_OK);
  EXPECT_EQ(QueryInt(o.db, "PRAGMA synchronous"), 2);  // FULL, from kRequiredPragmas
  sqlite3_file* f = nullptr;
  ASSERT_EQ(sqlite3_file_control(o.db, "main", SQLITE_FCNTL_FILE_POINTER, &f), SQLITE_OK);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pMethods->xSectorSize(f), 4096);
  void* p = reinterpret_cast<void*>(1);
  ASSERT_GE(f->pMethods->iVersion, 3);
  EXPECT_EQ(f->pMethods->xFetch(f, 0, 4096, &p), SQLITE_OK);
  EXPECT_EQ(p, nullptr);
  // A later mmap_size request must not make SQLite read ciphertext.
  FillRows(o.db, 1, 300, "mm-");
  Exec(o.db, "PRAGMA mmap_size=268435456");
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), 300);
  sqlite3_close(o.db);
  auto again = OpenDb(dir_ / "app.db", kKey, kVfsName, "&_x=1");
  ASSERT_EQ(again.rc, SQLITE_OK);
  Exec(again.db, "PRAGMA mmap_size=268435456");
  EXPECT_EQ(QueryText(again.db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(again.db);
}

// ---- block arithmetic at the file level --------------------------------------------------

// Files of every awkward length: tails of 1 to 15 bytes past a boundary, partial blocks,
// growth by small unaligned writes (WAL frames), and truncation.
TEST_F(VfsTest, UnalignedWritesGrowthAndTruncationReadBack) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(kVfsName);
  ASSERT_NE(vfs, nullptr);
  std::mt19937 rng(7);
  // Not 1: the unix VFS reports a 1-byte file as empty (an old OS X workaround); SQLite
  // never writes a file that short.
  const std::size_t sizes[] = {2, 8, 15, 16, 17, 4095, 4096, 4097, 4104, 4111, 4112, 8200,
                               3 * 4096 + 15, 2105352 /* a WAL of 511 frames */};
  for (std::size_t target : sizes) {
    std::vector<char> mem(static_cast<std::size_t>(vfs->szOsFile));
    auto* f = reinterpret_cast<sqlite3_file*>(mem.data());
    int out = 0;
    ASSERT_EQ(vfs->xOpen(vfs, nullptr, f,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                             SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_TEMP_JOURNAL,
                         &out),
              SQLITE_OK);
    std::string model;
    // Write in frame-like pieces: 24 then 4096 bytes, repeating, cut at the target.
    std::size_t piece = 32;
    while (model.size() < target) {
      const std::size_t n = std::min(piece, target - model.size());
      std::string data(n, '\0');
      for (auto& ch : data) ch = static_cast<char>(rng());
      ASSERT_EQ(f->pMethods->xWrite(f, data.data(), static_cast<int>(n),
                                    static_cast<sqlite3_int64>(model.size())),
                SQLITE_OK);
      model += data;
      piece = piece == 24 ? 4096 : 24;
    }
    auto check = [&](const char* when) {
      sqlite3_int64 size = -1;
      ASSERT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
      ASSERT_EQ(static_cast<std::size_t>(size), model.size()) << when << " " << target;
      std::string back(model.size(), '\0');
      if (!back.empty()) {
        ASSERT_EQ(f->pMethods->xRead(f, back.data(), static_cast<int>(back.size()), 0),
                  SQLITE_OK);
      }
      std::size_t diff = 0;
      while (diff < model.size() && back[diff] == model[diff]) ++diff;
      ASSERT_EQ(diff, model.size()) << "first difference, " << when << ", target " << target;
      // An unaligned read straddling the end reports a short read padded with zeros.
      if (model.size() >= 3) {
        char tail[10];
        EXPECT_EQ(f->pMethods->xRead(f, tail, 10, static_cast<sqlite3_int64>(model.size() - 3)),
                  SQLITE_IOERR_SHORT_READ);
        EXPECT_EQ(std::string(tail, 3), model.substr(model.size() - 3));
        EXPECT_EQ(tail[5], 0);
      }
    };
    check("written");
    // Overwrite a range across a boundary in the middle.
    if (model.size() > 10) {
      const std::size_t at = model.size() / 2 - 3;
      const std::string patch = "PATCH";
      ASSERT_EQ(f->pMethods->xWrite(f, patch.data(), 5, static_cast<sqlite3_int64>(at)),
                SQLITE_OK);
      model.replace(at, 5, patch);
      check("patched");
    }
    // Grow past a gap: the gap reads back as zeros.
    const std::size_t gap_at = model.size() + 5000;
    ASSERT_EQ(f->pMethods->xWrite(f, "end", 3, static_cast<sqlite3_int64>(gap_at)), SQLITE_OK);
    model.resize(gap_at, '\0');
    model += "end";
    check("grown past a gap");
    // Truncate to the original target (which may leave a short tail), then to a tail.
    ASSERT_EQ(f->pMethods->xTruncate(f, static_cast<sqlite3_int64>(target)), SQLITE_OK);
    model.resize(target);
    check("truncated");
    const std::size_t small = target > 4096 ? 4096 + 7 : (target > 2 ? target - 1 : target);
    ASSERT_EQ(f->pMethods->xTruncate(f, static_cast<sqlite3_int64>(small)), SQLITE_OK);
    model.resize(small);
    check("truncated to a tail");
    f->pMethods->xClose(f);
  }
}

// A real WAL that ends 8 bytes past a block boundary (511 frames), reopened from the WAL.
TEST_F(VfsTest, WalEndingInAShortTailRecovers) {
  const fs::path db_path = dir_ / "app.db";
  fs::path wal = db_path;
  wal += "-wal";
  long long rows = 0;
  {
    auto o = OpenDb(db_path, kKey);
    ASSERT_EQ(o.rc, SQLITE_OK);
    ASSERT_EQ(Exec(o.db, "PRAGMA wal_autocheckpoint=0"), SQLITE_OK);
    // Unpadded commits of one frame each, so the WAL grows by 4120 bytes a commit.
    ASSERT_EQ(Exec(o.db, "PRAGMA synchronous=NORMAL"), SQLITE_OK);
    ASSERT_EQ(Exec(o.db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v INT)"), SQLITE_OK);
    int ok = 0;
    sqlite3_db_config(o.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &ok);
    std::size_t tail = 0;
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(Exec(o.db, "INSERT INTO t(v) VALUES(" + std::to_string(i) + ")"), SQLITE_OK);
      ++rows;
      tail = fs::file_size(wal) % kBlockSize;
      if (tail >= 1 && tail <= 15) break;
    }
    ASSERT_GE(tail, 1u);
    ASSERT_LE(tail, 15u);
    sqlite3_close(o.db);
  }
  ASSERT_TRUE(fs::exists(wal));
  auto o = OpenDb(db_path, kKey);
  ASSERT_EQ(o.rc, SQLITE_OK);
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), rows);
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(o.db);
}

// ---- no plaintext on disk ----------------------------------------------------------------

// A VFS over the default one that remembers whether any write, to any file, carried the
// marker, and counts the unnamed (temporary) files opened.
// It also keeps the longest single write and the widest gap a write left past the end of
// a main database file or a WAL.
struct SpyState {
  std::string marker;
  bool marker_seen = false;
  int temp_files = 0;
  std::vector<std::string> names;
  int longest_write = 0;
  sqlite3_int64 widest_main_gap = 0;
  sqlite3_int64 widest_wal_gap = 0;
  std::vector<std::pair<sqlite3_int64, int>> wal_writes;  // offset, length
};
SpyState g_spy;
SpyState g_top_spy;
sqlite3_io_methods g_spy_methods_v3;

struct SpyApp {
  sqlite3_vfs* base;
  SpyState* state;
};

struct SpyFile {
  sqlite3_file base;
  sqlite3_file* real;
  SpyState* state;
  bool main_db;
  bool wal;
};

int SpyWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 off) {
  auto* s = reinterpret_cast<SpyFile*>(f);
  SpyState& st = *s->state;
  std::string_view bytes(static_cast<const char*>(data), static_cast<std::size_t>(n));
  if (!st.marker.empty() && bytes.find(st.marker) != std::string_view::npos) {
    st.marker_seen = true;
  }
  st.longest_write = std::max(st.longest_write, n);
  if (s->wal) st.wal_writes.emplace_back(off, n);
  if (s->main_db || s->wal) {
    sqlite3_int64 size = 0;
    if (s->real->pMethods->xFileSize(s->real, &size) == SQLITE_OK) {
      sqlite3_int64& widest = s->main_db ? st.widest_main_gap : st.widest_wal_gap;
      widest = std::max(widest, off - size);
    }
  }
  return s->real->pMethods->xWrite(s->real, data, n, off);
}

#define NV_SPY_FORWARD(name, sig, args)                       \
  auto Spy##name sig {                                        \
    auto* s = reinterpret_cast<SpyFile*>(f);                  \
    return s->real->pMethods->x##name args;                   \
  }
NV_SPY_FORWARD(Read, (sqlite3_file * f, void* d, int n, sqlite3_int64 o), (s->real, d, n, o))
NV_SPY_FORWARD(Truncate, (sqlite3_file * f, sqlite3_int64 sz), (s->real, sz))
NV_SPY_FORWARD(Sync, (sqlite3_file * f, int fl), (s->real, fl))
NV_SPY_FORWARD(FileSize, (sqlite3_file * f, sqlite3_int64 * sz), (s->real, sz))
NV_SPY_FORWARD(Lock, (sqlite3_file * f, int l), (s->real, l))
NV_SPY_FORWARD(Unlock, (sqlite3_file * f, int l), (s->real, l))
NV_SPY_FORWARD(CheckReservedLock, (sqlite3_file * f, int* r), (s->real, r))
NV_SPY_FORWARD(FileControl, (sqlite3_file * f, int op, void* a), (s->real, op, a))
NV_SPY_FORWARD(SectorSize, (sqlite3_file * f), (s->real))
NV_SPY_FORWARD(DeviceCharacteristics, (sqlite3_file * f), (s->real))
NV_SPY_FORWARD(ShmMap, (sqlite3_file * f, int r, int sz, int e, void volatile** p),
               (s->real, r, sz, e, p))
NV_SPY_FORWARD(ShmLock, (sqlite3_file * f, int o, int n, int fl), (s->real, o, n, fl))
NV_SPY_FORWARD(ShmUnmap, (sqlite3_file * f, int d), (s->real, d))
NV_SPY_FORWARD(Fetch, (sqlite3_file * f, sqlite3_int64 o, int n, void** p), (s->real, o, n, p))
NV_SPY_FORWARD(Unfetch, (sqlite3_file * f, sqlite3_int64 o, void* p), (s->real, o, p))
void SpyShmBarrier(sqlite3_file* f) {
  auto* s = reinterpret_cast<SpyFile*>(f);
  s->real->pMethods->xShmBarrier(s->real);
}
int SpyClose(sqlite3_file* f) {
  auto* s = reinterpret_cast<SpyFile*>(f);
  return s->real->pMethods->xClose(s->real);
}

int SpyOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  auto* app = static_cast<SpyApp*>(vfs->pAppData);
  sqlite3_vfs* base = app->base;
  auto* s = reinterpret_cast<SpyFile*>(f);
  s->real = reinterpret_cast<sqlite3_file*>(s + 1);
  s->state = app->state;
  s->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  s->wal = (flags & SQLITE_OPEN_WAL) != 0;
  f->pMethods = nullptr;
  const int rc = base->xOpen(base, name, s->real, flags, out);
  if (rc != SQLITE_OK) return rc;
  if (name == nullptr) {
    ++app->state->temp_files;
  } else {
    app->state->names.emplace_back(name);
  }
  f->pMethods = &g_spy_methods_v3;
  return SQLITE_OK;
}

sqlite3_vfs* SpyBase(sqlite3_vfs* vfs) { return static_cast<SpyApp*>(vfs->pAppData)->base; }

// A spy named `name` over `base`, reporting to `state`. Each lives as long as the process.
sqlite3_vfs* MakeSpy(const char* name, sqlite3_vfs* base, SpyState* state) {
  auto* vfs = new sqlite3_vfs{};
  vfs->iVersion = 2;
  vfs->mxPathname = base->mxPathname;
  vfs->zName = name;
  vfs->pAppData = new SpyApp{base, state};
  vfs->szOsFile = static_cast<int>(sizeof(SpyFile)) + base->szOsFile;
  vfs->xOpen = SpyOpen;
  vfs->xDelete = [](sqlite3_vfs* v, const char* n, int d) {
    return SpyBase(v)->xDelete(SpyBase(v), n, d);
  };
  vfs->xAccess = [](sqlite3_vfs* v, const char* n, int fl, int* out) {
    return SpyBase(v)->xAccess(SpyBase(v), n, fl, out);
  };
  vfs->xFullPathname = [](sqlite3_vfs* v, const char* n, int len, char* out) {
    return SpyBase(v)->xFullPathname(SpyBase(v), n, len, out);
  };
  vfs->xRandomness = [](sqlite3_vfs* v, int n, char* out) {
    return SpyBase(v)->xRandomness(SpyBase(v), n, out);
  };
  vfs->xSleep = [](sqlite3_vfs* v, int us) { return SpyBase(v)->xSleep(SpyBase(v), us); };
  vfs->xCurrentTime = [](sqlite3_vfs* v, double* out) {
    return SpyBase(v)->xCurrentTime(SpyBase(v), out);
  };
  vfs->xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
    return SpyBase(v)->xGetLastError(SpyBase(v), n, out);
  };
  vfs->xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
    return SpyBase(v)->xCurrentTimeInt64(SpyBase(v), out);
  };
  sqlite3_vfs_register(vfs, 0);
  return vfs;
}

// "adiantum_spy": the cipher over a spy on the default VFS, which sees what reaches the
// disk (g_spy). "nv_spy_top": a spy over "adiantum_spy", which sees what SQLite asks of the
// cipher (g_top_spy).
sqlite3_vfs* SpyVfs() {
  static sqlite3_vfs* spy = nullptr;
  static bool made = [] {
    spy = MakeSpy("nv_spy", sqlite3_vfs_find(nullptr), &g_spy);
    auto& m = g_spy_methods_v3;
    m.iVersion = 3;
    m.xClose = SpyClose;
    m.xRead = SpyRead;
    m.xWrite = SpyWrite;
    m.xTruncate = SpyTruncate;
    m.xSync = SpySync;
    m.xFileSize = SpyFileSize;
    m.xLock = SpyLock;
    m.xUnlock = SpyUnlock;
    m.xCheckReservedLock = SpyCheckReservedLock;
    m.xFileControl = SpyFileControl;
    m.xSectorSize = SpySectorSize;
    m.xDeviceCharacteristics = SpyDeviceCharacteristics;
    m.xShmMap = SpyShmMap;
    m.xShmLock = SpyShmLock;
    m.xShmBarrier = SpyShmBarrier;
    m.xShmUnmap = SpyShmUnmap;
    m.xFetch = SpyFetch;
    m.xUnfetch = SpyUnfetch;
    if (!RegisterAdiantumVfs("adiantum_spy", spy).has_value()) return false;
    MakeSpy("nv_spy_top", sqlite3_vfs_find("adiantum_spy"), &g_top_spy);
    return true;
  }();
  EXPECT_TRUE(made);
  return spy;
}

// Rows with a marker, a sort large enough to spill to temporary files, a temporary table
// and an index build: the marker must never reach a write, and no file left in the
// folder may hold it.
void RunSpillingWorkload(sqlite3* db, const std::string& marker) {
  ASSERT_EQ(Exec(db, "PRAGMA cache_size=8"), SQLITE_OK);
  ASSERT_EQ(Exec(db, "PRAGMA temp_store=FILE"), SQLITE_OK);
  FillRows(db, 1, 4000, marker);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT body FROM t ORDER BY body || n DESC", -1, &st, nullptr),
            SQLITE_OK);
  int seen = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++seen;
  sqlite3_finalize(st);
  EXPECT_EQ(seen, 4000);
  ASSERT_EQ(Exec(db, "CREATE INDEX t_body ON t(body, n)"), SQLITE_OK) << sqlite3_errmsg(db);
  ASSERT_EQ(Exec(db, "CREATE TEMP TABLE tt AS SELECT * FROM t ORDER BY n DESC"), SQLITE_OK);
  ASSERT_EQ(Exec(db, "BEGIN; UPDATE t SET body = body || 'u' WHERE id % 3 = 0; COMMIT"),
            SQLITE_OK);
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM tt"), 4000);
}

TEST_F(VfsTest, NoPlaintextReachesAnyFileIncludingTemporaryOnes) {
  SpyVfs();
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  char* old_tmp = sqlite3_temp_directory;
  sqlite3_temp_directory = sqlite3_mprintf("%s", tmp.c_str());

  // Control: the detector finds the marker on the plain VFS.
  g_spy = SpyState{};
  g_spy.marker = "PLAINTEXT-MARKER-CONTROL";
  {
    auto o = OpenDb(dir_ / "plain.db", kKey, "nv_spy");
    ASSERT_EQ(o.rc, SQLITE_OK);
    RunSpillingWorkload(o.db, g_spy.marker);
    sqlite3_close(o.db);
  }
  EXPECT_TRUE(g_spy.marker_seen);
  EXPECT_GT(g_spy.temp_files, 0);

  g_spy = SpyState{};
  g_spy.marker = "PLAINTEXT-MARKER-SECRET";
  {
    auto o = OpenDb(dir_ / "app.db", kKey, "adiantum_spy");
    ASSERT_EQ(o.rc, SQLITE_OK);
    RunSpillingWorkload(o.db, g_spy.marker);
    // A rollback journal too, not only the WAL.
    ASSERT_EQ(Exec(o.db, "PRAGMA journal_mode=DELETE"), SQLITE_OK);
    ASSERT_EQ(Exec(o.db, "PRAGMA journal_mode=PERSIST"), SQLITE_OK);
    FillRows(o.db, 5001, 5100, g_spy.marker);
    ASSERT_EQ(Exec(o.db, "UPDATE t SET n = n + 1"), SQLITE_OK);
    sqlite3_close(o.db);
  }
  EXPECT_FALSE(g_spy.marker_seen);
  EXPECT_GT(g_spy.temp_files, 0);
  bool journal = false;
  for (const auto& n : g_spy.names) journal |= n.ends_with("-journal");
  EXPECT_TRUE(journal);
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file() || entry.path().filename() == "plain.db") continue;
    if (entry.path().string().find("plain.db") != std::string::npos) continue;
    EXPECT_EQ(ReadAll(entry.path()).find("PLAINTEXT-MARKER"), std::string::npos)
        << entry.path();
  }

  sqlite3_free(sqlite3_temp_directory);
  sqlite3_temp_directory = old_tmp;
}

// ---- large writes and gaps ---------------------------------------------------------------

constexpr int kUnixWriteLimit = 131072;  // the unix VFS cuts a write of this length or more

// Writes far past the end and writes longer than the base VFS takes at once: the file
// reads back whole, the gap as zeros, and nothing of 128 KiB or more reaches the base.
TEST_F(VfsTest, LongWritesAndWideGapsReachTheBaseInPiecesAndReadBack) {
  sqlite3_vfs* top = sqlite3_vfs_find("adiantum_spy");
  if (top == nullptr) {
    SpyVfs();
    top = sqlite3_vfs_find("adiantum_spy");
  }
  ASSERT_NE(top, nullptr);
  struct Case {
    std::size_t start;  // bytes already in the file
    std::size_t gap;    // bytes skipped past its end
    std::size_t len;    // bytes then written
  };
  const Case cases[] = {
      {0, 131072, 4096},       {0, 131071, 1},        {100, 131072 - 100, 4096},
      {4096, 131072, 4096},    {4096, 135168, 4096},  {4096, (1u << 20) + 17, 4096},
      {8192 + 7, 200000, 24},  {0, 0, 131072},        {0, 0, 300000},
      {5000, 0, 140000},       {5000, 200000, 140000}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " gap " << c.gap << " len "
                                    << c.len);
    g_spy = SpyState{};
    std::vector<char> mem(static_cast<std::size_t>(top->szOsFile));
    auto* f = reinterpret_cast<sqlite3_file*>(mem.data());
    int out = 0;
    ASSERT_EQ(top->xOpen(top, nullptr, f,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                             SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_TEMP_DB,
                         &out),
              SQLITE_OK);
    auto random_bytes = [&](std::size_t n) {
      std::string out_bytes(n, '\0');
      for (auto& ch : out_bytes) ch = static_cast<char>(rng());
      return out_bytes;
    };
    std::string model = random_bytes(c.start);
    if (!model.empty()) {
      ASSERT_EQ(f->pMethods->xWrite(f, model.data(), static_cast<int>(model.size()), 0),
                SQLITE_OK);
    }
    const std::string data = random_bytes(c.len);
    const std::size_t at = c.start + c.gap;
    ASSERT_EQ(f->pMethods->xWrite(f, data.data(), static_cast<int>(data.size()),
                                  static_cast<sqlite3_int64>(at)),
              SQLITE_OK);
    model.resize(at, '\0');
    model += data;
    sqlite3_int64 size = -1;
    ASSERT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
    EXPECT_EQ(static_cast<std::size_t>(size), model.size());
    std::string back(model.size(), '\0');
    ASSERT_EQ(f->pMethods->xRead(f, back.data(), static_cast<int>(back.size()), 0), SQLITE_OK);
    EXPECT_TRUE(back == model);
    EXPECT_LT(g_spy.longest_write, kUnixWriteLimit);
    f->pMethods->xClose(f);
  }
}

// 100,000 rows: a sort with a limit builds a temporary b-tree larger than its page cache,
// whose pages reach the temporary file out of order; a sort without one spills sorted runs.
TEST_F(VfsTest, SortsThatSpillToTemporaryFilesSucceed) {
  SpyVfs();
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  char* old_tmp = sqlite3_temp_directory;
  sqlite3_temp_directory = sqlite3_mprintf("%s", tmp.c_str());
  g_spy = SpyState{};
  auto o = OpenDb(dir_ / "app.db", kKey, "adiantum_spy");
  ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
  ASSERT_EQ(Exec(o.db, "PRAGMA temp_store=FILE"), SQLITE_OK);
  // a is a permutation of 0..99999 (7919 is prime to 100000), so any order is checkable.
  ASSERT_EQ(Exec(o.db,
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, a INT, b TEXT);"
                 "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 99999)"
                 " INSERT INTO t SELECT i, (i * 7919) % 100000, hex(randomblob(16)) FROM c"),
            SQLITE_OK)
      << sqlite3_errmsg(o.db);
  struct Case {
    const char* sql;
    long long rows;
    long long first;  // a of the first row
  };
  const Case cases[] = {
      {"SELECT a, b FROM t ORDER BY a LIMIT 20 OFFSET 99980", 20, 99980},
      {"SELECT a, b FROM t ORDER BY b, a", 100000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(o.db, c.sql, -1, &st, nullptr), SQLITE_OK);
    long long rows = 0, first = -1;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (rows++ == 0) first = sqlite3_column_int64(st, 0);
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(o.db);
    sqlite3_finalize(st);
    EXPECT_EQ(rows, c.rows);
    if (c.first >= 0) {
      EXPECT_EQ(first, c.first);
    }
  }
  EXPECT_GT(g_spy.temp_files, 0);
  EXPECT_LT(g_spy.longest_write, kUnixWriteLimit);
  sqlite3_close(o.db);
  sqlite3_free(sqlite3_temp_directory);
  sqlite3_temp_directory = old_tmp;
}

// The main file gets a gap when a checkpoint must skip pages a reader still needs: the
// pages after them are copied past the end of the file. The WAL only ever grows at its end.
TEST_F(VfsTest, CheckpointPastAReaderWritesPastAGapInTheMainFile) {
  SpyVfs();
  g_spy = SpyState{};
  g_top_spy = SpyState{};
  const fs::path db_path = dir_ / "app.db";
  auto w = OpenDb(db_path, kKey, "nv_spy_top");
  ASSERT_EQ(w.rc, SQLITE_OK) << sqlite3_errmsg(w.db);
  ASSERT_EQ(Exec(w.db, "PRAGMA wal_autocheckpoint=0"), SQLITE_OK);
  ASSERT_EQ(Exec(w.db, "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT)"), SQLITE_OK);
  ASSERT_EQ(sqlite3_wal_checkpoint_v2(w.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                      nullptr),
            SQLITE_OK);
  // About 250 pages of rows in id order, then a reader holds that snapshot.
  ASSERT_EQ(Exec(w.db,
                 "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 4000)"
                 " INSERT INTO t SELECT i, printf('%.200c', 'r') FROM c"),
            SQLITE_OK);
  auto r = OpenDb(db_path, kKey, "nv_spy_top");
  ASSERT_EQ(r.rc, SQLITE_OK);
  ASSERT_EQ(Exec(r.db, "BEGIN"), SQLITE_OK);
  ASSERT_EQ(QueryInt(r.db, "SELECT count(*) FROM t"), 4000);
  // The low half of the pages changes after the reader's snapshot: a checkpoint now copies
  // only the high half, past the end of a nearly empty main file.
  ASSERT_EQ(Exec(w.db, "UPDATE t SET body = printf('%.200c', 'u') WHERE id <= 2000"), SQLITE_OK);
  int log = 0, copied = 0;
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(w.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied),
            SQLITE_OK)
      << sqlite3_errmsg(w.db);
  EXPECT_GT(copied, 0);
  EXPECT_LT(copied, log);
  EXPECT_GE(g_top_spy.widest_main_gap, kUnixWriteLimit);
  EXPECT_EQ(QueryInt(r.db, "SELECT count(*) FROM t WHERE body LIKE 'r%'"), 4000);
  ASSERT_EQ(Exec(r.db, "COMMIT"), SQLITE_OK);
  sqlite3_close(r.db);
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(w.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                      nullptr),
            SQLITE_OK);
  // The WAL starts again from its header after the truncation: still no gap.
  ASSERT_EQ(Exec(w.db, "UPDATE t SET body = 'again' WHERE id % 7 = 0"), SQLITE_OK);
  sqlite3_close(w.db);
  EXPECT_EQ(g_top_spy.widest_wal_gap, 0);
  EXPECT_LT(g_spy.longest_write, kUnixWriteLimit);

  auto o = OpenDb(db_path, kKey);
  ASSERT_EQ(o.rc, SQLITE_OK);
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t WHERE body LIKE 'u%'"), 2000 - 2000 / 7);
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t WHERE body = 'again'"), 4000 / 7);
  sqlite3_close(o.db);
}

// ---- the WAL's units --------------------------------------------------------------------

// Every write that reaches the disk for the WAL is one whole unit (the header, a frame),
// so no write re-enciphers a neighbouring frame,
// and a commit is not padded with copies of its last frame past a block boundary. The
// block-laid VFS kept for replay is the control: there writes straddle frames and commits
// are padded.
TEST_F(VfsTest, WalWritesReachTheDiskAsWholeFrames) {
  SpyVfs();
  struct Case {
    const char* vfs;
    bool units;
  } cases[] = {{"adiantum_spy", true}, {"adiantum_spy-blocks", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vfs);
    const fs::path db_path = dir_ / (std::string(c.vfs) + ".db");
    fs::path wal = db_path;
    wal += "-wal";
    auto o = OpenDb(db_path, kKey, c.vfs);
    ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
    ASSERT_EQ(Exec(o.db, "PRAGMA wal_autocheckpoint=0"), SQLITE_OK);
    ASSERT_EQ(Exec(o.db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)"), SQLITE_OK);
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(o.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                        nullptr),
              SQLITE_OK);
    // Rows small enough that each commit changes one page: one frame each.
    for (int i = 1; i <= 10; ++i) {
      ASSERT_EQ(Exec(o.db, "INSERT INTO t VALUES(" + std::to_string(-i) + ", 7)"), SQLITE_OK);
      const std::uintmax_t size = fs::file_size(wal);
      const std::uintmax_t one_frame_each = 32 + static_cast<std::uintmax_t>(i) * (24 + 4096);
      if (c.units) {
        EXPECT_EQ(size, one_frame_each) << "commit " << i;
      } else {
        EXPECT_GT(size, one_frame_each) << "commit " << i;
      }
    }
    ASSERT_EQ(Exec(o.db, "DELETE FROM t"), SQLITE_OK);
    g_spy = SpyState{};
    constexpr int kCommits = 40;
    for (int i = 1; i <= kCommits; ++i) {
      ASSERT_EQ(Exec(o.db, "INSERT INTO t VALUES(" + std::to_string(i) + ", randomblob(" +
                               std::to_string(100 + i * 173 % 3000) + "))"),
                SQLITE_OK);
    }
    ASSERT_FALSE(g_spy.wal_writes.empty());
    constexpr sqlite3_int64 kFrame = 24 + 4096;
    int outside = 0;
    for (const auto& [off, n] : g_spy.wal_writes) {
      // A frame's header waits for its page, so a frame reaches the disk in one write.
      const bool header = off == 0 && n == 32;
      const bool frame = off >= 32 && (off - 32) % kFrame == 0 && n == kFrame;
      if (!header && !frame) ++outside;
      if (c.units) {
        EXPECT_TRUE(header || frame) << "a write of " << n << " bytes at " << off;
      }
    }
    if (!c.units) {
      EXPECT_GT(outside, 0);
    }
    EXPECT_EQ((fs::file_size(wal) - 32) % kFrame, 0u);
    // The frames are read back from the WAL itself after a close without checkpoint.
    int ok = 0;
    sqlite3_db_config(o.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &ok);
    sqlite3_close(o.db);
    ASSERT_TRUE(fs::exists(wal));
    fs::remove(fs::path(db_path.string() + "-shm"));
    auto again = OpenDb(db_path, kKey, c.vfs);
    ASSERT_EQ(again.rc, SQLITE_OK);
    EXPECT_EQ(QueryInt(again.db, "SELECT count(*) FROM t"), kCommits);
    EXPECT_EQ(QueryText(again.db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(again.db);
  }
}

// Files the earlier block layout wrote: small ones committed beside this test (written by
// that version: a closed database, and a database whose writer was killed with three
// commits only in its WAL, with the "-shm" it left), and a larger WAL written by the
// block-laid VFS kept for replay.
fs::path BlockFixtures() {
  return fs::path(NORVESSA_SOURCE_DIR) / "backend/core/database/vfs/testdata";
}

TEST_F(VfsTest, DatabaseWrittenInBlocksOpens) {
  const fs::path db_path = dir_ / "app.db";
  fs::copy_file(BlockFixtures() / "blocks-closed.db", db_path);
  auto o = OpenDb(db_path, kKey);
  ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t WHERE body = 'closed-row-' || id"), 20);
  ASSERT_EQ(Exec(o.db, "INSERT INTO t VALUES(21, 'closed-row-21')"), SQLITE_OK);
  sqlite3_close(o.db);
  auto wrong = OpenDb(db_path, kOtherKey);
  EXPECT_EQ(wrong.rc, SQLITE_NOTADB);
  sqlite3_close(wrong.db);
}

// A WAL left in blocks is replayed by a read-write open under the right key, refused by a
// wrong key and by a read-only open (never read as frames), and the WAL that follows is in
// frame units. A torn first block of the main file is repaired from such a WAL too.
TEST_F(VfsTest, WalLeftInBlocksIsReplayedOnOpen) {
  struct Case {
    const char* name;
    bool fixture;  // else written here through the block-laid VFS
    bool with_shm;
    bool torn_first_block;
    long long rows;
    const char* last_body;
  } cases[] = {
      {"committed files, with their -shm", true, true, false, 23, "wal-row-23"},
      {"committed files, no -shm", true, false, false, 23, "wal-row-23"},
      {"300 commits written here", false, true, false, 300, "committed"},
      {"300 commits, torn first block", false, true, true, 300, "committed"},
  };
  ASSERT_NE(sqlite3_vfs_find("adiantum-blocks"), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path case_dir = dir_ / (std::string("case-") + std::to_string(&c - cases));
    fs::create_directory(case_dir);
    const fs::path db_path = case_dir / "app.db";
    const fs::path wal = db_path.string() + "-wal";
    const fs::path shm = db_path.string() + "-shm";
    if (c.fixture) {
      fs::copy_file(BlockFixtures() / "blocks-wal.db", db_path);
      fs::copy_file(BlockFixtures() / "blocks-wal.db-wal", wal);
      if (c.with_shm) fs::copy_file(BlockFixtures() / "blocks-wal.db-shm", shm);
    } else {
      ASSERT_NO_FATAL_FAILURE(WriteThenDie(db_path, static_cast<int>(c.rows),
                                           "adiantum-blocks"));
    }
    if (c.torn_first_block) {
      std::fstream db(db_path, std::ios::binary | std::ios::in | std::ios::out);
      const std::string noise(100, '\x5a');
      db.seekp(2000);
      db.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    const std::string wal_before = ReadAll(wal);
    ASSERT_GT(wal_before.size(), 32u);

    auto wrong = OpenDb(db_path, kOtherKey);
    EXPECT_EQ(wrong.rc, SQLITE_NOTADB);
    sqlite3_close(wrong.db);
    if (!c.torn_first_block) {
      auto ro = OpenDb(db_path, kKey, kVfsName, "&mode=ro", SQLITE_OPEN_READONLY);
      if (ro.rc == SQLITE_OK) {
        EXPECT_NE(Exec(ro.db, "SELECT count(*) FROM t"), SQLITE_OK);
        EXPECT_EQ(sqlite3_errcode(ro.db), SQLITE_CANTOPEN) << sqlite3_errmsg(ro.db);
      }
      sqlite3_close(ro.db);
    }
    EXPECT_EQ(ReadAll(wal), wal_before);

    auto o = OpenDb(db_path, kKey);
    ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
    EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), c.rows);
    EXPECT_EQ(QueryText(o.db, "SELECT body FROM t WHERE id = " + std::to_string(c.rows)),
              c.last_body);
    EXPECT_NE(ReadAll(wal), wal_before);
    // The next WAL is in frame units: a commit left only there reads back.
    ASSERT_EQ(Exec(o.db, "INSERT INTO t(id, body) VALUES(1000, 'after')"), SQLITE_OK);
    int ok = 0;
    sqlite3_db_config(o.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &ok);
    sqlite3_close(o.db);
    EXPECT_EQ((fs::file_size(wal) - 32) % 4120, 0u);
    fs::remove(shm);
    auto again = OpenDb(db_path, kKey);
    ASSERT_EQ(again.rc, SQLITE_OK);
    EXPECT_EQ(QueryInt(again.db, "SELECT count(*) FROM t"), c.rows + 1);
    EXPECT_EQ(QueryText(again.db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(again.db);
  }
}

// A writer in rollback-journal mode through the block-laid VFS, killed in the middle of a
// transaction that has already spilled pages into the main file: a hot journal in blocks.
void LeaveHotJournalInBlocks(const fs::path& db_path, int rows) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* db = nullptr;
    const std::string uri =
        "file:" + db_path.string() + "?vfs=adiantum-blocks&hexkey=" + kKey;
    if (sqlite3_open_v2(uri.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
      _exit(2);
    }
    const std::string fill =
        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=4;"
        "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
        std::to_string(rows) + ") INSERT INTO t SELECT i, printf('%.300c', 'b') FROM c";
    if (Exec(db, fill) != SQLITE_OK) _exit(3);
    if (Exec(db, "BEGIN; UPDATE t SET body = printf('%.300c', 'd')") != SQLITE_OK) _exit(4);
    kill(getpid(), SIGKILL);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
}

// A hot journal left in blocks is rolled back by a read-write open under the right key,
// and refused by a wrong key and by a read-only open, which never read it in units.
TEST_F(VfsTest, HotJournalLeftInBlocksIsRolledBackOnOpen) {
  const fs::path db_path = dir_ / "app.db";
  const fs::path journal = db_path.string() + "-journal";
  ASSERT_NO_FATAL_FAILURE(LeaveHotJournalInBlocks(db_path, 400));
  ASSERT_TRUE(fs::exists(journal));
  const std::string journal_before = ReadAll(journal);
  ASSERT_GT(journal_before.size(), 512u);

  auto wrong = OpenDb(db_path, kOtherKey);
  EXPECT_EQ(wrong.rc, SQLITE_NOTADB);
  sqlite3_close(wrong.db);
  {
    sqlite3* db = nullptr;
    const std::string uri = "file:" + db_path.string() + "?vfs=adiantum&mode=ro&hexkey=" + kKey;
    ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    // SQLite itself refuses to read past a hot journal it cannot roll back.
    EXPECT_NE(Exec(db, "SELECT count(*) FROM t"), SQLITE_OK);
    const int rc = sqlite3_errcode(db);
    EXPECT_TRUE(rc == SQLITE_CANTOPEN || rc == SQLITE_READONLY) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  EXPECT_EQ(ReadAll(journal), journal_before);

  auto o = OpenDb(db_path, kKey);
  ASSERT_EQ(o.rc, SQLITE_OK) << sqlite3_errmsg(o.db);
  EXPECT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t WHERE body = printf('%.300c', 'b')"), 400);
  sqlite3_close(o.db);
  EXPECT_FALSE(fs::exists(journal) && ReadAll(journal) == journal_before);
}

// A block-laid WAL that appears after the main file was opened (so the open could not
// replay it) is refused when SQLite opens it, and left as it was for the next open.
TEST_F(VfsTest, WalInBlocksAppearingAfterTheOpenIsRefusedNotRead) {
  const fs::path db_path = dir_ / "app.db";
  const fs::path wal = db_path.string() + "-wal";
  fs::copy_file(BlockFixtures() / "blocks-wal.db", db_path);
  auto o = OpenDb(db_path, kKey, kVfsName, "", SQLITE_OPEN_READWRITE);
  // The pragmas read the database, which opens its (new, empty) WAL: start over with a
  // connection that has not read yet.
  sqlite3_close(o.db);
  ASSERT_EQ(o.rc, SQLITE_OK);
  fs::remove(wal);
  sqlite3* db = nullptr;
  const std::string uri = "file:" + db_path.string() + "?vfs=adiantum&hexkey=" + kKey;
  ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  fs::copy_file(BlockFixtures() / "blocks-wal.db-wal", wal);
  EXPECT_NE(Exec(db, "SELECT count(*) FROM t"), SQLITE_OK);
  EXPECT_EQ(sqlite3_errcode(db), SQLITE_CANTOPEN) << sqlite3_errmsg(db);
  sqlite3_close(db);
  EXPECT_EQ(ReadAll(wal), ReadAll(BlockFixtures() / "blocks-wal.db-wal"));

  auto again = OpenDb(db_path, kKey);
  ASSERT_EQ(again.rc, SQLITE_OK) << sqlite3_errmsg(again.db);
  EXPECT_EQ(QueryInt(again.db, "SELECT count(*) FROM t"), 23);
  EXPECT_EQ(QueryText(again.db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(again.db);
}

// ---- crashes -----------------------------------------------------------------------------

// A writer killed at random moments: every commit it acknowledged must be there after
// reopening, and the database must check out whole.
TEST_F(VfsTest, CrashLoopKeepsEveryAcknowledgedCommit) {
  const fs::path db_path = dir_ / "app.db";
  std::mt19937 rng(12345);
  long long acked = 0;
  for (int iteration = 0; iteration < 20; ++iteration) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      auto o = OpenDb(db_path, kKey);
      if (o.rc != SQLITE_OK) _exit(2);
      Exec(o.db, "PRAGMA wal_autocheckpoint=50");
      Exec(o.db, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, body BLOB)");
      long long next = 0;
      {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(o.db, "SELECT coalesce(max(id), 0) FROM t", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) next = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
      }
      for (;;) {
        ++next;
        const std::string sql = "BEGIN; INSERT INTO t VALUES(" + std::to_string(next) +
                                ", randomblob(" + std::to_string(100 + next % 5000) +
                                ")); COMMIT";
        if (Exec(o.db, sql) != SQLITE_OK) _exit(3);
        if (write(fds[1], &next, sizeof next) != sizeof next) _exit(4);
      }
    }
    close(fds[1]);
    // The kill must land while commits are being written, not while a slow machine (a
    // sanitizer build under load) is still opening the database: wait for the first
    // acknowledged commit, then kill after a random while.
    long long first = 0;
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 60000) != 1 || read(fds[0], &first, sizeof first) != sizeof first) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(fds[0]);
      FAIL() << "the writer acknowledged no commit within 60 s, iteration " << iteration;
    }
    acked = std::max(acked, first);
    usleep(static_cast<useconds_t>(5000 + rng() % 40000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child failed with " << WEXITSTATUS(status);
    long long v;
    while (read(fds[0], &v, sizeof v) == sizeof v) acked = std::max(acked, v);
    close(fds[0]);

    auto o = OpenDb(db_path, kKey);
    ASSERT_EQ(o.rc, SQLITE_OK) << "iteration " << iteration;
    if (acked > 0) {
      ASSERT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok") << "iteration " << iteration;
      EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t WHERE id <= " + std::to_string(acked)),
                acked)
          << "iteration " << iteration;
      const long long max_id = QueryInt(o.db, "SELECT max(id) FROM t");
      EXPECT_LE(max_id, acked + 1);
      EXPECT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), max_id);
      acked = max_id;  // an unacknowledged last commit may have made it
    }
    sqlite3_close(o.db);
  }
  EXPECT_GT(acked, 0);
}

// An in-memory VFS that can cut the power: writes since the last sync are each dropped,
// kept, or torn at a random byte, in any order. It has no shared memory, so SQLite runs
// WAL mode in exclusive locking mode over it.
struct FaultFileData {
  struct Op {
    bool truncate;
    sqlite3_int64 off;
    std::string data;
  };
  std::string current;
  std::string durable;
  std::vector<Op> pending;
};

struct FaultState {
  std::map<std::string, std::shared_ptr<FaultFileData>> files;
  long writes_until_cut = -1;  // -1: never
  bool cut = false;
  std::mt19937 rng{1};
  int temp_counter = 0;

  void PowerCut() {
    for (auto& [name, f] : files) {
      std::string disk = f->durable;
      for (const auto& op : f->pending) {
        const unsigned fate = rng() % 3;
        if (fate == 0) continue;  // never reached the disk
        if (op.truncate) {
          disk.resize(static_cast<std::size_t>(op.off));
          continue;
        }
        std::size_t n = op.data.size();
        if (fate == 2) n = rng() % (n + 1);  // torn at a random byte
        const auto off = static_cast<std::size_t>(op.off);
        if (disk.size() < off + n) disk.resize(off + n, '\0');
        disk.replace(off, n, op.data, 0, n);
      }
      f->current = disk;
      f->durable = disk;
      f->pending.clear();
    }
    cut = false;
    writes_until_cut = -1;
  }
};
FaultState g_fault;

struct FaultFile {
  sqlite3_file base;
  std::shared_ptr<FaultFileData> data;
  std::string name;
  bool delete_on_close;
};

FaultFile* Ff(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f); }

bool CountWrite() {
  if (g_fault.cut) return false;
  if (g_fault.writes_until_cut == 0) {
    g_fault.cut = true;
    return false;
  }
  if (g_fault.writes_until_cut > 0) --g_fault.writes_until_cut;
  return true;
}

int FaultClose(sqlite3_file* f) {
  auto* ff = Ff(f);
  if (ff->delete_on_close) g_fault.files.erase(ff->name);
  ff->~FaultFile();
  return SQLITE_OK;
}
int FaultRead(sqlite3_file* f, void* out, int n, sqlite3_int64 off) {
  const std::string& c = Ff(f)->data->current;
  auto* dst = static_cast<char*>(out);
  const auto o = static_cast<std::size_t>(off);
  const std::size_t have = o >= c.size() ? 0 : std::min<std::size_t>(n, c.size() - o);
  if (have > 0) std::memcpy(dst, c.data() + o, have);
  if (have < static_cast<std::size_t>(n)) {
    std::memset(dst + have, 0, static_cast<std::size_t>(n) - have);
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}
int FaultWrite(sqlite3_file* f, const void* in, int n, sqlite3_int64 off) {
  if (!CountWrite()) return SQLITE_IOERR_WRITE;
  auto& d = *Ff(f)->data;
  const auto o = static_cast<std::size_t>(off);
  if (d.current.size() < o + static_cast<std::size_t>(n)) {
    d.current.resize(o + static_cast<std::size_t>(n), '\0');
  }
  std::memcpy(d.current.data() + o, in, static_cast<std::size_t>(n));
  d.pending.push_back({false, off, std::string(static_cast<const char*>(in),
                                               static_cast<std::size_t>(n))});
  return SQLITE_OK;
}
int FaultTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (!CountWrite()) return SQLITE_IOERR_TRUNCATE;
  auto& d = *Ff(f)->data;
  d.current.resize(static_cast<std::size_t>(size));
  d.pending.push_back({true, size, {}});
  return SQLITE_OK;
}
int FaultSync(sqlite3_file* f, int) {
  if (g_fault.cut) return SQLITE_IOERR_FSYNC;
  auto& d = *Ff(f)->data;
  d.durable = d.current;
  d.pending.clear();
  return SQLITE_OK;
}
int FaultFileSize(sqlite3_file* f, sqlite3_int64* size) {
  *size = static_cast<sqlite3_int64>(Ff(f)->data->current.size());
  return SQLITE_OK;
}
int FaultLock(sqlite3_file*, int) { return SQLITE_OK; }
int FaultCheckReserved(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int FaultFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int FaultSectorSize(sqlite3_file*) { return 512; }
// Whether the fault VFS claims power-safe overwrite: its power cuts tear a write only
// inside the bytes written, so either answer is true of it.
int g_fault_device = 0;
int FaultDevice(sqlite3_file*) { return g_fault_device; }

const sqlite3_io_methods kFaultMethods = {
    1,         FaultClose,    FaultRead,       FaultWrite,       FaultTruncate,
    FaultSync, FaultFileSize, FaultLock,       FaultLock,        FaultCheckReserved,
    FaultFileControl,         FaultSectorSize, FaultDevice,      nullptr,
    nullptr,   nullptr,       nullptr,         nullptr,          nullptr};

int FaultOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  std::string key = name != nullptr ? std::string(name)
                                    : "temp-" + std::to_string(++g_fault.temp_counter);
  auto it = g_fault.files.find(key);
  if (it == g_fault.files.end()) {
    if ((flags & SQLITE_OPEN_CREATE) == 0) return SQLITE_CANTOPEN;
    it = g_fault.files.emplace(key, std::make_shared<FaultFileData>()).first;
  }
  auto* ff = new (f) FaultFile{{&kFaultMethods}, it->second, key,
                               name == nullptr || (flags & SQLITE_OPEN_DELETEONCLOSE) != 0};
  (void)ff;
  if (out != nullptr) *out = flags;
  return SQLITE_OK;
}
int FaultDelete(sqlite3_vfs*, const char* name, int) {
  if (g_fault.cut) return SQLITE_IOERR_DELETE;
  g_fault.files.erase(name);
  return SQLITE_OK;
}
int FaultAccess(sqlite3_vfs*, const char* name, int, int* out) {
  *out = g_fault.files.count(name) ? 1 : 0;
  return SQLITE_OK;
}
int FaultFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  sqlite3_snprintf(n, out, "%s", name);
  return SQLITE_OK;
}

sqlite3_vfs* FaultVfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs* def = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v = *def;
    v.iVersion = 2;
    v.zName = "nv_fault";
    v.szOsFile = sizeof(FaultFile);
    v.mxPathname = 512;
    v.pNext = nullptr;
    v.pAppData = nullptr;
    v.xOpen = FaultOpen;
    v.xDelete = FaultDelete;
    v.xAccess = FaultAccess;
    v.xFullPathname = FaultFullPathname;
    return v;
  }();
  static bool registered = [] {
    sqlite3_vfs_register(&vfs, 0);
    return RegisterAdiantumVfs("adiantum_fault", &vfs).has_value();
  }();
  EXPECT_TRUE(registered);
  return &vfs;
}

Opened OpenFaultDb(const char* journal_mode = "WAL") {
  sqlite3* db = nullptr;
  const std::string uri = "file:/fault/app.db?vfs=adiantum_fault&hexkey=" + kKey;
  int rc = sqlite3_open_v2(uri.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
  const std::string mode = std::string("PRAGMA journal_mode=") + journal_mode;
  for (const char* p : {"PRAGMA locking_mode=EXCLUSIVE", mode.c_str(), "PRAGMA foreign_keys=ON",
                        "PRAGMA wal_autocheckpoint=40"}) {
    if (rc == SQLITE_OK) rc = Exec(db, p);
  }
  for (auto p : kRequiredPragmas) {
    if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA " + std::string(p));
  }
  std::string lower(journal_mode);
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (rc == SQLITE_OK && QueryText(db, "PRAGMA journal_mode") != lower) rc = SQLITE_ERROR;
  return {rc, db};
}

// Each case runs power cuts at random writes on a fresh database. With a power-safe base
// the main file claims power-safe overwrite: WAL commits are not padded, and the journal's
// segments align to 512 bytes, its unit. The rollback-journal cases update rows spread
// over the table with a small cache, so transactions spill and write journals of several
// segments.
TEST(AdiantumTornWrites, PowerCutsKeepEveryAcknowledgedCommit) {
  struct Case {
    const char* name;
    const char* journal_mode;
    int device;
  } cases[] = {
      {"WAL, base without power-safe overwrite", "WAL", 0},
      {"WAL, power-safe base", "WAL", SQLITE_IOCAP_POWERSAFE_OVERWRITE},
      {"rollback journal, base without power-safe overwrite", "DELETE", 0},
      {"rollback journal, power-safe base", "DELETE", SQLITE_IOCAP_POWERSAFE_OVERWRITE},
  };
  FaultVfs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fault.files.clear();
    g_fault.rng.seed(2024);
    g_fault_device = c.device;
    const bool journal = std::string_view(c.journal_mode) != "WAL";
    long long acked = 0;
    int cuts_during_writes = 0;
    for (int iteration = 0; iteration < 60; ++iteration) {
      auto o = OpenFaultDb(c.journal_mode);
      ASSERT_EQ(o.rc, SQLITE_OK) << "iteration " << iteration << ": " << sqlite3_errmsg(o.db);
      if (iteration > 0) {
        ASSERT_EQ(QueryText(o.db, "PRAGMA integrity_check"), "ok") << "iteration " << iteration;
        ASSERT_EQ(QueryInt(o.db, "SELECT count(*) FROM t WHERE id <= " + std::to_string(acked)),
                  acked)
            << "iteration " << iteration;
        const long long max_id = QueryInt(o.db, "SELECT coalesce(max(id), 0) FROM t");
        ASSERT_LE(max_id, acked + 1);
        ASSERT_EQ(QueryInt(o.db, "SELECT count(*) FROM t"), max_id);
        acked = max_id;
      } else {
        ASSERT_EQ(Exec(o.db, "CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB)"), SQLITE_OK);
      }
      if (journal) {
        ASSERT_EQ(Exec(o.db, "PRAGMA cache_size=4"), SQLITE_OK);
      }
      g_fault.writes_until_cut = static_cast<long>(g_fault.rng() % (journal ? 400 : 120));
      for (long long id = acked + 1;; ++id) {
        std::string sql = "BEGIN; INSERT INTO t VALUES(" + std::to_string(id) +
                          ", randomblob(" + std::to_string(50 + (id * 997) % 6000) + "));";
        if (journal) {
          sql += " UPDATE t SET body = randomblob(length(body)) WHERE id % 7 = " +
                 std::to_string(id % 7) + ";";
        }
        sql += " COMMIT";
        if (Exec(o.db, sql) != SQLITE_OK) break;
        acked = id;
      }
      if (g_fault.cut) ++cuts_during_writes;
      sqlite3_close_v2(o.db);
      g_fault.PowerCut();
    }
    EXPECT_GT(acked, 20);
    EXPECT_GT(cuts_during_writes, 50);
  }
  g_fault_device = 0;
}

}  // namespace
}  // namespace norvessa::database::vfs
