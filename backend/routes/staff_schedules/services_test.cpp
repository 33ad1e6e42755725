// The schedule service over a real schema: which texts are clock times, the audit entries of
// a create and an update, and a block for an employee the table does not know.

#include "routes/staff_schedules/services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::routes::staff_schedules {
namespace {

// A time must have the right length, the colon in the middle, four ASCII digits and values in
// range.
TEST(IsClockTimeTest, OnlyZeroPaddedTwentyFourHourTimes) {
  struct Case {
    const char* text;
    bool want;
  };
  // " 9:00" has the right length but starts with a space, and "09-00" fails on the colon alone.
  // The last text looks like a time of five characters, but its Arabic-Indic digits take two bytes
  // each in UTF-8, nine bytes in all, so it fails on length.
  const Case cases[] = {
      {"00:00", true},  {"09:05", true},  {"23:59", true},  {"12:30", true},  {"9:00", false},
      {"24:00", false}, {"08:60", false}, {"abc", false},   {"", false},      {"09:00 ", false},
      {" 9:00", false}, {"0900", false},  {"09-00", false}, {"09:0a", false}, {"١٢:٠٠", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsClockTime(c.text), c.want) << "[" << c.text << "]";
}

// Runs the service directly on a fresh database, without HTTP or the controller. One employee acts
// and another owns the blocks.
class ScheduleServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the expected failures out of the test output; TearDown restores the earlier sink.
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    service_ = std::make_unique<ScheduleService>(db_->pool());
    auto actor = db_->InsertEmployee("karim", "manager");
    auto employee = db_->InsertEmployee("amina", "assistant");
    // Both inserts must have worked before their UUIDs are read below.
    ASSERT_TRUE(actor && employee);
    actor_ = *actor;
    employee_ = *employee;
  }
  void TearDown() override {
    // The service holds a pointer to the pool, so it goes before the database that owns the pool.
    service_.reset();
    db_.reset();
    log::SetSink(prev_);
  }
  // The parts of an audit row the tests compare. The optionals keep "no details" apart from an
  // empty text.
  struct Entry {
    std::string operation;
    std::optional<std::string> details;
    std::optional<std::string> changes;
  };
  // Reads the audit entries of one block and checks along the way that the acting employee signed
  // each of them.
  std::vector<Entry> Audits(const std::string& uuid) {
    models::Queries q(db_->pool());
    auto rows = q.ListAuditLogsByEntity({"staff_schedule", uuid});
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<Entry> out;
    // Oldest first, to read in the order written.
    if (rows) {
      // The query returns the newest entry first, so it is walked backwards.
      for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
        EXPECT_EQ(it->log.EmployeeUuid, actor_);
        out.push_back({it->log.OperationType, it->log.Details, it->log.Changes});
      }
    }
    return out;
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::unique_ptr<ScheduleService> service_;
  std::string actor_, employee_;
};

