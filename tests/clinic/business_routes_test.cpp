// The clinic details through real HTTPS on loopback, and through the routes service.

#include <gtest/gtest.h>

#include "core/base/random.h"
#include "routes/business/routes.h"
#include "routes/routes.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

class BusinessRoutesTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    if (IsSkipped()) return;
    Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster& b) {
      routes::business::RegisterRoutes(api, pool, b);
    });
    assistant_ = h_->Employee("assistant");
  }
  Response Save(const Json& body) { return Post("/business/upsert", body, assistant_.token); }
  Response Read() { return Get("/business/details", assistant_.token); }
  Staff assistant_;
};

TEST_F(BusinessRoutesTest, ReadingBeforeAnySaveIsNotFound) {
  auto r = Read();
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", "not found"}}));
}

TEST_F(BusinessRoutesTest, TheUuidReadBackKeepsOneIdentityAndASaveReplacesTheDocument) {
  auto first = Save(Json{{"name", "Cabinet Amel"}, {"fax", "0213000000"}, {"wilaya", 16}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["message"], "Business setup saved successfully");
  std::string uuid = Read().json()["data"]["uuid"];
  ASSERT_FALSE(uuid.empty());
  EXPECT_EQ(Read().json()["data"]["fax"], "0213000000");

  // The interface sends back the uuid it read: the clinic keeps its identity, and what the
  // save leaves out is gone.
  auto kept = Save(Json{{"uuid", uuid}, {"name", "Cabinet Amel"}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  Json read = Read().json()["data"];
  EXPECT_EQ(read["uuid"], uuid);
  EXPECT_FALSE(read.contains("fax"));
  EXPECT_FALSE(read.contains("wilaya"));

  // Without it, every save makes a new identity.
  auto fresh = Save(Json{{"name", "Cabinet Amel"}});
  ASSERT_EQ(fresh.status, 200);
  EXPECT_NE(fresh.json()["data"]["uuid"], uuid);
  EXPECT_EQ(Read().json()["data"]["uuid"], fresh.json()["data"]["uuid"]);

  auto events = broadcaster_.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].Entity, "business");
  EXPECT_EQ(events[1].Operation, "upsert");
  EXPECT_EQ(events[1].UUID, uuid);
  EXPECT_EQ(events[1].Data, kept.json()["data"]);
}

TEST_F(BusinessRoutesTest, TextsAreStoredAsSentAndTheLogoIsFilledOnlyWhenReading) {
  ASSERT_TRUE(
      h_->db().Exec("INSERT INTO uploads (uuid, filename, mime_type) VALUES ('logo-1', 'logo.png', "
                    "'image/png')"));
  auto saved = Save(Json{{"name", "  cabinet amel "},
                         {"uploadUuid", "logo-1"},
                         {"nif", " 000016001234567 "},
                         {"wilaya", 0}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  Json answer = saved.json()["data"];
  EXPECT_EQ(answer["name"], "  cabinet amel ");
  EXPECT_EQ(answer["nif"], " 000016001234567 ");
  EXPECT_EQ(answer["createdAt"], "");
  EXPECT_EQ(answer["updatedAt"], "");
  EXPECT_FALSE(answer.contains("logo"));

  Json read = Read().json()["data"];
  EXPECT_EQ(read["wilaya"], 0);  // zero skips its rule and is kept
  EXPECT_EQ(read["logo"]["filename"], "logo.png");
  EXPECT_EQ(read["logo"]["mimeType"], "image/png");
  EXPECT_FALSE(read["logo"].contains("url"));

  ASSERT_TRUE(h_->db().Exec("DELETE FROM uploads WHERE uuid = 'logo-1'"));
  auto without = Read();
  ASSERT_EQ(without.status, 200);
  EXPECT_FALSE(without.json()["data"].contains("logo"));
  EXPECT_EQ(without.json()["data"]["uploadUuid"], "logo-1");
}

TEST_F(BusinessRoutesTest, RuleTable) {
  auto arabic = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\u0628";
    return s;
  };
  struct Case {
    std::string key;
    Json value;
    std::string error;  // empty: accepted
  };
  for (const auto& tc : std::vector<Case>{
           {"name", nullptr, "name is required"},
           {"name", "", "name is required"},
           {"name", "   ", "Business name is required"},
           {"name", " a ", "Business name must be at least 2 characters"},
           {"uuid", "abc", "Invalid UUID format"},
           {"nif", "00001600123456", "NIF must be 15 characters"},
           {"nif", "0000160012345678", "NIF must be 15 characters"},
           {"nis", "12345678", "NIS must be 9 characters"},
           {"rc", "1234567", "RC must be at least 8 characters"},
           {"nameArabic", arabic(250), ""},
           {"nameArabic", arabic(251), "Business name (Arabic) must be at most 250 characters"},
           {"phoneNumber", "04123456", "Phone number must be at least 9 characters"},
           {"phoneNumber", "041234567", ""},  // a landline
           {"phoneNumber", "0555123456", ""},
           {"fax", "04123456", "Fax number must be at least 9 characters"},
           {"fax", "041234568", ""},
           {"wilaya", -1, "Wilaya must be a valid ID"},
           {"commune", -3, "Commune must be a valid ID"},
           {"website", "example.com", "Invalid website URL format"},
           {"website", "https://example.com", ""},
           {"postalCode", "160", "Postal code must be at least 4 characters"},
           {"address", "Rue", "Address must be at least 5 characters"},
       }) {
    Json body{{"name", "Cabinet Amel"}};
    body[tc.key] = tc.value;
    broadcaster_.Clear();
    auto r = Save(body);
    if (tc.error.empty()) {
      EXPECT_EQ(r.status, 200) << tc.key << ": " << r.body;
      continue;
    }
    EXPECT_EQ(r.status, 400) << tc.key;
    EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", tc.error}})) << tc.key;
    EXPECT_TRUE(broadcaster_.events().empty()) << tc.key;
  }
}

TEST_F(BusinessRoutesTest, UndecodableBodiesAreRefusedAndUnknownKeysIgnored) {
  EXPECT_EQ(Save(Json{{"name", "Cabinet Amel"}, {"wilaya", "sixteen"}}).status, 400);
  auto r = h_->As("POST", "/api/v1/business/upsert", station_, assistant_.token, "{not json");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["success"], false);
  EXPECT_TRUE(r.json().contains("error"));
  EXPECT_EQ(Save(Json{{"name", "Cabinet Amel"}, {"colour", "blue"}}).status, 200);
}

TEST_F(BusinessRoutesTest, TheRoutesServiceWorksOnTheStationsOwnDatabaseAndAnnouncesNothing) {
  auto routes = routes::NewRoutes(h_->db().pool());
  auto missing = routes->GetBusinessDetails();
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.message, "Business not found");
  // The clinic details always carry data: an empty document on failure.
  EXPECT_EQ(jsonrec::ToJson(missing)["data"],
            (Json{{"uuid", ""}, {"name", ""}, {"createdAt", ""}, {"updatedAt", ""}}));

  routes::business::UpsertBusinessDetailsRequest request;
  request.name = "x";
  auto refused = routes->CreateOrUpdateBusiness(request);
  EXPECT_EQ(refused.message, "Validation failed");
  EXPECT_EQ(refused.error, "Business name must be at least 2 characters");

  request.name = "Cabinet Amel";
  auto saved = routes->CreateOrUpdateBusiness(request);
  ASSERT_TRUE(saved.success) << saved.error;
  auto read = routes->GetBusinessDetails();
  ASSERT_TRUE(read.success);
  EXPECT_EQ(read.data.uuid, saved.data.uuid);
  EXPECT_EQ(read.message, "Business details retrieved successfully");
  EXPECT_TRUE(broadcaster_.events().empty());
}

TEST_F(BusinessRoutesTest, AStoredValueThatDoesNotDecodeIsReported) {
  ASSERT_TRUE(h_->db().Exec("INSERT INTO configurations (key, value) VALUES ('business', NULL)"));
  auto routes = routes::NewRoutes(h_->db().pool());
  auto read = routes->GetBusinessDetails();
  EXPECT_FALSE(read.success);
  EXPECT_EQ(read.message, "Failed to parse saved business data");
  EXPECT_FALSE(read.error.empty());
  EXPECT_EQ(Read().status, 404);

  ASSERT_TRUE(h_->db().Exec("UPDATE configurations SET value = '{\"name\": 3}'"));
  EXPECT_EQ(routes->GetBusinessDetails().message, "Failed to parse saved business data");
}

}  // namespace
}  // namespace norvessa::testing
