#include "core/database/statement_cache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"
#include "core/database/sqlite.h"

namespace norvessa::database {
namespace {

struct Item {
  std::int64_t ID = 0;
  std::string Name;
  static constexpr std::array<std::string_view, 2> kColumns{"id", "name"};
  auto Fields() { return models::Tie(ID, Name); }
};

constexpr std::string_view kItemsFrom =
    "-- name: ItemsFrom :many\nSELECT id, name FROM items WHERE id >= ? ORDER BY id";
constexpr std::string_view kInsertItem = "INSERT INTO items (id, name) VALUES (?, ?)";

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = MakePrivateTempDir("norvessa-stmt-cache-test-");
    ASSERT_TRUE(d) << d.error().message;
    dir_ = *d;
    pool_ = OpenPool();
    ASSERT_NE(pool_, nullptr);
    ASSERT_TRUE(models::Exec(*pool_, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT "
                                     "NOT NULL UNIQUE)"));
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(models::Exec(*pool_, kInsertItem, i, "item " + std::to_string(i)));
    }
  }
  void TearDown() override {
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<Pool> OpenPool(std::size_t max = 2, std::size_t cache = 8) {
    PoolOptions o;
    o.open_string = "file:" + EscapeOpenStringPath((dir_ / "app.db").string()) +
                    "?_pragma=journal_mode(WAL)&_pragma=busy_timeout(5000)";
    o.max_connections = max;
    o.statement_cache_size = cache;
    auto p = Pool::Open(std::move(o));
    EXPECT_TRUE(p) << (p ? "" : p.error().message);
    return p ? std::move(*p) : nullptr;
  }

  static std::vector<std::int64_t> Ids(Dbtx& db, std::int64_t from) {
    auto rows = models::QueryMany<Item>(db, kItemsFrom, from);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::int64_t> ids;
    if (rows) {
      for (const auto& r : *rows) ids.push_back(r.ID);
    }
    return ids;
  }

  // Statements of the connection that are stepped and not reset: each holds a read
  // transaction, which stops a checkpoint from finishing.
  static int BusyStatements(sqlite3* db) {
    int busy = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr;
         s = sqlite3_next_stmt(db, s)) {
      busy += sqlite3_stmt_busy(s) != 0;
    }
    return busy;
  }

  // Statements of that text prepared on the connection, kept or in use.
  static int Prepared(sqlite3* db, std::string_view sql) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr;
         s = sqlite3_next_stmt(db, s)) {
      n += sqlite3_sql(s) == sql;
    }
    return n;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Pool> pool_;
};

TEST_F(StatementCacheTest, AKeptStatementGivesWhatAFreshOneGives) {
  EXPECT_EQ(Ids(*pool_, 1), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Ids(*pool_, 4), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(Ids(*pool_, 9), (std::vector<std::int64_t>{}));
  EXPECT_EQ(Ids(*pool_, 2), (std::vector<std::int64_t>{2, 3, 4, 5}));
  auto conn = pool_->Acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(Prepared(conn->get(), kItemsFrom), 1);
}

TEST_F(StatementCacheTest, NoValueOfOneCallIsBoundInTheNext) {
  constexpr std::string_view kEcho = "SELECT ?1";
  auto first = models::QueryOne<std::optional<std::string>>(*pool_, kEcho, "secret");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "secret");
  auto second = models::QueryOne<std::optional<std::string>>(*pool_, kEcho);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::nullopt);
}