// Four saves of one block give four entries: a create, an update of two fields, one of the notes
// alone, and one that changes nothing.
TEST_F(ScheduleServiceTest, ACreateIsAuditedBareAndAnUpdateWithItsChangedFieldsOnly) {
  UpsertStaffScheduleRequest create;
  create.employee_uuid = employee_;
  create.day_of_week = 1;
  create.start_time = "08:00";
  create.end_time = "12:00";
  auto created = service_->UpsertSchedule(create, actor_);
  ASSERT_TRUE(created.success) << created.error;
  EXPECT_EQ(created.message, "Schedule saved successfully");
  EXPECT_EQ(created.data.employee_name, "amina");
  EXPECT_FALSE(created.data.notes);
  const std::string uuid = created.data.uuid;

  auto other = db_->InsertEmployee("nadia", "doctor");
  ASSERT_TRUE(other);
  // Starts from the create's values, so the fields not set below are unchanged and must stay out
  // of the audit entry.
  UpsertStaffScheduleRequest update = create;
  update.uuid = uuid;
  update.employee_uuid = *other;  // a block never moves: nothing recorded for it
  update.day_of_week = 3;
  update.end_time = "13:00";
  // The stored notes go from absent to empty, which the answer shows but the audit entry does not.
  update.notes = "";
  auto updated = service_->UpsertSchedule(update, actor_);
  ASSERT_TRUE(updated.success) << updated.error;
  EXPECT_EQ(updated.data.employee_uuid, employee_);
  EXPECT_EQ(updated.data.employee_name, "amina");
  EXPECT_EQ(updated.data.notes, std::string(""));

  // Absent and empty notes both show as a dash, so this update changes only the notes.
  update.notes = "Leaves at noon on Tuesdays";
  ASSERT_TRUE(service_->UpsertSchedule(update, actor_).success);
  // Leaving the notes out keeps the stored text, so this fourth save changes no field.
  update.notes.reset();
  auto kept = service_->UpsertSchedule(update, actor_);
  ASSERT_TRUE(kept.success) << kept.error;
  EXPECT_EQ(kept.data.notes, "Leaves at noon on Tuesdays");

  const auto entries = Audits(uuid);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].operation, "create");
  EXPECT_FALSE(entries[0].details);
  EXPECT_FALSE(entries[0].changes);
  EXPECT_EQ(entries[1].operation, "update");
  // Only the day and the end time appear; the other employee that was named and the empty note
  // leave no trace.
  EXPECT_EQ(entries[1].details, "dayOfWeek: 1 \u2192 3; endTime: 12:00 \u2192 13:00");
  // The same two changes in structured form, with the day written as text.
  EXPECT_EQ(entries[1].changes, R"([{"Field":"dayOfWeek","Old":"1","New":"3"},)"
                                R"({"Field":"endTime","Old":"12:00","New":"13:00"}])");
  EXPECT_EQ(entries[2].details, "notes: \u2014 \u2192 Leaves at noon on Tuesdays");
  // The update is still audited, but with no details to show.
  EXPECT_FALSE(entries[3].details);  // nothing changed
}

// An empty actor does not stop the save; it only leaves it without an audit entry.
TEST_F(ScheduleServiceTest, WithoutAnActorNothingIsAudited) {
  UpsertStaffScheduleRequest create;
  create.employee_uuid = employee_;
  create.start_time = "08:00";
  create.end_time = "12:00";
  auto created = service_->UpsertSchedule(create, "");
  ASSERT_TRUE(created.success) << created.error;
  // The day was never set on the request, and its default of 0 is a valid day, so the block lands
  // on Sunday.
  EXPECT_EQ(created.data.day_of_week, 0);
  EXPECT_TRUE(Audits(created.data.uuid).empty());
}

// The UUID is well formed and the other fields are valid, so the save gets as far as the write
// before it fails.
TEST_F(ScheduleServiceTest, AnUnknownEmployeeFailsTheWriteAndLeavesNothing) {
  UpsertStaffScheduleRequest create;
  create.employee_uuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  create.day_of_week = 2;
  create.start_time = "08:00";
  create.end_time = "12:00";
  auto answer = service_->UpsertSchedule(create, actor_);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.message, "Failed to save the schedule");
  // The database's own text is passed on in the error, while the message stays the service's
  // sentence.
  EXPECT_NE(answer.error.find("FOREIGN KEY"), std::string::npos) << answer.error;
  // A failed query counts as -1 here, so only a real count of zero passes.
  EXPECT_EQ(models::QueryOne<std::int64_t>(db_->pool(), "SELECT COUNT(*) FROM staff_schedules")
                .value_or(-1),
            0);
  // The audit entry is written after the commit, which this save never reached.
  EXPECT_EQ(
      models::QueryOne<std::int64_t>(db_->pool(), "SELECT COUNT(*) FROM audit_logs").value_or(-1),
      0);
}

TEST_F(ScheduleServiceTest, AFailedListAnswersItsMessage) {
  // Dropping the table is a simple way to make the list query itself fail.
  ASSERT_TRUE(db_->Exec("DROP TABLE staff_schedules"));
  auto answer = service_->ListSchedules();
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.message, "Failed to list the schedule");
  // Only the presence of an error is checked, since its wording comes from the database.
  EXPECT_FALSE(answer.error.empty());
}

}  // namespace
}  // namespace norvessa::routes::staff_schedules
