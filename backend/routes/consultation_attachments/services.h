#pragma once

// ConsultationAttachmentService: the files of a consultation. The upload itself is made
// beforehand; an attachment only links it, and its deletion leaves the upload in place.

#include <string_view>
#include <vector>

#include "core/database/pool.h"
#include "core/types/response.h"
#include "routes/consultation_attachments/types.h"

namespace norvessa::routes::consultation_attachments {

template <class T>
using Envelope = types::APIResponse<T>;

class ConsultationAttachmentService {
 public:
  explicit ConsultationAttachmentService(database::Pool& pool) : db_(pool) {}

  // One BEGIN IMMEDIATE transaction: the insert, the consultation's liveness and the upload
  // read; any failure stores nothing.
  Envelope<ConsultationAttachment> CreateConsultationAttachment(
      const CreateConsultationAttachmentRequest& request);
  // Newest first; an unknown consultation has none.
  Envelope<std::vector<ConsultationAttachment>> ListConsultationAttachments(
      std::string_view consultation_uuid);
  Envelope<ConsultationAttachment> DeleteConsultationAttachment(std::string_view uuid);

 private:
  database::Pool& db_;
};

}  // namespace norvessa::routes::consultation_attachments