TEST_F(StatementCacheTest, AStatementReadOnlyInPartHoldsNoReadTransactionAfterwards) {
  auto conn = pool_->Acquire();
  ASSERT_TRUE(conn);
  // One row of five read: the statement is left mid-way, as every single-row read leaves it.
  {
    auto stmt = models::detail::PrepareAndBind(*conn, kItemsFrom, std::int64_t{1});
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(*stmt->Step());
    EXPECT_EQ(BusyStatements(conn->get()), 1);
  }
  EXPECT_EQ(BusyStatements(conn->get()), 0);
  EXPECT_EQ(Prepared(conn->get(), kItemsFrom), 1);

  // A writer's checkpoint then gets through to the end of the log.
  auto other = pool_->Acquire();
  ASSERT_TRUE(other);
  auto stmt = Stmt::Prepare(other->get(), "PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->Step());
  EXPECT_EQ(sqlite3_column_int(stmt->get(), 0), 0) << "checkpoint blocked by a reader";
}

TEST_F(StatementCacheTest, ATextInUseTwiceAtOnceRunsAsTwoStatements) {
  auto tx = pool_->Begin();
  ASSERT_TRUE(tx);
  auto conn = tx->Acquire();
  ASSERT_TRUE(conn);
  {
    auto outer = models::detail::PrepareAndBind(*conn, kItemsFrom, std::int64_t{1});
    auto inner = models::detail::PrepareAndBind(*conn, kItemsFrom, std::int64_t{4});
    ASSERT_TRUE(outer);
    ASSERT_TRUE(inner);
    ASSERT_NE(outer->get(), inner->get());
    std::vector<std::int64_t> a, b;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(*outer->Step());
      a.push_back(sqlite3_column_int64(outer->get(), 0));
      ASSERT_TRUE(*inner->Step());
      b.push_back(sqlite3_column_int64(inner->get(), 0));
    }
    EXPECT_EQ(a, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(b, (std::vector<std::int64_t>{4, 5}));
  }
  // Both came back; one is kept, and it still answers.
  EXPECT_EQ(Prepared(conn->get(), kItemsFrom), 1);
  EXPECT_EQ(Ids(*tx, 3), (std::vector<std::int64_t>{3, 4, 5}));
  ASSERT_TRUE(tx->Commit());
}

TEST_F(StatementCacheTest, AFailedStepOrPrepareLeavesTheCacheUsable) {
  // With ?3 = 1 both copies are named "same0": the second row breaks the unique name, so
  // the statement fails mid-way, after writing its first row.
  constexpr std::string_view kCopy =
      "INSERT INTO items (id, name) SELECT id + ?1, ?2 || (id % ?3) FROM items WHERE id <= 2";
  auto failed = models::Exec(*pool_, kCopy, 10, "same", 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::kConstraint);
  EXPECT_EQ(Ids(*pool_, 10), (std::vector<std::int64_t>{}));
  // The same kept statement runs again with values that fit.
  auto copied = models::Exec(*pool_, kCopy, 10, "copy ", 10);
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(copied->rows_affected, 2);
  EXPECT_EQ(Ids(*pool_, 10), (std::vector<std::int64_t>{11, 12}));

  // A text that does not compile is refused and leaves nothing behind.
  auto bad = models::Exec(*pool_, "INSERT INTO nowhere VALUES (1)");
  ASSERT_FALSE(bad);
  auto again = models::Exec(*pool_, kInsertItem, 21, "copy 1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::kConstraint);
  ASSERT_TRUE(models::Exec(*pool_, kInsertItem, 21, "twenty-one"));
  EXPECT_EQ(Ids(*pool_, 13), (std::vector<std::int64_t>{21}));
}

TEST_F(StatementCacheTest, KeptStatementsFollowSchemaChanges) {
  EXPECT_EQ(Ids(*pool_, 1).size(), 5u);
  // Another connection changes the table under the kept statement.
  {
    auto a = pool_->Acquire();
    auto b = pool_->Acquire();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(ExecScript(b->get(),
                           "ALTER TABLE items ADD COLUMN note TEXT;"
                           "CREATE TABLE fresh (name TEXT NOT NULL UNIQUE, id INTEGER PRIMARY KEY);"
                           "INSERT INTO fresh SELECT name, id FROM items WHERE id > 3;"
                           "DROP TABLE items; ALTER TABLE fresh RENAME TO items;"));
  }
  EXPECT_EQ(Ids(*pool_, 1), (std::vector<std::int64_t>{4, 5}));
  ASSERT_TRUE(models::Exec(*pool_, kInsertItem, 6, "item 6"));
  EXPECT_EQ(Ids(*pool_, 1), (std::vector<std::int64_t>{4, 5, 6}));

  // A table gone: the kept statement fails, and works again once the table is back.
  ASSERT_TRUE(models::Exec(*pool_, "DROP TABLE items"));
  auto gone = models::QueryMany<Item>(*pool_, kItemsFrom, std::int64_t{1});
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message.find("no such table"), std::string::npos) << gone.error().message;
  ASSERT_TRUE(models::Exec(*pool_, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)"));
  ASSERT_TRUE(models::Exec(*pool_, kInsertItem, 7, "item 7"));
  EXPECT_EQ(Ids(*pool_, 1), (std::vector<std::int64_t>{7}));
}

TEST_F(StatementCacheTest, APragmaActsEachTimeItRuns) {
  // One connection, so every call meets the same one. A setting pragma acts when it is
  // compiled: kept as it is, its second run would do nothing.
  pool_.reset();
  pool_ = OpenPool(/*max=*/1);
  ASSERT_NE(pool_, nullptr);
  for (std::string_view value : {"MEMORY", "FILE", "MEMORY", "FILE"}) {
    const std::string sql = fmt::format("PRAGMA temp_store = {}", value);
    ASSERT_TRUE(models::Exec(*pool_, sql));
    auto store = models::QueryOne<std::int64_t>(*pool_, "PRAGMA temp_store");
    ASSERT_TRUE(store);
    EXPECT_EQ(*store, value == "MEMORY" ? 2 : 1) << sql;
  }
}

TEST_F(StatementCacheTest, TheCacheKeepsAtMostItsSizeAndEvictedTextsPrepareAgain) {
  pool_.reset();
  pool_ = OpenPool(/*max=*/1, /*cache=*/2);
  ASSERT_NE(pool_, nullptr);
  for (int round = 0; round < 3; ++round) {
    for (int n = 1; n <= 3; ++n) {
      auto v = models::QueryOne<std::int64_t>(*pool_, fmt::format("SELECT {} + ?", n), round);
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, n + round);
    }
  }
  auto conn = pool_->Acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->connection()->statements.size(), 2u);
}

