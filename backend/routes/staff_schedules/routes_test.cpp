// The /staff-schedules routes through real HTTPS on loopback: a save and its announcement,
// the save's refusals in their order as a table, what is not found, the list's order, notes
// left out or sent empty, and a block that keeps its employee, for every role.

#include "routes/staff_schedules/routes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "tests/server/harness.h"

namespace norvessa::routes::staff_schedules {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed but never stored, so it passes format checks and fails only on lookup; it serves as
// an unknown block and as an unknown employee.
constexpr const char* kUnknownBlock = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Each test gets its own server and database, one employee for each of the four roles and a
// broadcaster that records what is announced.
class ScheduleRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before anything is set up, and TearDown still runs afterwards.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // Silences the log for the test; the earlier sink is kept so that TearDown can put it back.
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    // The harness offers its own broadcaster, which is ignored so that announcements land in
    // recorder_, where the tests can read them.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
      staff_[role] = h_->Employee(role);
    }
  }
  void TearDown() override {
    // The server goes first: its handlers refer to recorder_, and what it logs while stopping
    // still meets the silent sink.
    h_.reset();
    // Empty when SetUp skipped before replacing the sink, in which case there is nothing to
    // restore.
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // The role picks whose token signs the request. A null body is sent as an empty text, not as the
  // word "null".
  Response Call(const std::string& method, const std::string& path, const Json& body = nullptr,
                const std::string& role = "assistant") {
    return h_->As(method, "/api/v1/staff-schedules" + path, station_, staff_[role].token,
                  body.is_null() ? "" : body.dump());
  }
  // The role here names the employee the block belongs to, not the one who makes the call.
  Json Block(const std::string& employee_role, int day, const char* start, const char* end) {
    return Json{{"employeeUuid", staff_[employee_role].uuid},
                {"dayOfWeek", day},
                {"startTime", start},
                {"endTime", end}};
  }
  // Expects success and returns the saved block. The checks are not fatal, so a refused save is
  // reported with its body and the test goes on.
  Json Save(const Json& body, const std::string& role = "assistant") {
    Response r = Call("POST", "/upsert", body, role);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["message"], "Schedule saved successfully") << r.body;
    return r.json()["data"];
  }
  // UUIDs in the order the server sent them, so comparing the vector also checks the sorting.
  std::vector<std::string> ListedUuids() {
    Response r = Call("GET", "/list");
    EXPECT_EQ(r.status, 200) << r.body;
    const Json body = r.json();
    std::vector<std::string> out;
    for (const auto& s : body["data"]["schedules"]) out.push_back(s["uuid"]);
    return out;
  }
  // The whole body is compared, so a refusal carries these two keys and no message. The status is
  // 400 even when the block was not found.
  static void ExpectRefusal(const Response& r, const std::string& error) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }
  // A failed query gives -1, which no expected count can equal, so it cannot pass for an empty
  // table.
  std::int64_t Count(const std::string& sql) {
    return models::QueryOne<std::int64_t>(h_->db().pool(), sql).value_or(-1);
  }

  log::Sink prev_sink_;
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  std::map<std::string, norvessa::testing::Staff> staff_;
};

// The assistant saves a block for the doctor, which keeps the caller and the block's employee
// apart in the checks below.
TEST_F(ScheduleRoutesTest, ASavedBlockIsAnsweredWholeAndAnnounced) {
  const Json block = Save(Block("doctor", 2, "09:00", "17:00"));
  const std::vector<std::string> keys = [&] {
    std::vector<std::string> out;
    for (const auto& [key, value] : block.items()) out.push_back(key);
    return out;
  }();
  // Comparing vectors fixes the order of the keys as well as their names. There is no "notes" key
  // because none was sent.
  EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "employeeUuid", "employeeName", "dayOfWeek",
                                            "startTime", "endTime", "createdAt", "updatedAt"}));
  EXPECT_EQ(block["employeeUuid"], staff_["doctor"].uuid);
  EXPECT_FALSE(block["employeeName"].get<std::string>().empty());
  EXPECT_EQ(block["dayOfWeek"], 2);

  const auto events = recorder_.events();  // a copy
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0];
  EXPECT_EQ(event.Entity, "staff_schedule");
  EXPECT_EQ(event.Operation, "upsert");
  EXPECT_EQ(event.UUID, block["uuid"].get<std::string>());
  // Listeners receive the same object as the caller, down to the timestamps.
  EXPECT_EQ(event.Data, block);
  // The audit entry is signed by the assistant who made the call, not by the doctor the block is
  // for.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create' AND "
                  "entity_type = 'staff_schedule' AND employee_uuid = '" +
                  staff_["assistant"].uuid + "'"),
            1);
}

