// The /drugs routes through real HTTPS on loopback: first errors of the rule table, decode
// errors, failure statuses, what is announced, and that every role may import and delete.

#include "routes/drugs/routes.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "tests/server/harness.h"

namespace norvessa::routes::drugs {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed, so it passes the UUID rule and fails only at the look-up.
constexpr const char* kNoSuchUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Starts a server for each test with the drug routes registered on a recording broadcaster, so a
// test can read what was announced. Calls go out with the station token and, unless another is
// given, the assistant's.
class DrugRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Where the private network is not available the tests are skipped. TearDown still runs after
    // a skip, so it has to cope with a null harness and an unset sink.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      // The harness's own broadcaster is ignored in favour of the recorder, which is declared
      // before the harness and so outlives it.
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    assistant_ = h_->Employee("assistant").token;
  }
  void TearDown() override {
    // The server goes down first, while the silent log sink is still in place.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  Response Call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& employee = "") {
    return h_->As(method, "/api/v1/drugs" + path, station_,
                  employee.empty() ? assistant_ : employee, body);
  }
  Response Call(const std::string& method, const std::string& path, const Json& body) {
    return Call(method, path, body.dump());
  }
  // Compares the whole body, so an extra field beside "error" and "success" fails the test as
  // well.
  static void ExpectFailure(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }

  log::Sink prev_sink_;
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_;
};

