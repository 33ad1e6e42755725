// The rule tables as a controller runs them: the decoded record's body map, first error
// wins; and the stored form of listed values.

#include "routes/patients/validations.h"

#include <gtest/gtest.h>

#include <string>

#include "core/helpers/body_map.h"
#include "routes/conventions/validations.h"

namespace norvessa::routes::patients {
namespace {

// Passes IsUUID, so that a child case gets past the uuid rules and fails, if it should, on the
// field it is about.
constexpr const char* kUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// "" when the body passes, else the first error's text.
template <class Request>
std::string FirstError(const std::string& body, const validator::Rules& rules) {
  // A value of the wrong JSON type stops here and never reaches the rules; the "decode: " prefix
  // keeps such a failure apart from a rule's message.
  auto request = jsonrec::ParseJson<Request>(body);
  if (!request) return "decode: " + request.error().message;
  // The rules run on a map made from the decoded record, not on the raw body; {} and
  // {"firstName":""} both end in "firstName is required".
  Json map = helpers::BuildBodyMap(*request);
  auto st = validator::Validate(map, rules);
  return st ? "" : st.error().message;
}

// The cases sit on the edges of the rules: age 0 and 130 pass, -1 and 131 fail; a name of 150
// letters passes, 151 fail. The padded name has 154 characters as sent and passes, because the
// limit is applied after trimming.
TEST(PatientRulesTest, PatientBody) {
  const std::string l150(150, 'a');
  std::string accented150;
  // Two bytes per letter give 300 bytes for 150 characters, so the case passes only if MaxLength
  // counts characters.
  for (int i = 0; i < 150; ++i) accented150 += "\xC3\xA9";  // é
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({})", "firstName is required"},
      {R"({"firstName":""})", "firstName is required"},
      {R"({"firstName":"   "})", "Patient first name is required"},
      {R"({"firstName":"A"})", "Patient first name must be at least 2 characters"},
      {R"({"firstName":"\u00c9"})", "Patient first name must be at least 2 characters"},
      {R"({"firstName":"  )" + l150 + R"(  "})", ""},
      {R"({"firstName":")" + accented150 + R"("})", ""},
      {R"({"firstName":")" + l150 + R"(b"})", "Patient first name must be at most 150 characters"},
      {R"({"firstName":"Amina","age":0})", ""},
      {R"({"firstName":"Amina","age":-1})", "Age must be at least 0"},
      {R"({"firstName":"Amina","age":131})", "Age must be at most 130"},
      {R"({"firstName":"Amina","age":130})", ""},
      {R"({"firstName":"Amina","sex":"f","bloodType":"ab-","building":"Villa",)"
       R"("insuranceType":"CNAS"})",
       ""},
      {R"({"firstName":"Amina","bloodType":"AB"})",
       "Blood type must be one of A+, A-, B+, B-, AB+, AB-, O+, O-"},
      {R"({"firstName":"Amina","sex":"x","email":"nope"})", "Sex must be either 'M' or 'F'"},
      {R"({"firstName":"Amina","email":"nope"})", "Email must be a valid email address"},
      {R"({"firstName":"Amina","uuid":"123"})", "UUID must be a valid UUID"},
      {R"({"firstName":"Amina","uuid":""})", ""},
      {R"({"firstName":"Amina","dateOfBirth":"2000-13-01"})",
       "Date of birth must be a valid date (YYYY-MM-DD)"},
      {R"({"firstName":"Amina","guardianRelation":"uncle"})",
       "Guardian relation must be parent, legal_guardian or other"},
      {R"({"firstName":"Amina","consentDate":"yesterday"})", "Consent date must be a valid date"},
      {R"({"firstName":"Amina","languages":["", "x"]})", ""},
      {R"({"firstName":"Amina","age":"12"})",
       R"(decode: json: cannot decode string into field "age" of type int64)"},
  };
  for (const auto& c : cases) {
    std::string got = FirstError<UpsertPatientRequest>(c.body, UpsertPatientRules());
    // For a decoding failure just the prefix is compared, so the decoder may word its message
    // differently; the rest of `want` is not checked.
    if (c.want.starts_with("decode: ")) {
      EXPECT_TRUE(got.starts_with("decode: ")) << c.body << " -> " << got;
    } else {
      // Rule messages are compared whole: a change of wording in a table must be made in the cases
      // too.
      EXPECT_EQ(got, c.want) << c.body;
    }
  }
}

// Tries the patientUuid rules that the child tables share through the allergy table, then rules
// particular to the other tables.
TEST(PatientRulesTest, ChildBodies) {
  // A std::string, since a literal and a C string cannot be joined with +.
  const std::string u = kUuid;
  struct Case {
    std::string name, body, want;
    const validator::Rules* rules;
  } cases[] = {
      {"allergy without patient", R"({"allergen":"x"})", "patientUuid is required",
       &UpsertPatientAllergyRules()},
      {"blank patient", R"({"patientUuid":"  ","allergen":"x"})", "Patient UUID is required",
       &UpsertPatientAllergyRules()},
      {"digits patient", R"({"patientUuid":"1234","allergen":"x"})",
       "Patient UUID must be a valid UUID", &UpsertPatientAllergyRules()},
      {"empty uuid is absent", R"({"uuid":"","patientUuid":")" + u + R"(","allergen":"x"})", "",
       &UpsertPatientAllergyRules()},
      {"severity case", R"({"patientUuid":")" + u + R"(","allergen":"x","severity":" Severe"})", "",
       &UpsertPatientAllergyRules()},
      {"severity bad", R"({"patientUuid":")" + u + R"(","allergen":"x","severity":"deadly"})",
       "Severity must be mild, moderate, severe or unknown", &UpsertPatientAllergyRules()},
      {"condition status", R"({"patientUuid":")" + u + R"(","condition":"x","status":"gone"})",
       "Status must be active, resolved or chronic", &UpsertPatientConditionRules()},
      {"history title", R"({"patientUuid":")" + u + R"(","title":"  "})", "Title is required",
       &UpsertPatientMedicalHistoryRules()},
      {"contact phone", R"({"patientUuid":")" + u + R"(","fullName":"Ali"})", "phone is required",
       &UpsertPatientEmergencyContactRules()},
      {"medication status", R"({"patientUuid":")" + u + R"(","drugName":"x","status":"paused"})",
       "Status must be active, completed or stopped", &UpsertPatientMedicationRules()},
      {"vaccination without day", R"({"patientUuid":")" + u + R"(","vaccineName":"BCG"})",
       "administeredAt is required", &UpsertPatientVaccinationRules()},
      {"vaccination month 13",
       R"({"patientUuid":")" + u + R"(","vaccineName":"BCG","administeredAt":"2025-13-01"})",
       "Administered date must be a valid date (YYYY-MM-DD)", &UpsertPatientVaccinationRules()},
      {"vaccination route case",
       R"({"patientUuid":")" + u +
           R"(","vaccineName":"BCG","administeredAt":"2025-01-01","route":"IM"})",
       "", &UpsertPatientVaccinationRules()},
      {"stop active", R"({"uuid":")" + u + R"(","status":"active"})",
       "Status must be completed or stopped", &StopPatientMedicationRules()},
      {"stop bare", R"({"uuid":")" + u + R"("})", "", &StopPatientMedicationRules()},
      {"stop without uuid", R"({})", "uuid is required", &StopPatientMedicationRules()},
      {"set-active without flag", R"({"uuid":")" + u + R"("})", "", &SetPatientActiveRules()},
      {"enrolment convention", R"({"patientUuid":")" + u + R"(","conventionUuid":"x"})",
       "Convention UUID must be a valid UUID", &conventions::UpsertConventionEnrollmentRules()},
  };
  for (const auto& c : cases) {
    // Puts the case's name into the failure message, as the whole loop shares one EXPECT line.
    SCOPED_TRACE(c.name);
    std::string got;
    // FirstError needs the request type at compile time, while the table is known at run time, so
    // the table's address selects the type. This works because a patient table function returns
    // the same static object on every call. A table without a branch of its own would be decoded
    // as an enrolment request by the last else.
    if (c.rules == &UpsertPatientAllergyRules()) {
      got = FirstError<UpsertPatientAllergyRequest>(c.body, *c.rules);
    } else if (c.rules == &UpsertPatientConditionRules()) {
      got = FirstError<UpsertPatientConditionRequest>(c.body, *c.rules);
    } else if (c.rules == &UpsertPatientMedicalHistoryRules()) {
      got = FirstError<UpsertPatientMedicalHistoryRequest>(c.body, *c.rules);
    } else if (c.rules == &UpsertPatientEmergencyContactRules()) {
      got = FirstError<UpsertPatientEmergencyContactRequest>(c.body, *c.rules);
    } else if (c.rules == &UpsertPatientMedicationRules()) {
      got = FirstError<UpsertPatientMedicationRequest>(c.body, *c.rules);
    } else if (c.rules == &UpsertPatientVaccinationRules()) {
      got = FirstError<UpsertPatientVaccinationRequest>(c.body, *c.rules);
    } else if (c.rules == &StopPatientMedicationRules()) {
      got = FirstError<StopPatientMedicationRequest>(c.body, *c.rules);
    } else if (c.rules == &SetPatientActiveRules()) {
      // The case without isActive expects no error: the flag is looked up in the map of the
      // decoded record.
      got = FirstError<SetPatientActiveRequest>(c.body, *c.rules);
    } else {
      got = FirstError<UpsertConventionEnrollmentRequest>(c.body, *c.rules);
    }
    EXPECT_EQ(got, c.want);
  }
}

