/*
 * Runs Exec, QueryOne and QueryMany against a real SQLite table and checks what comes back for
 * nulls, missing rows, constraint failures and transactions. Each test starts from a new test
 * database holding an empty `items` table, fills it through Insert, and reads it back as Item
 * records or as single values. Binding and reading both go by position, so the field lists, the
 * INSERT columns and the SELECT columns have to keep the same order.
 */
#include "core/database/models/query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

using ::testing::ElementsAre;

// ReadRow fills the tied fields from column 0 upward, so Fields() must follow the SELECT list; the
// names in kColumns don't steer the reading.
struct Item {
  std::int64_t ID = 0;
  std::string Name;
  std::optional<std::string> Note;
  std::optional<std::int64_t> Size;
  double Price = 0;
  static constexpr std::array<std::string_view, 5> kColumns{"id", "name", "note", "size", "price"};
  auto Fields() { return Tie(ID, Name, Note, Size, Price); }
};

// Fields() is const because the runners take arguments by const reference and ParamRecord asks for
// it on a const object. Without it the record would be passed whole to BindValue.
struct InsertItemParams {
  std::string Name;
  std::optional<std::string> Note;
  std::optional<std::int64_t> Size;
  double Price = 0;
  auto Fields() const { return Tie(Name, Note, Size, Price); }
};

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The project schema is left out; the tests need only the table created below.
    auto db = database::testing::TestDatabase::Create(/*apply_schema=*/false);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    ASSERT_TRUE(
        db_->Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL "
                  "UNIQUE, note TEXT, size INTEGER, price REAL NOT NULL)"));
  }
  Result<ExecResult> Insert(const InsertItemParams& p) {
    // The single record spreads over all four placeholders: BindOne recurses into its fields and
    // advances the index from 1 to 4.
    return Exec(db_->pool(), "INSERT INTO items (name, note, size, price) VALUES (?, ?, ?, ?)", p);
  }
  std::unique_ptr<database::testing::TestDatabase> db_;
};

constexpr std::string_view kGetItem =
    "SELECT id, name, note, size, price FROM items WHERE name = ?";

TEST_F(QueryTest, NullableValuesTellAbsentFromEmpty) {
  ASSERT_TRUE(Insert({"absent", std::nullopt, std::nullopt, 1.5}));
  ASSERT_TRUE(Insert({"empty", std::string(), 0, 2}));
  auto absent = QueryOne<Item>(db_->pool(), kGetItem, "absent");
  ASSERT_TRUE(absent) << absent.error().message;
  EXPECT_FALSE(absent->Note.has_value());
  EXPECT_FALSE(absent->Size.has_value());
  EXPECT_EQ(absent->Price, 1.5);
  auto empty = QueryOne<Item>(db_->pool(), kGetItem, "empty");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->Note.has_value());
  EXPECT_EQ(*empty->Note, "");
  EXPECT_EQ(empty->Size, 0);
}

TEST_F(QueryTest, OneWithoutARowIsTheNoRowsError) {
  auto none = QueryOne<Item>(db_->pool(), kGetItem, "missing");
  ASSERT_FALSE(none);
  EXPECT_TRUE(IsNoRows(none.error()));
  EXPECT_EQ(none.error().message, "sql: no rows in result set");
  // A count over an empty table still yields one row, so this is the value 0 and not the no-rows
  // error.
  auto count = QueryOne<std::int64_t>(db_->pool(), "SELECT COUNT(*) FROM items");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0);
}

TEST_F(QueryTest, ManyOverNothingIsAnEmptyListAndManyKeepsOrder) {
  auto none = QueryMany<Item>(db_->pool(), "SELECT id, name, note, size, price FROM items");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Inserted in reverse, so that insertion order can't pass for the requested order.
  ASSERT_TRUE(Insert({"b", {}, {}, 0}));
  ASSERT_TRUE(Insert({"a", {}, {}, 0}));
  auto names = QueryMany<std::string>(db_->pool(), "SELECT name FROM items ORDER BY name");
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, ElementsAre("a", "b"));
}

TEST_F(QueryTest, ErrorsPassThroughWithTheirKind) {
  ASSERT_TRUE(Insert({"dup", {}, {}, 0}));
  auto dup = Insert({"dup", {}, {}, 0});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, ErrorKind::kConstraint);
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: items.name");
}

TEST_F(QueryTest, ExecReportsChangesAndRowIds) {
  auto r = Insert({"x", {}, {}, 0});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows_affected, 1);
  EXPECT_EQ(r->last_insert_id, 1);
  // Loose arguments bind left to right: "n" to the first placeholder, "nobody" to the second.
  auto none = Exec(db_->pool(), "UPDATE items SET note = ? WHERE name = ?", "n", "nobody");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rows_affected, 0);
}

TEST_F(QueryTest, QueriesOverATransactionSeeItsWritesAndFailOnceItEnds) {
  auto tx = db_->pool().BeginImmediate();
  ASSERT_TRUE(tx);
  Queries pool_queries(db_->pool());
  Queries q = pool_queries.WithTx(*tx);
  ASSERT_TRUE(Exec(q.db(), "INSERT INTO items (name, price) VALUES ('t', 0)"));
  auto inside = QueryOne<std::int64_t>(q.db(), "SELECT COUNT(*) FROM items");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, 1);
  // The rollback ends the transaction: q fails from here on, while the pool still answers and
  // counts 0 rows.
  ASSERT_TRUE(tx->Rollback());
  EXPECT_FALSE(QueryOne<std::int64_t>(q.db(), "SELECT COUNT(*) FROM items"));
  EXPECT_EQ(*QueryOne<std::int64_t>(pool_queries.db(), "SELECT COUNT(*) FROM items"), 0);
}

}  // namespace
}  // namespace norvessa::models
