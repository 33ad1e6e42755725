#pragma once

// DocumentTemplateController: checks a template save against its rule table and the UUIDs
// of a deletion and of the print settings, then calls the service. No HTTP types here.

#include <string_view>
#include <vector>

#include "routes/document_templates/services.h"

namespace norvessa::routes::document_templates {

class DocumentTemplateController {
 public:
  explicit DocumentTemplateController(TemplateService& service) : service_(service) {}

  Envelope<DocumentTemplate> UpsertDocumentTemplate(const UpsertDocumentTemplateRequest& request,
                                                    std::string_view actor_uuid);
  Envelope<std::vector<DocumentTemplate>> ListDocumentTemplates(std::string_view doc_type,
                                                                std::string_view practitioner_uuid);
  Envelope<ImportDocumentTemplatesResponse> ImportDocumentTemplates();
  Envelope<DocumentTemplate> DeleteDocumentTemplate(std::string_view uuid);
  Envelope<DocumentPrintSettings> GetDocumentPrintSettings(std::string_view practitioner_uuid);
  Envelope<DocumentPrintSettings> UpsertDocumentPrintSettings(
      const UpsertDocumentPrintSettingsRequest& request);

 private:
  TemplateService& service_;
};

}  // namespace norvessa::routes::document_templates