TEST_F(StatementCacheTest, EachConnectionOfThePoolHasItsOwn) {
  auto a = pool_->Acquire();
  auto b = pool_->Acquire();
  ASSERT_TRUE(a && b);
  {
    auto on_a = models::detail::PrepareAndBind(*a, kItemsFrom, std::int64_t{2});
    auto on_b = models::detail::PrepareAndBind(*b, kItemsFrom, std::int64_t{3});
    ASSERT_TRUE(on_a && on_b);
    EXPECT_EQ(sqlite3_db_handle(on_a->get()), a->get());
    EXPECT_EQ(sqlite3_db_handle(on_b->get()), b->get());
    ASSERT_TRUE(*on_a->Step());
    ASSERT_TRUE(*on_b->Step());
    EXPECT_EQ(sqlite3_column_int64(on_a->get(), 0), 2);
    EXPECT_EQ(sqlite3_column_int64(on_b->get(), 0), 3);
  }
  EXPECT_EQ(Prepared(a->get(), kItemsFrom), 1);
  EXPECT_EQ(Prepared(b->get(), kItemsFrom), 1);
}

TEST_F(StatementCacheTest, AConnectionClosedWithKeptStatementsClosesForReal) {
  // In WAL mode the last connection to close folds the log into the file and removes it;
  // a connection left open by an unfinalised statement would leave the log behind.
  {
    auto a = pool_->Acquire();
    auto b = pool_->Acquire();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(models::detail::PrepareAndBind(*a, kItemsFrom, std::int64_t{1}));
    ASSERT_TRUE(models::detail::PrepareAndBind(*b, kInsertItem, 30, "thirty"));
    auto s = models::detail::PrepareAndBind(*b, kInsertItem, 30, "thirty");
    ASSERT_TRUE(s);
    ASSERT_FALSE(*s->Step());
  }
  EXPECT_EQ(Ids(*pool_, 30), (std::vector<std::int64_t>{30}));
  ASSERT_TRUE(std::filesystem::exists(dir_ / "app.db-wal"));
  pool_->DropIdleConnections();
  EXPECT_EQ(pool_->OpenConnections(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "app.db-wal"));

  // The pool goes on with fresh connections, and closing it closes them the same way.
  EXPECT_EQ(Ids(*pool_, 29), (std::vector<std::int64_t>{30}));
  pool_->Close();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "app.db-wal"));
}

}  // namespace
}  // namespace norvessa::database
