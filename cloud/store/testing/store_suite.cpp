/*
 * Gives each test a store of the backend named by its parameter: a SQLite file in a private
 * folder, or a new database on a PostgreSQL server shared by the whole program. SetUp settles the
 * URL first, because Reopen, which also opens the first store, reads it.
 */
#include "cloud/store/testing/store_suite.h"

#include "cloud/store/testing/postgres_server.h"
#include "core/base/files.h"

namespace norvessa::cloud::testing {
namespace {

// One server for the whole test program, each test in a database of its own; it is stopped
// when the program ends.
Result<PostgresServer*> SharedServer() {
  // Started on first use and kept, a failure included, so later tests get the same error without
  // another attempt.
  static Result<std::unique_ptr<PostgresServer>> server = PostgresServer::Start();
  if (!server) return Fail(server.error());
  return server->get();
}

}  // namespace

std::vector<std::string> StoreBackends() { return {"sqlite", "postgres"}; }

void StoreSuite::SetUp() {
  auto dir = MakePrivateTempDir("nv-cloud-store");
  ASSERT_TRUE(dir) << dir.error().message;
  dir_ = *dir;
  if (GetParam() == "sqlite") {
    url_ = "sqlite:" + (dir_ / "store.db").string();
  } else {
    auto server = SharedServer();
    if (!server && PostgresMaySkip()) GTEST_SKIP() << server.error().message;
    ASSERT_TRUE(server) << server.error().message;
    auto database = (*server)->CreateDatabase();
    ASSERT_TRUE(database) << database.error().message;
    url_ = *database;
  }
  auto opened = Reopen();
  ASSERT_TRUE(opened) << opened.error().message;
  store_ = std::move(*opened);
}

void StoreSuite::TearDown() {
  // The store is closed before its folder goes.
  store_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

Result<std::unique_ptr<Store>> StoreSuite::Reopen() { return OpenStore(url_, dir_); }

}  // namespace norvessa::cloud::testing
