// The /conventions routes through real HTTPS on loopback: the merge of a save, exact
// refusals, the admin guard, the audit texts, what is (and is not) announced, and a saved
// fund taken by the bill of an insured patient.

#include "routes/conventions/routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "core/helpers/validate_uuid.h"
#include "routes/payments/services.h"
#include "tests/server/harness.h"

namespace norvessa::routes::conventions {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Has the right form but is never stored by these tests, so it passes the rules and fails at the
// lookup.
constexpr const char* kUnknownUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Gives each test its own server, with a station token and an administrator ready. Requests travel
// the whole way through the router, while the recorder stands in for the broadcaster so that
// announcements can be read back. Save and Covered expect status 200; a refusal is tested with
// Call and ExpectFailure.
class ConventionRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // After a skip the test body does not run but TearDown still does, with no server made and no
    // sink stored.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // Silences the log during the test; the former sink is kept for TearDown.
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      // The broadcaster offered by the harness is left unused, so that every announcement of these
      // routes lands in recorder_.
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    admin_ = h_->Employee("admin");
  }
  void TearDown() override {
    // The server goes before the sink is put back, so whatever it logs while closing stays silent.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // With no token the call is made as the administrator; a null body is sent as an empty one.
  Response Call(const std::string& method, const std::string& path, const Json& body = nullptr,
                const std::string& token = "") {
    return h_->As(method, "/api/v1/conventions" + path, station_,
                  token.empty() ? admin_.token : token, body.is_null() ? "" : body.dump());
  }
  // A wrong status is reported with EXPECT because ASSERT can't be used in a function that returns
  // a value. The test goes on after it.
  Json Save(const Json& body) {
    Response r = Call("POST", "/upsert", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"];
  }
  // Replaces the whole covered set and returns the list the server answers with.
  Json Covered(const std::string& uuid, const Json& service_uuids) {
    Response r = Call("POST", "/" + uuid + "/services", {{"serviceUuids", service_uuids}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"];
  }
  // The UUID is bound twice, as key and as slug, so services added here differ in both even under
  // the same name.
  std::string AddService(const std::string& name) {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(h_->db().pool(),
                             "INSERT INTO services (uuid, slug, name, category) "
                             "VALUES (?1, ?1, ?2, 'acte')",
                             uuid, name));
    return uuid;
  }
  // Sorted, so that results can be compared as sets whatever order the rows come in. A failed
  // query is reported and gives an empty list.
  std::vector<std::string> Texts(std::string_view sql) {
    auto rows = models::QueryMany<std::string>(h_->db().pool(), sql);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> out = rows ? *rows : std::vector<std::string>{};
    std::sort(out.begin(), out.end());
    return out;
  }
  // A failed query gives -1, which no test expects, so it can't pass for a count of 0.
  std::int64_t Count(std::string_view sql) {
    return models::QueryOne<std::int64_t>(h_->db().pool(), sql).value_or(-1);
  }
  // Parsing into plain nlohmann::json sorts the keys, so the written order does not matter, while
  // comparing whole objects still catches an extra key.
  static void ExpectFailure(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    // Two keys only; the role guard writes them in another order than a handler's refusal.
    EXPECT_EQ(nlohmann::json::parse(r.body),
              (nlohmann::json{{"error", error}, {"success", false}}))
        << r.body;
  }

  log::Sink prev_sink_;
  // Declared before the server, so it is destroyed after the handlers that refer to it.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  norvessa::testing::Staff admin_;
};

// Only the two required fields are sent; the active flag and the coverage mode come from the
// service's defaults.
TEST_F(ConventionRoutesTest, ACreateTakesTheDefaultsAndIsAnnounced) {
  Response r = Call("POST", "/upsert", {{"name", "Mutuelle des enseignants"},
                                        {"payerType", "mutuelle"}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json body = r.json();
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["message"], "Convention saved successfully");
  const Json& c = body["data"];
  EXPECT_EQ(c["isActive"], true);
  EXPECT_EQ(c["coverageMode"], "percentage");
  // Optional fields without a value are left out of the answer instead of being sent as null.
  EXPECT_FALSE(c.contains("coverageValue"));
  EXPECT_FALSE(c.contains("payerReference"));
  EXPECT_FALSE(c.contains("notes"));

  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "convention");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, c["uuid"].get<std::string>());
  // The announcement carries the same data as the answer, so a listener needs no second request.
  EXPECT_EQ(events[0].Data, c);
  // A create has no earlier row to compare with, so its audit entry has no details.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create' AND "
                  "entity_type = 'convention' AND details IS NULL"),
            1);
}

