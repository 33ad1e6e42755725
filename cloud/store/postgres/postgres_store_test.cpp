// What only the PostgreSQL store has to get right: a server that cannot be reached or holds
// a newer schema, connections that break or fail, and accounts that do not wait on each
// other. Against a real server started for the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "cloud/store/postgres/postgres_store.h"
#include "cloud/store/testing/postgres_server.h"
#include "cloud/store_suite.h"
#include "core/base/files.h"

namespace norvessa::cloud {
namespace {

// The store suite on one server for the whole test program, each store in a database of its
// own; the server is stopped when the program ends.
Result<std::unique_ptr<Store>> OpenPostgresStoreFor(const std::filesystem::path& folder) {
  static std::mutex mu;
  static std::map<std::filesystem::path, std::string> databases;
  static Result<std::unique_ptr<testing::PostgresServer>> server =
      testing::PostgresServer::Start();
  if (!server) return Fail(server.error());
  std::string uri;
  {
    std::lock_guard lock(mu);
    auto& known = databases[folder];
    if (known.empty()) {
      NV_ASSIGN_OR_RETURN(known, (*server)->CreateDatabase());
    }
    uri = known;
  }
  return OpenStore(uri, folder);
}

// Skipped only where allowed and impossible; everywhere else a missing server fails the
// suite with its reason.
std::vector<StoreBackend> PostgresBackend() {
  if (!testing::PostgresAvailable() && testing::PostgresMaySkip()) return {};
  return {StoreBackend{"Postgres", OpenPostgresStoreFor}};
}

INSTANTIATE_TEST_SUITE_P(Postgres, StoreSuite, ::testing::ValuesIn(PostgresBackend()),
                         StoreBackendName);

}  // namespace
}  // namespace norvessa::cloud

namespace norvessa::cloud::postgres_store_test {
namespace {

using cloud::testing::PostgresServer;
namespace testing = cloud::testing;

Account MakeAccount(std::string id) {
  return Account{std::move(id), "Clinic", std::string(64, 'a'), true, "2026-01-01T00:00:00.000Z"};
}

StoredRow Row(std::string id, std::int64_t stamp) {
  return StoredRow{"patients", std::move(id), "2026-01-02T00:00:00.000Z", stamp, "inst-1",
                   "{\"id\":\"x\"}"};
}

class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = PostgresServer::Start();
    if (!server && testing::PostgresMaySkip()) GTEST_SKIP() << server.error().message;
    ASSERT_TRUE(server) << server.error().message;
    server_ = std::move(*server);
    auto uri = server_->CreateDatabase();
    ASSERT_TRUE(uri) << uri.error().message;
    uri_ = *uri;
  }

  std::unique_ptr<Store> Open(int connections = 4) {
    auto store = OpenPostgresStore(uri_, connections);
    EXPECT_TRUE(store) << store.error().message;
    return store ? std::move(*store) : nullptr;
  }

  std::unique_ptr<PostgresServer> server_;
  std::string uri_;
};

TEST_F(PostgresStoreTest, AStoreThatCannotBeReachedIsRefusedWithTheServersReason) {
  struct Case {
    std::string uri;
    std::string reason;
  };
  const std::string host = server_->folder().string();
  for (const Case& c : {
           Case{"postgresql://norvessa:secret-word@/absent?host=" + host,
                "database \"absent\" does not exist"},
           Case{"postgresql://norvessa:secret-word@/postgres?host=/nonexistent-folder",
                "No such file or directory"},
       }) {
    auto store = OpenStore(c.uri, "/nonexistent-data-folder");
    ASSERT_FALSE(store) << c.uri;
    EXPECT_NE(store.error().message.find(c.reason), std::string::npos) << store.error().message;
    EXPECT_EQ(store.error().message.find("secret-word"), std::string::npos)
        << store.error().message;
  }
}

TEST_F(PostgresStoreTest, ASchemaNewerThanTheProgramIsRefusedAndLeftAsItIs) {
  const std::string db = "store_1";  // the test's database
  ASSERT_TRUE(server_->Sql(db,
                           "CREATE TABLE store_migrations (number integer PRIMARY KEY, name text "
                           "NOT NULL, applied_at timestamptz NOT NULL DEFAULT now());"
                           "INSERT INTO store_migrations (number, name) VALUES (1, 'a'), (7, 'b')"));
  auto store = OpenPostgresStore(uri_, 2);
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().message.find("store schema 7 is newer than this program"),
            std::string::npos)
      << store.error().message;
  EXPECT_EQ(*server_->Sql(db, "SELECT to_regclass('accounts') IS NULL"), "t");
  EXPECT_EQ(*server_->Sql(db, "SELECT count(*) FROM store_migrations"), "2");
}

TEST_F(PostgresStoreTest, TheSchemaIsMadeOnceAndRecorded) {
  ASSERT_TRUE(Open());
  auto again = Open();
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->CreateAccount(MakeAccount("acc-a")));
  EXPECT_EQ(*server_->Sql("store_1", "SELECT string_agg(number || ':' || name, ',' ORDER BY "
                                     "number) FROM store_migrations"),
            "1:001_store.sql,2:002_releases.sql,3:003_support.sql");
  // The pull's read uses the (account, kind, stamp) index.
  std::string plan = *server_->Sql(
      "store_1",
      "SET enable_seqscan = off; EXPLAIN SELECT kind FROM sync_rows WHERE account_id = 'a' AND "
      "kind = 'patients' AND stamp > 5 ORDER BY stamp LIMIT 200");
  EXPECT_NE(plan.find("sync_rows_by_stamp"), std::string::npos) << plan;
}

