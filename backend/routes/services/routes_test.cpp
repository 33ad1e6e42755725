// The /services routes through real HTTPS on loopback: answers, exact errors, failure
// statuses, the audit of a save and what is (and is not) announced.

#include "routes/services/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "routes/services/testing_catalog.h"
#include "tests/server/harness.h"

namespace norvessa::routes::services {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed, so it passes the UUID format check, but no test stores a service under it. It
// reaches the lookup and shows what a missing service gives.
constexpr const char* kNoSuchUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Each test gets its own server, with the catalogue and the announcements replaced by objects the
// fixture owns. Routes hold on to `small_` and `recorder_`, so both are declared before `h_` and
// outlive the server even without TearDown.
class ServiceRoutesTest : public ::testing::Test {
 protected:
  // A skip returns before anything is set up, yet TearDown still runs, so TearDown has to cope
  // with a null server and an unset sink.
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    // The harness offers its own broadcaster, which is ignored here: the routes announce to
    // `recorder_` so that a test can read the events back.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_, small_.catalog);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    employee_ = h_->Employee("assistant").token;
  }
  // The server stops first, while the silent sink and the recorder it may still use are in place.
  // The previous sink comes back after that.
  void TearDown() override {
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // A null body is sent as no body at all, while `Json::object()` is sent as "{}". The path is
  // appended as it stands, so it may carry a query string.
  Response Call(const std::string& method, const std::string& path, const Json& body = nullptr) {
    return h_->As(method, "/api/v1/services" + path, station_, employee_,
                  body.is_null() ? "" : body.dump());
  }
  // Uses EXPECT because ASSERT needs a function returning void. A refused save is therefore
  // reported here and the test goes on with whatever "data" holds.
  Json Create(const Json& body) {
    Response r = Call("POST", "/upsert", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"];
  }
  // A failed query gives -1, which no COUNT(*) can return, so it cannot pass for an expected zero.
  std::int64_t Count(std::string_view sql) {
    return models::QueryOne<std::int64_t>(h_->db().pool(), sql).value_or(-1);
  }
  // Compares the whole body, so an extra key in a failure answer fails the test too.
  static void ExpectFailure(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }

  log::Sink prev_sink_;
  testing::SmallCatalog small_;
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, employee_;
};

TEST_F(ServiceRoutesTest, UpsertIsAuditedAndAnnounced) {
  // The mixed-case category and the negative price are deliberate inputs: the first must come back
  // in lower case, the second is accepted as it is.
  Json s = Create({{"name", "Consultation"}, {"category", "Visite"}, {"price", -10},
                   {"isActive", true}});
  EXPECT_EQ(s["category"], "visite");  // stored in the form its rule checked
  EXPECT_EQ(s["price"], -10.0);
  EXPECT_EQ(s["slug"], s["uuid"]);
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "service");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, s["uuid"].get<std::string>());
  EXPECT_EQ(events[0].Data, s);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create'"), 1);

  // Saves the same values again but without a price. The stored -10 must survive, and since name,
  // category, price and active flag are unchanged, the update is audited with null details.
  Response same = Call("POST", "/upsert",
                       {{"uuid", s["uuid"]}, {"name", "Consultation"}, {"category", "visite"},
                        {"isActive", true}});
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.json()["message"], "Service saved successfully");
  EXPECT_EQ(same.json()["data"]["price"], -10.0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update' AND details "
                  "IS NULL"),
            1);
}

