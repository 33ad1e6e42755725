// The staff accounts through real HTTPS on loopback.

#include <gtest/gtest.h>

#include "core/middleware/middleware.h"
#include "routes/auth/routes.h"
#include "routes/employees/staff/routes.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

// Exercises the staff account routes over a live server: creating, updating, switching on and off,
// and who may do which. Most tests create accounts as the administrator, post a change, then
// compare the reply with the audit log, the broadcasts or the staff list. One upsert path serves
// both creation and update, and a uuid in the body is what selects the update. Accounts, events
// and audit rows pile up within a test, so later steps depend on earlier ones and events are
// cleared before they are counted again.
class StaffRoutesTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    if (IsSkipped()) return;
    Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster& b) {
      // The login route is registered as well because the first test proves a saved account by
      // logging in. The limit of 1000 is far above the two logins made there.
      routes::auth::RegisterRoutes(api, pool,
                                   middleware::NewIPRateLimiter(1000, std::chrono::seconds(60)));
      routes::staff::RegisterRoutes(api, pool, b);
    });
    // The whole Staff record is kept, not just its token, because the administrator's uuid is
    // needed to edit and switch its own account.
    admin_ = h_->Employee("admin");
  }
  Response Upsert(const Json& body, const std::string& token) {
    return Post("/staff/upsert", body, token);
  }
  // Without a uuid this body creates an account. Tests turn it into an update by adding one, and
  // erase the password when it should stay as it is. The "Name " prefix shows up again in the
  // expected audit text.
  Json NewAccount(const std::string& username, const std::string& role) {
    return Json{{"fullName", "Name " + username},
                {"username", username},
                {"password", "secret-1"},
                {"roleName", role}};
  }
  // Creates through the route, not by SQL, so the call also leaves a broadcast and an audit row
  // behind. The status check does not stop the test, so a caller can receive an empty uuid.
  std::string Created(const std::string& username, const std::string& role) {
    auto r = Upsert(NewAccount(username, role), admin_.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"].value("uuid", "");
  }
  Staff admin_;
};

TEST_F(StaffRoutesTest, CreateNumbersFoldsAnnouncesAndAudits) {
  auto r = Upsert(Json{{"fullName", "  Ali Bensaid "},
                       {"username", "  Dr.Ali "},
                       {"password", "secret-1"},
                       {"roleName", "doctor"},
                       {"phoneNumber", ""}},
                  admin_.token);
  ASSERT_EQ(r.status, 200) << r.body;
  Json d = r.json()["data"];
  EXPECT_EQ(r.json()["message"], "Staff account saved successfully");
  EXPECT_EQ(d["fullName"], "Ali Bensaid");
  EXPECT_EQ(d["username"], "dr.ali");
  // An empty phone number that was sent comes back as an empty string, whereas the email, which
  // was not sent, is left out of the reply altogether.
  EXPECT_EQ(d["phoneNumber"], "");
  EXPECT_FALSE(d.contains("email"));
  EXPECT_EQ(d["roleName"], "doctor");
  EXPECT_EQ(d["isActive"], true);
  // The harness's administrator took 19954 by a raw insert without moving the counter.
  EXPECT_EQ(d["employeeNumber"], 19954 + 1);

  auto events = broadcaster_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "staff");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, d["uuid"].get<std::string>());

  // Looked up by the new account's uuid, so audit rows of other entities cannot satisfy the check.
  auto audit = models::QueryOne<std::string>(
      h_->db().pool(), "SELECT operation_type FROM audit_logs WHERE entity_uuid = ?",
      d["uuid"].get<std::string>());
  ASSERT_TRUE(audit);
  EXPECT_EQ(*audit, "create");

  // The name saved with capitals and blanks logs in, sent either way.
  EXPECT_EQ(Post("/auth/login", Json{{"username", "Dr.Ali"}, {"password", "secret-1"}}, "").status,
            200);
  EXPECT_EQ(Post("/auth/login", Json{{"username", "dr.ali"}, {"password", "secret-1"}}, "").status,
            200);
}

TEST_F(StaffRoutesTest, UpdateKeepsWhatIsNotSentAndRecordsThePasswordChange) {
  std::string uuid = Created("amina", "assistant");
  ASSERT_FALSE(uuid.empty());
  auto r = Upsert(Json{{"uuid", uuid},
                       {"fullName", "Amina B"},
                       {"username", "amina"},
                       {"roleName", "assistant"},
                       {"password", "another-1"}},
                  admin_.token);
  ASSERT_EQ(r.status, 200) << r.body;
  // The filter on 'update' passes over the 'create' row that Created left for the same uuid.
  auto details = models::QueryOne<std::optional<std::string>>(
      h_->db().pool(),
      "SELECT details FROM audit_logs WHERE entity_uuid = ? AND operation_type = 'update'", uuid);
  ASSERT_TRUE(details && *details);
  // Only changed fields are listed: username and role were sent with their old values and do not
  // appear. The password is noted as changed without either value being written to the log.
  EXPECT_EQ(**details, "fullName: Name amina → Amina B; password: unchanged → changed");
}

