// The /patients routes through real HTTPS on loopback: answers, exact first errors, failure
// statuses, audit entries and what is (and is not) announced.

#include "routes/patients/routes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "routes/patients/types.h"
#include "tests/server/harness.h"

namespace norvessa::routes::patients {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

constexpr const char* kNoSuchUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Every byte but the unreserved ones percent-encoded, as a browser sends a search.
std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out += {'%', kHex[ch >> 4], kHex[ch & 15]};
    }
  }
  return out;
}

class PatientRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    assistant_ = h_->Employee("assistant").token;
    doctor_uuid_ = h_->Employee("doctor").uuid;
    doctor_ = h_->Employee("doctor").token;
  }
  void TearDown() override {
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  Response Call(const std::string& method, const std::string& path, const Json& body = nullptr,
                const std::string& employee = "") {
    return h_->As(method, "/api/v1/patients" + path, station_,
                  employee.empty() ? assistant_ : employee, body.is_null() ? "" : body.dump());
  }
  Json CreatePatient(const Json& body) {
    Response r = Call("POST", "/upsert", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"];
  }
  std::int64_t AuditCount(std::string_view op, std::string_view entity_type) {
    auto n = models::QueryOne<std::int64_t>(
        h_->db().pool(),
        "SELECT COUNT(*) FROM audit_logs WHERE operation_type = ? AND entity_type = ?", op,
        entity_type);
    return n.value_or(-1);
  }
  // A refusal carries exactly the two keys, in sorted order.
  static void ExpectFailure(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }

  log::Sink prev_sink_;
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_, doctor_, doctor_uuid_;
};

TEST_F(PatientRoutesTest, CreateReadUpdateAndTheirEffects) {
  Json p = CreatePatient({{"firstName", "Amina"}, {"lastName", "Benali"}, {"sex", "m"}});
  EXPECT_EQ(p["sex"], "M");  // stored in the form the rule compared
  EXPECT_EQ(p["firstName"], "Amina");
  const std::string uuid = p["uuid"];
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "patient");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, uuid);
  EXPECT_EQ(events[0].Data["lastName"], "Benali");
  EXPECT_EQ(AuditCount("create", "patient"), 1);

  Response read = Call("GET", "/" + uuid);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.json()["message"], "Patient retrieved successfully");
  EXPECT_EQ(AuditCount("view", "patient"), 1);

  Response update = Call("POST", "/upsert", {{"uuid", uuid}, {"firstName", "Aminata"}}, doctor_);
  EXPECT_EQ(update.status, 200) << update.body;
  EXPECT_EQ(update.json()["data"]["lastName"], "Benali");
  EXPECT_EQ(AuditCount("create", "patient"), 1);
  EXPECT_EQ(AuditCount("update", "patient"), 1);
  EXPECT_EQ(recorder_.events().size(), 2u);
}

TEST_F(PatientRoutesTest, ADateOfBirthIsStoredAsItsCheckReadIt) {
  Json p = CreatePatient({{"firstName", "Amina"}, {"dateOfBirth", " 2026-03-04"}});
  EXPECT_EQ(p["dateOfBirth"], "2026-03-04");
  auto stored = models::QueryOne<std::string>(
      h_->db().pool(), "SELECT date_of_birth FROM patients WHERE uuid = ?",
      p["uuid"].get<std::string>());
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, "2026-03-04");
}

