/*
 * Runs the template and document statements as Queries methods, each passing the connection behind
 * db_, a SQL constant and its parameters to QueryOne or QueryMany. Writes go through QueryOne as
 * well, because their RETURNING clause hands back the stored row, so no second read is needed.
 * AppendDocumentStatements repeats each statement's row and parameter types and has to stay in
 * step with the methods.
 */
#include "core/database/models/documents.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

// An aggregate without grouping yields one row even when nothing matches, so no shared template
// gives 0, not a missing row.
Result<std::int64_t> Queries::CountSharedDocumentTemplates(std::string_view doc_type) {
  return QueryOne<std::int64_t>(*db_, kCountSharedDocumentTemplates, doc_type);
}

Result<DocumentTemplate> Queries::GetDefaultDocumentTemplate(
    const GetDefaultDocumentTemplateParams& params) {
  return QueryOne<DocumentTemplate>(*db_, kGetDefaultDocumentTemplate, params);
}

Result<DocumentTemplate> Queries::GetDocumentTemplateByUUID(std::string_view uuid) {
  return QueryOne<DocumentTemplate>(*db_, kGetDocumentTemplateByUUID, uuid);
}

Result<std::vector<DocumentTemplate>> Queries::ListDocumentTemplates(
    const ListDocumentTemplatesParams& params) {
  return QueryMany<DocumentTemplate>(*db_, kListDocumentTemplates, params);
}

// The row is only marked, so documents that carry its uuid in TemplateUuid still point at an
// existing row.
Result<DocumentTemplate> Queries::SoftDeleteDocumentTemplate(std::string_view uuid) {
  return QueryOne<DocumentTemplate>(*db_, kSoftDeleteDocumentTemplate, uuid);
}

Result<DocumentTemplate> Queries::UpsertDocumentTemplate(
    const UpsertDocumentTemplateParams& params) {
  return QueryOne<DocumentTemplate>(*db_, kUpsertDocumentTemplate, params);
}

Result<Document> Queries::CreateDocument(const CreateDocumentParams& params) {
  return QueryOne<Document>(*db_, kCreateDocument, params);
}

Result<GetDocumentByUUIDRow> Queries::GetDocumentByUUID(std::string_view uuid) {
  return QueryOne<GetDocumentByUUIDRow>(*db_, kGetDocumentByUUID, uuid);
}

// Fetches one page. CountDocuments gives the total for the same filters, provided both get the
// same values for the first seven parameters.
Result<std::vector<ListDocumentsRow>> Queries::ListDocuments(const ListDocumentsParams& params) {
  return QueryMany<ListDocumentsRow>(*db_, kListDocuments, params);
}

Result<std::int64_t> Queries::CountDocuments(const CountDocumentsParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountDocuments, params);
}

// Counts by creation time, not by IssuedAt, so a document issued under an earlier date still
// counts in the year it was created.
Result<std::int64_t> Queries::CountDocumentsInYear(const CountDocumentsInYearParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountDocumentsInYear, params);
}

// Matches no row for a document that is already voided, so the first reason and time stand.
Result<Document> Queries::VoidDocument(const VoidDocumentParams& params) {
  return QueryOne<Document>(*db_, kVoidDocument, params);
}

// The row type comes first, then the parameter type; a lone uuid or document type is described as
// a string, though the methods take a string_view.
void AppendDocumentStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  using S = std::string;
  using I = std::int64_t;
  out.push_back(Describe<I, S>(kCountSharedDocumentTemplates, K::kOne));
  out.push_back(Describe<DocumentTemplate, GetDefaultDocumentTemplateParams>(
      kGetDefaultDocumentTemplate, K::kOne));
  out.push_back(Describe<DocumentTemplate, S>(kGetDocumentTemplateByUUID, K::kOne));
  out.push_back(
      Describe<DocumentTemplate, ListDocumentTemplatesParams>(kListDocumentTemplates, K::kMany));
  out.push_back(Describe<DocumentTemplate, S>(kSoftDeleteDocumentTemplate, K::kOne));
  out.push_back(
      Describe<DocumentTemplate, UpsertDocumentTemplateParams>(kUpsertDocumentTemplate, K::kOne));
  out.push_back(Describe<Document, CreateDocumentParams>(kCreateDocument, K::kOne));
  out.push_back(Describe<GetDocumentByUUIDRow, S>(kGetDocumentByUUID, K::kOne));
  out.push_back(Describe<ListDocumentsRow, ListDocumentsParams>(kListDocuments, K::kMany));
  out.push_back(Describe<I, CountDocumentsParams>(kCountDocuments, K::kOne));
  out.push_back(Describe<I, CountDocumentsInYearParams>(kCountDocumentsInYear, K::kOne));
  out.push_back(Describe<Document, VoidDocumentParams>(kVoidDocument, K::kOne));
}

}  // namespace norvessa::models
