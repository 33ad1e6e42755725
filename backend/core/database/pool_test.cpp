/*
 * Exercises the pool on real database files: the settings each new connection gets, the limit on
 * connections, the error details and the ways a transaction ends. Each fixture test has a
 * temporary directory with its own app.db, reached through an escaped open string; the two
 * open-string tests touch no file. Leases are held on purpose to force further connections and
 * given back on purpose to free them, so their scopes are part of what is tested.
 */
#include "core/database/pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/base/files.h"
#include "core/database/sqlite.h"

namespace norvessa::database {
namespace {

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = MakePrivateTempDir("norvessa-pool-test-");
    ASSERT_TRUE(d) << d.error().message;
    dir_ = *d;
  }
  // Pools are locals of the test bodies, so they are closed before their files are removed.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string OpenString(std::string_view params) {
    // Only the path is escaped; the parameters must come in ready for a query string.
    return "file:" + EscapeOpenStringPath((dir_ / "app.db").string()) + "?" + std::string(params);
  }
  std::unique_ptr<Pool> OpenPool(std::string_view params, std::size_t max = 8,
                                 std::vector<std::string> extra = {}) {
    PoolOptions o;
    o.open_string = OpenString(params);
    o.max_connections = max;
    o.extra_pragmas = std::move(extra);
    auto p = Pool::Open(std::move(o));
    // A failed open is recorded here and gives null, so each test stops at its own check of the
    // pool.
    EXPECT_TRUE(p) << (p ? "" : p.error().message);
    return p ? std::move(*p) : nullptr;
  }

  static std::string PragmaText(Dbtx& db, std::string_view pragma) {
    auto conn = db.Acquire();
    EXPECT_TRUE(conn);
    auto stmt = Stmt::Prepare(conn->get(), "PRAGMA " + std::string(pragma));
    EXPECT_TRUE(stmt);
    auto row = stmt->Step();
    EXPECT_TRUE(row && *row);
    std::string out;
    ReadValue(stmt->get(), 0, out);
    return out;
  }

  static std::int64_t Count(Dbtx& db, std::string_view table) {
    // The lease is declared before the statement, so the statement ends first, as Lease requires.
    auto conn = db.Acquire();
    auto stmt = Stmt::Prepare(conn->get(), "SELECT COUNT(*) FROM " + std::string(table));
    EXPECT_TRUE(stmt) << stmt.error().message;
    EXPECT_TRUE(*stmt->Step());
    std::int64_t n = 0;
    ReadValue(stmt->get(), 0, n);
    return n;
  }

  std::filesystem::path dir_;
};

// busy_timeout counts milliseconds: a locked database is retried for up to five seconds.
constexpr std::string_view kMainParams =
    "_pragma=journal_mode(WAL)&_pragma=foreign_keys(ON)&_pragma=busy_timeout(5000)";

TEST(OpenStringTest, PragmasAreTakenInOrderAndDecoded) {
  auto p = OpenStringPragmas(
      "file:/x/app.db?vfs=adiantum&hexkey=00ff&_pragma=journal_mode(WAL)"
      "&_pragma=busy_timeout%285000%29&mode=ro&_pragma=");
  // The other parameters are passed over, the encoded brackets are decoded, and the last, empty
  // _pragma is dropped.
  EXPECT_EQ(p, (std::vector<std::string>{"journal_mode(WAL)", "busy_timeout(5000)"}));
  EXPECT_TRUE(OpenStringPragmas("file:/x/app.db").empty());
}

TEST(OpenStringTest, PathEscapesThePartsThatWouldEndOrChangeIt) {
  EXPECT_EQ(EscapeOpenStringPath("/a b/100%?x#y.db"), "/a b/100%25%3fx%23y.db");
}