// The request is filled by hand and never validated, so this pins what normalising does by itself.
// relation and email are the telling fields: their rules lower-case them, yet they must come out
// as they went in, trailing blank included.
TEST(PatientRulesTest, ListedValuesTakeTheCheckedFormAndFreeTextStaysAsSent) {
  UpsertPatientRequest p;
  p.sex = " m";
  p.blood_type = "ab-";
  p.building = "Villa";
  p.insurance_type = "CNAS";
  p.relation = "Spouse ";
  p.email = "A@B.DZ";
  p.first_name = " amina ";
  NormalizeListedValues(p);
  EXPECT_EQ(p.sex, "M");
  EXPECT_EQ(p.blood_type, "AB-");
  EXPECT_EQ(p.building, "villa");
  EXPECT_EQ(p.insurance_type, "cnas");
  EXPECT_EQ(p.relation, "Spouse ");
  EXPECT_EQ(p.email, "A@B.DZ");
  EXPECT_EQ(p.first_name, " amina ");
  // A field that was not set must not turn into an empty string.
  EXPECT_FALSE(p.guardian_relation.has_value());

  UpsertPatientVaccinationRequest v;
  v.route = "IM";
  v.injection_site = "Left_Arm";
  // The argument's type picks the vaccination overload; changing the case must leave the
  // underscore of "Left_Arm" in place.
  NormalizeListedValues(v);
  EXPECT_EQ(v.route, "im");
  EXPECT_EQ(v.injection_site, "left_arm");
}

// A date with a leading blank would sort before every other date.
TEST(PatientRulesTest, CheckedDatesAreStoredTrimmed) {
  UpsertPatientRequest p;
  p.date_of_birth = " 2026-03-04";
  // A tab at the end is removed as well, so trimming is not limited to spaces or to the front.
  p.consent_date = "2026-03-05\t";
  NormalizeListedValues(p);
  EXPECT_EQ(p.date_of_birth, "2026-03-04");
  EXPECT_EQ(p.consent_date, "2026-03-05");

  UpsertPatientMedicationRequest m;
  m.started_at = " 2026-01-01 ";
  NormalizeListedValues(m);
  EXPECT_EQ(m.started_at, "2026-01-01");
  EXPECT_FALSE(m.ended_at.has_value());

  UpsertPatientVaccinationRequest v;
  v.administered_at = " 2026-02-01";
  // A date sent empty keeps its "" and does not become absent.
  v.next_dose_due_at = "";
  NormalizeListedValues(v);
  EXPECT_EQ(v.administered_at, "2026-02-01");
  EXPECT_EQ(v.next_dose_due_at, "");
}

}  // namespace
}  // namespace norvessa::routes::patients
