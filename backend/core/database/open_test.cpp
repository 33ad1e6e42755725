/*
 * Runs the opening of the station database and the handling of its key against real files. Each
 * test gets a private temporary tree, reaches it through XDG_DATA_HOME, and calls the public
 * functions with a protector built for that tree. Two protectors act as two users, so a key file
 * sealed by one can be offered to the other. The environment variable and the log sink belong to
 * the whole process, so these tests must not run side by side within one process.
 */
#include "core/database/open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/testing/file_mode.h"
#include "core/base/log.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "core/security/security.h"

namespace norvessa::database {
namespace {
namespace fs = std::filesystem;

class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakePrivateTempDir("nv-open").value();
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Start-up makes the data folder before anything asks for the key.
    ASSERT_TRUE(EnsureDir(DataDir(), 0700));
    // Both protectors carry the same uid; only the config folder differs, and that alone keeps one
    // from unsealing the other's key file.
    user_a_ = std::make_unique<protect::UserKeyProtector>(root_ / "config-a", ::getuid());
    user_b_ = std::make_unique<protect::UserKeyProtector>(root_ / "config-b", ::getuid());
    previous_sink_ = log::SetSink([](std::string_view) {});
  }
  // Puts back the process-wide sink and environment, which would otherwise leak into the next
  // test.
  void TearDown() override {
    log::SetSink(previous_sink_);
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  // Spelled out by hand instead of asking DataDirectory(), so the tests also pin where the files
  // land.
  fs::path DataDir() const { return root_ / "data" / "norvessa"; }
  static mode_t ModeOf(const fs::path& p) { return norvessa::testing::ModeOf(p); }
  static int64_t Count(Pool& pool, const char* sql) {
    auto lease = pool.Acquire().value();
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(lease.get(), sql, -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  }
  // A failed ASSERT leaves only this helper; the calling test carries on.
  static void Exec(Pool& pool, const char* sql) {
    auto lease = pool.Acquire().value();
    ASSERT_EQ(sqlite3_exec(lease.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(lease.get());
  }

  fs::path root_;
  std::unique_ptr<protect::UserKeyProtector> user_a_, user_b_;
  log::Sink previous_sink_;
};

TEST_F(OpenTest, FreshProfileThenSecondStart) {
  fs::remove_all(root_ / "data");  // InitDB makes the folder itself
  {
    auto pool = InitDB(*user_a_);
    ASSERT_TRUE(pool) << pool.error().message;
    ASSERT_TRUE(sync::ApplyMigrations(**pool, schema::MigrationFiles()));
    ASSERT_TRUE(sync::ApplyDatabaseSchema(**pool, schema::TableFiles()));
    (*pool)->Close();
  }
  EXPECT_EQ(ModeOf(DataDir()), 0700u);
  EXPECT_EQ(ModeOf(DataDir() / ".db_encryption_key"), 0600u);
  // A plain SQLite file starts with this 16-byte text, its closing NUL included. Without the
  // explicit length the string would stop at 15 bytes, never equal the 16 read, and the check
  // would pass on an unencrypted file too.
  std::string head = ReadFile(DataDir() / "app.db").value().substr(0, 16);
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));  // encrypted at rest

  auto again = InitDB(*user_a_);
  ASSERT_TRUE(again) << again.error().message;
  // No schema is applied after the second open, so these tables were read from the file under the
  // stored key.
  EXPECT_GE(Count(**again, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 50);
  {
    auto lease = (*again)->Acquire().value();
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(lease.get(), "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
  }
  EXPECT_EQ(Count(**again, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Count(**again, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(Count(**again, "PRAGMA synchronous"), 2);  // FULL, as the encrypting layer needs
  EXPECT_EQ(Count(**again, "PRAGMA cache_size"), -kMainPoolCacheKiB);
  EXPECT_EQ(Count(**again, "PRAGMA temp_store"), 2);  // MEMORY
}

TEST_F(OpenTest, KeyOfAnotherUserFailsAndKeepsTheWal) {
  fs::path db = DataDir() / "app.db";
  {
    auto pool = InitDB(*user_a_);
    ASSERT_TRUE(pool) << pool.error().message;
    // Keeps commits on this connection from being checkpointed into app.db before the copies are
    // taken.
    Exec(**pool, "PRAGMA wal_autocheckpoint = 0");
    Exec(**pool, "CREATE TABLE t (v TEXT)");
    Exec(**pool, "INSERT INTO t VALUES ('committed')");
    // What a crash leaves behind: the database and a WAL holding committed rows.
    fs::copy_file(db, root_ / "app.db.saved");
    // Copied while the pool is open, because SQLite normally checkpoints and deletes the WAL when
    // the last connection closes.
    fs::copy_file(fs::path(db.string() + "-wal"), root_ / "app.db-wal.saved");
    (*pool)->Close();
  }
  fs::copy_file(root_ / "app.db.saved", db, fs::copy_options::overwrite_existing);
  fs::copy_file(root_ / "app.db-wal.saved", fs::path(db.string() + "-wal"),
                fs::copy_options::overwrite_existing);
  std::string wal_before = ReadFile(db.string() + "-wal").value();
  // With an empty WAL the later before-and-after comparison would prove nothing.
  ASSERT_FALSE(wal_before.empty());

  auto other = InitDB(*user_b_);
  ASSERT_FALSE(other);
  // The text appears twice because ResolveEncryptionKey and InitDB each wrap the error. It also
  // shows that InitDB stopped before Pool::Open, so no connection touched the WAL.
  EXPECT_EQ(other.error().message.rfind(
                "failed to resolve database encryption key: failed to resolve database encryption "
                "key: failed to unprotect key: ",
                0),
            0u)
      << other.error().message;
  EXPECT_EQ(ReadFile(db.string() + "-wal").value(), wal_before);

  auto back = InitDB(*user_a_);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(Count(**back, "SELECT count(*) FROM t WHERE v = 'committed'"), 1);
}

TEST_F(OpenTest, WrongKeyFileFailsAtTheFirstConnectionWithoutTheKeyInTheError) {
  {
    auto pool = InitDB(*user_a_);
    ASSERT_TRUE(pool);
    Exec(**pool, "CREATE TABLE t (v TEXT)");
    (*pool)->Close();
  }
  // A key file lost beside an existing database: a new key is drawn and the open fails.
  fs::remove(DataDir() / ".db_encryption_key");
  auto pool = InitDB(*user_a_);
  ASSERT_FALSE(pool);
  // InitDB puts this prefix on errors from Pool::Open, so the key step had succeeded.
  EXPECT_EQ(pool.error().message.rfind("failed to ping SQLite database: ", 0), 0u)
      << pool.error().message;
  // Loads the key file that the failed InitDB left behind, hence the very key that open used.
  // Without extra parameters the string ends in its 64 hex digits.
  std::string hexkey = EncryptedFileURI("x", {}, *user_a_).value();
  hexkey = hexkey.substr(hexkey.size() - 64);
  EXPECT_EQ(pool.error().message.find(hexkey), std::string::npos);
}

TEST_F(OpenTest, EncryptedFileUriShapes) {
  auto plain = EncryptedFileURI("/srv/backups/snap.db", {}, *user_a_);
  ASSERT_TRUE(plain);
  const std::string prefix = "file:/srv/backups/snap.db?vfs=adiantum&hexkey=";
  ASSERT_EQ(plain->rfind(prefix, 0), 0u);
  std::string key = plain->substr(prefix.size());
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(EncryptedFileURI("/srv/backups/snap.db", {"mode=ro"}, *user_a_).value(),
            prefix + key + "&mode=ro");
  // The percent sign is encoded as well, or it could be read as the start of an escape.
  EXPECT_EQ(EncryptedFileURI("/srv/a?b#c%d.db", {}, *user_a_).value(),
            "file:/srv/a%3fb%23c%25d.db?vfs=adiantum&hexkey=" + key);
}

TEST_F(OpenTest, WrapThenRecoverKeepsTheKey) {
  // Nothing is opened at "x"; the string is just a way to see the current key.
  std::string uri = EncryptedFileURI("x", {}, *user_a_).value();
  auto sealed = BuildRecoveryKeyBytes("acct-1", "key-1", *user_a_);
  ASSERT_TRUE(sealed);
  // 32 bytes of key plus 28 for nonce and tag.
  EXPECT_EQ(sealed->size(), 60u);
  ASSERT_TRUE(WriteFileAtomic(root_ / "recovery.key", *sealed, 0600));
  std::string blob_before = ReadFile(DataDir() / ".db_encryption_key").value();

  ASSERT_TRUE(RecoverEncryptionKeyFromWrapped(root_ / "recovery.key", "acct-1", "key-1", *user_a_));
  EXPECT_NE(ReadFile(DataDir() / ".db_encryption_key").value(), blob_before);  // a new blob
  EXPECT_EQ(EncryptedFileURI("x", {}, *user_a_).value(), uri);                 // same key
  EXPECT_EQ(ModeOf(DataDir() / ".db_encryption_key"), 0600u);
}

TEST_F(OpenTest, RecoveryRefusals) {
  auto sealed = BuildRecoveryKeyBytes("acct-1", "key-1", *user_a_).value();
  ASSERT_TRUE(WriteFileAtomic(root_ / "recovery.key", sealed, 0600));
  ASSERT_TRUE(WriteFileAtomic(root_ / "short.key", "0123456789", 0600));
  const std::string unwrap =
      "failed to unwrap the recovery key -- wrong account credentials, or this file doesn't "
      "match: ";
  struct Case {
    const char* file;
    const char* account;
    const char* key;
    std::string want;
  };
  // Wrong or empty credentials derive another wrap key, so authentication fails; ten bytes cannot
  // even hold nonce and tag.
  const Case cases[] = {
      {"recovery.key", "acct-2", "key-1", unwrap + "cipher: message authentication failed"},
      {"recovery.key", "acct-1", "key-2", unwrap + "cipher: message authentication failed"},
      {"recovery.key", "", "", unwrap + "cipher: message authentication failed"},
      {"short.key", "acct-1", "key-1", unwrap + "ciphertext is too short"},
  };
  // Building the wrap above created this key file. Unwrapping comes before any write, so one
  // comparison at the end covers every refusal.
  std::string blob = ReadFile(DataDir() / ".db_encryption_key").value();
  for (const auto& c : cases) {
    auto r = RecoverEncryptionKeyFromWrapped(root_ / c.file, c.account, c.key, *user_a_);
    ASSERT_FALSE(r) << c.file << c.account;
    EXPECT_EQ(r.error().message, c.want);
  }
  auto missing = RecoverEncryptionKeyFromWrapped(root_ / "none", "a", "b", *user_a_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("failed to read the recovery key file: ", 0), 0u);
  EXPECT_EQ(ReadFile(DataDir() / ".db_encryption_key").value(), blob);  // untouched
}

TEST_F(OpenTest, WrappingNeedsBothCredentialsAndReadsNoKey) {
  for (auto [account, key] : {std::pair{"acct", ""}, std::pair{"", "key"}}) {
    auto r = BuildRecoveryKeyBytes(account, key, *user_a_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "account_id and api_key are required to wrap the recovery key");
  }
  // Resolving the key would have created the file, so its absence shows the credentials are
  // checked first.
  EXPECT_FALSE(fs::exists(DataDir() / ".db_encryption_key"));
}

}  // namespace
}  // namespace norvessa::database
