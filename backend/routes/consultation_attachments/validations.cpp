/*
 * Builds the rule table for a new attachment: two required UUIDs and an optional label, with Trim
 * listed ahead of the checks and a message paired with each check.
 */
#include "routes/consultation_attachments/validations.h"

namespace norvessa::routes::consultation_attachments {

const validator::Rules& CreateConsultationAttachmentRules() {
  using validator::IsNotEmpty;
  using validator::IsUUID;
  using validator::Trim;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const validator::Rules kRules = {
      validator::Required("consultationUuid", {Trim},
                          {{IsNotEmpty, "Consultation is required"},
                           {IsUUID, "Consultation UUID must be a valid UUID"}}),
      validator::Required(
          "uploadUuid", {Trim},
          {{IsNotEmpty, "File is required"}, {IsUUID, "Upload UUID must be a valid UUID"}}),
      validator::Optional("label", {Trim},
                          {{validator::MaxLength(200), "Label must be at most 200 characters"}}),
  };
  return kRules;
}

}  // namespace norvessa::routes::consultation_attachments
