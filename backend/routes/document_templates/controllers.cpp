/*
 * Stands between the routes and the template service: it checks what a call brings and hands it
 * on. A failed check returns an Invalid envelope at once, so the service isn't reached. Saving a
 * template runs a full rule table, while deletion and the print settings check a single uuid.
 * Listing and import go straight through.
 */
#include "routes/document_templates/controllers.h"

#include <string>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/document_templates/validations.h"

namespace norvessa::routes::document_templates {

Envelope<DocumentTemplate> DocumentTemplateController::UpsertDocumentTemplate(
    const UpsertDocumentTemplateRequest& request, std::string_view actor_uuid) {
  // Validation trims values inside this body, not in the request, which is const.
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertDocumentTemplateRules()); !st) {
    return helpers::Invalid<DocumentTemplate>(st.error());
  }
  // The type was checked trimmed against its list and is stored as checked.
  UpsertDocumentTemplateRequest checked = request;
  // Only the type is copied back from the body; the other fields reach the service as they were
  // sent.
  checked.doc_type = body["docType"].get<std::string>();
  return service_.UpsertTemplate(checked, actor_uuid);
}

// Both filters are passed on as received, empty ones included.
Envelope<std::vector<DocumentTemplate>> DocumentTemplateController::ListDocumentTemplates(
    std::string_view doc_type, std::string_view practitioner_uuid) {
  return service_.ListTemplates(doc_type, practitioner_uuid);
}

Envelope<ImportDocumentTemplatesResponse> DocumentTemplateController::ImportDocumentTemplates() {
  return service_.ImportTemplates();
}

Envelope<DocumentTemplate> DocumentTemplateController::DeleteDocumentTemplate(
    std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) {
    return helpers::Invalid<DocumentTemplate>(st.error());
  }
  return service_.DeleteTemplate(uuid);
}

Envelope<DocumentPrintSettings> DocumentTemplateController::GetDocumentPrintSettings(
    std::string_view practitioner_uuid) {
  if (auto st = helpers::ValidateUUID(practitioner_uuid); !st) {
    return helpers::Invalid<DocumentPrintSettings>(st.error());
  }
  return service_.GetPrintSettings(practitioner_uuid);
}

Envelope<DocumentPrintSettings> DocumentTemplateController::UpsertDocumentPrintSettings(
    const UpsertDocumentPrintSettingsRequest& request) {
  // Checks the practitioner's uuid alone; the settings themselves go on unchanged.
  if (auto st = helpers::ValidateUUID(request.practitioner_uuid); !st) {
    return helpers::Invalid<DocumentPrintSettings>(st.error());
  }
  return service_.UpsertPrintSettings(request);
}

}  // namespace norvessa::routes::document_templates
