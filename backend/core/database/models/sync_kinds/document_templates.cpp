/*
 * Runs the sync queries for document templates and lists them with their types. Reads and writes
 * yield the same row type, so a template returned by an apply can be compared directly with one
 * that was looked up.
 */
#include "core/database/models/sync_kinds/document_templates.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<DocumentTemplate>> ListDocumentTemplatesChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<DocumentTemplate>(db, kListDocumentTemplatesChangedSince, params);
}

Result<DocumentTemplate> GetDocumentTemplateForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<DocumentTemplate>(db, kGetDocumentTemplateForSync, uuid);
}

// A record that loses to the stored template is not written and gives no row;
// GetDocumentTemplateForSync then reads the copy that was kept.
Result<DocumentTemplate> ApplySyncedDocumentTemplate(
    Dbtx& db, const ApplySyncedDocumentTemplateParams& params) {
  return QueryOne<DocumentTemplate>(db, kApplySyncedDocumentTemplate, params);
}

void AppendSyncDocumentTemplateStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<DocumentTemplate, ChangedSinceParams>(kListDocumentTemplatesChangedSince,
                                                               StatementKind::kMany));
  out.push_back(
      Describe<DocumentTemplate, std::string>(kGetDocumentTemplateForSync, StatementKind::kOne));
  out.push_back(Describe<DocumentTemplate, ApplySyncedDocumentTemplateParams>(
      kApplySyncedDocumentTemplate, StatementKind::kOne));
}

}  // namespace norvessa::models