TEST_F(PoolTest, EveryNewConnectionRunsTheOpenStringPragmasThenTheExtraOnes) {
  auto pool = OpenPool(kMainParams, 8, {"cache_size=-1234"});
  ASSERT_TRUE(pool);
  std::vector<Lease> leases;
  // Keeping all three leases is what forces three connections; a lease given back would only bring
  // the same connection again.
  for (int i = 0; i < 3; ++i) {
    auto l = pool->Acquire();
    ASSERT_TRUE(l);
    leases.push_back(std::move(*l));
  }
  EXPECT_EQ(pool->OpenConnections(), 3u);
  for (auto& l : leases) {
    // The values are what SQLite reports, not what was set: "WAL" reads back as "wal" and "ON" as
    // "1".
    for (auto [pragma, want] : {std::pair{"journal_mode", "wal"},
                                {"foreign_keys", "1"},
                                {"busy_timeout", "5000"},
                                {"cache_size", "-1234"}}) {
      auto stmt = Stmt::Prepare(l.get(), std::string("PRAGMA ") + pragma);
      ASSERT_TRUE(stmt && *stmt->Step());
      std::string v;
      ReadValue(stmt->get(), 0, v);
      EXPECT_EQ(v, want) << pragma;
    }
  }
}

TEST_F(PoolTest, EveryConnectionSumsMoneyInCentimes) {
  auto pool = OpenPool(kMainParams, 8);
  ASSERT_TRUE(pool);
  std::vector<Lease> leases;
  for (int i = 0; i < 3; ++i) {
    auto l = pool->Acquire();
    ASSERT_TRUE(l);
    leases.push_back(std::move(*l));
  }
  // A sum of reals misses 0.3 by a rounding error; the sum of centimes does not, and NULL
  // is skipped as SUM skips it.
  constexpr std::string_view kSql =
      "SELECT SUM(centimes(v)), centimes(NULL) IS NULL, centimes(999.999), centimes(-0.005), "
      "centimes(12) FROM (SELECT 0.1 AS v UNION ALL SELECT 0.2 UNION ALL SELECT NULL)";
  for (auto& l : leases) {
    auto stmt = Stmt::Prepare(l.get(), kSql);
    ASSERT_TRUE(stmt) << stmt.error().message;
    ASSERT_TRUE(*stmt->Step());
    std::int64_t got[5] = {};
    for (int c = 0; c < 5; ++c) ReadValue(stmt->get(), c, got[c]);
    // 0.1 and 0.2 become 10 and 20 centimes, which add up to 30.
    EXPECT_EQ(got[0], 30);
    EXPECT_EQ(got[1], 1);
    // 99999.9 centimes round up to 100000, and -0.5 below rounds away from zero to -1.
    EXPECT_EQ(got[2], 100000);
    EXPECT_EQ(got[3], -1);
    EXPECT_EQ(got[4], 1200);
  }
}

TEST_F(PoolTest, AFailingPragmaFailsTheOpenWithoutTheOpenString) {
  PoolOptions o;
  o.open_string = OpenString("hexkey=deadbeefcafe&_pragma=no_such_syntax(((");
  auto p = Pool::Open(std::move(o));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message.find("deadbeefcafe"), std::string::npos) << p.error().message;
  EXPECT_EQ(p.error().message.find("file:"), std::string::npos) << p.error().message;
}

TEST_F(PoolTest, NeverOpensMoreThanTheMaximumAndWaitsForAReturn) {
  auto pool = OpenPool(kMainParams, 8);
  ASSERT_TRUE(pool);
  std::vector<Lease> leases;
  for (int i = 0; i < 8; ++i) leases.push_back(std::move(*pool->Acquire()));
  EXPECT_EQ(pool->OpenConnections(), 8u);
  auto waiter = std::async(std::launch::async, [&] { return pool->Acquire().has_value(); });
  // The wait running out shows that the ninth caller is held back while all eight connections are
  // lent.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Dropping one lease returns its connection and wakes the waiter, which reuses it, so the count
  // below is still 8.
  leases.pop_back();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(pool->OpenConnections(), 8u);
}

