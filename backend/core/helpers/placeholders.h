#pragma once

// The check of a document template's body for bracketed keys that look like placeholders
// but are not among the known ones (a typo would stay in the printed document).

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace norvessa::helpers {

// The placeholders a document body may hold, in the order documents resolve them. No key is
// a prefix of another.
inline constexpr std::array<std::string_view, 22> kDocumentPlaceholderKeys{
    "[PATIENT_FIRST_NAME]",
    "[PATIENT_LAST_NAME]",
    "[PATIENT_DOB]",
    "[PATIENT_AGE]",
    "[PATIENT_ADDRESS]",
    "[PATIENT_NATIONAL_ID]",
    "[DATE]",
    "[DOCTOR_NAME]",
    "[DOCTOR_TITLE]",
    "[DOCTOR_ORDRE_NUMBER]",
    "[CABINET_NAME]",
    "[CABINET_ADDRESS]",
    "[MOTIF]",
    "[DIAGNOSIS]",
    "[PLAN]",
    "[REST_START_DATE]",
    "[REST_END_DATE]",
    "[REST_DAYS]",
    "[REFERRAL_TO]",
    "[REFERRAL_REASON]",
    "[CUSTOM_1]",
    "[CUSTOM_2]",
};

// The unrecognised tokens ("[" + ASCII letters, digits or underscores + "]"), each with its
// brackets, in the order of first appearance and each once; empty when there is none.
// Bracketed prose ([voir], [Note]) is left alone.
std::vector<std::string> FindUnrecognizedPlaceholders(std::string_view body);

}  // namespace norvessa::helpers
