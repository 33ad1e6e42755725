// The history of one entity: its entries only, newest first, each with its employee's row
// (a soft-deleted employee's included).

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace norvessa::models
