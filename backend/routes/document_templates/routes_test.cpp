// The /document-templates routes through real HTTPS on loopback: open to every employee,
// refusals in their two-key form (404 for the print settings' read), the audit entries and
// the announcements of a save and a deletion.

#include "routes/document_templates/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "tests/server/harness.h"

namespace norvessa::routes::document_templates {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Each test gets its own server, one assistant and one practitioner. The requests go out under the
// assistant's token, so a passing test also shows that no higher role is needed.
class DocumentTemplateRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp before the sink is swapped and the server made. TearDown still runs
    // after a skip, which is why it tests `prev_sink_` and resets an `h_` that may be null.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      // Registers the routes with the fixture's recorder and ignores the broadcaster the harness
      // offers, so that the tests can read back what was announced.
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    assistant_ = h_->Employee("assistant").token;
    auto practitioner = h_->db().InsertPractitioner("Dr Haddad");
    ASSERT_TRUE(practitioner);
    practitioner_ = *practitioner;
  }
  void TearDown() override {
    // The server goes first, while the log is still silenced and the recorder its handlers refer
    // to still exists.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }
  Response Call(const std::string& method, const std::string& path, const std::string& body = "") {
    return h_->As(method, "/api/v1/document-templates" + path, station_, assistant_, body);
  }
  // Compares the whole body, not just the error text: an extra key such as a message or an empty
  // `data` fails the check.
  static void ExpectFailure(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.body, Json({{"error", error}, {"success", false}}).dump()) << r.body;
  }
  // One line per entry, oldest first. Details that are NULL show as "-", because joining a NULL
  // with || would make the whole SQL result NULL.
  std::vector<std::string> Audit() {
    auto rows = models::QueryMany<std::string>(
        h_->db().pool(),
        "SELECT operation_type || ' ' || entity_type || ' ' || COALESCE(details, '-') "
        "FROM audit_logs ORDER BY id");
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) out.push_back(e.Entity + ":" + e.Operation);
    return out;
  }

  log::Sink prev_sink_;
  // Declared above `h_`, so it outlives the server even if TearDown does not reset it: members are
  // destroyed in reverse order.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_, practitioner_;
};

// Follows one shared template through save, list, import and deletion, then compares the complete
// audit and event lists. The import in between and the two refused deletions must leave no trace
// in either.
TEST_F(DocumentTemplateRoutesTest, AnAssistantSavesListsAndDeletesTemplates) {
  const Json body = {{"docType", " referral "},
                     {"name", "Lettre"},
                     {"body", "Cher [REFERRAL_TO]"},
                     {"isDefault", true}};
  auto saved = Call("POST", "/upsert", body.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json t = saved.json()["data"];
  EXPECT_EQ(saved.json()["message"], "Template saved successfully");
  EXPECT_EQ(t["docType"], "referral") << "the type is stored as checked";
  EXPECT_FALSE(t.contains("practitionerUuid"));
  const std::string uuid = t["uuid"];
  ASSERT_EQ(recorder_.events().size(), 1u);
  EXPECT_EQ(recorder_.events()[0].UUID, uuid);
  // The announcement holds the same JSON as the answer, so a client can use it without reading the
  // template again.
  EXPECT_EQ(recorder_.events()[0].Data, t);

  // The template has no owner, so it appears in a practitioner's view as well.
  auto list = Call("GET", "/list?docType=referral&practitionerUuid=" + practitioner_);
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.json()["data"].size(), 1u);
  // A shared referral of another name does not stand for the starter.
  EXPECT_EQ(Call("POST", "/import").json()["data"]["imported"], 6);

  auto deleted = Call("DELETE", "/" + uuid);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  // The template is already deleted, and a deleted one counts as absent. The next call fails
  // earlier, on the form of the UUID, and so gives another error.
  ExpectFailure(Call("DELETE", "/" + uuid), 400, "not found");
  ExpectFailure(Call("DELETE", "/not-a-uuid"), 400, "UUID must be a valid UUID");
  EXPECT_EQ(Audit(),
            (std::vector<std::string>{"create document_template -", "delete document_template -"}));
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"document_template:upsert", "document_template:delete"}));
  EXPECT_EQ(recorder_.events()[1].UUID, uuid);
}

TEST_F(DocumentTemplateRoutesTest, RefusedSavesWriteAndAnnounceNothing) {
  struct Case {
    const char* name;
    std::string body;
    // Empty when the case checks the status alone, as for the body that is an array and does not
    // bind.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"capitalised type", R"({"docType":"Custom","name":"n","body":"b"})",
       "Unrecognized document type"},
      {"empty type", R"({"docType":"","name":"n","body":"b"})", "docType is required"},
      {"unknown placeholder", R"({"docType":"custom","name":"n","body":"[PATIENT_NAME]"})",
       "Unrecognized placeholder(s): [PATIENT_NAME] -- fix the typo or remove the brackets"},
      {"unknown uuid",
       R"({"uuid":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","docType":"custom","name":"n","body":"b"})",
       "not found"},
      {"not a record", R"([1])", ""},
  };
  for (const auto& c : cases) {
    auto r = Call("POST", "/upsert", c.body);
    EXPECT_EQ(r.status, 400) << c.name;
    if (!c.error.empty()) ExpectFailure(r, 400, c.error);
  }
  // Checked once after the loop: a single write or announcement by any of the cases would show
  // here.
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_TRUE(Audit().empty());
}

// The read answers a malformed UUID with 404, the save with 400, both with the same error text. A
// practitioner without saved settings is no failure: the read succeeds with the defaults.
TEST_F(DocumentTemplateRoutesTest, PrintSettingsUnderTheNormalisedKeyAnd404OnABadUUID) {
  ExpectFailure(Call("GET", "/print-settings/not-a-uuid"), 404, "UUID must be a valid UUID");
  auto defaults = Call("GET", "/print-settings/" + practitioner_);
  ASSERT_EQ(defaults.status, 200) << defaults.body;
  EXPECT_EQ(defaults.json()["message"], "Default print settings");

  // The same UUID in capitals with a space at either end. The save must reduce it to the plain
  // form, or the read below would find no saved settings and return the defaults, where the
  // barcode is shown.
  std::string spelled = " " + practitioner_ + " ";
  for (char& c : spelled) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Json body = {{"practitionerUuid", spelled},
                     {"showBarcode", false},
                     {"watermark", {{"visible", true}, {"text", "COPIE"}}}};
  auto saved = Call("POST", "/print-settings/upsert", body.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["message"], "Document print settings saved successfully");
  auto read = Call("GET", "/print-settings/" + practitioner_);
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.json()["data"]["showBarcode"], false);
  EXPECT_EQ(read.json()["data"]["watermark"], (Json{{"visible", true}, {"text", "COPIE"}}));
  ExpectFailure(Call("POST", "/print-settings/upsert", R"({"practitionerUuid":"x"})"), 400,
                "UUID must be a valid UUID");
  // The successful save of print settings is not announced either.
  EXPECT_TRUE(recorder_.events().empty());
}

}  // namespace
}  // namespace norvessa::routes::document_templates
