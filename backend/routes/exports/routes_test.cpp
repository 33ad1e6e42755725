// The /exports routes through real HTTPS on loopback: every employee may export, every
// answer is 200 with the envelope whole, the file is base64 text, and a failure stays an
// envelope.

#include "routes/exports/routes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/security/base64.h"
#include "tests/server/harness.h"

namespace norvessa::routes::exports {
namespace {

using norvessa::testing::ServerHarness;

// Fixture with a real server that carries just the exports routes, a station token and one
// employee for each role the tests act as.
class ExportRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves `h_` null and `prev_sink_` empty; TearDown still runs and copes with
    // both.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // Silences the log before the server is created, and keeps the old sink for TearDown.
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [](http::RouterGroup& api, database::Pool& pool,
                                 broadcast::Broadcaster&) { RegisterRoutes(api, pool); };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
      staff_[role] = h_->Employee(role);
    }
  }
  void TearDown() override {
    // The server goes first, so whatever it logs while stopping still meets the silent sink.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // Sends the request as the employee of `role` and checks the status itself, so the tests look at
  // the envelope alone. It uses EXPECT because gtest's ASSERT macros cannot return from a function
  // that has a value.
  Json Get(const std::string& path, const std::string& role) {
    auto r = h_->As("GET", "/api/v1/exports" + path, station_, staff_[role].token);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.json();
  }

  log::Sink prev_sink_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  std::map<std::string, norvessa::testing::Staff> staff_;
};

TEST_F(ExportRoutesTest, EveryEmployeeGetsEachFileAsBase64) {
  // One patient written straight to the database, so that the patients' file has a row besides its
  // header.
  auto done = models::Exec(h_->db().pool(),
                           "INSERT INTO patients (uuid, first_name, last_name, created_at) "
                           "VALUES ('p1', 'Amina', 'Benali', '2026-01-02T03:04:05.678Z')");
  ASSERT_TRUE(done) << done.error().message;
  struct Case {
    std::string path;
    std::string first_line;
  };
  // The queries cover a full period, a start alone, no period and an end alone: each must still
  // give a file.
  const std::vector<Case> cases = {
      {"/patients.csv?from=2030-01-01&to=2030-01-02",
       "Nom,Prenom,Date de naissance,Age,Sexe,Telephone,Email,Adresse,Numero national,"
       "Groupe sanguin,Assurance,Numero assurance,Mutuelle,Notes,Cree le"},
      {"/appointments.csv?from=2026-01-01",
       "Date,Patient,Telephone,Praticien,Statut,"
       "Type de visite,Notes"},
      {"/consultations.csv",
       "Date,Patient,Praticien,Motif,Poids,Taille,Tension,Temperature,"
       "Diagnostic,Plan"},
      {"/prescriptions.csv?to=2026-12-31",
       "Numero,Date,Patient,Praticien,Diagnostic,"
       "Nombre de medicaments,Annulee"},
  };
  for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
    for (const auto& c : cases) {
      const Json body = Get(c.path, role);
      EXPECT_EQ(body["success"], true) << body.dump();
      EXPECT_EQ(body["message"], "Export built");
      auto file =
          security::Base64Decode(body["data"].get<std::string>(), security::Padding::kPadded);
      ASSERT_TRUE(file) << c.path;
      // The file opens with the three bytes of the UTF-8 byte order mark, then the header line.
      // Checking just the start leaves the rows free to vary.
      EXPECT_TRUE(file->starts_with("\xEF\xBB\xBF" + c.first_line + "\n")) << *file;
    }
  }
  // The patients' file ignores the period.
  auto patients = security::Base64Decode(
      Get("/patients.csv?from=2030-01-01", "assistant")["data"].get<std::string>(),
      security::Padding::kPadded);
  ASSERT_TRUE(patients);
  // The patient was created in January 2026, before the 2030 start, and is still listed. The
  // leading line break ties the match to the start of a row, where the last name comes first.
  EXPECT_NE(patients->find("\nBenali,Amina,"), std::string::npos) << *patients;
}

TEST_F(ExportRoutesTest, AFailureIsAnsweredAsAnEnvelopeWithStatus200) {
  // Month and day have one digit each, so the date is not in the YYYY-MM-DD form.
  const Json body = Get("/appointments.csv?from=2026-1-1", "assistant");
  // Compares the whole object, so an extra or missing key fails too; `data` stays as "" beside the
  // error.
  EXPECT_EQ(body, (Json{{"success", false},
                        {"message", "Failed to load appointments"},
                        {"data", ""},
                        {"error", "invalid date \"2026-1-1\": expected YYYY-MM-DD"}}));
}

}  // namespace
}  // namespace norvessa::routes::exports
