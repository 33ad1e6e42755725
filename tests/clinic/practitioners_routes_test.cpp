// The practitioner profiles through real HTTPS on loopback.

#include <gtest/gtest.h>

#include "core/base/random.h"
#include "routes/practitioners/routes.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

class PractitionerRoutesTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    if (IsSkipped()) return;
    Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster& b) {
      routes::practitioners::RegisterRoutes(api, pool, b);
    });
    admin_ = h_->Employee("admin");
  }

  Response Upsert(const Json& body, const std::string& token) {
    return Post("/practitioners/upsert", body, token);
  }
  Response Delete(const std::string& uuid, const std::string& token) {
    return h_->As("DELETE", "/api/v1/practitioners/" + uuid, station_, token);
  }
  // A profile saved by the administrator; its uuid.
  std::string Created(Json body) {
    auto r = Upsert(body, admin_.token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"].value("uuid", "");
  }
  Json Stored(const std::string& uuid) {
    return Get("/practitioners/" + uuid, admin_.token).json()["data"];
  }
  std::optional<std::string> AuditDetails(const std::string& uuid) {
    auto details = models::QueryOne<std::optional<std::string>>(
        h_->db().pool(),
        "SELECT details FROM audit_logs WHERE entity_uuid = ? AND operation_type = 'update' "
        "ORDER BY id DESC LIMIT 1",
        uuid);
    return details ? *details : std::nullopt;
  }

  Staff admin_;
};

Json FullProfile() {
  return Json{{"fullName", "Dr Amel Haddad"},   {"fullNameArabic", "\u0623\u0645\u0644"},
              {"specialty", "Cardiologie"},     {"specialtyArabic", "\u0642\u0644\u0628"},
              {"title", "Cardiologue"},         {"ordreNumber", "16-0042"},
              {"phoneNumber", "0555000000"},    {"secondaryPhoneNumber", "0666000000"},
              {"email", "amel@example.com"},    {"address", "12 rue Didouche"},
              {"bio", "Ten years at Mustapha"}, {"yearsOfExperience", 10}};
}

TEST_F(PractitionerRoutesTest, AnUpdateWithOnlyTheNameKeepsEveryOtherField) {
  Staff doctor = h_->Employee("doctor");
  ASSERT_TRUE(h_->db().Exec(
      "INSERT INTO uploads (uuid, filename) VALUES ('01a2789c-0000-7000-8000-000000000001', "
      "'photo.png'), ('01a2789c-0000-7000-8000-000000000002', 'sig.png')"));
  Json full = FullProfile();
  full["imageUuid"] = "01a2789c-0000-7000-8000-000000000001";
  full["signatureUuid"] = "01a2789c-0000-7000-8000-000000000002";
  full["employeeUuid"] = doctor.uuid;
  full["isActive"] = false;
  auto created = Upsert(full, admin_.token);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.json()["message"], "Practitioner saved successfully");
  Json before = created.json()["data"];
  EXPECT_EQ(before["image"]["filename"], "photo.png");
  EXPECT_EQ(before["isActive"], false);

  auto r =
      Upsert(Json{{"uuid", before["uuid"]}, {"fullName", "Dr Amel Haddad-Mansouri"}}, admin_.token);
  ASSERT_EQ(r.status, 200) << r.body;
  Json after = r.json()["data"];
  for (const auto& [key, value] : before.items()) {
    if (key == "fullName" || key == "updatedAt") continue;
    EXPECT_EQ(after[key], value) << key;
  }
  EXPECT_EQ(after["fullName"], "Dr Amel Haddad-Mansouri");
  EXPECT_EQ(AuditDetails(before["uuid"]), "fullName: Dr Amel Haddad → Dr Amel Haddad-Mansouri");

  auto events = broadcaster_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Entity, "practitioner");
  EXPECT_EQ(events[1].Operation, "upsert");
  EXPECT_EQ(events[1].UUID, before["uuid"].get<std::string>());
  EXPECT_EQ(events[1].Data, after);
}

TEST_F(PractitionerRoutesTest, AnEmptyTextIsAValueAndNullOrAbsentIsNotSent) {
  std::string uuid = Created(FullProfile());
  // "" is stored as "", null keeps the stored value, absence keeps it too.
  auto r = Upsert(Json{{"uuid", uuid},
                       {"fullName", "Dr Amel Haddad"},
                       {"title", ""},
                       {"bio", nullptr},
                       {"yearsOfExperience", 0}},
                  admin_.token);
  ASSERT_EQ(r.status, 200) << r.body;
  Json saved = Stored(uuid);
  EXPECT_EQ(saved["title"], "");
  EXPECT_EQ(saved["bio"], "Ten years at Mustapha");
  EXPECT_EQ(saved["specialty"], "Cardiologie");
  EXPECT_EQ(saved["yearsOfExperience"], 0);  // zero skips its rule and is stored
  EXPECT_EQ(AuditDetails(uuid), "title: Cardiologue → —; yearsOfExperience: 10 → 0");

  // A create leaves what is not sent NULL: the key is absent, not empty.
  Json bare = Stored(Created(Json{{"fullName", "Dr Karim Saadi"}, {"specialty", ""}}));
  EXPECT_EQ(bare["specialty"], "");
  EXPECT_FALSE(bare.contains("title"));
  EXPECT_FALSE(bare.contains("yearsOfExperience"));
  EXPECT_FALSE(bare.contains("employeeUuid"));
  EXPECT_EQ(bare["isActive"], true);
}

