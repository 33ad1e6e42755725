// The role navigation access through real HTTPS on loopback.

#include <gtest/gtest.h>

#include <set>

#include "core/database/models/role_nav_access.h"
#include "routes/role_permissions/routes.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

// Drives /role-access/list and /role-access/set over a live server and checks the replies, the
// broadcasts and the database rows against one another. The fixture starts a server with just the
// role permission routes and keeps an administrator's token, which the set calls use except where
// a manager is refused. RoleKeys reads the outcome through the API, Strings reads it through SQL.
// Rows build up within a test, so a baseline has to be read before the first replacement.
class RoleAccessRoutesTest : public AccountsTest {
 protected:
  // A skip in the base SetUp returns from that function alone, so IsSkipped is asked here before
  // the server is started and h_ is used.
  void SetUp() override {
    AccountsTest::SetUp();
    if (IsSkipped()) return;
    Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster& b) {
      routes::role_permissions::RegisterRoutes(api, pool, b);
    });
    admin_ = h_->Employee("admin").token;
  }
  // Tells two cases apart: a role that is not listed gives the string "missing", while a listed
  // role gives its navKeys as sent, which is null when it has no grants.
  Json RoleKeys(const std::string& role) {
    auto r = Get("/role-access/list", admin_);
    EXPECT_EQ(r.status, 200) << r.body;
    Json j = r.json();
    for (const auto& entry : j["data"]["roles"]) {
      if (entry["roleName"] == role) return entry["navKeys"];
    }
    return Json("missing");
  }
  // The set drops row order and duplicates, so sizes count distinct values. A failed query marks
  // the test failed and yields an empty set.
  std::set<std::string> Strings(const std::string& sql) {
    auto rows = models::QueryMany<std::string>(h_->db().pool(), sql);
    EXPECT_TRUE(rows);
    return rows ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
  }
  std::string admin_;
};

TEST_F(RoleAccessRoutesTest, ListShowsEveryRoleWithTheDefaultGrants) {
  auto r = Get("/role-access/list", h_->Employee("assistant").token);  // any employee
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"], "Role access retrieved successfully");
  Json roles = r.json()["data"]["roles"];
  ASSERT_EQ(roles.size(), 4u);
  std::vector<std::string> names;
  std::size_t total = 0;
  for (const auto& entry : roles) {
    names.push_back(entry["roleName"]);
    total += entry["navKeys"].size();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"admin", "assistant", "doctor", "manager"}));
  EXPECT_EQ(total, 55u);
  // Index 1 is the assistant because the names above come in alphabetical order; its keys are
  // sorted too.
  EXPECT_EQ(roles[1]["navKeys"],
            Json({"appointments", "billing", "dashboard", "labs", "patients"}));
}

TEST_F(RoleAccessRoutesTest, ReplacementKeepsKnownKeysAnnouncesAndRecordsDeletions) {
  std::set<std::string> before = Strings(
      "SELECT a.uuid FROM role_nav_access a JOIN roles r ON r.id = a.role_id "
      "WHERE r.name = 'doctor'");
  ASSERT_EQ(before.size(), 8u);

  auto r = Post(
      "/role-access/set",
      Json{{"roleName", "doctor"}, {"navKeys", {"patients", "unknown", "patients", "Patients"}}},
      admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"], "Role access updated successfully");
  // "unknown" and "Patients" are dropped, since keys match by exact case, but the repeated
  // "patients" stays in the reply and in the event. The stored grants hold it once, as the list
  // shows below.
  Json expected = {{"roleName", "doctor"}, {"navKeys", {"patients", "patients"}}};
  EXPECT_EQ(r.json()["data"], expected);

  auto events = broadcaster_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "role_nav_access");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, "doctor");
  EXPECT_EQ(events[0].Data, expected);

  EXPECT_EQ(RoleKeys("doctor"), Json({"patients"}));
  // The kept key keeps its grant, named by its role and key; only the removed ones are
  // recorded.
  std::set<std::string> after = Strings(
      "SELECT a.uuid FROM role_nav_access a JOIN roles r ON r.id = a.role_id "
      "WHERE r.name = 'doctor'");
  EXPECT_EQ(after, (std::set<std::string>{models::RoleNavAccessUUID("doctor", "patients")}));
  std::set<std::string> removed = before;
  removed.erase(*after.begin());
  // 8 grants before, less the kept "patients", leaves 7 to be recorded as deleted.
  ASSERT_EQ(removed.size(), 7u);
  EXPECT_EQ(Strings("SELECT entity_uuid FROM sync_deletions WHERE entity_type = 'role_nav_access'"),
            removed);

  // A second replacement records the kept grant, and only it, on top.
  ASSERT_EQ(Post("/role-access/set", Json{{"roleName", "doctor"}}, admin_).status, 200);
  // 7 from the first replacement plus "patients" makes 8. Leaving out navKeys clears the role, and
  // the missing entity_type filter shows that no other kind of deletion was written.
  EXPECT_EQ(Strings("SELECT entity_uuid FROM sync_deletions").size(), 8u);

  // A key granted again is the same grant under the same uuid.
  ASSERT_EQ(Post("/role-access/set", Json{{"roleName", "doctor"}, {"navKeys", {"labs"}}}, admin_)
                .status,
            200);
  EXPECT_EQ(Strings("SELECT a.uuid FROM role_nav_access a JOIN roles r ON r.id = a.role_id "
                    "WHERE r.name = 'doctor'"),
            (std::set<std::string>{models::RoleNavAccessUUID("doctor", "labs")}));
}

TEST_F(RoleAccessRoutesTest, AnEmptyReplacementLeavesTheRoleWithoutKeys) {
  auto r = Post("/role-access/set", Json{{"roleName", "assistant"}}, admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["data"]["navKeys"], Json::array());
  // The same empty state has two forms: the set reply carries an empty array, the list carries
  // null.
  EXPECT_TRUE(RoleKeys("assistant").is_null());
}

TEST_F(RoleAccessRoutesTest, Refusals) {
  auto manager = Post("/role-access/set", Json{{"roleName", "doctor"}, {"navKeys", {"labs"}}},
                      h_->Employee("manager").token);
  EXPECT_EQ(manager.status, 403);
  EXPECT_EQ(manager.json()["error"], "You don't have access to this");

  // Role names are matched by case, so "Doctor" finds no row and the database's own error text
  // reaches the client.
  auto unknown =
      Post("/role-access/set", Json{{"roleName", "Doctor"}, {"navKeys", {"labs"}}}, admin_);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json(), Json({{"success", false}, {"error", "sql: no rows in result set"}}));

  // Sent as raw text through As: a number in place of the key array must fail while the body is
  // read.
  auto bad = h_->As("POST", "/api/v1/role-access/set", station_, admin_, R"({"navKeys": 3})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json()["success"], false);

  EXPECT_EQ(RoleKeys("doctor").size(), 8u);  // nothing changed
  EXPECT_TRUE(broadcaster_.events().empty());
  EXPECT_TRUE(Strings("SELECT entity_uuid FROM sync_deletions").empty());
}

}  // namespace
}  // namespace norvessa::testing
