#pragma once

// Records of the consultation attachments domain: the link between a consultation and an
// uploaded file, with an optional label.

#include <optional>
#include <string>

#include "core/base/json_record.h"
#include "core/types/image.h"

namespace norvessa::routes::consultation_attachments {

struct ConsultationAttachment {
  std::string uuid = {};
  std::string consultation_uuid = {};
  std::optional<std::string> label = {};
  std::string created_at = {};
  types::Image upload = {};
  NV_JSON_FIELDS(ConsultationAttachment, NV_FIELD("uuid", uuid),
                 NV_FIELD("consultationUuid", consultation_uuid),
                 NV_FIELD_OMITEMPTY("label", label), NV_FIELD("createdAt", created_at),
                 NV_FIELD("upload", upload))
};

struct CreateConsultationAttachmentRequest {
  std::string consultation_uuid = {};
  std::string upload_uuid = {};
  std::optional<std::string> label = {};
  NV_JSON_FIELDS(CreateConsultationAttachmentRequest,
                 NV_FIELD("consultationUuid", consultation_uuid),
                 NV_FIELD("uploadUuid", upload_uuid), NV_FIELD("label", label))
};

}  // namespace norvessa::routes::consultation_attachments