TEST_F(PractitionerRoutesTest, RoleAndOwnershipMatrix) {
  Staff doctor = h_->Employee("doctor");
  Staff unlinked_doctor = h_->Employee("doctor");
  Staff manager = h_->Employee("manager");
  Staff assistant = h_->Employee("assistant");
  Json own_body = FullProfile();
  own_body["employeeUuid"] = doctor.uuid;
  std::string own = Created(own_body);
  std::string other = Created(Json{{"fullName", "Dr Karim Saadi"}});
  std::string unknown = NewUuidV7();
  auto save = [](const std::string& uuid) {
    Json body{{"fullName", "Dr Someone Else"}};
    if (!uuid.empty()) body["uuid"] = uuid;
    return body;
  };

  struct Case {
    std::string who;
    const Staff* caller;
    std::string method, path;
    Json body;
    long status;
    std::string error;  // checked on refusals
  };
  const std::string kOnlyAdmin = "Only an admin can add a new practitioner";
  const std::string kOwnOnly = "You can only edit your own practitioner profile";
  const std::string kNoAccess = "You don't have access to this";
  std::vector<Case> cases = {
      {"admin creates", &admin_, "POST", "/upsert", save(""), 200, ""},
      {"manager creates", &manager, "POST", "/upsert", save(""), 403, kOnlyAdmin},
      {"assistant creates", &assistant, "POST", "/upsert", save(""), 403, kOnlyAdmin},
      {"linked doctor creates", &doctor, "POST", "/upsert", save(""), 403, kOnlyAdmin},
      {"doctor saves own", &doctor, "POST", "/upsert", save(own), 200, ""},
      {"doctor saves another", &doctor, "POST", "/upsert", save(other), 403, kOwnOnly},
      {"unlinked doctor saves", &unlinked_doctor, "POST", "/upsert", save(own), 403, kOwnOnly},
      {"manager saves", &manager, "POST", "/upsert", save(other), 403, kOwnOnly},
      {"assistant bad uuid", &assistant, "POST", "/upsert", save("abc"), 404,
       "Practitioner not found"},
      {"manager unknown uuid", &manager, "POST", "/upsert", save(unknown), 404,
       "Practitioner not found"},
      {"admin saves another", &admin_, "POST", "/upsert", save(other), 200, ""},
      {"admin unknown uuid", &admin_, "POST", "/upsert", save(unknown), 400,
       "sql: no rows in result set"},
      {"doctor set-active", &doctor, "POST", "/set-active",
       Json{{"uuid", own}, {"isActive", false}}, 403, kNoAccess},
      {"manager set-active", &manager, "POST", "/set-active",
       Json{{"uuid", other}, {"isActive", false}}, 403, kNoAccess},
      {"admin set-active", &admin_, "POST", "/set-active",
       Json{{"uuid", other}, {"isActive", true}}, 200, ""},
      {"doctor deletes", &doctor, "DELETE", "/" + own, nullptr, 403, kNoAccess},
      {"assistant deletes", &assistant, "DELETE", "/" + other, nullptr, 403, kNoAccess},
      {"assistant lists", &assistant, "GET", "/list", nullptr, 200, ""},
      {"assistant counts", &assistant, "GET", "/count", nullptr, 200, ""},
      {"assistant counts active", &assistant, "GET", "/active-count", nullptr, 200, ""},
      {"assistant reads active", &assistant, "GET", "/active", nullptr, 200, ""},
      {"assistant reads one", &assistant, "GET", "/" + own, nullptr, 200, ""},
      {"linked doctor reads me", &doctor, "GET", "/me", nullptr, 200, ""},
      {"unlinked doctor reads me", &unlinked_doctor, "GET", "/me", nullptr, 404, "not found"},
  };
  for (const auto& tc : cases) {
    broadcaster_.Clear();
    auto r = h_->As(tc.method, "/api/v1/practitioners" + tc.path, station_, tc.caller->token,
                    tc.body.is_null() ? "" : tc.body.dump());
    EXPECT_EQ(r.status, tc.status) << tc.who << ": " << r.body;
    if (tc.status != 200) {
      EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", tc.error}})) << tc.who;
      EXPECT_TRUE(broadcaster_.events().empty()) << tc.who;
    }
  }
}

