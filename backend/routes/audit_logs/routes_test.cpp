// The /audit-logs routes through real HTTPS on loopback: the trail's paging as a table of
// query strings, its filter against the whole trail's counts, the administrator's guard on
// the trail while a history stays open to every role, the history's required keys, and
// which of the two carries labels and which changes.

#include "routes/audit_logs/routes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "tests/server/harness.h"

namespace norvessa::routes::audit_logs {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Runs a fresh server for each test with one employee per role. Tests write trail entries straight
// into the database with Entries and read them back over HTTP with Get.
class AuditLogRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp at once, so the members below stay empty. TearDown still runs
    // and has to cope with that.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // Silences the log during the test and keeps the earlier sink for TearDown to put back.
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    // Only this group's routes are registered. They announce nothing, so the broadcaster is
    // ignored.
    options.register_routes = [](http::RouterGroup& api, database::Pool& pool,
                                 broadcast::Broadcaster&) { RegisterRoutes(api, pool); };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    // These names are the keys Get looks up, so a role used in a test must be listed here.
    for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
      staff_[role] = h_->Employee(role);
    }
  }
  void TearDown() override {
    // The server goes first, so whatever it logs while stopping still meets the silent sink. The
    // earlier sink is empty if SetUp skipped before replacing it.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // Sends both the station's token and the employee's. A role missing from the map would be
  // inserted with a default Staff rather than reported, so its request would go out without that
  // employee's token.
  Response Get(const std::string& path, const std::string& role = "admin") {
    return h_->As("GET", "/api/v1/audit-logs" + path, station_, staff_[role].token);
  }
  // `count` entries of `operation` about one patient record, a minute apart from `minute`.
  void Entries(int count, const std::string& operation, int minute = 0,
               const std::string& entity = "patient", const std::string& uuid = "p1") {
    for (int i = 0; i < count; ++i, ++minute) {
      char at[40];
      // Minutes past the hour carry over: minute 75 is written as 09:15. The fixed-width form
      // keeps the order of the texts the same as the order in time.
      std::snprintf(at, sizeof at, "2026-03-05T%02d:%02d:00.000Z", 8 + minute / 60, minute % 60);
      // The entry's uuid is the operation followed by the minute, as in "view40". Two calls for
      // the same operation in one test therefore need separate minute ranges.
      ASSERT_TRUE(models::Exec(h_->db().pool(),
                               "INSERT INTO audit_logs (uuid, employee_uuid, operation_type, "
                               "entity_type, entity_uuid, details, changes, created_at) "
                               "VALUES (?, ?, ?, ?, ?, 'a: 1 \u2192 2', "
                               "'[{\"Field\":\"a\",\"Old\":\"1\",\"New\":\"2\"}]', ?)",
                               operation + std::to_string(minute), staff_["doctor"].uuid, operation,
                               entity, uuid, std::string(at)));
    }
  }
  // Compares the whole body, so an extra field in a refusal fails the test as well as a wrong
  // message.
  static void ExpectRefusal(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"error", error}, {"success", false}}))
        << r.body;
  }

  log::Sink prev_sink_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  std::map<std::string, norvessa::testing::Staff> staff_;
};

TEST_F(AuditLogRoutesTest, TheTrailPagesAsAskedAndBringsOutOfRangeValuesBack) {
  // One entry more than two full pages of 20, which makes a third page holding a single entry.
  Entries(41, "view");
  struct Case {
    const char* query;
    std::size_t logs;
    std::int64_t page, per_page, total, total_pages;
    bool has_more;
  };
  // hasMore holds while page x page size is below the total: page 2 reaches 40 of 41 and has more,
  // page 3 reaches 60 and has none. A page past the end keeps its number and is empty, while zero,
  // negative or unreadable values fall back to page 1 and size 20.
  const Case cases[] = {
      {"", 20, 1, 20, 41, 3, true},
      {"?page=2", 20, 2, 20, 41, 3, true},
      {"?page=3", 1, 3, 20, 41, 3, false},
      {"?page=4", 0, 4, 20, 41, 3, false},
      {"?page=0", 20, 1, 20, 41, 3, true},
      {"?page=x", 20, 1, 20, 41, 3, true},
      {"?perPage=0", 20, 1, 20, 41, 3, true},
      {"?perPage=-5", 20, 1, 20, 41, 3, true},
      {"?perPage=x", 20, 1, 20, 41, 3, true},
      {"?perPage=1000", 41, 1, 1000, 41, 1, false},
      // (page - 1) x page size does not fit in 64 bits: an empty page, not a wrapped offset.
      {"?page=4611686018427387904", 0, 4611686018427387904, 20, 41, 3, false},
      {"?page=4611686018427387904&perPage=1000", 0, 4611686018427387904, 1000, 41, 1, false},
      {"?operationType=restore", 0, 1, 20, 0, 0, false},
  };
  for (const auto& c : cases) {
    Response r = Get(std::string("/list") + c.query);
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
    const Json body = r.json();
    EXPECT_EQ(body["message"], "Audit logs retrieved successfully");
    EXPECT_EQ(body["data"]["logs"].size(), c.logs) << c.query;
    const Json& p = body["data"]["pagination"];
    // The echoed page and size are the values actually used, so "?page=0" must report page 1.
    EXPECT_EQ(p, (Json{{"page", c.page},
                       {"perPage", c.per_page},
                       {"total", c.total},
                       {"totalPages", c.total_pages},
                       {"hasMore", c.has_more}}))
        << c.query;
  }
  // Newest first, across pages.
  const Json first = Get("/list").json()["data"]["logs"];
  // The 41 entries run from view0 to view40. Page 1 goes from view40 down to view21, page 2 ends
  // at view1, and view0 is left alone on page 3.
  EXPECT_EQ(first[0]["uuid"], "view40");
  EXPECT_EQ(first[19]["uuid"], "view21");
  EXPECT_EQ(Get("/list?page=3").json()["data"]["logs"][0]["uuid"], "view0");
}

