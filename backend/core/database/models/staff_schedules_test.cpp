// The weekly blocks: the list's order and whose blocks it keeps, and an upsert that never
// moves a block to another employee.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

class StaffScheduleStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
  }
  void TearDown() override {
    db_.reset();
    log::SetSink(prev_);
  }
  StaffSchedule Save(const std::string& uuid, const std::string& employee, std::int64_t day,
                     const std::string& start, const std::string& end) {
    Queries q(db_->pool());
    auto saved = q.UpsertStaffSchedule({uuid, employee, day, start, end, std::nullopt});
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? *saved : StaffSchedule{};
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
};

TEST_F(StaffScheduleStatementsTest, TheListGoesByDayThenStartAndDropsDeletedEmployeesBlocks) {
  auto active = db_->InsertEmployee("amina", "assistant");
  auto inactive = db_->InsertEmployee("karim", "doctor");
  auto gone = db_->InsertEmployee("nadia", "manager");
  ASSERT_TRUE(active && inactive && gone);
  ASSERT_TRUE(db_->Exec("UPDATE employees SET is_active = 0 WHERE uuid = '" + *inactive + "'"));
  ASSERT_TRUE(
      db_->Exec("UPDATE employees SET deleted_at = '2026-03-01T00:00:00.000Z' "
                "WHERE uuid = '" +
                *gone + "'"));
  Save("s1", *active, 1, "14:30", "18:00");
  Save("s2", *inactive, 1, "08:00", "12:00");
  Save("s3", *active, 0, "09:00", "12:00");
  Save("s4", *gone, 0, "07:00", "08:00");
  Save("s5", *active, 6, "10:00", "11:00");
  Save("s6", *active, 2, "10:00", "11:00");

  Queries q(db_->pool());
  ASSERT_TRUE(q.SoftDeleteStaffSchedule("s6"));
  auto rows = q.ListAllStaffSchedules();
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::string> got;
  for (const auto& r : *rows) got.push_back(r.schedule.Uuid);
  EXPECT_EQ(got, (std::vector<std::string>{"s3", "s2", "s1", "s5"}));
  EXPECT_EQ((*rows)[1].EmployeeName, "karim");

  // A deleted block is neither read nor deleted again.
  EXPECT_TRUE(IsNoRows(q.GetStaffScheduleByUUID("s6").error()));
  EXPECT_TRUE(IsNoRows(q.SoftDeleteStaffSchedule("s6").error()));
}

TEST_F(StaffScheduleStatementsTest, AnUpsertOfAnExistingBlockKeepsItsEmployee) {
  auto first = db_->InsertEmployee("amina", "assistant");
  auto other = db_->InsertEmployee("karim", "doctor");
  ASSERT_TRUE(first && other);
  const StaffSchedule created = Save("s1", *first, 2, "08:00", "12:00");
  Queries q(db_->pool());
  auto updated = q.UpsertStaffSchedule({"s1", *other, 3, "09:00", "13:00", std::string("")});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->EmployeeUuid, *first);
  EXPECT_EQ(updated->DayOfWeek, 3);
  EXPECT_EQ(updated->StartTime, "09:00");
  EXPECT_EQ(updated->EndTime, "13:00");
  EXPECT_EQ(updated->Notes, std::string(""));
  EXPECT_EQ(updated->CreatedAt, created.CreatedAt);
  EXPECT_EQ(updated->ID, created.ID);

  // An employee the table does not know fails on the reference.
  EXPECT_FALSE(q.UpsertStaffSchedule({"s2", "no-such-employee", 1, "08:00", "09:00", {}}));
}

}  // namespace
}  // namespace norvessa::models
