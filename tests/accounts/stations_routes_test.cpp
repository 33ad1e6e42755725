// The station record through real HTTPS on loopback, and through the routes service.

#include <gtest/gtest.h>

#include "routes/routes.h"
#include "routes/stations/routes.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

// Checks how stations are saved, listed, made primary, deleted and restored over a live server,
// and once through the routes service on the same database. Body supplies a valid upsert request,
// and tests vary the uuid, the name or a single setting from there. At most one station is primary
// at a time, and each accepted upsert claims that place for its own station, so the order of the
// posts decides the expected result. An assistant's token is enough for all of these routes.
class StationsRoutesTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    if (IsSkipped()) return;
    Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster&) {
      routes::stations::RegisterRoutes(api, pool);
    });
    token_ = h_->Employee("assistant").token;
  }
  // isPrimary has to be true here, because an upsert with false is refused. The settings hold
  // accepted values, so a test that alters one field knows which field a refusal is about.
  static Json Body(const std::string& uuid, const std::string& name = "Front Desk") {
    return Json{{"uuid", uuid},
                {"name", name},
                {"isPrimary", true},
                {"settings",
                 {{"printing",
                   {{"printerName", ""},
                    {"paperSize", "A4"},
                    {"printPrescriptionAutomatically", false},
                    {"includeClinicHeader", true},
                    {"includeSignatureArea", false},
                    {"copies", 1}}}}}};
  }
  std::string token_;
};

TEST_F(StationsRoutesTest, UpsertCreatesThenUpdatesAndOnlyTheLaterIsPrimary) {
  std::string a = NewUuidV7(), b = NewUuidV7();
  auto created = Post("/stations/upsert", Body(a, "  ali  "), token_);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.json()["message"], "Station created successfully");
  // Same uuid, so the second post updates the row: the message changes and the id stays the same.
  auto again = Post("/stations/upsert", Body(a), token_);
  EXPECT_EQ(again.json()["message"], "Station updated successfully");
  EXPECT_EQ(again.json()["data"]["id"], created.json()["data"]["id"]);
  ASSERT_EQ(Post("/stations/upsert", Body(b), token_).status, 200);

  // b was saved last and so took the primary place from a; the loop below confirms that a's own
  // flag was cleared.
  auto primary = Get("/stations/primary", token_);
  ASSERT_EQ(primary.status, 200);
  EXPECT_EQ(primary.json()["data"]["station"]["uuid"], b);
  auto list = Get("/stations/", token_);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.json()["data"]["total"], 2);
  Json stations = list.json()["data"]["stations"];
  for (const auto& s : stations) {
    EXPECT_EQ(s["isPrimary"], s["uuid"] == b);
  }
  auto first = Get("/stations/uuid/" + a, token_);
  EXPECT_EQ(first.json()["data"]["station"]["settings"]["printing"]["paperSize"], "A4");
}

TEST_F(StationsRoutesTest, PrintSettingsAreStoredInTheirCheckedForm) {
  struct Case {
    std::string key;
    std::string sent;
    std::string stored;
  };
  // Blanks and tabs around a value are trimmed, while the space inside "Front desk" or "HP
  // LaserJet" stays.
  const std::vector<Case> cases = {
      {"paperSize", " A5 ", "A5"},
      {"paperSize", "A4\t", "A4"},
      {"printerName", "  HP LaserJet  ", "HP LaserJet"},
      {"printerName", "Front desk", "Front desk"},
  };
  for (const auto& c : cases) {
    // A new station for each case, so a value stored by an earlier one cannot make this one pass.
    std::string uuid = NewUuidV7();
    Json body = Body(uuid);
    body["settings"]["printing"][c.key] = c.sent;
    auto saved = Post("/stations/upsert", body, token_);
    ASSERT_EQ(saved.status, 200) << c.key << ": " << saved.body;
    // Read back with a separate request, since the reply to the upsert alone would not prove what
    // was stored.
    auto read = Get("/stations/uuid/" + uuid, token_);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json()["data"]["station"]["settings"]["printing"][c.key], c.stored)
        << c.key << " sent as '" << c.sent << "'";
  }
}

TEST_F(StationsRoutesTest, TheListAnswersAtItsExactPathOnly) {
  EXPECT_EQ(Get("/stations/", token_).status, 200);
  // Without the closing slash the path is not found, so clients must send it exactly.
  EXPECT_EQ(Get("/stations", token_).status, 404);
}

