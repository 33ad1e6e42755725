#pragma once

// ConsultationAttachmentController: checks the body of a creation and the path UUIDs, then
// calls the service. No HTTP types here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "routes/consultation_attachments/services.h"

namespace norvessa::routes::consultation_attachments {

class ConsultationAttachmentController {
 public:
  explicit ConsultationAttachmentController(ConsultationAttachmentService& service)
      : service_(service) {}

  Envelope<ConsultationAttachment> CreateConsultationAttachment(std::string consultation_uuid,
                                                                std::string upload_uuid,
                                                                std::optional<std::string> label);
  Envelope<std::vector<ConsultationAttachment>> ListConsultationAttachments(
      std::string_view consultation_uuid);
  Envelope<ConsultationAttachment> DeleteConsultationAttachment(std::string_view uuid);

 private:
  ConsultationAttachmentService& service_;
};

}  // namespace norvessa::routes::consultation_attachments
