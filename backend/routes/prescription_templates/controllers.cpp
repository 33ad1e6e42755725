#include "routes/prescription_templates/controllers.h"

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"

namespace norvessa::routes::prescription_templates {

const validator::Rules& UpsertTemplateRules() {
  using validator::IsIn;
  using validator::IsNotEmpty;
  using validator::IsUUID;
  using validator::Optional;
  using validator::Regex;
  using validator::Required;
  using validator::Trim;
  static const validator::Rules kRules = {
      Required("practitionerUuid", {Trim},
               {{IsNotEmpty, "Practitioner UUID is required"},
                {IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Required("mode", {Trim},
               {{IsIn({"letterhead", "overlay"}), "Mode must be either letterhead or overlay"}}),
      Optional("templateId", {Trim},
               {{IsIn({"classic", "banded", "minimal", "emblem", "bulleted"}),
                 "Template must be classic, banded, minimal, emblem, or bulleted"}}),
      Optional("accentColor", {Trim},
               {{Regex("^#[0-9A-Fa-f]{6}$"), "Accent color must be a hex code like #176773"}}),
      Optional("referenceImageUuid", {Trim},
               {{IsUUID, "Reference image UUID must be a valid UUID"}}),
  };
  return kRules;
}

Envelope<Template> TemplateController::GetPrescriptionTemplate(
    std::string_view practitioner_uuid) {
  if (auto st = helpers::ValidateUUID(practitioner_uuid); !st) {
    return helpers::Invalid<Template>(st.error());
  }
  return helpers::Respond(service_.GetTemplate(practitioner_uuid));
}

Envelope<Template> TemplateController::UpsertPrescriptionTemplate(
    const UpsertTemplateRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertTemplateRules()); !st) {
    return helpers::Invalid<Template>(st.error());
  }
  // The two values checked against a list are kept in the form the check passed.
  UpsertTemplateRequest checked = request;
  checked.mode = validator::Trim(Json(checked.mode)).get<std::string>();
  checked.template_id = validator::Trim(Json(checked.template_id)).get<std::string>();
  return helpers::Respond(service_.UpsertTemplate(checked));
}

}  // namespace norvessa::routes::prescription_templates