TEST_F(ServiceRoutesTest, UpsertRefusals) {
  // An empty name and a blank one are refused with different messages: the empty one is stopped
  // before the service runs, the blank one only once UpsertService has trimmed it.
  ExpectFailure(Call("POST", "/upsert", {{"name", ""}, {"category", "acte"}}), 400,
                "name is required");
  ExpectFailure(Call("POST", "/upsert", {{"name", "   "}, {"category", "acte"}}), 400,
                "A service name is required");
  ExpectFailure(Call("POST", "/upsert", {{"name", "X"}, {"category", "radio"}}), 400,
                "The category must be visite, analyse, acte, imagerie or autre");
  ExpectFailure(Call("POST", "/upsert", {{"name", "X"}, {"category", "acte"}, {"price", "12"}}),
                400,
                "json: cannot decode string into field \"price\" of type number");
  // The category is valid here, so the request gets as far as the metadata check, which applies to
  // "analyse" alone.
  ExpectFailure(Call("POST", "/upsert",
                     {{"name", "X"}, {"category", "analyse"}, {"metadata", {{"labPanel", "Divers"}}}}),
                400, "unrecognized lab panel");
  // A uuid that names no service is an error, not a request to create one under that uuid.
  ExpectFailure(Call("POST", "/upsert", {{"uuid", kNoSuchUuid}, {"name", "X"}, {"category", "acte"}}),
                400, "not found");
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM services"), 0);
}

TEST_F(ServiceRoutesTest, ReadActiveFlagAndDelete) {
  Json s = Create({{"name", "Suture"}, {"category", "acte"}, {"isActive", true}});
  const std::string uuid = s["uuid"];
  Response read = Call("GET", "/" + uuid);
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.json()["message"], "Service retrieved successfully");
  // The same malformed uuid gives 404 on a read and 400 on a delete. The active route answers "not
  // found" instead of the format message.
  ExpectFailure(Call("GET", "/not-a-uuid"), 404, "UUID must be a valid UUID");
  ExpectFailure(Call("DELETE", "/not-a-uuid"), 400, "UUID must be a valid UUID");
  ExpectFailure(Call("POST", "/not-a-uuid/active", {{"isActive", true}}), 400, "not found");
  // Drops the event of the create, so the two events below are those of the switch and the delete.
  recorder_.Clear();

  // An empty object has no "isActive", which reads as false and switches the service off.
  Response off = Call("POST", "/" + uuid + "/active", Json::object());
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json()["data"]["isActive"], false);
  Response gone = Call("DELETE", "/" + uuid);
  ASSERT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(gone.json()["data"]["uuid"], uuid);
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].Data["isActive"], false);
  EXPECT_EQ(events[1].Operation, "delete");
  EXPECT_EQ(events[1].UUID, uuid);
  // The delete's HTTP answer carries the record, but its event carries the uuid without data.
  EXPECT_TRUE(events[1].Data.is_null());

  ExpectFailure(Call("GET", "/" + uuid), 404, "not found");
  ExpectFailure(Call("DELETE", "/" + uuid), 400, "not found");
  // Neither the switch nor the delete writes an audit entry; the create is the sole one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type <> 'create'"), 0);
}

TEST_F(ServiceRoutesTest, ListQueryValuesAndBounds) {
  for (const char* name : {"A", "B", "C"}) {
    Create({{"name", name}, {"category", "acte"}, {"isActive", true}});
  }
  // Written straight to the table, leaving the manual and active flags to its defaults. The cases
  // below show the row as active but not manual.
  ASSERT_TRUE(h_->db().Exec("INSERT INTO services (uuid, slug, name, category) VALUES "
                            "('u-imported', 's-imported', 'Imported', 'acte')"));
  // `total` counts the matches over all pages, `listed` those on the page asked for.
  struct Case {
    std::string query;
    std::int64_t page, per_page, total;
    std::size_t listed;
  };
  // A page size of 0 or of plain text falls back to 50, and 500 is cut to 200. Page
  // 4611686018427387904 at two rows starts at row 9223372036854775806, one below the largest
  // int64, and must give an empty page with the total intact. "manualOnly=1" does not count as
  // true, so it lists all four.
  const std::vector<Case> cases = {
      {"", 1, 50, 4, 4},
      {"?perPage=0", 1, 50, 4, 4},
      {"?perPage=500", 1, 200, 4, 4},
      {"?perPage=many", 1, 50, 4, 4},
      {"?page=0&perPage=2", 1, 2, 4, 2},
      {"?page=4611686018427387904&perPage=2", 4611686018427387904, 2, 4, 0},
      {"?manualOnly=1", 1, 50, 4, 4},
      {"?manualOnly=true", 1, 50, 3, 3},
      {"?search=imp&activeOnly=true", 1, 50, 1, 1},
  };
  for (const auto& c : cases) {
    Response r = Call("GET", "/list" + c.query);
    ASSERT_EQ(r.status, 200) << c.query << ": " << r.body;
    Json data = r.json()["data"];
    EXPECT_EQ(data["pagination"]["page"], c.page) << c.query;
    EXPECT_EQ(data["pagination"]["perPage"], c.per_page) << c.query;
    EXPECT_EQ(data["pagination"]["total"], c.total) << c.query;
    EXPECT_EQ(data["services"].size(), c.listed) << c.query;
  }
}