TEST_F(PatientRoutesTest, RefusalsOfThePatientRoutes) {
  ExpectFailure(Call("POST", "/upsert", {{"firstName", "Amina"}, {"sex", "x"}, {"email", "no"}}),
                400, "Sex must be either 'M' or 'F'");
  ExpectFailure(Call("POST", "/upsert", {{"lastName", "Benali"}}), 400, "firstName is required");
  Response bad_type = Call("POST", "/upsert", {{"firstName", "Amina"}, {"age", "twelve"}});
  EXPECT_EQ(bad_type.status, 400);
  EXPECT_EQ(bad_type.json()["success"], false);
  EXPECT_EQ(bad_type.json().size(), 2u);
  ExpectFailure(Call("POST", "/upsert", {{"uuid", kNoSuchUuid}, {"firstName", "Amina"}}), 400,
                "not found");
  ExpectFailure(Call("GET", "/not-a-uuid"), 404, "UUID must be a valid UUID");
  ExpectFailure(Call("GET", std::string("/") + kNoSuchUuid), 404, "not found");
  ExpectFailure(Call("DELETE", std::string("/") + kNoSuchUuid), 400, "not found");
  ExpectFailure(Call("POST", "/set-active", {{"isActive", true}}), 400, "uuid is required");
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_EQ(AuditCount("view", "patient"), 0);
}

TEST_F(PatientRoutesTest, SetActiveAndDeleteAreAnnounced) {
  const std::string uuid = CreatePatient({{"firstName", "Amina"}})["uuid"];
  recorder_.Clear();
  Response off = Call("POST", "/set-active", {{"uuid", uuid}, {"isActive", false}});
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json()["data"]["isActive"], false);
  auto details = models::QueryOne<std::string>(
      h_->db().pool(), "SELECT details FROM audit_logs WHERE operation_type = 'update'");
  EXPECT_EQ(details.value_or(""), "active: yes \u2192 no");

  Response gone = Call("DELETE", "/" + uuid);
  ASSERT_EQ(gone.status, 200) << gone.body;
  EXPECT_TRUE(gone.json()["data"].contains("deletedAt"));
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[1].Operation, "delete");
  EXPECT_EQ(events[1].UUID, uuid);
  EXPECT_EQ(AuditCount("delete", "patient"), 1);
  ExpectFailure(Call("DELETE", "/" + uuid), 400, "not found");
}

