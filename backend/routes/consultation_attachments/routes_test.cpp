// The /consultation-attachments routes through real HTTPS on loopback: who may attach and
// detach, the refusals' two-key body and their statuses, and the audit entries.

#include "routes/consultation_attachments/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "tests/server/harness.h"

namespace norvessa::routes::consultation_attachments {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Each test gets its own server and database rows: one consultation, one upload, a station token
// and two employees, one on each side of the role guard.
class AttachmentRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so nothing touches the harness
    // pointer while it is still null.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    ServerHarness::Options options;
    // Only the routes under test are mounted. The broadcaster is ignored because RegisterRoutes
    // takes none.
    options.register_routes = [](http::RouterGroup& api, database::Pool& pool,
                                 broadcast::Broadcaster&) { RegisterRoutes(api, pool); };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    assistant_ = h_->Employee("assistant").token;
    doctor_ = h_->Employee("doctor").token;
    // The consultation row below refers to both uuids, so the practitioner and patient have to
    // exist before it.
    const std::string practitioner = Must(h_->db().InsertPractitioner("Dr Haddad"));
    const std::string patient = Must(h_->db().InsertPatient("Amina", "Benali"));
    consultation_ = helpers::GenerateUUID();
    upload_ = helpers::GenerateUUID();
    // The upload's name, type and size come back in the assertions of the first test, so change
    // them together.
    Exec("INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, consultation_date) "
         "VALUES ('" + consultation_ + "', '" + patient + "', '" + practitioner +
         "', '2026-03-04'); INSERT INTO uploads (uuid, filename, mime_type, size) VALUES ('" +
         upload_ + "', 'scan.png', 'image/png', 2048)");
  }

  // Records a failure without stopping and returns a default value, since the fatal ASSERT macros
  // cannot be used in a function that returns something.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  // A failed ASSERT here ends only this helper; the calling function carries on with the failure
  // recorded.
  void Exec(const std::string& sql) {
    auto st = h_->db().Exec(sql);
    ASSERT_TRUE(st) << st.error().message;
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(h_->db().pool(), sql));
  }
  // Sends both the station's and the employee's token. A null body goes out as an empty string,
  // because dump() would turn it into the text "null".
  Response Call(const std::string& method, const std::string& path, const std::string& token,
                const Json& body = nullptr) {
    return h_->As(method, "/api/v1/consultation-attachments" + path, station_, token,
                  body.is_null() ? "" : body.dump());
  }
  // A valid creation body with the keys the route expects. The refusal cases copy it and spoil one
  // field each.
  Json Body(const std::string& label = "Scan") const {
    return {{"consultationUuid", consultation_}, {"uploadUuid", upload_}, {"label", label}};
  }

  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_, doctor_, consultation_, upload_;
};

TEST_F(AttachmentRoutesTest, ADoctorAttachesAnyoneListsAndTheDetachIsAudited) {
  Response made = Call("POST", "/create", doctor_, Body());
  ASSERT_EQ(made.status, 200) << made.body;
  const Json data = made.json()["data"];
  const std::string uuid = data["uuid"];
  EXPECT_EQ(data["upload"]["filename"], "scan.png");
  EXPECT_EQ(data["upload"]["mimeType"], "image/png");
  EXPECT_EQ(data["upload"]["size"], 2048);
  // The key must be absent altogether; a null value would fail this check too.
  EXPECT_FALSE(data["upload"].contains("url"));

  // Listing as the assistant shows that reading needs no authoring role, while the attach and the
  // detach use the doctor.
  Response listed = Call("GET", "/by-consultation/" + consultation_, assistant_);
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json()["message"], "Attachments retrieved successfully");
  ASSERT_EQ(listed.json()["data"].size(), 1u);
  // The list query does not carry the upload's numeric id, so the default 0 is what reaches the
  // client.
  EXPECT_EQ(listed.json()["data"][0]["upload"]["id"], 0);

  Response deleted = Call("DELETE", "/" + uuid, doctor_);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  // One creation and one deletion under the same link uuid make 2. The filter on operation_type
  // keeps other kinds of entry out of the count.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = "
                  "'consultation_attachment' AND entity_uuid = '" + uuid +
                  "' AND operation_type IN ('create', 'delete')"),
            2);
}

// A live attachment is made first so that the assistant's detach aims at a real uuid: its 403 then
// comes from the role and not from a missing row.
TEST_F(AttachmentRoutesTest, RefusalsAreTheTwoKeyBody) {
  Response made = Call("POST", "/create", doctor_, Body());
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string uuid = made.json()["data"]["uuid"];
  struct Case {
    const char* name;
    std::string method, path, token;
    Json body;
    int status;
    std::string error;
  };
  // An empty string and a string of spaces both count as missing, each tried on a different field.
  Json no_consultation = Body();
  no_consultation["consultationUuid"] = "";
  Json blank_upload = Body();
  blank_upload["uploadUuid"] = "  ";
  // The label of 201 characters is one over the limit of 200, so it tests the boundary itself.
  const std::vector<Case> cases = {
      {"assistant attaches", "POST", "/create", assistant_, Body(), 403,
       "You don't have access to this"},
      {"assistant detaches", "DELETE", "/" + uuid, assistant_, nullptr, 403,
       "You don't have access to this"},
      {"missing consultation", "POST", "/create", doctor_, no_consultation, 400,
       "consultationUuid is required"},
      {"blank upload", "POST", "/create", doctor_, blank_upload, 400, "File is required"},
      {"long label", "POST", "/create", doctor_, Body(std::string(201, 'a')), 400,
       "Label must be at most 200 characters"},
      {"bad list uuid", "GET", "/by-consultation/x", assistant_, nullptr, 400,
       "UUID must be a valid UUID"},
      {"bad delete uuid", "DELETE", "/x", doctor_, nullptr, 400, "UUID must be a valid UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = Call(c.method, c.path, c.token, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    // Key order aside: the role guard writes its own body.
    EXPECT_EQ(nlohmann::json::parse(r.body),
              (nlohmann::json{{"error", c.error}, {"success", false}}));
  }
  // This success also shows that the assistant's refused detach left the link in place.
  ASSERT_EQ(Call("DELETE", "/" + uuid, doctor_).status, 200);
  // A uuid that is well formed but already deleted passes validation and is refused by the
  // service, with status 400 rather than 404.
  Response twice = Call("DELETE", "/" + uuid, doctor_);
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.json(), (Json{{"error", "not found"}, {"success", false}}));
  // The one row is the link made at the start: deletion only marks it, and none of the refused
  // creations added another.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM consultation_attachments"), 1);
}

}  // namespace
}  // namespace norvessa::routes::consultation_attachments