TEST_F(AuditLogRoutesTest, AnEmptyTrailHasNoPages) {
  Response r = Get("/list");
  ASSERT_EQ(r.status, 200) << r.body;
  // An empty array, not null or a missing key, so a client can loop over it without a check.
  EXPECT_EQ(r.json()["data"]["logs"], Json::array());
  EXPECT_EQ(r.json()["data"]["pagination"]["totalPages"], 0);
  EXPECT_EQ(r.json()["data"]["pagination"]["hasMore"], false);
  EXPECT_EQ(r.json()["data"]["stats"]["total"], 0);
}

TEST_F(AuditLogRoutesTest, AFilterNarrowsTheListWhileTheCountsCoverTheWholeTrail) {
  // Separate minute ranges keep the entries' times apart. The four calls make 3 + 4 + 2 + 1 = 10
  // entries.
  Entries(3, "print");
  Entries(4, "view", 10);
  Entries(2, "export", 20);
  Entries(1, "restore", 30);
  Response r = Get("/list?operationType=print");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json data = r.json()["data"];
  ASSERT_EQ(data["logs"].size(), 3u);
  for (const auto& e : data["logs"]) EXPECT_EQ(e["operationType"], "print");
  EXPECT_EQ(data["pagination"]["total"], 3);
  // The two exports count towards the total but have no counter of their own, so the listed
  // counters add up to 8 while the total is 10. The page's total follows the filter and is 3.
  EXPECT_EQ(data["stats"], (Json{{"total", 10},
                                 {"create", 0},
                                 {"update", 0},
                                 {"delete", 0},
                                 {"restore", 1},
                                 {"view", 4},
                                 {"print", 3}}));
}

TEST_F(AuditLogRoutesTest, OnlyTheAdministratorReadsTheTrailWhileEveryRoleReadsAHistory) {
  Entries(2, "update");
  for (const char* role : {"doctor", "manager", "assistant"}) {
    // The same employee is refused the trail and then given a history, which shows that the role
    // guard covers only the sub-group.
    ExpectRefusal(Get("/list", role), 403, "You don't have access to this");
    Response history = Get("/entity?entityType=patient&entityUuid=p1", role);
    ASSERT_EQ(history.status, 200) << role << " " << history.body;
    EXPECT_EQ(history.json()["data"]["entries"].size(), 2u) << role;
  }
  EXPECT_EQ(Get("/list").status, 200);
  // No employee token at all: the server's employee check answers before either route.
  EXPECT_EQ(
      h_->As("GET", "/api/v1/audit-logs/entity?entityType=patient&entityUuid=p1", station_, "")
          .status,
      401);
}

TEST_F(AuditLogRoutesTest, AHistoryNeedsBothKeys) {
  // The last query names entityType with no value, which must be refused just like a missing key.
  // The assistant may read histories, so the refusal comes from the keys and not from the role.
  for (const char* query :
       {"?entityType=patient", "?entityUuid=p1", "", "?entityType=&entityUuid=p1"}) {
    ExpectRefusal(Get(std::string("/entity") + query, "assistant"), 400,
                  "entityType and entityUuid are required");
  }
  // The UUID's form is not checked: an unknown record has an empty history.
  Response r = Get("/entity?entityType=patient&entityUuid=not-a-uuid", "assistant");
  // Past the key check, a record without entries is a success with an empty list, not a 404.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["data"]["entries"], Json::array());
  EXPECT_EQ(r.json()["message"], "Record history retrieved successfully");
}

TEST_F(AuditLogRoutesTest, TheTrailCarriesLabelsAndAHistoryCarriesChanges) {
  auto patient = h_->db().InsertPatient("Amina", "Benali");
  ASSERT_TRUE(patient);
  // The schedule entry is a minute later, so newest first puts it at index 0 and the patient's at
  // index 1.
  Entries(1, "update", 0, "patient", *patient);
  Entries(1, "update", 1, "staff_schedule", "s1");

  const Json logs = Get("/list").json()["data"]["logs"];
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_FALSE(logs[0].contains("entityLabel")) << logs[0];  // the staff schedule
  // The family name comes first although the patient was inserted as first name, then last name.
  EXPECT_EQ(logs[1]["entityLabel"], "Benali Amina");
  for (const auto& e : logs) {
    EXPECT_FALSE(e.contains("changes")) << e;
    EXPECT_EQ(e["details"], "a: 1 \u2192 2");
    EXPECT_EQ(e["employeeUuid"], staff_["doctor"].uuid);
    // The number must arrive as a JSON integer, not as text.
    EXPECT_TRUE(e["employeeNumber"].is_number_integer());
  }

  // Only the patient's entry may come back: the schedule entry has another type and another uuid.
  Response r = Get("/entity?entityType=patient&entityUuid=" + *patient, "doctor");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json entries = r.json()["data"]["entries"];
  ASSERT_EQ(entries.size(), 1u);
  const Json& e = entries[0];
  EXPECT_FALSE(e.contains("entityLabel")) << e;
  // The stored JSON text, passed on as a text.
  EXPECT_EQ(e["changes"], R"([{"Field":"a","Old":"1","New":"2"}])");
  // Collected in the order they are sent, so the comparison fixes the order of the fields as well
  // as their names. A new field in a history entry has to be added here.
  std::vector<std::string> keys;
  for (const auto& [key, value] : e.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "employeeUuid", "employeeName",
                                            "employeeNumber", "operationType", "entityType",
                                            "entityUuid", "details", "changes", "createdAt"}));
}

}  // namespace
}  // namespace norvessa::routes::audit_logs
