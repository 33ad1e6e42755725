#pragma once

// DocumentController: checks an issue, a preview and a void against their rule tables and
// the UUID of a read, then calls the service. No HTTP types here.

#include <string_view>

#include "routes/documents/services.h"

namespace norvessa::routes::documents {

class DocumentController {
 public:
  explicit DocumentController(DocumentService& service) : service_(service) {}

  Envelope<Document> CreateDocument(const CreateDocumentRequest& request);
  Envelope<PreviewDocumentResponse> PreviewDocument(const PreviewDocumentRequest& request);
  Envelope<Document> GetDocumentByUUID(std::string_view uuid);
  Envelope<DocumentListResponse> ListDocuments(const ListDocumentsRequest& request);
  Envelope<Document> VoidDocument(const VoidDocumentRequest& request);

 private:
  DocumentService& service_;
};

}  // namespace norvessa::routes::documents