TEST_F(StaffRoutesTest, DuplicateUsernamesAreRefusedOnCreateAndUpdate) {
  std::string amina = Created("amina", "assistant");
  std::string karim = Created("karim", "assistant");

  // Trimming and lower-casing turn " AMINA " into "amina", so the comparison has to run on the
  // folded name, not on the text as sent.
  auto create = Upsert(NewAccount(" AMINA ", "doctor"), admin_.token);
  EXPECT_EQ(create.status, 400);
  EXPECT_EQ(create.json()["error"], "username already exists");

  // One body serves both checks. Under karim's uuid the name "Amina" folds to one held by another
  // account and is refused; under amina's own uuid it must not count as a duplicate of itself.
  Json update = NewAccount("Amina", "assistant");
  update["uuid"] = karim;
  update.erase("password");
  auto refused = Upsert(update, admin_.token);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["error"], "username already exists");

  update["uuid"] = amina;  // the account keeps its own name
  EXPECT_EQ(Upsert(update, admin_.token).status, 200);
}

TEST_F(StaffRoutesTest, NoSecondAdministrator) {
  std::string assistant = Created("amina", "assistant");
  Json promote = NewAccount("amina", "assistant");
  promote["uuid"] = assistant;
  promote["roleName"] = "admin";
  // Both ways to a second administrator are tried: a new account created with the role, and an
  // existing assistant raised to it.
  for (const Json& body : {NewAccount("second", "admin"), promote}) {
    auto r = Upsert(body, admin_.token);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error"], "only one admin account is allowed");
  }
  // The administrator and amina make 2, so the refused creation left no row.
  EXPECT_EQ(Get("/staff/list", admin_.token).json()["data"]["staff"].size(), 2u);
}

TEST_F(StaffRoutesTest, TheAdministratorKeepsItsRoleAndStaysActive) {
  Json self = NewAccount("admin1", "manager");
  self["uuid"] = admin_.uuid;
  self.erase("password");  // a new password would end this very session
  auto demote = Upsert(self, admin_.token);
  EXPECT_EQ(demote.status, 400);
  EXPECT_EQ(demote.json()["error"], "cannot change the only admin's role");

  // Same body with the role put back. It passes, which shows that the role change caused the
  // refusal and not the edit of the administrator's own account.
  self["roleName"] = "admin";
  EXPECT_EQ(Upsert(self, admin_.token).status, 200);

  // isActive is left out, which the route reads as false, so this is a request to deactivate.
  auto off = Post("/staff/set-active", Json{{"uuid", admin_.uuid}}, admin_.token);
  EXPECT_EQ(off.status, 400);
  EXPECT_EQ(off.json()["error"], "cannot deactivate the only admin");
}

