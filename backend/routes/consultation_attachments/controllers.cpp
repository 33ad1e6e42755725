/*
 * Stands between the routes and the service: each method checks its input first and returns an
 * Invalid envelope on failure, so the service runs only on input that passed. The service's own
 * envelope goes back to the caller unchanged.
 */
#include "routes/consultation_attachments/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/consultation_attachments/validations.h"

namespace norvessa::routes::consultation_attachments {

Envelope<ConsultationAttachment> ConsultationAttachmentController::CreateConsultationAttachment(
    std::string consultation_uuid, std::string upload_uuid, std::optional<std::string> label) {
  CreateConsultationAttachmentRequest request{std::move(consultation_uuid), std::move(upload_uuid),
                                              std::move(label)};
  // The rules read a JSON map rather than the struct, so the request is assembled and converted
  // first. A body that fails them never opens the service's transaction.
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, CreateConsultationAttachmentRules()); !st) {
    return helpers::Invalid<ConsultationAttachment>(st.error());
  }
  return service_.CreateConsultationAttachment(request);
}

Envelope<std::vector<ConsultationAttachment>>
ConsultationAttachmentController::ListConsultationAttachments(std::string_view consultation_uuid) {
  // Without this check a malformed UUID would look like a consultation with no files, since the
  // service answers an unknown one with an empty list.
  if (auto st = helpers::ValidateUUID(consultation_uuid); !st) {
    return helpers::Invalid<std::vector<ConsultationAttachment>>(st.error());
  }
  return service_.ListConsultationAttachments(consultation_uuid);
}

Envelope<ConsultationAttachment> ConsultationAttachmentController::DeleteConsultationAttachment(
    std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) {
    return helpers::Invalid<ConsultationAttachment>(st.error());
  }
  return service_.DeleteConsultationAttachment(uuid);
}

}  // namespace norvessa::routes::consultation_attachments
