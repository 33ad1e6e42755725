// The history of one entity: its entries only, newest first, each with its employee's row
// (a soft-deleted employee's included); the paged trail, its count and its counts per
// operation.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

TEST(AuditLogStatementsTest, AnEntitysHistoryIsItsEntriesNewestFirstWithTheirEmployee) {
  auto prev = log::SetSink([](std::string_view) {});
  auto made = database::testing::TestDatabase::Create();
  ASSERT_TRUE(made) << made.error().message;
  auto& db = **made;
  auto first = db.InsertEmployee("amina", "assistant");
  auto second = db.InsertEmployee("karim", "manager");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(
      db.Exec("UPDATE employees SET deleted_at = '2026-03-01T00:00:00.000Z' WHERE uuid = '" +
              *second + "'"));
  const auto entry = [&](const std::string& uuid, const std::string& employee,
                         const std::string& entity_type, const std::string& entity,
                         const std::string& at) {
    ASSERT_TRUE(Exec(db.pool(),
                     "INSERT INTO audit_logs (uuid, employee_uuid, operation_type, entity_type, "
                     "entity_uuid, created_at) VALUES (?, ?, 'print', ?, ?, ?)",
                     uuid, employee, entity_type, entity, at));
  };
  entry("e1", *first, "payment", "p1", "2026-03-05T09:00:00.000Z");
  entry("e2", *second, "payment", "p1", "2026-03-05T10:00:00.000Z");
  entry("e3", *first, "payment", "p1", "2026-03-05T10:00:00.000Z");  // same instant, written later
  entry("e4", *first, "payment", "p2", "2026-03-05T11:00:00.000Z");
  entry("e5", *first, "appointment", "p1", "2026-03-05T11:00:00.000Z");

  Queries q(db.pool());
  auto rows = q.ListAuditLogsByEntity({"payment", "p1"});
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::string> got;
  for (const auto& r : *rows) got.push_back(r.log.Uuid);
  EXPECT_EQ(got, (std::vector<std::string>{"e3", "e2", "e1"}));
  EXPECT_EQ((*rows)[1].EmployeeUuid_2, *second);
  EXPECT_EQ((*rows)[1].log.EmployeeUuid, *second);
  auto name =
      QueryOne<std::string>(db.pool(), "SELECT full_name FROM employees WHERE uuid = ?", *second);
  ASSERT_TRUE(name);
  EXPECT_EQ((*rows)[1].EmployeeName, *name);
  EXPECT_GT((*rows)[1].EmployeeNumber, 0);

  auto none = q.ListAuditLogsByEntity({"payment", "nobody"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  made->reset();
  log::SetSink(prev);
}

TEST(AuditLogStatementsTest, TheTrailPagesNewestFirstAndItsCountsIgnoreTheFilter) {
  auto prev = log::SetSink([](std::string_view) {});
  auto made = database::testing::TestDatabase::Create();
  ASSERT_TRUE(made) << made.error().message;
  auto& db = **made;
  auto employee = db.InsertEmployee("amina", "assistant");
  ASSERT_TRUE(employee);
  // 45 entries, one a minute: 35 views, 5 prints, 3 exports, 2 creates.
  for (int i = 0; i < 45; ++i) {
    const char* op = i < 35 ? "view" : i < 40 ? "print" : i < 43 ? "export" : "create";
    char at[32];
    std::snprintf(at, sizeof at, "2026-03-05T09:%02d:00.000Z", i);
    ASSERT_TRUE(Exec(db.pool(),
                     "INSERT INTO audit_logs (uuid, employee_uuid, operation_type, entity_type, "
                     "entity_uuid, created_at) VALUES (?, ?, ?, 'patient', 'p1', ?)",
                     std::string(1, 'e').append(std::to_string(i)), *employee, op, std::string(at)));
  }
  Queries q(db.pool());
  auto third = q.ListAuditLogs({"", 40, 20});
  ASSERT_TRUE(third) << third.error().message;
  std::vector<std::string> got;
  for (const auto& r : *third) got.push_back(r.log.Uuid);
  EXPECT_EQ(got, (std::vector<std::string>{"e4", "e3", "e2", "e1", "e0"}));

  auto prints = q.ListAuditLogs({"print", 0, 20});
  ASSERT_TRUE(prints);
  ASSERT_EQ(prints->size(), 5u);
  EXPECT_EQ(prints->front().log.Uuid, "e39");
  EXPECT_EQ(prints->front().EmployeeUuid_2, *employee);
  EXPECT_EQ(q.CountAuditLogs("print").value_or(-1), 5);
  EXPECT_EQ(q.CountAuditLogs("").value_or(-1), 45);
  EXPECT_EQ(q.CountAuditLogs("restore").value_or(-1), 0);

  auto stats = q.GetAuditLogStats();
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ(stats->Total, 45);
  EXPECT_EQ(stats->ViewCount, 35);
  EXPECT_EQ(stats->PrintCount, 5);
  EXPECT_EQ(stats->CreateCount, 2);
  EXPECT_EQ(stats->UpdateCount + stats->DeleteCount + stats->RestoreCount, 0);
  made->reset();
  log::SetSink(prev);
}

TEST(AuditLogStatementsTest, TheCountsOfAnEmptyTrailAreZero) {
  auto prev = log::SetSink([](std::string_view) {});
  auto made = database::testing::TestDatabase::Create();
  ASSERT_TRUE(made) << made.error().message;
  Queries q((*made)->pool());
  auto stats = q.GetAuditLogStats();
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ(stats->Total + stats->CreateCount + stats->PrintCount, 0);
  made->reset();
  log::SetSink(prev);
}

}  // namespace
}  // namespace norvessa::models