TEST_F(PractitionerRoutesTest, ADoctorsOwnSaveKeepsTheLinkAndTheFlag) {
  Staff doctor = h_->Employee("doctor");
  Staff someone = h_->Employee("assistant");
  Json body = FullProfile();
  body["employeeUuid"] = doctor.uuid;
  std::string own = Created(body);

  for (const Json& attempt : {Json{{"isActive", false}}, Json{{"employeeUuid", someone.uuid}},
                              Json{{"clearEmployeeLink", true}}}) {
    Json save{{"uuid", own}, {"fullName", "Dr Amel H"}, {"title", "Interniste"}};
    save.update(attempt);
    auto r = Upsert(save, doctor.token);
    ASSERT_EQ(r.status, 200) << attempt.dump() << ": " << r.body;
    Json saved = Stored(own);
    EXPECT_EQ(saved["employeeUuid"], doctor.uuid) << attempt.dump();
    EXPECT_EQ(saved["isActive"], true) << attempt.dump();
    EXPECT_EQ(saved["title"], "Interniste");
  }
  // The doctor is the acting employee of the entry.
  auto actor = models::QueryOne<std::string>(
      h_->db().pool(),
      "SELECT employee_uuid FROM audit_logs WHERE entity_uuid = ? AND operation_type = "
      "'update' LIMIT 1",
      own);
  ASSERT_TRUE(actor);
  EXPECT_EQ(*actor, doctor.uuid);

  // The administrator may unlink, even when a link is sent alongside.
  auto unlinked = Upsert(Json{{"uuid", own},
                              {"fullName", "Dr Amel H"},
                              {"employeeUuid", someone.uuid},
                              {"clearEmployeeLink", true}},
                         admin_.token);
  ASSERT_EQ(unlinked.status, 200) << unlinked.body;
  EXPECT_FALSE(Stored(own).contains("employeeUuid"));
}

TEST_F(PractitionerRoutesTest, UpsertRuleTable) {
  struct Case {
    Json body;
    std::string error;  // empty: accepted
  };
  std::string taken_by = h_->Employee("doctor").uuid;
  Json linked = FullProfile();
  linked["employeeUuid"] = taken_by;
  Created(linked);
  for (const auto& tc : std::vector<Case>{
           {Json::object(), "fullName is required"},
           {Json{{"fullName", ""}}, "fullName is required"},
           {Json{{"fullName", "   "}}, "Doctor full name is required"},
           {Json{{"fullName", " ab "}}, "Doctor full name must be at least 3 characters"},
           {Json{{"fullName", std::string(151, 'a')}},
            "Doctor full name must be at most 150 characters"},
           // the first failing key in table order decides
           {Json{{"email", "nope"}}, "fullName is required"},
           {Json{{"fullName", "Dr X Y"}, {"email", "nope"}}, "Email must be a valid email address"},
           {Json{{"fullName", "Dr X Y"}, {"uuid", "abc"}}, "UUID must be a valid UUID"},
           {Json{{"fullName", "Dr X Y"}, {"yearsOfExperience", -1}},
            "Years of experience must be at least 0"},
           {Json{{"fullName", "Dr X Y"}, {"yearsOfExperience", 71}},
            "Years of experience must be at most 70"},
           {Json{{"fullName", "Dr X Y"}, {"yearsOfExperience", 70}}, ""},
           {Json{{"fullName", "Dr X Y"}, {"phoneNumber", std::string(21, '0')}},
            "Phone number must be at most 20 characters"},
           {Json{{"fullName", "Dr X Y"}, {"imageUuid", "abc"}}, "Image UUID must be a valid UUID"},
           {Json{{"fullName", "Dr X Y"}, {"employeeUuid", "abc"}},
            "Employee UUID must be a valid UUID"},
           // the database refuses a login linked elsewhere and an upload that does not exist
           {Json{{"fullName", "Dr X Y"}, {"employeeUuid", taken_by}}, "UNIQUE"},
           {Json{{"fullName", "Dr X Y"}, {"imageUuid", NewUuidV7()}}, "FOREIGN KEY"},
       }) {
    broadcaster_.Clear();
    auto r = Upsert(tc.body, admin_.token);
    if (tc.error.empty()) {
      EXPECT_EQ(r.status, 200) << tc.body.dump() << ": " << r.body;
      continue;
    }
    EXPECT_EQ(r.status, 400) << tc.body.dump();
    if (tc.error == "UNIQUE" || tc.error == "FOREIGN KEY") {
      EXPECT_NE(r.json().value("error", "").find(tc.error), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", tc.error}})) << tc.body.dump();
    }
    EXPECT_TRUE(broadcaster_.events().empty()) << tc.body.dump();
  }
  // Stored as sent: neither trimmed nor recased.
  std::string uuid = Created(Json{{"fullName", "  dr lina  "}, {"email", " Lina@Example.com "}});
  EXPECT_EQ(Stored(uuid)["fullName"], "  dr lina  ");
  EXPECT_EQ(Stored(uuid)["email"], " Lina@Example.com ");
  EXPECT_EQ(Upsert(Json{{"fullName", 3}}, admin_.token).status, 400);  // does not decode
}

TEST_F(PractitionerRoutesTest, CountsListAndReads) {
  auto zero = Get("/practitioners/count", admin_.token);
  ASSERT_EQ(zero.status, 200);
  EXPECT_EQ(zero.json(),
            (Json{{"success", true}, {"message", "Practitioners counted successfully"}}));
  auto empty = Get("/practitioners/list", admin_.token);
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json()["data"], (Json{{"practitioners", Json::array()}, {"total", 0}}));
  auto none = Get("/practitioners/active", admin_.token);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.json()["error"], "not found");

  std::string zed = Created(Json{{"fullName", "Dr Zed"}});
  std::string off = Created(Json{{"fullName", "Dr Alpha"}, {"isActive", false}});
  std::string amel = Created(Json{{"fullName", "Dr Amel"}});
  std::vector<std::string> order;
  Json list = Get("/practitioners/list", admin_.token).json()["data"];
  for (const auto& p : list["practitioners"]) order.push_back(p["uuid"]);
  EXPECT_EQ(order, (std::vector<std::string>{amel, zed, off}));  // active first, then by name
  EXPECT_EQ(list["total"], 3);
  EXPECT_EQ(Get("/practitioners/count", admin_.token).json()["data"], 3);
  auto active = Get("/practitioners/active-count", admin_.token).json();
  EXPECT_EQ(active["data"], 2);
  EXPECT_EQ(active["message"], "Active practitioners counted successfully");
  EXPECT_EQ(Get("/practitioners/active", admin_.token).json()["data"]["uuid"], zed);  // lowest id

  auto bad = Get("/practitioners/abc", admin_.token);
  EXPECT_EQ(bad.status, 404);
  EXPECT_EQ(bad.json()["error"], "Practitioner UUID must be a valid UUID");
  auto missing = Get("/practitioners/" + NewUuidV7(), admin_.token);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], "not found");
}