TEST_F(ServiceRoutesTest, BundlesAreSavedAndListedWithoutAnnouncement) {
  Json bundle = Create({{"name", "Bilan"}, {"category", "analyse"}, {"isActive", true}});
  Json a = Create({{"name", "Glycémie"}, {"category", "analyse"}});
  const std::string path = "/components/" + bundle["uuid"].get<std::string>();
  recorder_.Clear();
  // The same component is sent twice and must end up in the bundle once.
  Response set = Call("POST", path, {{"componentUuids", {a["uuid"], a["uuid"]}}});
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.json()["data"].size(), 1u);
  Response listed = Call("GET", path);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.json()["data"][0]["name"], "Glycémie");
  // A refused save must leave the earlier bundle whole, so the list still has its one component
  // afterwards.
  Response bad = Call("POST", path, {{"componentUuids", {kNoSuchUuid}}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Call("GET", path).json()["data"].size(), 1u);
  ExpectFailure(Call("GET", "/components/nope"), 400, "UUID must be a valid UUID");
  ExpectFailure(Call("POST", "/components/nope", {{"componentUuids", Json::array()}}), 400,
                "UUID must be a valid UUID");
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(ServiceRoutesTest, CatalogueAndImport) {
  // Two entries match and the page holds one, so `hasMore` is true while `total` still says 2.
  Response page = Call("GET", "/catalog?type=autre&perPage=1");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.json()["data"]["total"], 2);
  EXPECT_EQ(page.json()["data"]["hasMore"], true);
  EXPECT_EQ(page.json()["data"]["entries"][0]["slug"], "certificat-sport");
  // The query is a lower-case "électro" in percent-encoded UTF-8. It must find a name starting
  // with "É", so case folding has to reach beyond ASCII.
  Response searched = Call("GET", "/catalog?search=%C3%A9lectro");
  EXPECT_EQ(searched.json()["data"]["entries"][0]["name"], "Électrocardiogramme (ECG)");

  // Three selections add two services: the second "ecg" finds its slug taken by the first. The
  // price of 0 is a real choice and must not give way to the catalogue's price.
  Response imported = Call("POST", "/import",
                           {{"selections", {{{"slug", "ecg"}, {"price", 0}},
                                            {{"slug", "ecg"}},
                                            {{"slug", testing::kXrayUuid}}}}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  Json data = imported.json()["data"];
  EXPECT_EQ(data["imported"], 2);
  EXPECT_EQ(data["services"][0]["price"], 0.0);
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "service");
  EXPECT_EQ(events[0].Operation, "import");
  // One event covers the whole import, so it names no single uuid and carries the added services
  // as its data.
  EXPECT_EQ(events[0].UUID, "");
  EXPECT_EQ(events[0].Data, data["services"]);

  // A slug already imported and an unknown slug are both passed over. The answer is a success with
  // 0 imported, and no second event follows.
  Response nothing = Call("POST", "/import", {{"selections", {{{"slug", "ecg"}}, {{"slug", "x"}}}}});
  ASSERT_EQ(nothing.status, 200) << nothing.body;
  EXPECT_EQ(nothing.json()["data"]["imported"], 0);
  EXPECT_EQ(recorder_.events().size(), 1u);
  Response bad = Call("POST", "/import", {{"selections", "ecg"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json().size(), 2u);
}

}  // namespace
}  // namespace norvessa::routes::services
