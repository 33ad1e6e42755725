// Every registered statement, prepared against the real schema: its header, its parameter
// count and its result columns must match the records its method uses.

#include <gtest/gtest.h>

#include <set>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/models/registry.h"
#include "core/database/sqlite.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

// A `*` that stands for columns ("SELECT *", "p.*"), as opposed to COUNT(*).
// A star that stands for columns follows SELECT, a comma or a table's dot; any other star
// (COUNT(*), a product) is not one.
bool SelectsStar(std::string_view sql) {
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '*') continue;
    std::size_t j = i;
    while (j > 0 && (sql[j - 1] == ' ' || sql[j - 1] == '\n')) --j;
    if (j == 0 || sql[j - 1] == ',' || sql[j - 1] == '.') return true;
    if (j >= 6 && sql.substr(j - 6, 6) == "SELECT") return true;
  }
  return false;
}

TEST(CatalogueTest, StarDetection) {
  EXPECT_TRUE(SelectsStar("SELECT * FROM t"));
  EXPECT_TRUE(SelectsStar("SELECT p.* FROM t p"));
  EXPECT_FALSE(SelectsStar("SELECT COUNT(*) FROM t"));
  EXPECT_FALSE(SelectsStar("SELECT COUNT( * ) FROM t"));
  EXPECT_TRUE(SelectsStar("SELECT a, * FROM t"));
  EXPECT_FALSE(SelectsStar("SELECT a * b, CAST(c AS REAL)\n * MIN(d, e) FROM t"));
}

TEST(CatalogueTest, EveryStatementMatchesTheSchemaAndItsRecords) {
  auto prev = log::SetSink([](std::string_view) {});
  auto db = database::testing::TestDatabase::Create();
  log::SetSink(prev);
  ASSERT_TRUE(db) << db.error().message;
  auto conn = (*db)->pool().Acquire();
  ASSERT_TRUE(conn);

  auto statements = RegisteredStatements();
  ASSERT_FALSE(statements.empty());
  std::set<std::string_view> names;
  for (const auto& info : statements) {
    auto header = ParseStatementHeader(info.sql);
    ASSERT_TRUE(header) << info.sql;
    SCOPED_TRACE(std::string(header->name));
    EXPECT_TRUE(names.insert(header->name).second) << "registered twice";
    const char* kind = info.kind == StatementKind::kOne    ? ":one"
                       : info.kind == StatementKind::kMany ? ":many"
                                                           : ":exec";
    EXPECT_EQ(header->kind, kind);
    EXPECT_FALSE(SelectsStar(info.sql)) << "statements name their columns";

    auto stmt = database::Stmt::Prepare(conn->get(), info.sql);
    ASSERT_TRUE(stmt) << stmt.error().message;
    EXPECT_EQ(stmt->ParameterCount(), info.parameter_count);
    ASSERT_EQ(stmt->ColumnCount(), static_cast<int>(info.columns.size()));
    for (int i = 0; i < stmt->ColumnCount(); ++i) {
      if (info.columns[i].empty()) continue;
      EXPECT_EQ(std::string_view(sqlite3_column_name(stmt->get(), i)), info.columns[i]);
    }
  }
}

TEST(CatalogueTest, HeaderParsing) {
  auto h = ParseStatementHeader("-- name: GetConfiguration :one\nSELECT 1");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->name, "GetConfiguration");
  EXPECT_EQ(h->kind, ":one");
  EXPECT_FALSE(ParseStatementHeader("SELECT 1"));
  EXPECT_FALSE(ParseStatementHeader("-- name: X :some\nSELECT 1"));
}

}  // namespace
}  // namespace norvessa::models