// With one connection only, every failure below would leave the next caller on a
// connection inside an aborted transaction if the pool kept it.
TEST_F(PostgresStoreTest, AFailedStatementNeverLeavesItsConnectionInATransaction) {
  auto store = Open(1);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  auto enrol = [](AccountTx& tx) {
    return tx.EnrolInstallation("inst-1", "key", "2026-01-02T00:00:00.000Z");
  };
  ASSERT_TRUE(store->WithAccount("acc-a", enrol));
  // The failure returned: rolled back.
  Status returned = store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutRow(Row("p-1", 1)));
    return enrol(tx);
  });
  EXPECT_FALSE(returned);
  // The failure passed over: the server rolled the transaction back, and that is no success.
  Status swallowed = store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutRow(Row("p-2", 2)));
    (void)enrol(tx);
    return Ok();
  });
  EXPECT_FALSE(swallowed);
  // A failed statement outside a transaction.
  EXPECT_FALSE(store->CreateAccount(MakeAccount("acc-a")));
  auto account = store->FindAccount("acc-a");
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_TRUE(account->has_value());
  ASSERT_TRUE(store->WithAccount("acc-a", [](AccountTx& tx) -> Status {
    for (std::string id : {"p-1", "p-2"}) {
      NV_ASSIGN_OR_RETURN(auto row, tx.FindRow("patients", id));
      EXPECT_FALSE(row.has_value()) << id;
    }
    return tx.PutRow(Row("p-3", 3));
  }));
}

TEST_F(PostgresStoreTest, AConnectionLostMidTransactionFailsItAndTheNextCallWorks) {
  auto store = Open(4);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  for (std::string id : {"acc-b", "acc-c", "acc-d"}) ASSERT_TRUE(store->CreateAccount(MakeAccount(id)));
  // Four connections in the pool, all idle when the server goes.
  {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<int> inside{0};
    std::vector<std::jthread> holders;
    for (std::string id : {"acc-a", "acc-b", "acc-c", "acc-d"}) {
      holders.emplace_back([&, id] {
        (void)store->WithAccount(id, [&](AccountTx&) -> Status {
          ++inside;
          released.wait();
          return Ok();
        });
      });
    }
    while (inside.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    go.set_value();
  }
  Status lost = store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutRow(Row("p-1", 1)));
    EXPECT_TRUE(server_->StopImmediately());
    EXPECT_TRUE(server_->StartAgain());
    return tx.PutRow(Row("p-2", 2));
  });
  EXPECT_FALSE(lost);
  // Every idle connection died with the server; each call still gets a working one.
  for (int i = 0; i < 5; ++i) {
    Status st = store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
      for (std::string id : {"p-1", "p-2"}) {
        NV_ASSIGN_OR_RETURN(auto row, tx.FindRow("patients", id));
        EXPECT_FALSE(row.has_value()) << id;
      }
      return Ok();
    });
    EXPECT_TRUE(st) << i << ": " << st.error().message;
    auto account = store->FindAccount("acc-b");
    EXPECT_TRUE(account) << i << ": " << account.error().message;
  }
}

TEST_F(PostgresStoreTest, AccountsDoNotWaitOnEachOther) {
  auto store = Open(4);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-b")));
  std::promise<void> entered, release;
  auto holder = std::async(std::launch::async, [&] {
    return store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
      NV_RETURN_IF_ERROR(tx.SetStampClock(10));
      entered.set_value();
      release.get_future().wait();
      return Ok();
    });
  });
  entered.get_future().wait();
  // Another account goes through while acc-a is held...
  auto other = std::async(std::launch::async, [&] {
    return store->WithAccount("acc-b", [](AccountTx& tx) { return tx.SetStampClock(5); });
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(other.get());
  // ...while a second writer of acc-a waits for the first, then sees what it committed.
  auto second = std::async(std::launch::async, [&] {
    std::int64_t seen = -1;
    Status st = store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
      NV_ASSIGN_OR_RETURN(seen, tx.StampClock());
      return Ok();
    });
    return st ? seen : -2;
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(holder.get());
  EXPECT_EQ(second.get(), 10);
}

// The helper's promise: a test process that dies leaves no server and no folder behind.
TEST(PostgresServerTest, ADeadTestProcessLeavesNoServerAndNoFolder) {
  if (auto available = testing::PostgresAvailable(); !available) {
    if (testing::PostgresMaySkip()) GTEST_SKIP() << available.error().message;
    FAIL() << available.error().message;
  }
  auto dir = MakePrivateTempDir("nv-pg-probe");
  ASSERT_TRUE(dir);
  const auto note = *dir / "server";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto server = PostgresServer::Start();
    if (!server) ::_exit(2);
    std::ofstream(note) << (*server)->server_pid() << ' ' << (*server)->folder().string();
    ::raise(SIGKILL);  // no destructor runs
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  int pid = 0;
  std::string folder;
  std::ifstream(note) >> pid >> folder;
  std::filesystem::remove_all(*dir);
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 600 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0 && !std::filesystem::exists(folder);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "server " << pid << " or folder " << folder << " is still there";
}

}  // namespace
}  // namespace norvessa::cloud::postgres_store_test