// Bodies with several faults show which check comes first: the employee, then the day, then the
// times.
TEST_F(ScheduleRoutesTest, ASaveIsRefusedByItsFirstFailingCheck) {
  const std::string doctor = staff_["doctor"].uuid;
  auto body = [&](const std::string& employee, int day, const char* start, const char* end) {
    return Json{
        {"employeeUuid", employee}, {"dayOfWeek", day}, {"startTime", start}, {"endTime", end}};
  };
  struct Case {
    Json body;
    const char* error;
  };
  // The first body is wrong in every field and reports only the employee; a missing employee key
  // reads like an empty one. "9:00" to "10:00" is refused for its missing zero, and "abc" to "abd"
  // would pass the comparison but has no clock form. A text for the day fails while decoding,
  // before any of these checks.
  const Case cases[] = {
      {body("", 9, "x", ""), "missing employee"},
      {Json{{"dayOfWeek", 1}, {"startTime", "08:00"}, {"endTime", "09:00"}}, "missing employee"},
      {body(doctor, -1, "x", ""), "invalid day"},
      {body(doctor, 7, "08:00", "09:00"), "invalid day"},
      {body(doctor, 1, "17:00", "09:00"), "invalid time range"},
      {body(doctor, 1, "09:00", "09:00"), "invalid time range"},
      {body(doctor, 1, "9:00", "10:00"), "invalid time range"},
      {body(doctor, 1, "08:00", "9:30"), "invalid time range"},
      {body(doctor, 1, "08:00", "24:00"), "invalid time range"},
      {body(doctor, 1, "08:00", "08:60"), "invalid time range"},
      {body(doctor, 1, "abc", "abd"), "invalid time range"},
      {body(doctor, 1, "", "09:00"), "invalid time range"},
      {body(doctor, 1, "08:00", ""), "invalid time range"},
      {Json{{"employeeUuid", doctor}, {"dayOfWeek", "1"}}, ""},  // decoder's text
  };
  for (const auto& c : cases) {
    Response r = Call("POST", "/upsert", c.body);
    // An empty expected error means the wording belongs to the decoder, so only the status and the
    // presence of some text are checked.
    if (*c.error == '\0') {
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.json()["success"], false);
      EXPECT_FALSE(r.json()["error"].get<std::string>().empty());
    } else {
      ExpectRefusal(r, c.error);
    }
  }
  // This body passes each check of the service, and it is the database that refuses the unknown
  // employee.
  ExpectRefusal(Call("POST", "/upsert", body(kUnknownBlock, 1, "08:00", "09:00")),
                "FOREIGN KEY constraint failed");
  // None of the refusals above left a row or an announcement behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM staff_schedules"), 0);
  EXPECT_TRUE(recorder_.events().empty());

  // The bounds of the week and of the day are accepted.
  Save(body(doctor, 0, "00:00", "23:59"));
  // Saturday is day 6, the last one accepted; 7 was refused above.
  Save(body(doctor, 6, "09:00", "17:00"));
}

// A deleted block behaves like one that never existed, for a second deletion as for an update.
TEST_F(ScheduleRoutesTest, WhatIsGoneOrMalformedIsNotFound) {
  const Json block = Save(Block("doctor", 1, "08:00", "12:00"));
  const std::string uuid = block["uuid"];
  // Drops the save's announcement, so the single event expected below is the deletion's own.
  recorder_.Clear();

  Response deleted = Call("DELETE", "/" + uuid);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.json()["message"], "Schedule deleted successfully");
  EXPECT_EQ(deleted.json()["data"]["uuid"], uuid);
  // The deletion does not look the employee up, so the name comes back empty.
  EXPECT_EQ(deleted.json()["data"]["employeeName"], "");
  ASSERT_EQ(recorder_.events().size(), 1u);
  EXPECT_EQ(recorder_.events()[0].Entity, "staff_schedule");
  EXPECT_EQ(recorder_.events()[0].Operation, "delete");
  EXPECT_EQ(recorder_.events()[0].UUID, uuid);
  recorder_.Clear();

  ExpectRefusal(Call("DELETE", "/" + uuid), "not found");
  // A save that carries a UUID is an update. It neither revives a deleted block nor creates one
  // under a UUID chosen by the caller.
  Json again = Block("doctor", 2, "08:00", "12:00");
  again["uuid"] = uuid;
  ExpectRefusal(Call("POST", "/upsert", again), "not found");
  again["uuid"] = kUnknownBlock;
  ExpectRefusal(Call("POST", "/upsert", again), "not found");
  // The controller refuses this one by its form, hence a different text from the lookups above.
  ExpectRefusal(Call("DELETE", "/not-a-uuid"), "UUID must be a valid UUID");
  // Covers the four refusals since the last Clear.
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_TRUE(ListedUuids().empty());
}

