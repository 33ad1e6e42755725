// The rule tables of an issue, a preview and a void: the first failure of each body.

#include "routes/documents/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"
#include "routes/documents/types.h"

namespace norvessa::routes::documents {
namespace {

// A well-formed UUID, so a case that uses it passes the UUID rules and can fail only on the field
// it is about.
constexpr const char* kDocUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Runs a body through decoding, the body map and the rules, and returns the first failure's
// message, or an empty string when the rules pass. The rules see the map built from the decoded T
// and not the raw JSON, so T has to be the request type the rule table was written for.
template <class T>
std::string DocumentRuleError(const Json& body, const validator::Rules& rules) {
  auto decoded = jsonrec::FromJson<T>(body);
  EXPECT_TRUE(decoded) << decoded.error().message;
  Json map = helpers::BuildBodyMap(*decoded);
  auto st = validator::Validate(map, rules);
  return st ? "" : st.error().message;
}

struct RuleCase {
  const char* name;
  Json body;
  std::string error;
};

// Takes base by value, so the shared valid body stays unchanged between cases. A key present in
// both takes the value from extra: With(ok, {{"docType", " "}}) keeps patientUuid and replaces
// docType.
Json With(Json base, const Json& extra) {
  base.update(extra);
  return base;
}

// Most cases change one field of a valid body, which ties the expected message to a single rule.
// An absent field and a blank one give different messages: "docType is required" against "Document
// type is required". The padded title has 202 characters and passes, so the limit of 200 counts
// the text without its outer blanks. [DATE] is missing from the placeholder error because it is a
// recognized one.
TEST(DocumentRules, Issue) {
  const Json ok = {{"patientUuid", kDocUuid}, {"docType", "certificate_rest"}};
  const std::string tail = " -- fix the typo or remove the brackets";
  const std::vector<RuleCase> cases = {
      {"a plain issue", ok, ""},
      {"patient absent", {{"docType", "custom"}}, "patientUuid is required"},
      {"patient of blanks", With(ok, {{"patientUuid", "  "}}), "The patient is required"},
      {"patient not a uuid", With(ok, {{"patientUuid", "p1"}}),
       "Patient UUID must be a valid UUID"},
      {"practitioner", With(ok, {{"practitionerUuid", "x"}}),
       "Practitioner UUID must be a valid UUID"},
      {"consultation", With(ok, {{"consultationUuid", "x"}}),
       "Consultation UUID must be a valid UUID"},
      {"appointment", With(ok, {{"appointmentUuid", "x"}}),
       "Appointment UUID must be a valid UUID"},
      {"template", With(ok, {{"templateUuid", "x"}}), "Template UUID must be a valid UUID"},
      {"type absent", {{"patientUuid", kDocUuid}}, "docType is required"},
      {"type of blanks", With(ok, {{"docType", " "}}), "Document type is required"},
      {"type capitalised", With(ok, {{"docType", "Custom"}}), "Unrecognized document type"},
      {"title 201", With(ok, {{"title", std::string(201, 't')}}),
       "Title must be at most 200 characters"},
      {"title 200 padded", With(ok, {{"title", " " + std::string(200, 't') + " "}}), ""},
      {"unknown placeholder", With(ok, {{"body", "[PATIENT_NAME] le [DATE]"}}),
       "Unrecognized placeholder(s): [PATIENT_NAME]" + tail},
      {"a body of blanks", With(ok, {{"body", "   "}}), ""},
      {"values and issuedAt have no rule",
       With(ok, {{"motif", "[X]"}, {"issuedAt", "hier"}, {"restStartDate", "x"}}), ""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(DocumentRuleError<CreateDocumentRequest>(c.body, CreateDocumentRules()), c.error)
        << c.name;
  }
}

// A preview accepts what an issue refuses: an unrecognized placeholder and a malformed
// practitionerUuid both pass here. In return it needs a body that is not blank, which an issue
// does not.
TEST(DocumentRules, PreviewAndVoid) {
  const std::vector<RuleCase> preview = {
      {"a body with any brackets", {{"patientUuid", kDocUuid}, {"body", "[PATIENT_NAME]"}}, ""},
      {"body absent", {{"patientUuid", kDocUuid}}, "body is required"},
      {"body of blanks", {{"patientUuid", kDocUuid}, {"body", " \t"}}, "Body is required"},
      {"patient absent", {{"body", "x"}}, "patientUuid is required"},
      {"patient not a uuid",
       {{"body", "x"}, {"patientUuid", "p"}},
       "Patient UUID must be a valid UUID"},
      {"practitioner unchecked",
       {{"body", "x"}, {"patientUuid", kDocUuid}, {"practitionerUuid", "x"}},
       ""},
  };
  for (const auto& c : preview) {
    EXPECT_EQ(DocumentRuleError<PreviewDocumentRequest>(c.body, PreviewDocumentRules()), c.error)
        << c.name;
  }
  // The lengths 500 and 501 pin the reason limit from both sides, and a void without a reason
  // passes.
  const std::vector<RuleCase> voids = {
      {"no reason", {{"uuid", kDocUuid}}, ""},
      {"uuid absent", Json::object(), "uuid is required"},
      {"uuid of blanks", {{"uuid", "  "}}, "Document UUID is required"},
      {"uuid not a uuid", {{"uuid", "d1"}}, "Document UUID must be a valid UUID"},
      {"reason 501",
       {{"uuid", kDocUuid}, {"reason", std::string(501, 'r')}},
       "Reason must be at most 500 characters"},
      {"reason 500", {{"uuid", kDocUuid}, {"reason", std::string(500, 'r')}}, ""},
  };
  for (const auto& c : voids) {
    EXPECT_EQ(DocumentRuleError<VoidDocumentRequest>(c.body, VoidDocumentRules()), c.error)
        << c.name;
  }
}

}  // namespace
}  // namespace norvessa::routes::documents
