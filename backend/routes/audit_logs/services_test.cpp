// The reader's own logic over a real schema: the patient display name, the label of each
// kind of record (and the kinds and records that give none), and what the trail and a
// history carry of each entry.

#include "routes/audit_logs/services.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/audit.h"

namespace norvessa::routes::audit_logs {
namespace {

TEST(PatientDisplayNameTest, LastNameSpaceFirstNameTrimmed) {
  struct Case {
    const char* first;
    std::optional<std::string> last;
    const char* want;
  };
  const Case cases[] = {
      {"Amina", "Benali", "Benali Amina"},
      {"Amina", std::nullopt, "Amina"},
      {"Amina", "", "Amina"},
      {"Amina", "  Benali \t", "Benali Amina"},
      {" Amina ", "   ", "Amina"},
      {"", std::nullopt, ""},
      {"", "Benali", "Benali"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patientDisplayName(c.first, c.last), c.want)
        << "first=[" << c.first << "] last=[" << c.last.value_or("<none>") << "]";
  }
}

class AuditLogServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    service_ = std::make_unique<AuditLogService>(db_->pool());
    auto employee = db_->InsertEmployee("amina", "assistant");
    auto practitioner = db_->InsertPractitioner("Dr Haddad");
    ASSERT_TRUE(employee && practitioner);
    employee_ = *employee;
    practitioner_ = *practitioner;
  }
  void TearDown() override {
    service_.reset();
    db_.reset();
    log::SetSink(prev_);
  }
  std::string Patient(const std::string& first, std::optional<std::string> last) {
    auto p = db_->InsertPatient(first, std::move(last));
    EXPECT_TRUE(p) << p.error().message;
    return p ? *p : std::string();
  }
  std::string Appointment(const std::string& patient) {
    auto a = db_->InsertAppointment(patient, practitioner_);
    EXPECT_TRUE(a) << a.error().message;
    return a ? *a : std::string();
  }
  std::string Payment(const std::string& patient) {
    const std::string uuid = "pay-" + patient;
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO payments (uuid, payment_number, appointment_uuid, "
                             "patient_uuid, practitioner_uuid) VALUES (?, ?, ?, ?, ?)",
                             uuid, uuid, Appointment(patient), patient, practitioner_));
    return uuid;
  }
  std::string Consultation(const std::string& patient, const std::string& prefix = "con-") {
    const std::string uuid = prefix + patient;
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                             "consultation_date) VALUES (?, ?, ?, '2026-03-05')",
                             uuid, patient, practitioner_));
    return uuid;
  }
  std::string Prescription(const std::string& patient) {
    const std::string uuid = "rx-" + patient;
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, "
                             "practitioner_uuid, ordonnance_number, prescribed_at) "
                             "VALUES (?, ?, ?, ?, ?, '2026-03-05')",
                             uuid, Consultation(patient, "rx-con-"), patient, practitioner_, uuid));
    return uuid;
  }
  std::string LabRequest(const std::string& patient) {
    const std::string uuid = "lab-" + patient;
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO lab_requests (uuid, request_number, patient_uuid, "
                             "practitioner_uuid, requested_at) VALUES (?, ?, ?, ?, '2026-03-05')",
                             uuid, uuid, patient, practitioner_));
    return uuid;
  }
  std::string Document(const std::string& patient) {
    const std::string uuid = "doc-" + patient;
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO documents (uuid, document_number, patient_uuid, "
                             "practitioner_uuid, doc_type, title, body, issued_at) "
                             "VALUES (?, ?, ?, ?, 'custom', 't', 'b', '2026-03-05')",
                             uuid, uuid, patient, practitioner_));
    return uuid;
  }
  void SoftDelete(const std::string& table, const std::string& uuid) {
    ASSERT_TRUE(db_->Exec("UPDATE " + table + " SET deleted_at = '2026-03-06T00:00:00.000Z' " +
                          "WHERE uuid = '" + uuid + "'"));
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::unique_ptr<AuditLogService> service_;
  std::string employee_, practitioner_;
};

