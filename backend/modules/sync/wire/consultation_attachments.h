/*
 * Holds one attachment link as plain values, joining a consultation id to an upload id, with a
 * field table that ties each member to its JSON key.
 */
#pragma once

// The consultation_attachments kind's wire record (an uploaded file attached to a consultation).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct ConsultationAttachmentRow {
  std::string id;
  std::string consultationId;
  std::string uploadId;
  std::optional<std::string> label;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  // Compares every member, so an absent label and an empty one make two rows differ.
  bool operator==(const ConsultationAttachmentRow&) const = default;
  NV_JSON_FIELDS(ConsultationAttachmentRow, NV_FIELD("id", id),
                 NV_FIELD("consultationId", consultationId), NV_FIELD("uploadId", uploadId),
                 NV_FIELD_OMITEMPTY("label", label), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
