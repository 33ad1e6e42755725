/*
 * Checks a template save by running an ordered rule table over the body map. Two of the checks are
 * written here: the type must be in the list of choices, and the body may not hold bracketed keys
 * that cannot be resolved. Rules trim a field before they check it, so padding does not count and
 * a text of blanks is refused as empty.
 */
#include "routes/document_templates/validations.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/helpers/placeholders.h"
#include "routes/document_templates/types.h"

namespace norvessa::routes::document_templates {

using validator::IsNotEmpty;
using validator::IsUUID;
using validator::MaxLength;
using validator::Optional;
using validator::Required;
using validator::Rules;
using validator::Trim;

// The type test comes first because get_ref throws on a value that is not a string.
Status ValidateKnownPlaceholders(const Json& value) {
  if (!value.is_string()) return Fail(MakeError("Body must be text"));
  const std::vector<std::string> unknown =
      helpers::FindUnrecognizedPlaceholders(value.get_ref<const std::string&>());
  if (unknown.empty()) return Ok();
  return Failf("Unrecognized placeholder(s): {} -- fix the typo or remove the brackets",
               fmt::join(unknown, ", "));
}

Status IsDocType(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (std::find(DocTypeChoices.begin(), DocTypeChoices.end(), text) != DocTypeChoices.end()) {
      return Ok();
    }
  }
  // The table below gives this check its own text, so a template save answers "Unrecognized
  // document type" instead of this list.
  return Failf("value must be one of {}", fmt::join(DocTypeChoices, " "));
}

const Rules& UpsertDocumentTemplateRules() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const Rules kRules = {
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Required(
          "docType", {Trim},
          {{IsNotEmpty, "Document type is required"}, {IsDocType, "Unrecognized document type"}}),
      Required("name", {Trim},
               {{IsNotEmpty, "Name is required"},
                {MaxLength(200), "Name must be at most 200 characters"}}),
      Required("body", {Trim}, {{IsNotEmpty, "Body is required"}, {ValidateKnownPlaceholders}}),
  };
  return kRules;
}

}  // namespace norvessa::routes::document_templates