// The block belongs to the assistant in each round, so the other three roles are changing someone
// else's schedule.
TEST_F(ScheduleRoutesTest, EveryRoleSavesAndDeletes) {
  for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
    const Json block = Save(Block("assistant", 3, "08:00", "12:00"), role);
    Response r = Call("DELETE", "/" + block["uuid"].get<std::string>(), nullptr, role);
    EXPECT_EQ(r.status, 200) << role << " " << r.body;
  }
}

// Day 0 is Sunday and comes first; within a day the earlier start wins.
TEST_F(ScheduleRoutesTest, TheListGoesFromSundayAndByStartTime) {
  Response empty = Call("GET", "/list");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.json()["message"], "Schedule retrieved successfully");
  // With no blocks the answer holds an empty array, neither null nor a missing key.
  EXPECT_EQ(empty.json()["data"], (Json{{"schedules", Json::array()}}));

  // Saved out of order on purpose: the later Monday block comes first and Sunday last, so
  // insertion order cannot pass for the sorted one.
  const std::string monday_late = Save(Block("doctor", 1, "14:30", "18:00"))["uuid"];
  const std::string saturday = Save(Block("doctor", 6, "08:00", "12:00"))["uuid"];
  const std::string monday_early = Save(Block("assistant", 1, "08:00", "12:00"))["uuid"];
  const std::string sunday = Save(Block("manager", 0, "10:00", "11:00"))["uuid"];
  EXPECT_EQ(ListedUuids(), (std::vector<std::string>{sunday, monday_early, monday_late, saturday}));
}

// One block goes through each form the notes can take: left out, text, left out again, null and
// empty.
TEST_F(ScheduleRoutesTest, NotesLeftOutAreKeptAndAnEmptyNoteIsStored) {
  Json body = Block("doctor", 4, "08:00", "12:00");
  const Json created = Save(body);
  // Notes that were never given are absent from the answer instead of being null or empty.
  EXPECT_FALSE(created.contains("notes"));
  // From here on each save updates this block instead of creating another.
  body["uuid"] = created["uuid"];

  body["notes"] = "Leaves early";
  EXPECT_EQ(Save(body)["notes"], "Leaves early");
  body.erase("notes");
  EXPECT_EQ(Save(body)["notes"], "Leaves early");
  body["notes"] = nullptr;  // null reads as left out
  EXPECT_EQ(Save(body)["notes"], "Leaves early");
  body["notes"] = "";
  const Json emptied = Save(body);
  // An empty note is a stored value, so the key has to be present; checking this first keeps it
  // apart from absent notes.
  ASSERT_TRUE(emptied.contains("notes"));
  EXPECT_EQ(emptied["notes"], "");
  EXPECT_EQ(Call("GET", "/list").json()["data"]["schedules"][0]["notes"], "");
}

// The update names the manager and also moves the day from 4 to 5, so the test shows the day
// changing while the employee stays.
TEST_F(ScheduleRoutesTest, AnUpdateNamingAnotherEmployeeKeepsTheStoredOne) {
  Json body = Block("doctor", 4, "08:00", "12:00");
  const Json created = Save(body);
  recorder_.Clear();
  body = Block("manager", 5, "09:00", "13:00");
  // The body was rebuilt from nothing, so without this UUID the save would create a second block.
  body["uuid"] = created["uuid"];
  const Json updated = Save(body);
  EXPECT_EQ(updated["employeeUuid"], staff_["doctor"].uuid);
  EXPECT_EQ(updated["employeeName"], created["employeeName"]);
  EXPECT_EQ(updated["dayOfWeek"], 5);
  EXPECT_EQ(updated["createdAt"], created["createdAt"]);
  ASSERT_EQ(recorder_.events().size(), 1u);
  // The announcement is made from the stored block, so listeners do not see the employee the
  // request named.
  EXPECT_EQ(recorder_.events()[0].Data["employeeUuid"], staff_["doctor"].uuid);
}

}  // namespace
}  // namespace norvessa::routes::staff_schedules
