/*
 * Checks the practitioner resolvers against a test database, so the filters in the queries are
 * exercised along with the C++ rules. Each test gets its own database from the fixture, inserts
 * people and visits through the helpers, and changes their state with plain SQL. The resolvers
 * read from the same pool, so a deactivation or deletion shows in the next call. The order of
 * inserts and state changes within a test therefore decides the expected results.
 */
#include "core/helpers/practitioner.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/base/random.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"

namespace norvessa::helpers {
namespace {

using database::testing::TestDatabase;

class PractitionerResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log sink is silenced only while the database is created and is put back before the
    // assertion, so a failed creation still leaves logging as it was.
    auto prev = log::SetSink([](std::string_view) {});
    auto db = TestDatabase::Create();
    log::SetSink(prev);
    // A fatal failure in SetUp keeps the test body from running, so the helpers can dereference
    // db_ unchecked.
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }

  // Inserts a practitioner, tied to an employee when one is given, and returns its UUID. ASSERT
  // needs a void function, so a failed insert is recorded with EXPECT and an empty string
  // returned.
  std::string Practitioner(std::string_view name, std::optional<std::string> employee = {}) {
    auto uuid = db_->InsertPractitioner(name, std::move(employee));
    EXPECT_TRUE(uuid) << uuid.error().message;
    return uuid ? *uuid : std::string();
  }
  std::string Employee(std::string_view name) {
    auto uuid = db_->InsertEmployee(name, "doctor");
    EXPECT_TRUE(uuid) << uuid.error().message;
    return uuid ? *uuid : std::string();
  }
  // Runs a statement whose single parameter is the UUID. A failed ASSERT ends this helper but not
  // the calling test.
  void Run(std::string_view sql, std::string_view uuid) {
    auto r = models::Exec(db_->pool(), sql, uuid);
    ASSERT_TRUE(r) << r.error().message;
  }
  void Deactivate(std::string_view uuid) {
    Run("UPDATE practitioners SET is_active = 0 WHERE uuid = ?", uuid);
  }
  // The table name is formatted into the SQL because a bound parameter cannot stand for an
  // identifier.
  void SoftDelete(std::string_view table, std::string_view uuid) {
    Run(fmt::format("UPDATE {} SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE uuid = ?", table),
        uuid);
  }
  // Writes the row with SQL and a UUID made here, so the UUID is returned even when the insert has
  // failed and been recorded.
  std::string Consultation(std::string_view patient, std::string_view practitioner) {
    std::string uuid = NewUuidV7();
    auto r = models::Exec(db_->pool(),
                          "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                          "consultation_date) VALUES (?, ?, ?, '2025-01-31')",
                          uuid, patient, practitioner);
    EXPECT_TRUE(r) << r.error().message;
    return uuid;
  }
  std::string Patient() {
    auto uuid = db_->InsertPatient();
    EXPECT_TRUE(uuid) << uuid.error().message;
    return uuid ? *uuid : std::string();
  }
  std::string Appointment(std::string_view patient, std::string_view practitioner) {
    auto uuid = db_->InsertAppointment(patient, practitioner);
    EXPECT_TRUE(uuid) << uuid.error().message;
    return uuid ? *uuid : std::string();
  }

  models::Queries Q() { return models::Queries(db_->pool()); }

  std::unique_ptr<TestDatabase> db_;
};

// Walks one database through zero, one, two, one and zero active practitioners, so each step
// builds on the state left by the one before.
TEST_F(PractitionerResolutionTest, ActivePractitionerByCount) {
  auto q = Q();
  auto none = ResolveActivePractitionerUUID(q, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no active practitioner is configured");

  std::string first = Practitioner("Dr A");
  auto one = ResolveActivePractitionerUUID(q, std::nullopt);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(*one, first);
  // An empty string behaves like an absent request.
  auto empty_request = ResolveActivePractitionerUUID(q, std::string());
  ASSERT_TRUE(empty_request);
  EXPECT_EQ(*empty_request, first);

  std::string second = Practitioner("Dr B");
  auto two = ResolveActivePractitionerUUID(q, std::nullopt);
  ASSERT_FALSE(two);
  EXPECT_TRUE(IsMultipleActivePractitioners(two.error()));
  EXPECT_EQ(two.error().message,
            "more than one active practitioner; a practitioner must be specified");

  // Inactive and deleted ones do not count.
  Deactivate(first);
  auto after = ResolveActivePractitionerUUID(q, std::nullopt);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, second);
  SoftDelete("practitioners", second);
  EXPECT_FALSE(ResolveActivePractitionerUUID(q, std::nullopt));

  // A named practitioner is kept unchecked, however many are active.
  auto named = ResolveActivePractitionerUUID(q, std::string("no-such-practitioner"));
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, "no-such-practitioner");
}

