// The patient's clinical records, the waiting list, staff schedules and document templates
// through the sync family against the real cloud service: the family's case table for each
// of the eight kinds, over one case shape. Every record hangs under a parent (a patient, an
// employee or a practitioner), and a record is held while its parent is missing here.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "modules/sync/kinds/document_templates.h"
#include "modules/sync/kinds/patient_allergies.h"
#include "modules/sync/kinds/patient_conditions.h"
#include "modules/sync/kinds/patient_emergency_contacts.h"
#include "modules/sync/kinds/patient_medical_history.h"
#include "modules/sync/kinds/patient_vaccinations.h"
#include "modules/sync/kinds/staff_schedules.h"
#include "modules/sync/kinds/waitlist.h"
#include "tests/sync/family_fixture.h"

namespace norvessa::testing {
namespace {

constexpr std::string_view kOldStamp = "2020-01-01T00:00:00.000Z";

enum class Parent { kPatient, kEmployee, kPractitioner };

// How a kind's rows are written in these cases: the columns it needs beside its uuid, its
// variant column ("v<variant>") and its times, and the parent they name.
struct Shape {
  const char* table;
  const char* columns;
  const char* values;
  const char* variant_column;
  Parent parent;
};

Status PutParent(EngineStation& s, Parent parent) {
  switch (parent) {
    case Parent::kPatient:
      return s.Exec(
          fmt::format("INSERT OR IGNORE INTO patients (uuid, first_name, created_at, updated_at) "
                      "VALUES ('pat', 'Amina', '{0}', '{0}')",
                      kOldStamp));
    case Parent::kEmployee:
      return s.Exec(fmt::format(
          "INSERT OR IGNORE INTO employees (uuid, employee_number, role_id, username, "
          "full_name, password_hash, created_at, updated_at) SELECT 'emp', 30100, id, 'nurse', "
          "'Nurse', 'x', '{0}', '{0}' FROM roles WHERE name = 'assistant'",
          kOldStamp));
    case Parent::kPractitioner:
      return s.Exec(fmt::format(
          "INSERT OR IGNORE INTO practitioners (uuid, full_name, created_at, updated_at) "
          "VALUES ('dr', 'Dr H', '{0}', '{0}')",
          kOldStamp));
  }
  return Ok();
}

Status DropParent(EngineStation& s, Parent parent) {
  switch (parent) {
    case Parent::kPatient:
      return s.Exec("DELETE FROM patients WHERE uuid = 'pat'");
    case Parent::kEmployee:
      return s.Exec("DELETE FROM employees WHERE uuid = 'emp'");
    case Parent::kPractitioner:
      return s.Exec("DELETE FROM practitioners WHERE uuid = 'dr'");
  }
  return Ok();
}

// One case record of the family's table for any of the eight kinds: a record is blocked
// by removing its parent on the station, and unblocked by bringing it back.
template <class K, const Shape& S>
struct ClinicalCase {
  using Kind = K;
  static Status Parents(EngineStation& s, const std::string&) { return PutParent(s, S.parent); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(
        fmt::format("INSERT INTO {0} (uuid, {1}, {2}, created_at, updated_at) "
                    "VALUES ('{3}', {4}, 'v{5}', '{6}', '{6}') ON CONFLICT (uuid) DO UPDATE SET "
                    "{2} = excluded.{2}, updated_at = excluded.updated_at",
                    S.table, S.columns, S.variant_column, id, S.values, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    const std::string v =
        s.Value(fmt::format("SELECT {} FROM {} WHERE uuid = '{}'", S.variant_column, S.table, id));
    return v.starts_with("v") ? std::stoi(v.substr(1)) : 0;
  }
  static Status Block(EngineStation& s, const std::string&) { return DropParent(s, S.parent); }
  static Status Unblock(EngineStation& s, const std::string&) { return PutParent(s, S.parent); }
};

constexpr Shape kAllergies{"patient_allergies", "patient_uuid, severity", "'pat', 'severe'",
                           "allergen", Parent::kPatient};
constexpr Shape kConditions{"patient_conditions", "patient_uuid, status", "'pat', 'active'",
                            "condition", Parent::kPatient};
constexpr Shape kContacts{"patient_emergency_contacts", "patient_uuid, phone, is_primary",
                          "'pat', '0555 12 34 56', 1", "full_name", Parent::kPatient};
constexpr Shape kHistory{"patient_medical_history", "patient_uuid, type", "'pat', 'surgery'",
                         "title", Parent::kPatient};
// Given as a day, as the vaccinations page saves it; it comes in as an instant.
constexpr Shape kVaccinations{"patient_vaccinations", "patient_uuid, administered_at",
                              "'pat', '2026-01-05'", "vaccine_name", Parent::kPatient};
constexpr Shape kWaitlist{"waitlist", "patient_uuid, priority", "'pat', 'urgent'", "reason",
                          Parent::kPatient};
constexpr Shape kSchedules{"staff_schedules", "employee_uuid, day_of_week, start_time, end_time",
                           "'emp', 2, '08:00', '12:00'", "notes", Parent::kEmployee};
constexpr Shape kTemplates{"document_templates", "practitioner_uuid, doc_type, body",
                           "'dr', 'certificate', 'Je soussigné'", "name", Parent::kPractitioner};

using ClinicalCases =
    ::testing::Types<ClinicalCase<sync::kinds::PatientAllergies, kAllergies>,
                     ClinicalCase<sync::kinds::PatientConditions, kConditions>,
                     ClinicalCase<sync::kinds::PatientEmergencyContacts, kContacts>,
                     ClinicalCase<sync::kinds::PatientMedicalHistory, kHistory>,
                     ClinicalCase<sync::kinds::PatientVaccinations, kVaccinations>,
                     ClinicalCase<sync::kinds::Waitlist, kWaitlist>,
                     ClinicalCase<sync::kinds::StaffSchedules, kSchedules>,
                     ClinicalCase<sync::kinds::DocumentTemplates, kTemplates>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Clinical, FamilyCases, ClinicalCases);

}  // namespace
}  // namespace norvessa::testing