// The first save picks values that differ from the defaults, "fixed_amount" and an inactive flag.
// A later save that fell back to a default instead of the stored value would therefore show.
TEST_F(ConventionRoutesTest, AnUpdateKeepsWhatItDoesNotSend) {
  Json c = Save({{"name", "Sonatrach"},
                 {"payerType", "entreprise"},
                 {"payerReference", "CT-2024-17"},
                 {"coverageMode", "fixed_amount"},
                 {"coverageValue", 2000},
                 {"isActive", false},
                 {"notes", "Employees and their children"}});
  Json kept = Save({{"uuid", c["uuid"]}, {"name", "Sonatrach SPA"}, {"payerType", "entreprise"}});
  EXPECT_EQ(kept["name"], "Sonatrach SPA");
  for (const char* key : {"payerReference", "coverageMode", "coverageValue", "isActive", "notes",
                          "createdAt", "id"}) {
    EXPECT_EQ(kept[key], c[key]) << key;
  }
  // An empty text counts as sent, unlike a missing key: it replaces "CT-2024-17" instead of
  // keeping it.
  Json emptied = Save({{"uuid", c["uuid"]}, {"name", "Sonatrach SPA"},
                       {"payerType", "entreprise"}, {"payerReference", ""}});
  ASSERT_TRUE(emptied.contains("payerReference"));
  EXPECT_EQ(emptied["payerReference"], "");
  // Reads the column itself, to show that the empty text was stored and the old reference is gone.
  EXPECT_EQ(Texts("SELECT payer_reference FROM conventions"), std::vector<std::string>{""});
}

// The refusals come from three places: the decoder for a value of the wrong type, the rule table
// for the form, and the service for a UUID it can't find. All of them must look alike to the
// client, with status 400 and the same two keys.
TEST_F(ConventionRoutesTest, RefusalsOfASave) {
  struct Case {
    const char* label;
    Json body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"negative value", {{"name", "M"}, {"payerType", "mutuelle"}, {"coverageValue", -5}},
       "Coverage value can't be negative"},
      {"no name", {{"payerType", "cnas"}}, "name is required"},
      {"empty name", {{"name", ""}, {"payerType", "cnas"}}, "name is required"},
      {"blank name", {{"name", "   "}, {"payerType", "cnas"}}, "Name is required"},
      {"malformed uuid", {{"uuid", "0190a1b2"}, {"name", "M"}, {"payerType", "cnas"}},
       "UUID must be a valid UUID"},
      {"unknown uuid", {{"uuid", kUnknownUuid}, {"name", "M"}, {"payerType", "cnas"}},
       "not found"},
      {"value as text", {{"name", "M"}, {"payerType", "cnas"}, {"coverageValue", "80"}},
       "json: cannot decode string into field \"coverageValue\" of type number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectFailure(Call("POST", "/upsert", c.body), 400, c.error);
  }
  // Checked once after the loop: no refused save may leave a row or an announcement behind.
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM conventions"), 0);

  // An empty UUID means a new convention, which gets a generated one. The value 150 shows that a
  // percentage above 100 is accepted and returned as sent.
  Json above = Save({{"uuid", ""}, {"name", "M"}, {"payerType", "mutuelle"},
                     {"coverageMode", "percentage"}, {"coverageValue", 150}});
  EXPECT_EQ(above["coverageValue"], 150.0);
  EXPECT_TRUE(helpers::ValidateUUID(above["uuid"].get<std::string>()));
}

// Follows one payer type from the save to the bill. " CNAS" is stored as "cnas", the text the
// patient's insurance type holds, and the payment must then carry this convention's UUID.
TEST_F(ConventionRoutesTest, AFundSentInCapitalsIsFoundByTheBillOfAnInsuredPatient) {
  Json c = Save({{"name", "CNAS"}, {"payerType", " CNAS"}, {"coverageValue", 80},
                 {"coverageMode", " Percentage"}});
  EXPECT_EQ(c["payerType"], "cnas");
  EXPECT_EQ(c["coverageMode"], "percentage");

  auto& db = h_->db();
  auto patient = db.InsertPatient("Amina", "Benali");
  auto practitioner = db.InsertPractitioner("Dr Haddad");
  ASSERT_TRUE(patient && practitioner);
  auto appointment = db.InsertAppointment(*patient, *practitioner);
  ASSERT_TRUE(appointment);
  ASSERT_TRUE(db.Exec("UPDATE patients SET insurance_type = 'cnas'"));
  // Billing is called directly on the server's database, since only the convention routes are
  // registered here.
  payments::PaymentService billing(db.pool());
  auto payment = billing.EnsurePaymentForAppointment(*appointment, *patient, *practitioner,
                                                     std::nullopt, admin_.uuid);
  ASSERT_TRUE(payment) << payment.error().message;
  EXPECT_EQ(payment->ConventionUuid, c["uuid"].get<std::string>());
}

