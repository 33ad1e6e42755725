/*
 * Runs the placeholder check over a table of document bodies and compares the whole returned list,
 * so order and repeats count as well as content.
 */
#include "core/helpers/placeholders.h"

#include <gtest/gtest.h>

namespace norvessa::helpers {
namespace {

TEST(FindUnrecognizedPlaceholdersTest, Table) {
  using List = std::vector<std::string>;
  struct Case {
    const char* body;
    List want;
  };
  // Letter case decides for plain words: [NOTE] and [DrName] are reported, [Note] and [voir] are
  // not. In [[NOM]] the outer bracket is passed over and [NOM] reported; the unclosed [DATE yields
  // nothing.
  const std::vector<Case> cases = {
      {"", {}},
      {"Certificat sans crochets.", {}},
      {"[PATIENT_FIRST_NAME] [PATIENT_LAST_NAME], le [DATE]. [CUSTOM_2]", {}},
      {"[PATIENT_NAME] et [PATIENT_NAME] puis [DOCTOR_NOM]", {"[PATIENT_NAME]", "[DOCTOR_NOM]"}},
      {"[patient_age] [Patient_Age]", {"[patient_age]", "[Patient_Age]"}},
      {"[Note] [voir] [ordonnance]", {}},
      {"[NOTE] [DrName] [X]", {"[NOTE]", "[DrName]", "[X]"}},
      {"[123]", {"[123]"}},
      {"[PATIENT AGE] [PATIENT-AGE] [] [Médecin]", {}},
      {"[[DATE]]", {}},
      {"[[NOM]] [DATE", {"[NOM]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindUnrecognizedPlaceholders(c.body), c.want) << c.body;
}

}  // namespace
}  // namespace norvessa::helpers