TEST_F(PractitionerResolutionTest, ActingPractitioner) {
  std::string doctor = Employee("doc");
  std::string assistant = Employee("assistant");
  std::string linked = Practitioner("Dr Linked", doctor);
  // With Dr Other, two practitioners are active, so a choice by active count could not give the
  // expected UUID.
  Practitioner("Dr Other");
  auto q = Q();

  struct Case {
    const char* name;
    std::optional<std::string> requested;
    std::string employee;
    std::optional<std::string> want;
  };
  // Where nothing is linked, the result keeps the form of the request: absent stays absent and
  // empty text stays empty, which the comparison of optionals tells apart.
  const std::vector<Case> cases = {
      {"named practitioner wins", std::string("named-uuid"), doctor, std::string("named-uuid")},
      {"linked employee", std::nullopt, doctor, linked},
      {"empty request and linked employee", std::string(), doctor, linked},
      {"no linked practitioner", std::nullopt, assistant, std::nullopt},
      {"empty text kept", std::string(), assistant, std::string()},
      {"no employee", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveActingPractitionerUUID(q, c.requested, c.employee), c.want) << c.name;
  }

  // A deactivated (not deleted) practitioner still belongs to its employee.
  Deactivate(linked);
  EXPECT_EQ(ResolveActingPractitionerUUID(q, std::nullopt, doctor), linked);
  // Deletion, unlike deactivation, breaks the link, so the absent request comes back.
  SoftDelete("practitioners", linked);
  EXPECT_EQ(ResolveActingPractitionerUUID(q, std::nullopt, doctor), std::nullopt);
}

// Chains two resolvers: the assistant has no profile, so the first returns nothing, and passing
// that on picks the only active practitioner.
TEST_F(PractitionerResolutionTest, ActingThenActiveFallback) {
  std::string assistant = Employee("assistant");
  std::string only = Practitioner("Dr Only");
  auto q = Q();
  auto acting = ResolveActingPractitionerUUID(q, std::nullopt, assistant);
  ASSERT_FALSE(acting.has_value());
  auto resolved = ResolveActivePractitionerUUID(q, acting);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, only);
}

TEST_F(PractitionerResolutionTest, VisitLinkedRecords) {
  std::string visit_doctor = Practitioner("Dr Visit");
  std::string patient = Patient();
  std::string consultation = Consultation(patient, visit_doctor);
  std::string appointment = Appointment(patient, visit_doctor);
  std::string other_consultation_doctor = Practitioner("Dr Consult");
  std::string consultation2 = Consultation(patient, other_consultation_doctor);
  // With both visit doctors inactive, a result naming one of them can only come from the visit,
  // and Dr Only Active is the one answer left for the last fallback.
  Deactivate(visit_doctor);
  Deactivate(other_consultation_doctor);
  std::string only_active = Practitioner("Dr Only Active");
  const std::string missing = "0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b";
  auto q = Q();

  struct Case {
    const char* name;
    std::optional<std::string> requested;
    std::string consultation, appointment;
    std::string want;
  };
  // The consultation and the appointment name different doctors, so the second row shows which is
  // looked up first.
  const std::vector<Case> cases = {
      {"named wins", std::string("named"), consultation2, appointment, "named"},
      {"consultation's practitioner over the only active one", std::nullopt, consultation2,
       appointment, other_consultation_doctor},
      {"appointment's practitioner", std::nullopt, "", appointment, visit_doctor},
      {"unknown consultation, known appointment", std::nullopt, missing, appointment, visit_doctor},
      {"nothing linked: the only active one", std::nullopt, missing, missing, only_active},
      {"nothing given", std::string(), "", "", only_active},
  };
  for (const auto& c : cases) {
    auto got = ResolvePractitionerForConsultationLinkedCreate(q, c.requested, c.consultation,
                                                              c.appointment);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
  }

  // Deleted visits are not found and fall through.
  SoftDelete("consultations", consultation);
  SoftDelete("appointments", appointment);
  auto fallen =
      ResolvePractitionerForConsultationLinkedCreate(q, std::nullopt, consultation, appointment);
  ASSERT_TRUE(fallen);
  EXPECT_EQ(*fallen, only_active);

  // A second active practitioner turns the last fallback into the error for several, and the visit
  // resolver passes it on.
  Practitioner("Dr Second Active");
  auto many = ResolvePractitionerForConsultationLinkedCreate(q, std::nullopt, "", "");
  ASSERT_FALSE(many);
  EXPECT_TRUE(IsMultipleActivePractitioners(many.error()));
}

}  // namespace
}  // namespace norvessa::helpers