TEST_F(PoolTest, TxCommitsOrRollsBackAndIsDoneAfterwards) {
  auto pool = OpenPool(kMainParams);
  ASSERT_TRUE(pool);
  {
    auto conn = pool->Acquire();
    ASSERT_TRUE(ExecScript(conn->get(), "CREATE TABLE t (v INTEGER)"));
  }
  // Taking a Dbtx lets the same insert run on the pool or inside a transaction. On a finished one
  // it fails at Acquire, before any SQL runs.
  auto insert = [](Dbtx& db) {
    auto conn = db.Acquire();
    if (!conn) return Status(std::unexpected(conn.error()));
    return ExecScript(conn->get(), "INSERT INTO t VALUES (1)");
  };

  {  // destroyed without a commit: rolled back
    auto tx = pool->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert(*tx));
  }
  EXPECT_EQ(Count(*pool, "t"), 0);

  auto tx = pool->BeginImmediate();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(insert(*tx));
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(Count(*pool, "t"), 1);

  // Every call on a finished transaction fails.
  EXPECT_FALSE(tx->Commit());
  EXPECT_FALSE(tx->Rollback());
  auto after = insert(*tx);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message, ErrTxDone().message);

  auto rolled = pool->Begin();
  ASSERT_TRUE(rolled);
  ASSERT_TRUE(insert(*rolled));
  ASSERT_TRUE(rolled->Rollback());
  EXPECT_FALSE(insert(*rolled));
  // The one row is from the committed transaction; the rolled-back insert added none.
  EXPECT_EQ(Count(*pool, "t"), 1);
}

TEST_F(PoolTest, BeginImmediateHoldsTheWriteLockAgainstASecondWriter) {
  // The short timeout of 50 ms keeps the expected lock failures quick.
  auto pool = OpenPool("_pragma=journal_mode(WAL)&_pragma=busy_timeout(50)");
  ASSERT_TRUE(pool);
  {
    auto conn = pool->Acquire();
    ASSERT_TRUE(ExecScript(conn->get(), "CREATE TABLE t (v INTEGER)"));
  }
  auto first = pool->BeginImmediate();
  ASSERT_TRUE(first);
  // The first transaction holds its connection, so this one runs on another and meets the write
  // lock.
  auto second = pool->BeginImmediate();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::kBusy);
  // The low byte is the primary code, so an extended form of SQLITE_BUSY would pass as well.
  EXPECT_EQ(second.error().code & 0xff, SQLITE_BUSY);

  // A plain write outside any transaction waits, then gives up as busy too.
  auto conn = pool->Acquire();
  auto st = ExecScript(conn->get(), "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, ErrorKind::kBusy);
  conn = Lease();

  ASSERT_TRUE(first->Rollback());
  auto third = pool->BeginImmediate();
  EXPECT_TRUE(third);
}

TEST_F(PoolTest, ConstraintFailuresCarryTheirKindAndExtendedCode) {
  auto pool = OpenPool(kMainParams);
  ASSERT_TRUE(pool);
  auto conn = pool->Acquire();
  ASSERT_TRUE(ExecScript(conn->get(), "CREATE TABLE t (v INTEGER UNIQUE NOT NULL)"));
  ASSERT_TRUE(ExecScript(conn->get(), "INSERT INTO t VALUES (1)"));
  auto dup = ExecScript(conn->get(), "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, ErrorKind::kConstraint);
  // The code is the extended one, which tells a duplicate from the NULL tested next; the kind
  // alone says only that a constraint failed.
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_UNIQUE);
  auto null = ExecScript(conn->get(), "INSERT INTO t VALUES (NULL)");
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().code, SQLITE_CONSTRAINT_NOTNULL);
  auto syntax = ExecScript(conn->get(), "INSERT INTO");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().kind, ErrorKind::kOther);
}

TEST_F(PoolTest, AConnectionReturnedInsideATransactionIsNotReusedInIt) {
  // With a maximum of one, the second Acquire can only get the connection that came back with its
  // transaction open.
  auto pool = OpenPool(kMainParams, 1);
  ASSERT_TRUE(pool);
  {
    auto conn = pool->Acquire();
    ASSERT_TRUE(ExecScript(conn->get(), "CREATE TABLE t (v INTEGER)"));
    ASSERT_TRUE(ExecScript(conn->get(), "BEGIN; INSERT INTO t VALUES (1)"));
  }
  auto conn = pool->Acquire();
  ASSERT_TRUE(conn);
  // A non-zero autocommit flag means that no transaction is open.
  EXPECT_NE(sqlite3_get_autocommit(conn->get()), 0);
  // The lease must end before Count, which would otherwise wait for ever for the pool's only
  // connection.
  conn = Lease();
  EXPECT_EQ(Count(*pool, "t"), 0);
}

}  // namespace
}  // namespace norvessa::database