// The cases pin which rule speaks first. A blank brand such as "   " passes the "required" rule
// and is refused later by the service, which trims it; a missing brand is refused by the rule
// itself. The same malformed UUID gives 404 on a read but 400 on a deletion.
TEST_F(DrugRoutesTest, RefusalsAndTheirStatuses) {
  const struct {
    const char* method;
    std::string path, body;
    long status;
    std::string error;
  } cases[] = {
      {"POST", "/upsert", R"({"brand":"X","list":"ii"})", 400, "The list must be I, II or narcotic"},
      {"POST", "/upsert", R"({"uuid":"nope","brand":"X"})", 400, "UUID must be a valid UUID"},
      {"POST", "/upsert", R"({"dci":"X"})", 400, "brand is required"},
      {"POST", "/upsert", R"({"brand":"   "})", 400, "A drug name is required"},
      {"POST", "/upsert", std::string(R"({"uuid":")") + kNoSuchUuid + R"(","brand":"X"})", 400,
       "not found"},
      {"POST", "/check-allergy", std::string(R"({"patientUuid":")") + kNoSuchUuid + R"("})", 400,
       "drugUuid or dci is required"},
      {"POST", "/check-allergy", R"({"dci":"X"})", 400, "UUID is required"},
      {"POST", "/check-interactions", R"({"candidate":{"key":"k"}})", 400,
       "candidate drugUuid or dci is required"},
      {"GET", "/not-a-uuid", "", 404, "UUID must be a valid UUID"},
      {"GET", std::string("/") + kNoSuchUuid, "", 404, "not found"},
      {"DELETE", std::string("/") + kNoSuchUuid, "", 400, "not found"},
      {"DELETE", "/not-a-uuid", "", 400, "UUID must be a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    ExpectFailure(Call(c.method, c.path, c.body), c.status, c.error);
  }
  // None of the refused saves and deletions may reach the broadcaster.
  EXPECT_TRUE(recorder_.events().empty());
}

// Wrong types and text that is not JSON must stop before the field rules run.
TEST_F(DrugRoutesTest, BodiesThatDoNotDecodeAreRefusedFirst) {
  const struct {
    std::string path, body;
  } cases[] = {
      {"/upsert", R"({"brand":"X","hospital":"yes"})"},
      {"/upsert", "not json"},
      {"/check-allergy", R"({"patientUuid":5})"},
      {"/check-interactions", R"({"candidate":{"key":"k","dci":"X"},"otherDrugs":{}})"},
  };
  for (const auto& c : cases) {
    Response r = Call("POST", c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    Json j = r.json();
    EXPECT_EQ(j["success"], false) << c.body;
    EXPECT_EQ(j.size(), 2u) << c.body;
    // "not json" holds no brand, so this message would show that the rules had run on an undecoded
    // request.
    EXPECT_NE(j["error"], "brand is required");
  }
}

TEST_F(DrugRoutesTest, ListQueryAndChecksAnswer) {
  // "Active" is sent with a capital to show that the status is stored in lower case. This drug is
  // the only one the list cases below can find.
  Response r = Call("POST", "/upsert", Json{{"brand", "Amoxil"}, {"status", "Active"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["data"]["status"], "active");
  // Numbers that do not parse fall back to page 1 and 50 rows. A page size of 500 is cut to 200,
  // and page 2 is then empty because the one drug sits on page 1.
  const struct {
    std::string query;
    std::int64_t page, per_page, rows;
  } cases[] = {
      {"", 1, 50, 1},
      {"?page=x&perPage=y", 1, 50, 1},
      {"?retailOnly=TRUE&search=amo", 1, 50, 1},
      {"?manualOnly=true&perPage=500&page=2", 2, 200, 0},
      {"?status=withdrawn", 1, 50, 0},
  };
  for (const auto& c : cases) {
    Response list = Call("GET", "/list" + c.query);
    ASSERT_EQ(list.status, 200) << list.body;
    Json data = list.json()["data"];
    EXPECT_EQ(data["pagination"]["page"], c.page) << c.query;
    EXPECT_EQ(data["pagination"]["perPage"], c.per_page) << c.query;
    EXPECT_EQ(data["drugs"].size(), static_cast<std::size_t>(c.rows)) << c.query;
  }
  Response stats = Call("GET", "/stats");
  EXPECT_EQ(stats.json()["data"]["manual"], 1);
  // Nothing has been imported in this test, so there is no edition to report.
  EXPECT_EQ(stats.json()["data"]["catalogEdition"], "");

  // A candidate with no other drugs has nothing to interact with, and the data is null.
  Response none = Call("POST", "/check-interactions",
                       Json{{"candidate", {{"key", "k"}, {"dci", "AMOXICILLINE"}}}});
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_TRUE(none.json()["data"].is_null());
  const std::string patient = *h_->db().InsertPatient();
  Response allergy = Call("POST", "/check-allergy",
                          Json{{"patientUuid", patient}, {"dci", "AMOXICILLINE"}});
  ASSERT_EQ(allergy.status, 200) << allergy.body;
  // Here "no conflict" is an empty array, where the interaction check above gives null.
  EXPECT_EQ(allergy.json()["data"], Json::array());
  Response known = Call("POST", "/check-allergy", Json{{"patientUuid", patient}, {"dci", "IBUPROFENE"}});
  ASSERT_EQ(known.status, 200) << known.body;
  // A recognised drug leaves the key out altogether instead of sending an empty list.
  EXPECT_FALSE(known.json().contains("unrecognised")) << known.body;
  // A drug the checks do not know is named beside the answer.
  for (const auto& [path, body] :
       {std::pair{"/check-allergy", Json{{"patientUuid", patient}, {"dci", "ZZZ**"}}},
        std::pair{"/check-interactions",
                  Json{{"candidate", {{"key", "k"}, {"dci", "ZZZ**"}}},
                       {"otherDrugs", {{{"key", "l"}, {"dci", "IBUPROFENE"}}}}}}}) {
    // In the interaction check IBUPROFENE is known, so the list must hold the candidate's text
    // alone, exactly as it was sent.
    Response unknown = Call("POST", path, body);
    ASSERT_EQ(unknown.status, 200) << unknown.body;
    EXPECT_EQ(unknown.json()["unrecognised"], Json::array({"ZZZ**"})) << path;
  }
  Response classes = Call("GET", "/interaction-classes");
  ASSERT_EQ(classes.status, 200) << classes.body;
  EXPECT_TRUE(classes.json()["data"].is_array());
}

TEST_F(DrugRoutesTest, SavesAndDeletionsAreAnnouncedAndAnyRoleMayImportAndDelete) {
  for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
    SCOPED_TRACE(role);
    // The fixture is shared by the four roles of the loop, so without this the second role would
    // find four events instead of two.
    recorder_.Clear();
    const std::string token = h_->Employee(role).token;
    // The import runs once per role on the same database, so this also shows that repeating it
    // succeeds.
    Response imported = Call("POST", "/import", "", token);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(imported.json()["message"], "Drug catalogue imported successfully");
    EXPECT_EQ(imported.json()["data"]["failed"], 0);

    // Dumped by hand because the overload taking Json has no parameter for the employee's token.
    Response saved = Call("POST", "/upsert", Json{{"brand", "Hand"}, {"hospital", false}}.dump(),
                          token);
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::string uuid = saved.json()["data"]["uuid"];
    Response read = Call("GET", "/" + uuid, "", token);
    EXPECT_EQ(read.json()["data"]["brand"], "Hand");
    EXPECT_FALSE(read.json()["data"].contains("dci"));  // NULL columns are left out
    Response deleted = Call("DELETE", "/" + uuid, "", token);
    ASSERT_EQ(deleted.status, 200) << deleted.body;

    auto events = recorder_.events();
    // Exactly the save and then the deletion, in that order.
    ASSERT_EQ(events.size(), 2u);  // the import and the reads announce nothing
    EXPECT_EQ(events[0].Entity, "drug");
    EXPECT_EQ(events[0].Operation, "upsert");
    EXPECT_EQ(events[0].UUID, uuid);
    EXPECT_EQ(events[0].Data["brand"], "Hand");
    EXPECT_EQ(events[1].Operation, "delete");
    EXPECT_EQ(events[1].UUID, uuid);
  }
}

}  // namespace
}  // namespace norvessa::routes::drugs
