// The rule table of a consultation save: the first failing rule's text for each body, and
// the dates stored as their checks read them.

#include "routes/consultations/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"

namespace norvessa::routes::consultations {
namespace {

// Well-formed, so a case that leaves the patient alone can't fail on it.
constexpr const char* kPatient = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Builds the JSON body from the request and runs the whole table over it. An accepted body gives
// "", which lets a case expect success and failure through the same string comparison.
std::string FirstError(const UpsertConsultationRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  auto st = validator::Validate(body, UpsertConsultationRules());
  return st ? std::string() : st.error().message;
}

// Each case edits one field of an otherwise valid request, so an error can only come from that
// field.
TEST(ConsultationRules, TheFirstFailingRuleSpeaks) {
  struct Case {
    const char* name;
    void (*edit)(UpsertConsultationRequest&);
    const char* error;  // "" passes
  };
  // An empty and a blank patient fail at different steps. "" is stopped by Required, whose message
  // carries the field name; "   " gets past that, is trimmed to "" and then fails IsNotEmpty with
  // the table's own text. The lengths 21 and 5001 are each one over their limit.
  const std::vector<Case> cases = {
      {"valid", [](UpsertConsultationRequest&) {}, ""},
      {"empty patient", [](UpsertConsultationRequest& r) { r.patient_uuid = ""; },
       "patientUuid is required"},
      {"blank patient", [](UpsertConsultationRequest& r) { r.patient_uuid = "   "; },
       "Patient is required"},
      {"patient not a uuid", [](UpsertConsultationRequest& r) { r.patient_uuid = "p-1"; },
       "Patient UUID must be a valid UUID"},
      {"uuid", [](UpsertConsultationRequest& r) { r.uuid = "x"; }, "UUID must be a valid UUID"},
      {"visit", [](UpsertConsultationRequest& r) { r.appointment_uuid = "x"; },
       "Appointment UUID must be a valid UUID"},
      {"day", [](UpsertConsultationRequest& r) { r.consultation_date = "04/03/2026"; },
       "Consultation date must be a valid date"},
      {"follow-up", [](UpsertConsultationRequest& r) { r.follow_up_date = "2026-02-30x"; },
       "Follow-up date must be a valid date"},
      {"padded day", [](UpsertConsultationRequest& r) { r.consultation_date = " 2026-03-04"; },
       ""},
      {"padded weight of 18",
       [](UpsertConsultationRequest& r) { r.weight = "  " + std::string(18, '7') + "  "; }, ""},
      {"weight of 21", [](UpsertConsultationRequest& r) { r.weight = std::string(21, '7'); },
       "Weight must be at most 20 characters"},
      {"plan of 5001", [](UpsertConsultationRequest& r) { r.plan = std::string(5001, 'p'); },
       "Plan must be at most 5000 characters"},
  };
  for (const auto& c : cases) {
    UpsertConsultationRequest r;
    r.patient_uuid = kPatient;
    // Runs after the valid patient is set, so the patient cases can overwrite it.
    c.edit(r);
    EXPECT_EQ(FirstError(r), c.error) << c.name;
  }
}

// One date is padded in front and the other behind, so both ends are covered. The weight keeps its
// blanks although its rule trims before measuring: that trimming never touches the struct.
TEST(ConsultationRules, DatesAreStoredTrimmedAndTextsAsSent) {
  UpsertConsultationRequest r;
  r.consultation_date = " 2026-03-04";
  r.follow_up_date = "2026-03-11 ";
  r.weight = " 70 ";
  NormalizeCheckedDates(r);
  EXPECT_EQ(r.consultation_date, "2026-03-04");
  EXPECT_EQ(r.follow_up_date, "2026-03-11");
  EXPECT_EQ(r.weight, " 70 ");
}

}  // namespace
}  // namespace norvessa::routes::consultations