// A manager may create, edit and switch assistants and edit their own account, but may not change
// a role or touch doctors and other managers. The target accounts are created by the
// administrator, since a manager could not create the doctor or the second manager.
TEST_F(StaffRoutesTest, ManagerLimits) {
  Staff manager = h_->Employee("manager");
  std::string assistant = Created("amina", "assistant");
  std::string doctor = Created("karim", "doctor");
  std::string other_manager = Created("nadia", "manager");

  // Leaves the password out, so editing the manager's own account does not end the session whose
  // token the later cases still use.
  auto edit = [](const std::string& uuid, const std::string& username, const std::string& role) {
    return Json{{"uuid", uuid}, {"fullName", "Edited"}, {"username", username}, {"roleName", role}};
  };
  struct Case {
    const char* name;
    std::string path;
    Json body;
    int status;
    std::string error;  // for refusals
  };
  // The cases share one database and run in this order. Promoting an assistant passes the check on
  // whose account it is and fails on the role, while editing a doctor fails on the account itself,
  // hence the different messages. Switching their own account is refused even with isActive true,
  // which would change nothing.
  const Case cases[] = {
      {"create an assistant", "/staff/upsert", NewAccount("new-assistant", "assistant"), 200, ""},
      {"create a doctor", "/staff/upsert", NewAccount("new-doctor", "doctor"), 403,
       "Managers can only create assistant accounts"},
      {"edit an assistant", "/staff/upsert", edit(assistant, "amina", "assistant"), 200, ""},
      {"promote an assistant", "/staff/upsert", edit(assistant, "amina", "manager"), 403,
       "Managers can't change an account's role"},
      {"edit a doctor", "/staff/upsert", edit(doctor, "karim", "doctor"), 403,
       "Managers can only edit their own account or an assistant's"},
      {"edit another manager", "/staff/upsert", edit(other_manager, "nadia", "manager"), 403,
       "Managers can only edit their own account or an assistant's"},
      {"edit their own account", "/staff/upsert", edit(manager.uuid, "manager-x", "manager"), 200,
       ""},
      {"change their own role", "/staff/upsert", edit(manager.uuid, "manager-x", "doctor"), 403,
       "Managers can't change an account's role"},
      {"switch an assistant", "/staff/set-active", Json{{"uuid", assistant}, {"isActive", false}},
       200, ""},
      {"switch a doctor", "/staff/set-active", Json{{"uuid", doctor}, {"isActive", false}}, 403,
       "Managers can only activate or deactivate assistant accounts"},
      {"switch their own account", "/staff/set-active",
       Json{{"uuid", manager.uuid}, {"isActive", true}}, 403,
       "Managers can only activate or deactivate assistant accounts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Post(c.path, c.body, manager.token);
    EXPECT_EQ(r.status, c.status) << r.body;
    // A successful reply has no error text to compare, so those cases leave the field empty.
    if (c.status != 200) {
      EXPECT_EQ(r.json()["error"], c.error);
    }
  }

  for (const std::string role : {"doctor", "assistant"}) {
    Staff s = h_->Employee(role);
    auto r = Get("/staff/list", s.token);
    EXPECT_EQ(r.status, 403) << role;
    EXPECT_EQ(r.json()["error"], "You don't have access to this");
  }
}

TEST_F(StaffRoutesTest, SwitchingAnAccountTakesItsPractitionerAlong) {
  std::string doctor = Created("karim", "doctor");
  auto profile = h_->db().InsertPractitioner("Dr Karim", doctor);
  ASSERT_TRUE(profile);
  // Drops the broadcast left by creating the account, so the count below covers the switch alone.
  broadcaster_.Clear();

  auto off = Post("/staff/set-active", Json{{"uuid", doctor}}, admin_.token);  // no isActive
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json()["data"]["isActive"], false);
  auto events = broadcaster_.events();
  // One switch sends two events, the practitioner's first and the account's second; the indexes
  // below rely on that order.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Entity, "practitioner");
  EXPECT_EQ(events[0].UUID, *profile);
  EXPECT_EQ(events[0].Data["isActive"], false);
  EXPECT_EQ(events[1].Entity, "staff");
  auto active = models::QueryOne<std::int64_t>(
      h_->db().pool(), "SELECT is_active FROM practitioners WHERE uuid = ?", *profile);
  // The fallback of -1 keeps a failed or empty query from passing as the inactive value 0.
  EXPECT_EQ(active.value_or(-1), 0);
  auto details = models::QueryOne<std::optional<std::string>>(
      h_->db().pool(),
      "SELECT details FROM audit_logs WHERE entity_uuid = ? AND operation_type = 'update'", doctor);
  ASSERT_TRUE(details && *details);
  EXPECT_EQ(**details, "active: yes → no");

  // Cleared again, otherwise the two events of the deactivation would bring the final count to 4.
  broadcaster_.Clear();
  ASSERT_EQ(
      Post("/staff/set-active", Json{{"uuid", doctor}, {"isActive", true}}, admin_.token).status,
      200);
  EXPECT_EQ(models::QueryOne<std::int64_t>(
                h_->db().pool(), "SELECT is_active FROM practitioners WHERE uuid = ?", *profile)
                .value_or(-1),
            1);
  EXPECT_EQ(broadcaster_.events().size(), 2u);
}

TEST_F(StaffRoutesTest, RefusalsOfTheService) {
  struct Case {
    const char* name;
    std::string path;
    Json body;
    int status;
    std::string error;
  };
  Json no_password = NewAccount("nopass", "assistant");
  no_password.erase("password");
  Json unknown = NewAccount("ghost", "assistant");
  // A freshly made uuid is well formed but belongs to no account, so the request gets as far as
  // the lookup and ends in 404 instead of creating one.
  unknown["uuid"] = NewUuidV7();
  // "blank name" blanks the username: the full name still reads "Name" plus spaces, so the
  // username is the missing field. "Doctor" is refused because roles, unlike usernames, are not
  // folded to lower case.
  const Case cases[] = {
      {"blank name", "/staff/upsert", NewAccount("   ", "assistant"), 400,
       "missing required field"},
      {"role with a capital", "/staff/upsert", NewAccount("amina", "Doctor"), 400, "invalid role"},
      {"new account without password", "/staff/upsert", no_password, 400, "missing password"},
      {"unknown account", "/staff/upsert", unknown, 404, "Staff account not found"},
      {"switch an unknown account", "/staff/set-active", Json{{"uuid", NewUuidV7()}}, 404,
       "Staff account not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Post(c.path, c.body, admin_.token);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.json()["error"], c.error);
    // Two members in the body, the error being one of them, so a refusal carries no further data.
    EXPECT_EQ(r.json().size(), 2u);
  }
  auto list = Get("/staff/list", admin_.token);
  ASSERT_EQ(list.status, 200);
  // Only the administrator is left in the list.
  EXPECT_EQ(list.json()["data"]["staff"].size(), 1u);  // nothing was saved
}

}  // namespace
}  // namespace norvessa::testing