TEST_F(StationsRoutesTest, SetPrimarySwitchesInOneStep) {
  std::string a = NewUuidV7(), b = NewUuidV7();
  ASSERT_EQ(Post("/stations/upsert", Body(a), token_).status, 200);
  // Saving b second makes it primary, which gives the set-primary call for a something to change.
  ASSERT_EQ(Post("/stations/upsert", Body(b), token_).status, 200);

  auto set = Post("/stations/set-primary", Json{{"stationUuid", a}}, token_);
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.json()["message"], "Primary station set successfully");
  EXPECT_EQ(set.json()["data"]["station"]["isPrimary"], true);
  // Counted in the table itself: 1 means that b lost its flag when a gained one. A failed query
  // gives -1 and cannot pass.
  auto count = models::QueryOne<std::int64_t>(h_->db().pool(),
                                              "SELECT COUNT(*) FROM station WHERE is_primary = 1");
  EXPECT_EQ(count.value_or(-1), 1);
  EXPECT_EQ(Get("/stations/primary", token_).json()["data"]["station"]["uuid"], a);

  // The two refusals differ in shape. A valid but unknown uuid gets a message and an error, while
  // a malformed one is stopped by validation with a message alone.
  auto unknown = Post("/stations/set-primary", Json{{"stationUuid", NewUuidV7()}}, token_);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json()["message"], "Station not found");
  EXPECT_EQ(unknown.json()["error"], "not found");
  auto bad = Post("/stations/set-primary", Json{{"stationUuid", "nope"}}, token_);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json()["message"], "Station UUID must be a valid UUID");
  EXPECT_FALSE(bad.json().contains("error"));
  // The primary is unchanged by the refusals.
  EXPECT_EQ(Get("/stations/primary", token_).json()["data"]["station"]["uuid"], a);
}

TEST_F(StationsRoutesTest, UpsertRules) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string message;
  };
  // Each change breaks one field of a valid body. "  a " is measured after trimming, so it counts
  // as 1 character, not 4. Zero copies and a false isPrimary are reported as required, not as out
  // of range, because such values count as not given; 6 copies exceed the limit of 5. Paper sizes
  // match by case.
  const Case cases[] = {
      {"not primary", [](Json& j) { j["isPrimary"] = false; }, "Station isPrimary is required"},
      {"one letter", [](Json& j) { j["name"] = "  a "; },
       "Station name must be at least 2 characters"},
      {"lower-case paper", [](Json& j) { j["settings"]["printing"]["paperSize"] = "a4"; },
       "paperSize must be either 'A4' or 'A5'"},
      {"six copies", [](Json& j) { j["settings"]["printing"]["copies"] = 6; },
       "copies must be at most 5"},
      {"no copies", [](Json& j) { j["settings"]["printing"]["copies"] = 0; }, "copies is required"},
      {"bad uuid", [](Json& j) { j["uuid"] = "nope"; }, "UUID must be a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = Body(NewUuidV7());
    c.change(body);
    auto r = Post("/stations/upsert", body, token_);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["message"], c.message);
    // Unlike the set-primary refusal for a malformed uuid, an upsert refusal repeats its message
    // in the error field.
    EXPECT_EQ(r.json()["error"], c.message);
  }
}

TEST_F(StationsRoutesTest, DeleteRestoreAndPermanentDelete) {
  std::string a = NewUuidV7();
  ASSERT_EQ(Post("/stations/upsert", Body(a), token_).status, 200);
  ASSERT_EQ(h_->As("DELETE", "/api/v1/stations/" + a, station_, token_).status, 200);
  auto gone = Get("/stations/uuid/" + a, token_);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.json()["message"], "Station not found");
  // Deleting the only station leaves no primary, and this route then answers 404.
  auto no_primary = Get("/stations/primary", token_);
  EXPECT_EQ(no_primary.status, 404);
  EXPECT_EQ(no_primary.json()["message"], "No primary station found");
  // Permanent deletion does not find a station that is already deleted; it succeeds at the end of
  // the test, once the station has been restored.
  auto permanent = h_->As("DELETE", "/api/v1/stations/" + a + "/permanent", station_, token_);
  EXPECT_EQ(permanent.status, 400);
  EXPECT_EQ(permanent.json()["message"], "Station not found");

  auto restored = Post("/stations/" + a + "/restore", Json::object(), token_);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_FALSE(restored.json()["data"]["station"].contains("deletedAt"));
  EXPECT_EQ(h_->As("DELETE", "/api/v1/stations/" + a + "/permanent", station_, token_).status, 200);
}

TEST_F(StationsRoutesTest, ABadSettingsRowFailsTheList) {
  // Inserted by SQL because '{bad' is not JSON and the upsert route takes settings as a parsed
  // object. This one row fails the whole list; it is not skipped.
  ASSERT_TRUE(h_->db().Exec(
      "INSERT INTO station (uuid, name, is_primary, settings) VALUES ('s-1', 'X', 0, '{bad')"));
  auto list = Get("/stations/", token_);
  EXPECT_EQ(list.status, 400);
  EXPECT_EQ(list.json()["message"], "Failed to parse station settings");
}

TEST_F(StationsRoutesTest, TheRoutesServiceWorksOnTheLocalDatabase) {
  // The service gets the same pool as the running server, so what it saves must be visible to both
  // its own read and the HTTP request at the end.
  auto routes = routes::NewRoutes(h_->db().pool());
  std::string uuid = NewUuidV7();
  auto request = jsonrec::FromJson<routes::stations::UpsertStationRequest>(Body(uuid));
  ASSERT_TRUE(request);
  auto saved = routes->CreateOrUpdateStation(*request);
  ASSERT_TRUE(saved.success) << saved.message;
  auto read = routes->GetStationByUUID(uuid);
  ASSERT_TRUE(read.success);
  EXPECT_TRUE(read.data.station.is_primary);
  EXPECT_EQ(Get("/stations/uuid/" + uuid, token_).status, 200);
}

}  // namespace
}  // namespace norvessa::testing
