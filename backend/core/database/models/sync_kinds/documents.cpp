/*
 * Runs the sync queries for issued documents and lists them with their types. Each function binds
 * its parameters to one statement from the header.
 */
#include "core/database/models/sync_kinds/documents.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Document>> ListDocumentsChangedSince(Dbtx& db,
                                                        const ChangedSinceParams& params) {
  return QueryMany<Document>(db, kListDocumentsChangedSince, params);
}

Result<Document> GetDocumentForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Document>(db, kGetDocumentForSync, uuid);
}

// One statement both inserts and updates, so the result does not tell a new document from a
// replaced one; both return the stored row.
Result<Document> ApplySyncedDocument(Dbtx& db, const ApplySyncedDocumentParams& params) {
  return QueryOne<Document>(db, kApplySyncedDocument, params);
}

void AppendSyncDocumentStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Document, ChangedSinceParams>(kListDocumentsChangedSince, StatementKind::kMany));
  out.push_back(Describe<Document, std::string>(kGetDocumentForSync, StatementKind::kOne));
  out.push_back(
      Describe<Document, ApplySyncedDocumentParams>(kApplySyncedDocument, StatementKind::kOne));
}

}  // namespace norvessa::models
