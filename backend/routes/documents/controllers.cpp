/*
 * Turns a request into a body map, runs the operation's rules over it and calls the service only
 * when none fails; a refusal goes back as an envelope. The rules work on the map and leave the
 * request as it was, so a trimmed value reaches the service only if it is copied back, as creation
 * does for the type. A read checks just its UUID, and a listing goes straight to the service.
 */
#include "routes/documents/controllers.h"

#include <optional>
#include <string>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/documents/validations.h"

namespace norvessa::routes::documents {

namespace {

// The body map as the rules left it, or the refusal.
template <class T, class Request>
std::optional<Envelope<T>> CheckDocumentBody(const Request& request, const validator::Rules& rules,
                                             Json& body) {
  // The map is the caller's, so the values left by the rules can still be read after the check.
  body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, rules); !st) return helpers::Invalid<T>(st.error());
  return std::nullopt;
}

}  // namespace

Envelope<Document> DocumentController::CreateDocument(const CreateDocumentRequest& request) {
  Json body;
  if (auto refused = CheckDocumentBody<Document>(request, CreateDocumentRules(), body)) {
    return *refused;
  }
  // The type was checked trimmed against its list and is stored as checked.
  CreateDocumentRequest checked = request;
  // Without this copy " referral " would pass the check and go to the service with its blanks.
  checked.doc_type = body["docType"].get<std::string>();
  return service_.CreateDocument(checked);
}

Envelope<PreviewDocumentResponse> DocumentController::PreviewDocument(
    const PreviewDocumentRequest& request) {
  Json body;
  if (auto refused =
          CheckDocumentBody<PreviewDocumentResponse>(request, PreviewDocumentRules(), body)) {
    return *refused;
  }
  return service_.PreviewDocument(request);
}

Envelope<Document> DocumentController::GetDocumentByUUID(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Document>(st.error());
  return service_.GetDocumentByUUID(uuid);
}

Envelope<DocumentListResponse> DocumentController::ListDocuments(
    const ListDocumentsRequest& request) {
  return service_.ListDocuments(request);
}

Envelope<Document> DocumentController::VoidDocument(const VoidDocumentRequest& request) {
  Json body;
  if (auto refused = CheckDocumentBody<Document>(request, VoidDocumentRules(), body)) {
    return *refused;
  }
  return service_.VoidDocument(request);
}

}  // namespace norvessa::routes::documents