TEST_F(PatientRoutesTest, SetActiveAuditsTheStoredFlagAgainstTheNewOne) {
  const std::string uuid = CreatePatient({{"firstName", "Amina"}})["uuid"];
  struct Case {
    bool is_active;
    std::optional<std::string> details;  // absent: the entry carries no details
  };
  // A repeat changes nothing and is written as the staff route writes one.
  const std::vector<Case> cases = {
      {true, std::nullopt},
      {false, "active: yes \u2192 no"},
      {false, std::nullopt},
      {true, "active: no \u2192 yes"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Response r = Call("POST", "/set-active", {{"uuid", uuid}, {"isActive", cases[i].is_active}});
    ASSERT_EQ(r.status, 200) << r.body;
    auto details = models::QueryOne<std::optional<std::string>>(
        h_->db().pool(),
        "SELECT details FROM audit_logs WHERE operation_type = 'update' "
        "ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(details) << i;
    EXPECT_EQ(*details, cases[i].details) << i;
  }
  EXPECT_EQ(AuditCount("update", "patient"), static_cast<std::int64_t>(cases.size()));
}

TEST_F(PatientRoutesTest, SearchMatchesFoldedWordsInAnyOrder) {
  CreatePatient({{"firstName", "Ahmed"},
                 {"lastName", "Benali"},
                 {"phoneNumber", "0661 22 33 44"},
                 {"nationalId", "109870123456"}});
  CreatePatient({{"firstName", "Élodie"}, {"lastName", "Brûlé"}, {"phoneNumber", "0550 11 22 33"}});
  CreatePatient({{"firstName", "أحمد"}, {"lastName", "بن علي"}, {"phoneNumber", "0770998877"}});
  CreatePatient({{"firstName", "Karim"}, {"lastName", "Haddad"}, {"nationalId", "AB123456"}});
  struct Case {
    std::string search;
    std::vector<std::string> want;  // first names, in the list's order (last name, first name)
  };
  const std::vector<Case> cases = {
      {"", {"Ahmed", "Élodie", "Karim", "أحمد"}},
      {"Brûlé", {"Élodie"}},
      {"BRÛLÉ", {"Élodie"}},
      {"brule", {"Élodie"}},
      {"ELODIE bru", {"Élodie"}},
      {"benali", {"Ahmed"}},
      {"BENALI", {"Ahmed"}},
      {"Ahmed Benali", {"Ahmed"}},
      {"benali   ahmed", {"Ahmed"}},
      {"Ahmed Haddad", {}},
      {"أحمد", {"أحمد"}},
      {"احمد", {"أحمد"}},
      {"علي بن", {"أحمد"}},
      {"0661223344", {"Ahmed"}},
      {"0661 22 33 44", {"Ahmed"}},
      {"0661-22-33-44", {"Ahmed"}},
      {"22 33", {"Ahmed", "Élodie"}},
      {"0770 99", {"أحمد"}},
      {"ab123456", {"Karim"}},
      {"109870", {"Ahmed"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    Response r = Call("GET", "/list?perPage=100&search=" + QueryEscape(c.search));
    ASSERT_EQ(r.status, 200) << c.search << ": " << r.body;
    const Json body = r.json();
    std::vector<std::string> got;
    for (const auto& p : body["data"]["patients"]) got.push_back(p["firstName"]);
    EXPECT_EQ(got, c.want) << c.search;
    EXPECT_EQ(body["data"]["pagination"]["total"], c.want.size()) << c.search;
  }
}

TEST_F(PatientRoutesTest, DuplicateCheckComparesLastNamesFolded) {
  CreatePatient({{"firstName", "Élodie"}, {"lastName", "Brûlé"}});
  struct Case {
    std::string first_name;
    std::string last_name;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {"Élodie", "Brûlé", 1},
      {"ELODIE", "BRULE", 1},
      {"elodie", " brulé ", 1},
      {"Elodie", "Brunet", 0},
  };
  for (const auto& c : cases) {
    Response r = Call("POST", "/check-duplicates",
                      {{"firstName", c.first_name}, {"lastName", c.last_name}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["data"]["candidates"].size(), c.want) << c.last_name;
  }
}

TEST_F(PatientRoutesTest, ListStatsAndDuplicates) {
  for (const char* name : {"Amina", "Karim", "Walid"}) {
    CreatePatient({{"firstName", name}, {"lastName", "Benali"}, {"phoneNumber", "0550"}});
  }
  Response page = Call("GET", "/list?search=benali+k&page=1&perPage=2");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.json()["data"]["patients"].size(), 1u);
  Response all = Call("GET", "/list?perPage=2&page=x");
  EXPECT_EQ(
      all.json()["data"]["pagination"],
      (Json{{"page", 1}, {"perPage", 2}, {"total", 3}, {"totalPages", 2}, {"hasMore", true}}));
  Response stats = Call("GET", "/stats");
  EXPECT_EQ(stats.json()["data"], (Json{{"total", 3}, {"active", 3}, {"newThisMonth", 3}}));

  Response dup = Call("POST", "/check-duplicates", {{"firstName", ""}, {"phoneNumber", "0550"}});
  ASSERT_EQ(dup.status, 200) << dup.body;
  EXPECT_EQ(dup.json()["data"]["candidates"].size(), 3u);
  Response none = Call("POST", "/check-duplicates", {{"firstName", "Nobody"}});
  EXPECT_EQ(none.json()["data"]["candidates"], Json::array());
}

// The import's batches: each row answered as its single route would, in the request's order;
// the patients made are committed together, audited and announced; a bad row loses only itself.
TEST_F(PatientRoutesTest, BatchesAnswerEachRowOnItsOwn) {
  CreatePatient({{"firstName", "Élodie"}, {"lastName", "Brûlé"}, {"phoneNumber", "0550"}});
  recorder_.Clear();
  Response checked = Call("POST", "/check-duplicates-batch",
                          {{"patients",
                            {{{"firstName", "ELODIE"}, {"lastName", "BRULE"}},
                             {{"firstName", "Nobody"}},
                             {{"firstName", ""}, {"phoneNumber", "0550"}}}}});
  ASSERT_EQ(checked.status, 200) << checked.body;
  const Json results = checked.json()["data"]["results"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["candidates"][0]["matchReasons"],
            (Json{"same last name and similar first name"}));
  EXPECT_EQ(results[1]["candidates"], Json::array());
  EXPECT_EQ(results[2]["candidates"][0]["matchReasons"], (Json{"same phone number"}));

  Response made = Call("POST", "/create-batch",
                       {{"patients",
                         {{{"firstName", "Amina"}, {"lastName", "Benali"}, {"sex", "f"}},
                          {{"lastName", "Sans prénom"}},
                          {{"uuid", kNoSuchUuid}, {"firstName", "Karim"}},
                          {{"firstName", "Omar"}}}}});
  ASSERT_EQ(made.status, 200) << made.body;
  const Json rows = made.json()["data"]["results"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], (Json{{"error", "firstName is required"}}));
  EXPECT_EQ(rows[2], (Json{{"error", "a batch only creates patients"}}));
  std::vector<std::string> made_uuids = {rows[0]["uuid"], rows[3]["uuid"]};
  Response amina = Call("GET", "/" + made_uuids[0]);
  EXPECT_EQ(amina.json()["data"]["sex"], "F");  // stored in the form the rule compared
  EXPECT_EQ(AuditCount("create", "patient"), 3);
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].UUID, made_uuids[0]);
  EXPECT_EQ(events[1].UUID, made_uuids[1]);
  EXPECT_EQ(events[1].Data["firstName"], "Omar");

  // Past the bound the request is refused whole, before any row is written.
  Json many = Json::array();
  for (std::size_t i = 0; i <= kMaxPatientsPerBatch; ++i) many.push_back({{"firstName", "Many"}});
  ExpectFailure(Call("POST", "/create-batch", {{"patients", many}}), 400,
                "at most 100 patients a request");
  ExpectFailure(Call("POST", "/check-duplicates-batch", {{"patients", many}}), 400,
                "at most 100 patients a request");
  Response stats = Call("GET", "/stats");
  EXPECT_EQ(stats.json()["data"]["total"], 3);
}

TEST_F(PatientRoutesTest, ChildRecordsAreSavedListedAndDeletedWithoutBroadcast) {
  const std::string patient = CreatePatient({{"firstName", "Amina"}})["uuid"];
  recorder_.Clear();
  Response saved =
      Call("POST", "/allergies/upsert",
           {{"patientUuid", patient}, {"allergen", "Penicillin"}, {"severity", "SEVERE"}}, doctor_);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["message"], "Allergy saved successfully");
  EXPECT_EQ(saved.json()["data"]["severity"], "severe");
  const std::string allergy = saved.json()["data"]["uuid"];
  EXPECT_EQ(AuditCount("create", "patient_allergy"), 1);

  Response list = Call("GET", "/" + patient + "/allergies");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.json()["data"].size(), 1u);
  Response detail = Call("GET", "/" + patient);
  EXPECT_EQ(detail.json()["data"]["severeAllergyCount"], 1);

  ExpectFailure(Call("POST", "/allergies/upsert", {{"patientUuid", patient}}), 400,
                "allergen is required");
  ExpectFailure(Call("GET", "/nope/allergies"), 400, "UUID must be a valid UUID");
  Response removed = Call("DELETE", "/allergies/" + allergy);
  EXPECT_EQ(removed.status, 200) << removed.body;
  ExpectFailure(Call("DELETE", "/allergies/" + allergy), 400, "not found");

  Response contact = Call("POST", "/emergency-contacts/upsert",
                          {{"patientUuid", patient}, {"fullName", "Ali"}, {"phone", "1"}});
  EXPECT_EQ(contact.status, 200) << contact.body;
  Response condition =
      Call("POST", "/conditions/upsert", {{"patientUuid", patient}, {"condition", "Asthma"}});
  EXPECT_EQ(condition.json()["data"]["status"], "active");
  Response history = Call("POST", "/medical-history/upsert",
                          {{"patientUuid", patient}, {"title", "Appendectomy"}});
  EXPECT_EQ(history.json()["data"]["type"], "other");
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(PatientRoutesTest, MedicationsStopAndDueVaccinations) {
  const std::string patient = CreatePatient({{"firstName", "Amina"}})["uuid"];
  recorder_.Clear();
  Response med = Call("POST", "/medications/upsert",
                      {{"patientUuid", patient}, {"drugName", "Metformin"}, {"isChronic", true}});
  ASSERT_EQ(med.status, 200) << med.body;
  const std::string uuid = med.json()["data"]["uuid"];
  Response active = Call("GET", "/" + patient + "/medications/active");
  EXPECT_EQ(active.json()["data"].size(), 1u);

  ExpectFailure(Call("POST", "/medications/stop", {{"uuid", uuid}, {"status", "active"}}), 400,
                "Status must be completed or stopped");
  Response stopped = Call("POST", "/medications/stop", {{"uuid", uuid}, {"endedAt", "2025-02-01"}});
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_EQ(stopped.json()["data"]["status"], "stopped");
  EXPECT_EQ(stopped.json()["data"]["endedAt"], "2025-02-01");
  EXPECT_TRUE(Call("GET", "/" + patient + "/medications/active").json()["data"].empty());

  Response dose = Call("POST", "/vaccinations/upsert",
                       {{"patientUuid", patient},
                        {"vaccineName", "BCG"},
                        {"administeredAt", "2024-01-01"},
                        {"nextDoseDueAt", "2024-06-01"},
                        {"route", "IM"}});
  ASSERT_EQ(dose.status, 200) << dose.body;
  EXPECT_EQ(dose.json()["data"]["route"], "im");
  Response due = Call("GET", "/vaccinations/due?dueBy=2024-06-01");
  ASSERT_EQ(due.status, 200) << due.body;
  ASSERT_EQ(due.json()["data"].size(), 1u);
  EXPECT_EQ(due.json()["data"][0]["patientName"], "Amina");
  EXPECT_TRUE(Call("GET", "/vaccinations/due?dueBy=2024-05-31").json()["data"].empty());
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(PatientRoutesTest, EnrolmentsAndVisitHistory) {
  const std::string patient = CreatePatient({{"firstName", "Amina"}})["uuid"];
  ExpectFailure(Call("POST", "/conventions/upsert", {{"patientUuid", patient}}), 400,
                "conventionUuid is required");
  ASSERT_TRUE(h_->db().Exec(std::string("INSERT INTO conventions (uuid, name, payer_type) "
                                        "VALUES ('") +
                            kNoSuchUuid + "', 'Mutuelle A', 'mutuelle')"));
  Response e = Call("POST", "/conventions/upsert",
                    {{"patientUuid", patient}, {"conventionUuid", kNoSuchUuid}});
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(e.json()["data"]["conventionName"], "Mutuelle A");
  EXPECT_EQ(Call("GET", "/" + patient + "/conventions").json()["data"].size(), 1u);

  Response history = Call("GET", "/" + patient + "/visit-history?limit=5");
  ASSERT_EQ(history.status, 200) << history.body;
  EXPECT_EQ(history.json()["data"], (Json{{"consultations", Json::array()},
                                          {"totalConsultations", 0},
                                          {"appointments", Json::array()},
                                          {"totalAppointments", 0}}));
  ExpectFailure(Call("GET", "/x/visit-history"), 400, "UUID must be a valid UUID");
}

}  // namespace
}  // namespace norvessa::routes::patients
