// The template rule table and the body check: the first failure of each body, and what a
// placeholder check lets through (bracketed prose) and refuses (typos of known keys).

#include "routes/document_templates/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"
#include "routes/document_templates/services.h"
#include "routes/document_templates/types.h"

namespace norvessa::routes::document_templates {
namespace {

constexpr const char* kTplUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Takes the body through decoding, mapping and validation, and gives "" when no rule fails. In the
// decoded request doc_type is a plain string, so an absent type and an empty one look the same and
// get the same answer.
std::string TemplateRuleError(const Json& body) {
  auto decoded = jsonrec::FromJson<UpsertDocumentTemplateRequest>(body);
  EXPECT_TRUE(decoded) << decoded.error().message;
  Json map = helpers::BuildBodyMap(*decoded);
  auto st = validator::Validate(map, UpsertDocumentTemplateRules());
  return st ? "" : st.error().message;
}

std::string BodyError(const Json& value) {
  auto st = ValidateKnownPlaceholders(value);
  return st ? "" : st.error().message;
}

TEST(DocumentTemplateRules, TheFirstFailingRuleAnswers) {
  struct Case {
    const char* name;
    Json body;
    std::string error;
  };
  const Json ok = {
      {"docType", "referral"}, {"name", "Lettre"}, {"body", "Pour [PATIENT_LAST_NAME]"}};
  // Both helpers change one key in a copy of the valid body, so a refusal can only come from that
  // key.
  auto with = [&](const char* key, Json value) {
    Json b = ok;
    b[key] = std::move(value);
    return b;
  };
  auto without = [&](const char* key) {
    Json b = ok;
    b.erase(key);
    return b;
  };
  // 200 characters of two bytes each pass; one more does not.
  std::string name_200;
  // The name is 400 bytes long at the end, which a limit counted in bytes would refuse; the case
  // passes because MaxLength counts characters.
  for (int i = 0; i < 200; ++i) name_200 += "é";
  // Empty and blank texts fail at different steps. "" is stopped by the required check, which
  // names the key: "docType is required". "   " gets past it, is trimmed to "" and then fails
  // IsNotEmpty with the text from the table: "Document type is required".
  const std::vector<Case> cases = {
      {"a plain save", ok, ""},
      {"padded type and owner", with("practitionerUuid", std::string(" ") + kTplUuid + " "), ""},
      {"owner not a uuid", with("practitionerUuid", "dr-1"),
       "Practitioner UUID must be a valid UUID"},
      {"type absent", without("docType"), "docType is required"},
      {"type empty", with("docType", ""), "docType is required"},
      {"type of blanks", with("docType", "   "), "Document type is required"},
      {"type capitalised", with("docType", "Custom"), "Unrecognized document type"},
      {"type padded", with("docType", " custom "), ""},
      {"name of blanks", with("name", "  "), "Name is required"},
      {"name 200 characters", with("name", name_200), ""},
      {"name 201 characters", with("name", name_200 + "e"), "Name must be at most 200 characters"},
      {"body absent", without("body"), "body is required"},
      {"body of blanks", with("body", " \n "), "Body is required"},
      {"body with a typo", with("body", "Le [PATIENT_NAME]"),
       "Unrecognized placeholder(s): [PATIENT_NAME] -- fix the typo or remove the brackets"},
  };
  for (const auto& c : cases) EXPECT_EQ(TemplateRuleError(c.body), c.error) << c.name;
}

TEST(DocumentTemplateRules, ThePlaceholderCheck) {
  struct Case {
    Json body;
    std::string error;
  };
  const std::string tail = " -- fix the typo or remove the brackets";
  // The messages fix order and duplicates: [DOCTOR_NAM] stands twice in its body but is named
  // once, at its first place. Lower case alone does not excuse a bracket: [date] is refused as a
  // known key in the wrong case, while [note] passes as prose.
  const std::vector<Case> cases = {
      {"Né le [PATIENT_DOB], le [DATE].", ""},
      {"[PATIENT_NAME]", "Unrecognized placeholder(s): [PATIENT_NAME]" + tail},
      {"le [date]", "Unrecognized placeholder(s): [date]" + tail},
      {"[Remarque] [note] [Voir]", ""},
      {"[PLAN] puis [X], [PLAN] et [X]", "Unrecognized placeholder(s): [X]" + tail},
      {"[DOCTOR_NAM] [Foo_bar] [AbC] [DOCTOR_NAM]",
       "Unrecognized placeholder(s): [DOCTOR_NAM], [Foo_bar], [AbC]" + tail},
      {"(PATIENT_NAME) {X} [not a word]", ""},
      {42, "Body must be text"},
      {Json::array({"[X]"}), "Body must be text"},
  };
  // These cases carry no name, so a failure prints the body itself.
  for (const auto& c : cases) EXPECT_EQ(BodyError(c.body), c.error) << c.body.dump();
}

// Every starter passes the body check, so an imported starter can be saved again as it is.
TEST(DocumentTemplateRules, EveryStarterPassesTheBodyCheck) {
  for (const auto& starter : starterTemplates()) {
    EXPECT_EQ(BodyError(std::string(starter.body)), "") << starter.name;
    // The body check finds no brackets in an empty text and lets it through, but the rule table
    // requires a body, so emptiness is tested apart.
    EXPECT_FALSE(starter.body.empty());
  }
}

}  // namespace
}  // namespace norvessa::routes::document_templates