TEST_F(PractitionerRoutesTest, SetActiveAndDeleteAnnounceOnceAndASecondDeleteIsNotFound) {
  Staff doctor = h_->Employee("doctor");
  Json body = FullProfile();
  body["employeeUuid"] = doctor.uuid;
  std::string uuid = Created(body);
  broadcaster_.Clear();

  // Without isActive the flag reads false: the profile is switched off.
  auto off = Post("/practitioners/set-active", Json{{"uuid", uuid}}, admin_.token);
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json()["data"]["isActive"], false);
  auto no_uuid =
      Post("/practitioners/set-active", Json{{"uuid", ""}, {"isActive", true}}, admin_.token);
  EXPECT_EQ(no_uuid.status, 400);
  EXPECT_EQ(no_uuid.json()["error"], "uuid is required");

  auto deleted = Delete(uuid, admin_.token);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.json()["message"], "Practitioner deleted successfully");
  EXPECT_EQ(deleted.json()["data"]["isActive"], false);
  EXPECT_TRUE(deleted.json()["data"].contains("deletedAt"));
  EXPECT_EQ(deleted.json()["data"]["employeeUuid"], doctor.uuid);  // the link stays

  auto again = Delete(uuid, admin_.token);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json(), (Json{{"success", false}, {"error", "not found"}}));

  auto events = broadcaster_.events();
  ASSERT_EQ(events.size(), 2u);  // set-active and the first delete only
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[1].Entity, "practitioner");
  EXPECT_EQ(events[1].Operation, "delete");
  EXPECT_EQ(events[1].UUID, uuid);

  // Gone for every operation; the login stays tied to the deleted profile.
  EXPECT_EQ(Get("/practitioners/me", doctor.token).status, 404);
  EXPECT_EQ(Get("/practitioners/" + uuid, admin_.token).status, 404);
  EXPECT_EQ(
      Post("/practitioners/set-active", Json{{"uuid", uuid}, {"isActive", true}}, admin_.token)
          .json()["error"],
      "not found");
  Json relink{{"fullName", "Dr New"}, {"employeeUuid", doctor.uuid}};
  EXPECT_EQ(Upsert(relink, admin_.token).status, 400);
  EXPECT_FALSE(Get("/practitioners/count", admin_.token).json().contains("data"));
}

}  // namespace
}  // namespace norvessa::testing
