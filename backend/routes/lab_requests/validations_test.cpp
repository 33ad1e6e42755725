/*
 * Runs the three rule tables on JSON bodies and compares the first error text with the expected
 * one. Each body takes the route of decoding into its request record, turning that record into a
 * map and validating the map, so the cases cover the records' JSON keys as well as the rules.
 */
#include "routes/lab_requests/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"
#include "routes/lab_requests/types.h"

namespace norvessa::routes::lab_requests {
namespace {

constexpr const char* kUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// The first failure of `rules` over the decoded body's map, or "" when it passes.
template <class T>
std::string FirstError(const Json& body, const validator::Rules& rules) {
  // Going through the typed record matters: a missing plain string becomes an empty one, so the
  // rules see the record's defaults and not the raw body.
  auto decoded = jsonrec::FromJson<T>(body);
  EXPECT_TRUE(decoded) << decoded.error().message;
  Json map = helpers::BuildBodyMap(*decoded);
  auto st = validator::Validate(map, rules);
  // A true status means that the rules passed, which gives the empty text the passing cases
  // expect.
  return st ? "" : st.error().message;
}

TEST(LabRequestRules, EachTableRefusesWithItsOwnTexts) {
  struct Case {
    const char* name;
    Json body;
    std::string error;
  };
  // The two lengths sit on either side of the limit: 1001 characters must be refused and 1000
  // accepted.
  const std::string long_info(1001, 'a');
  const std::string max_info(1000, 'a');
  // The first two cases differ on purpose. An absent patient gets the validator's own text with
  // the field's key, while spaces count as present, trim to nothing and get the table's text.
  const std::vector<Case> create = {
      {"absent patient", {{"items", Json::array()}}, "patientUuid is required"},
      {"spaces for a patient", {{"patientUuid", "   "}}, "The patient is required"},
      {"patient not a uuid", {{"patientUuid", "p-1"}}, "Patient UUID must be a valid UUID"},
      {"consultation",
       {{"patientUuid", kUuid}, {"consultationUuid", "x"}},
       "Consultation UUID must be a valid UUID"},
      {"appointment",
       {{"patientUuid", kUuid}, {"appointmentUuid", "x"}},
       "Appointment UUID must be a valid UUID"},
      {"practitioner",
       {{"patientUuid", kUuid}, {"practitionerUuid", "x"}},
       "Practitioner UUID must be a valid UUID"},
      {"1001 characters",
       {{"patientUuid", kUuid}, {"clinicalInfo", long_info}},
       "Clinical info must be at most 1000 characters"},
      {"1000 characters and padded uuid",
       {{"patientUuid", std::string(" ") + kUuid + " "}, {"clinicalInfo", max_info}},
       ""},
      {"items are not checked",
       {{"patientUuid", kUuid}, {"items", Json::array({{{"name", ""}}})}},
       ""},
  };
  for (const auto& c : create) {
    EXPECT_EQ(FirstError<CreateLabRequestRequest>(c.body, CreateLabRequestRules()), c.error)
        << c.name;
  }
  // The last case pins that an empty upload UUID passes, although an empty text is no UUID: the
  // optional rule skips it.
  const std::vector<Case> result = {
      {"no item", {{"resultText", "x"}}, "uuid is required"},
      {"item spaces", {{"uuid", "  "}}, "Lab request item UUID is required"},
      {"item not a uuid", {{"uuid", "i"}}, "Lab request item UUID must be a valid UUID"},
      {"5001 characters",
       {{"uuid", kUuid}, {"resultText", std::string(5001, 'r')}},
       "Result must be at most 5000 characters"},
      {"upload",
       {{"uuid", kUuid}, {"resultUploadUuid", "f"}},
       "Result upload UUID must be a valid UUID"},
      {"empty values are absent",
       {{"uuid", kUuid}, {"resultText", ""}, {"resultUploadUuid", ""}},
       ""},
  };
  for (const auto& c : result) {
    EXPECT_EQ(
        FirstError<UpdateLabRequestItemResultRequest>(c.body, UpdateLabRequestItemResultRules()),
        c.error)
        << c.name;
  }
  // The lone space shows trimming again, and the last case shows that a void needs no reason.
  const std::vector<Case> voids = {
      {"spaces", {{"uuid", " "}}, "Lab request UUID is required"},
      {"not a uuid", {{"uuid", "r"}}, "Lab request UUID must be a valid UUID"},
      {"501 characters",
       {{"uuid", kUuid}, {"reason", std::string(501, 'x')}},
       "Reason must be at most 500 characters"},
      {"no reason", {{"uuid", kUuid}}, ""},
  };
  for (const auto& c : voids) {
    // The case name is added to a failure's output, and EXPECT_EQ lets the remaining cases run.
    EXPECT_EQ(FirstError<VoidLabRequestRequest>(c.body, VoidLabRequestRules()), c.error) << c.name;
  }
}

}  // namespace
}  // namespace norvessa::routes::lab_requests