TEST_F(AuditLogServiceTest, EachKindOfRecordIsLabelledWithItsPatientOrNotAtAll) {
  const std::string both = Patient("Amina", "Benali");
  const std::string first_only = Patient("Karim", std::nullopt);
  const std::string deleted_patient = Patient("Nadia", "Saidi");
  SoftDelete("patients", deleted_patient);

  const std::string payment = Payment(both);
  const std::string deleted_payment = Payment(first_only);
  SoftDelete("payments", deleted_payment);
  const std::string appointment = Appointment(first_only);
  const std::string deleted_appointment = Appointment(both);
  SoftDelete("appointments", deleted_appointment);
  const std::string consultation = Consultation(both);
  const std::string deleted_consultation = Consultation(first_only);
  SoftDelete("consultations", deleted_consultation);
  const std::string prescription = Prescription(first_only);
  const std::string deleted_prescription = Prescription(both);
  SoftDelete("prescriptions", deleted_prescription);
  const std::string lab_request = LabRequest(both);
  const std::string deleted_lab_request = LabRequest(first_only);
  SoftDelete("lab_requests", deleted_lab_request);
  const std::string document = Document(both);
  const std::string deleted_document = Document(first_only);
  SoftDelete("documents", deleted_document);

  ASSERT_TRUE(models::Exec(db_->pool(),
                           "INSERT INTO staff_schedules (uuid, employee_uuid, day_of_week, "
                           "start_time, end_time) VALUES ('sched-1', ?, 1, '08:00', '12:00')",
                           employee_));

  struct Case {
    const char* type;
    std::string uuid;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"patient", both, "Benali Amina"},
      {"patient", first_only, "Karim"},
      {"patient", deleted_patient, std::nullopt},
      {"patient", "no-such-patient", std::nullopt},
      {"payment", payment, "Benali Amina"},
      {"payment", deleted_payment, std::nullopt},
      {"appointment", appointment, "Karim"},
      {"appointment", deleted_appointment, std::nullopt},
      {"consultation", consultation, "Benali Amina"},
      {"consultation", deleted_consultation, std::nullopt},
      // Kinds without a lookup: the record exists and still has no label.
      {"staff_schedule", "sched-1", std::nullopt},
      {"practitioner", practitioner_, std::nullopt},
      {"Patient", both, std::nullopt},
      {"prescription", prescription, "Karim"},
      {"prescription", deleted_prescription, std::nullopt},
      {"lab_request", lab_request, "Benali Amina"},
      {"lab_request", deleted_lab_request, std::nullopt},
      {"document", document, "Benali Amina"},
      {"document", deleted_document, std::nullopt},
      {"document", both, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_->resolveEntityLabel(c.type, c.uuid), c.want) << c.type << " " << c.uuid;
  }
}

TEST_F(AuditLogServiceTest, TheTrailLabelsWithoutChangesAndAHistoryHasChangesWithoutLabel) {
  const std::string patient = Patient("Amina", "Benali");
  helpers::LogAuditWithChanges(db_->pool(), employee_, "update", "patient", patient,
                               {helpers::Changed("phone", "0550", "0661 <x>")});
  helpers::LogAudit(db_->pool(), employee_, "view", "patient", patient, std::nullopt);

  auto list = service_->ListAuditLogs(1, 20, "");
  ASSERT_TRUE(list.success) << list.error;
  ASSERT_EQ(list.data.logs.size(), 2u);
  for (const auto& e : list.data.logs) {
    EXPECT_EQ(e.entity_label, "Benali Amina");
    EXPECT_FALSE(e.changes);
    EXPECT_EQ(e.employee_uuid, employee_);
    EXPECT_EQ(e.employee_name, "amina");
  }

  auto history = service_->GetEntityHistory("patient", patient);
  ASSERT_TRUE(history.success) << history.error;
  EXPECT_EQ(history.message, "Record history retrieved successfully");
  ASSERT_EQ(history.data.entries.size(), 2u);
  const AuditLogEntry* update = nullptr;
  for (const auto& e : history.data.entries) {
    EXPECT_FALSE(e.entity_label);
    if (e.operation_type == "update") update = &e;
  }
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->details, "phone: 0550 \u2192 0661 <x>");
  EXPECT_EQ(update->changes, R"([{"Field":"phone","Old":"0550","New":"0661 \u003cx\u003e"}])");

  auto none = service_->GetEntityHistory("patient", "no-such-record");
  ASSERT_TRUE(none.success);
  EXPECT_TRUE(none.data.entries.empty());
}

TEST_F(AuditLogServiceTest, AFailedReadAnswersItsMessage) {
  ASSERT_TRUE(db_->Exec("DROP TABLE audit_logs"));
  auto list = service_->ListAuditLogs(1, 20, "");
  EXPECT_FALSE(list.success);
  EXPECT_EQ(list.message, "Failed to count audit logs");
  EXPECT_FALSE(list.error.empty());
  auto history = service_->GetEntityHistory("patient", "x");
  EXPECT_FALSE(history.success);
  EXPECT_EQ(history.message, "Failed to load the record's history");
}

}  // namespace
}  // namespace norvessa::routes::audit_logs