// A deleted convention disappears from the list and can be neither deleted again nor saved again,
// while its links to services stay readable.
TEST_F(ConventionRoutesTest, ADeleteIsFinalAndLeavesTheLinks) {
  Json c = Save({{"name", "Mutuelle"}, {"payerType", "mutuelle"}});
  const std::string uuid = c["uuid"];
  const std::string service = AddService("Suture");
  Covered(uuid, {service});
  // Drops the announcement of the save, so that the count below covers the delete calls alone.
  recorder_.Clear();

  Response first = Call("DELETE", "/" + uuid);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["message"], "Convention deleted successfully");
  EXPECT_EQ(first.json()["data"]["uuid"], uuid);
  // Deleting is recorded apart from the active flag, so the returned row still says active.
  EXPECT_EQ(first.json()["data"]["isActive"], true);
  ExpectFailure(Call("DELETE", "/" + uuid), 400, "not found");
  ExpectFailure(Call("DELETE", "/not-a-uuid"), 400, "UUID must be a valid UUID");

  auto events = recorder_.events();
  // Three delete calls were made, but only the one that succeeded is announced.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Operation, "delete");
  EXPECT_EQ(events[0].UUID, uuid);
  // Listeners get no data for a delete; the UUID is enough to drop the entry.
  EXPECT_TRUE(events[0].Data.is_null());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'delete' AND "
                  "entity_type = 'convention'"),
            1);

  // The covered services are read through the links, and the delete did not touch those.
  Response listed = Call("GET", "/" + uuid + "/services");
  ASSERT_EQ(listed.status, 200) << listed.body;
  ASSERT_EQ(listed.json()["data"].size(), 1u);
  EXPECT_EQ(listed.json()["data"][0]["uuid"], service);
  EXPECT_EQ(Call("GET", "/list").json()["data"], Json::array());
  // Sending the UUID of a deleted convention must not bring it back.
  ExpectFailure(Call("POST", "/upsert", {{"uuid", uuid}, {"name", "M"}, {"payerType", "mutuelle"}}),
                400, "not found");
  // Neither the convention nor its links are entered as sync deletions, as no row was removed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions"), 0);
}

// Walks through filling, emptying and refilling the covered set, watching the link UUIDs, the
// deletion records, the announcements and the audit log.
TEST_F(ConventionRoutesTest, ReplacingCoveredServicesGivesNewLinksQuietly) {
  Json c = Save({{"name", "Mutuelle"}, {"payerType", "mutuelle"}});
  const std::string uuid = c["uuid"];
  const std::string a = AddService("Suture");
  const std::string b = AddService("Pansement");
  recorder_.Clear();
  // Making the convention already wrote an audit entry, so the final check compares with this
  // count and not with zero.
  const std::int64_t audits = Count("SELECT COUNT(*) FROM audit_logs");
  const std::string links = "SELECT uuid FROM convention_services";

  // The service `a` is sent twice but must be covered once: three entries sent, two services
  // answered and two links stored.
  Response set = Call("POST", "/" + uuid + "/services", {{"serviceUuids", {a, a, b}}});
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.json()["message"], "Covered services retrieved successfully");
  ASSERT_EQ(set.json()["data"].size(), 2u);
  // "Pansement" comes before "Suture" although it was sent last.
  EXPECT_EQ(set.json()["data"][0]["name"], "Pansement");
  const auto two = Texts(links);
  ASSERT_EQ(two.size(), 2u);

  // An empty list is a valid request and removes every link.
  EXPECT_EQ(Covered(uuid, Json::array()), Json::array());
  EXPECT_TRUE(Texts(links).empty());
  // The deletion records must hold exactly the two links just removed. The first call had no old
  // links, so it recorded none.
  EXPECT_EQ(Texts("SELECT entity_uuid FROM sync_deletions WHERE entity_type = "
                  "'convention_services'"),
            two);

  Covered(uuid, {a});
  const auto one = Texts(links);
  ASSERT_EQ(one.size(), 1u);
  // Covering `a` again gives a link with a new UUID, so it can't be mistaken for one already
  // recorded as deleted.
  EXPECT_EQ(std::count(two.begin(), two.end(), one[0]), 0);

  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), audits);
  ExpectFailure(Call("POST", "/" + uuid + "/services", {{"serviceUuids", "x"}}), 400,
                "json: cannot decode string into field \"serviceUuids\" of type array");
  ExpectFailure(Call("GET", "/nope/services"), 400, "UUID must be a valid UUID");
}

