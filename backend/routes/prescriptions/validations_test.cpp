// The prescriptions rule tables as the controller runs them: the decoded record's body map,
// first error wins.

#include "routes/prescriptions/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"
#include "routes/prescriptions/types.h"

namespace norvessa::routes::prescriptions {
namespace {

constexpr const char* kRxUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// "" when the body passes, else the first error's text.
template <class Request>
std::string FirstRxRuleError(const std::string& body, const validator::Rules& rules) {
  auto request = jsonrec::ParseJson<Request>(body);
  if (!request) return "decode: " + request.error().message;
  Json map = helpers::BuildBodyMap(*request);
  auto st = validator::Validate(map, rules);
  return st ? "" : st.error().message;
}

struct RuleCase {
  std::string body, want;
};

const std::string kIds = std::string(R"("consultationUuid":")") + kRxUuid +
                         R"(","patientUuid":")" + kRxUuid + R"(")";

TEST(PrescriptionRulesTest, CreateBody) {
  const std::vector<RuleCase> cases = {
      {"{" + kIds + "}", ""},
      {R"({"patientUuid":")" + std::string(kRxUuid) + R"("})", "consultationUuid is required"},
      {R"({"consultationUuid":"","patientUuid":")" + std::string(kRxUuid) + R"("})",
       "consultationUuid is required"},
      {R"({"consultationUuid":"   "})", "The consultation is required"},
      {R"({"consultationUuid":"nope"})", "Consultation UUID must be a valid UUID"},
      {R"({"consultationUuid":")" + std::string(kRxUuid) + R"("})", "patientUuid is required"},
      {R"({"consultationUuid":")" + std::string(kRxUuid) + R"(","patientUuid":"  "})",
       "The patient is required"},
      {R"({"consultationUuid":")" + std::string(kRxUuid) + R"(","patientUuid":"x"})",
       "Patient UUID must be a valid UUID"},
      {"{" + kIds + R"(,"practitionerUuid":"x"})", "Practitioner UUID must be a valid UUID"},
      {"{" + kIds + R"(,"practitionerUuid":""})", ""},
      {"{" + kIds + R"(,"duplicatedFromUuid":"x"})", "Duplicated-from UUID must be a valid UUID"},
      {"{" + kIds + R"(,"place":")" + std::string(201, 'a') + R"("})",
       "Place must be at most 200 characters"},
      {"{" + kIds + R"(,"place":" )" + std::string(200, 'a') + R"( "})", ""},
      {"{" + kIds + R"(,"prescribedAt":"04/03/2026"})", "Prescribed date must be a valid date"},
      {"{" + kIds + R"(,"prescribedAt":" 2026-03-04 "})", ""},
      {"{" + kIds + R"(,"overallDuration":")" + std::string(101, 'a') + R"("})",
       "Overall duration must be at most 100 characters"},
      {"{" + kIds + R"(,"diagnosis":")" + std::string(2001, 'a') + R"("})",
       "Diagnosis must be at most 2000 characters"},
      {"{" + kIds + R"(,"notes":")" + std::string(2001, 'a') + R"("})",
       "Notes must be at most 2000 characters"},
      {"{" + kIds + R"(,"weight":")" + std::string(21, '1') + R"("})",
       "Weight must be at most 20 characters"},
      {"{" + kIds + R"(,"height":")" + std::string(21, '1') + R"("})",
       "Height must be at most 20 characters"},
      {"{" + kIds + R"(,"items":[{"dci":""}]})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstRxRuleError<CreatePrescriptionRequest>(c.body, CreatePrescriptionRules()),
              c.want)
        << c.body.substr(0, 120);
  }
}

TEST(PrescriptionRulesTest, VoidAndToggleBodies) {
  const std::string id = kRxUuid;
  const std::vector<RuleCase> voids = {
      {R"({"uuid":")" + id + R"("})", ""},
      {R"({"uuid":""})", "uuid is required"},
      {R"({"uuid":"  "})", "The prescription is required"},
      {R"({"uuid":"x"})", "UUID must be a valid UUID"},
      {R"({"uuid":")" + id + R"(","reason":")" + std::string(501, 'r') + R"("})",
       "Reason must be at most 500 characters"},
  };
  for (const auto& c : voids) {
    EXPECT_EQ(FirstRxRuleError<VoidPrescriptionRequest>(c.body, VoidPrescriptionRules()), c.want)
        << c.body.substr(0, 80);
  }
  const std::vector<RuleCase> toggles = {
      {R"({"drugUuid":")" + id + R"("})", ""},
      {R"({"drugUuid":")" + id + R"(","favorite":true})", ""},
      {R"({})", "drugUuid is required"},
      {R"({"drugUuid":" "})", "The drug is required"},
      {R"({"drugUuid":"x"})", "Drug UUID must be a valid UUID"},
      {R"({"drugUuid":")" + id + R"(","practitionerUuid":"x"})",
       "Practitioner UUID must be a valid UUID"},
  };
  for (const auto& c : toggles) {
    EXPECT_EQ(FirstRxRuleError<ToggleDrugFavoriteRequest>(c.body, ToggleDrugFavoriteRules()),
              c.want)
        << c.body;
  }
}

}  // namespace
}  // namespace norvessa::routes::prescriptions