// A manager may use both reads, while the role guard stops all three changes with 403 before a
// handler runs.
TEST_F(ConventionRoutesTest, AManagerReadsButCannotChange) {
  Json c = Save({{"name", "Mutuelle"}, {"payerType", "mutuelle"}});
  const std::string uuid = c["uuid"];
  const std::string manager = h_->Employee("manager").token;
  EXPECT_EQ(Call("GET", "/list", nullptr, manager).status, 200);
  EXPECT_EQ(Call("GET", "/" + uuid + "/services", nullptr, manager).status, 200);
  recorder_.Clear();
  ExpectFailure(Call("POST", "/upsert", {{"name", "X"}, {"payerType", "custom"}}, manager), 403,
                "You don't have access to this");
  ExpectFailure(Call("DELETE", "/" + uuid, nullptr, manager), 403,
                "You don't have access to this");
  ExpectFailure(Call("POST", "/" + uuid + "/services", {{"serviceUuids", Json::array()}},
                     manager),
                403, "You don't have access to this");
  EXPECT_TRUE(recorder_.events().empty());
  // One count covers two refusals: a convention created by the manager would make it 2, a deleted
  // one would make it 0.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM conventions WHERE deleted_at IS NULL"), 1);
}

// The filter needs the exact text "true"; other spellings give the full list instead of an error.
TEST_F(ConventionRoutesTest, OnlyTheTextTrueListsActiveConventionsOnly) {
  Save({{"name", "B inactive"}, {"payerType", "custom"}, {"isActive", false}});
  Save({{"name", "A active"}, {"payerType", "custom"}});
  struct Case {
    const char* query;
    std::size_t listed;
  };
  for (const Case& c : {Case{"", 2}, Case{"?activeOnly=1", 2}, Case{"?activeOnly=TRUE", 2},
                        Case{"?activeOnly=true", 1}}) {
    Response r = Call("GET", std::string("/list") + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["message"], "Conventions retrieved successfully");
    EXPECT_EQ(r.json()["data"].size(), c.listed) << c.query;
    // "A active" was saved second but must come first, with the filter and without it.
    EXPECT_EQ(r.json()["data"][0]["name"], "A active");
  }
}

TEST_F(ConventionRoutesTest, TheUpdateAuditNamesWhatChanged) {
  struct Case {
    const char* label;
    Json before;  // added to name "M" and payer type "mutuelle"
    Json update;  // likewise
    std::string details;  // "" : the entry has no details
  };
  const std::string dash = "\u2014";
  const std::vector<Case> cases = {
      {"nothing", Json::object(), Json::object(), ""},
      {"name", Json::object(), {{"name", "N"}}, "name: M \u2192 N"},
      {"payer type", Json::object(), {{"payerType", "custom"}}, "payerType: mutuelle \u2192 custom"},
      {"reference set", Json::object(), {{"payerReference", "R-1"}},
       "payerReference: " + dash + " \u2192 R-1"},
      {"reference emptied", {{"payerReference", "R-1"}}, {{"payerReference", ""}},
       "payerReference: R-1 \u2192 " + dash},
      {"reference absent to empty", Json::object(), {{"payerReference", ""}}, ""},
      {"mode", Json::object(), {{"coverageMode", "fixed_amount"}},
       "coverageMode: percentage \u2192 fixed_amount"},
      {"value set", Json::object(), {{"coverageValue", 10}}, "coverageValue:  \u2192 10.00"},
      {"value changed", {{"coverageValue", 10}}, {{"coverageValue", 12.5}},
       "coverageValue: 10.00 \u2192 12.50"},
      {"flag", Json::object(), {{"isActive", false}}, "isActive: yes \u2192 no"},
      {"notes", {{"notes", "a"}}, {{"notes", "b"}}, "notes: a \u2192 b"},
      {"two at once", Json::object(), {{"name", "N"}, {"notes", "b"}},
       "name: M \u2192 N; notes: " + dash + " \u2192 b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json before = {{"name", "M"}, {"payerType", "mutuelle"}};
    // The case's fields are laid over the common ones, so a case that sends "name" replaces "M".
    before.update(c.before);
    Json saved = Save(before);
    // Name and payer type are sent again because the rules require them on an update too; with
    // equal values they add nothing to the details.
    Json update = {{"uuid", saved["uuid"]}, {"name", "M"}, {"payerType", "mutuelle"}};
    update.update(c.update);
    Save(update);
    // The outer result tells whether the query worked, the inner optional whether the column is
    // NULL. An entry without details is NULL and is compared as "".
    auto details = models::QueryOne<std::optional<std::string>>(
        h_->db().pool(),
        "SELECT details FROM audit_logs WHERE operation_type = 'update' AND entity_uuid = ?",
        saved["uuid"].get<std::string>());
    ASSERT_TRUE(details) << details.error().message;
    EXPECT_EQ(details->value_or(""), c.details);
  }
}

}  // namespace
}  // namespace norvessa::routes::conventions
