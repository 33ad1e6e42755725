/*
 * Issues, previews, reads, lists and voids documents, and reports each outcome as an envelope. An
 * issue first settles the practitioner, patient, text and clinic details through the pool, then
 * opens an immediate transaction for the visit check, the yearly number, the insert and the
 * read-back. Placeholders are resolved at issue and the finished text is what gets stored; a
 * preview runs the same resolution on the text it is given and stores nothing. Issue and void both
 * read the row back inside their transaction and commit only if that succeeds.
 */
#include "routes/documents/services.h"

#include <optional>
#include <utility>

#include "core/helpers/ids.h"
#include "core/helpers/names.h"
#include "core/helpers/nullable.h"
#include "core/helpers/pagination.h"
#include "core/helpers/practitioner.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "core/helpers/visit_owner.h"
#include "core/validator/validator.h"
#include "routes/business/services.h"
#include "routes/document_templates/services.h"

namespace norvessa::routes::documents {

namespace {

constexpr const char* kNoPractitioner = "No practitioner available";
constexpr const char* kSaveFailed = "Failed to save the document";
constexpr const char* kLoadFailed = "Failed to load the document";
constexpr const char* kTemplateLoadFailed = "Failed to load the document template";
constexpr std::int64_t kDefaultDocumentPageSize = 50;

// The validator trims JSON values, so the text is wrapped as a JSON string and taken out again.
std::string DocumentTrim(std::string_view text) {
  return validator::Trim(Json(std::string(text))).get<std::string>();
}

// An unset value and an empty one both count as not given; text made only of spaces counts as
// given.
bool DocumentTextGiven(const std::optional<std::string>& text) { return text && !text->empty(); }

// An empty visit UUID names no visit: it is stored as none.
std::optional<std::string> VisitOrNone(const std::optional<std::string>& uuid) {
  return DocumentTextGiven(uuid) ? uuid : std::nullopt;
}

// For refusals whose message and error are already worded; the envelope still carries data, as a
// default T.
template <class T>
Envelope<T> DocumentFailure(std::string message, std::string error) {
  return Envelope<T>(false, std::move(message), T{}, std::move(error));
}

// The patient and the practitioner a document is resolved with.
struct Parties {
  models::Patient patient;
  models::Practitioner practitioner;
};

// An empty return means success. A filled one is a finished failure envelope, typed for the
// caller, which the caller must return at once. The output is written only after both records are
// found, so it is never half filled.
template <class T>
std::optional<Envelope<T>> LoadParties(models::Queries& q, std::string_view patient_uuid,
                                       std::string_view practitioner_uuid, Parties& out) {
  auto patient = q.GetPatientByUUID(patient_uuid);
  if (!patient) return helpers::NotFoundOrError<T>(patient.error(), "Failed to load the patient");
  auto practitioner = q.GetPractitionerByUUID(practitioner_uuid);
  if (!practitioner) {
    return helpers::NotFoundOrError<T>(practitioner.error(), "Failed to load the practitioner");
  }
  out.patient = std::move(*patient);
  out.practitioner = std::move(*practitioner);
  return std::nullopt;
}

// The read query brings the names along with the record; a missing practitioner name becomes an
// empty string.
Document FromReadRow(const models::GetDocumentByUUIDRow& row) {
  return toDocument(row.document,
                    helpers::FirstThenLastName(row.PatientFirstName, row.PatientLastName),
                    row.PractitionerName.value_or(""));
}

}  // namespace

// The names are passed in because the two callers get them from different places: the joined read
// row, or the parties loaded before an issue.
Document toDocument(const models::Document& row, std::string patient_name,
                    std::string practitioner_name) {
  Document out;
  out.id = row.ID;
  out.uuid = row.Uuid;
  out.document_number = row.DocumentNumber;
  out.patient_uuid = row.PatientUuid;
  out.patient_name = std::move(patient_name);
  out.practitioner_uuid = row.PractitionerUuid;
  out.practitioner_name = std::move(practitioner_name);
  out.consultation_uuid = row.ConsultationUuid;
  out.appointment_uuid = row.AppointmentUuid;
  out.template_uuid = row.TemplateUuid;
  out.doc_type = row.DocType;
  out.title = row.Title;
  out.body = row.Body;
  out.issued_at = row.IssuedAt;
  out.void_reason = row.VoidReason;
  out.voided_at = row.VoidedAt;
  out.created_at = row.CreatedAt;
  out.updated_at = row.UpdatedAt;
  return out;
}

// The number rests on a count of the year's documents, so the queries passed in must belong to the
// transaction that also inserts. Otherwise another issue could slip in between the count and the
// insert and arrive at the same number.
Result<helpers::YearlyNumber> DocumentService::generateDocumentNumber(models::Queries& q,
                                                                      const Clock& now) {
  return helpers::NextYearlyNumber(helpers::kRecordKindDocument, now,
                                   [&q](const helpers::InstantRange& year) {
                                     return q.CountDocumentsInYear({year.start, year.end});
                                   });
}

Result<CabinetDetails> DocumentService::loadCabinet() {
  // The envelope reports its error as text, so a clinic without stored details is told from a real
  // failure by comparing with kNotFoundError.
  auto details = business::BusinessService(db_).GetBusinessDetails();
  if (details.success) return CabinetDetails{details.data.name, details.data.address.value_or("")};
  // No stored details print as empty values; a row that cannot be read or decoded is a
  // failure, since the text resolved now is kept for good.
  if (details.error == helpers::kNotFoundError) return CabinetDetails{};
  return Fail(MakeError(details.error));
}

Envelope<Document> DocumentService::CreateDocument(const CreateDocumentRequest& request) {
  using R = Document;
  // One reading of now for the issue date, the number's year and the creation time.
  const FakeClock now(clock_->Now());
  // Lookups through the pool, all done before the transaction opens, so the write lock is not held
  // while templates and clinic details are loaded.
  models::Queries pool_q(db_);

  // The consultation and appointment take part in finding the practitioner; an empty string stands
  // for no visit. Whether the visit belongs to the patient is checked later, inside the
  // transaction.
  auto practitioner_uuid = helpers::ResolvePractitionerForConsultationLinkedCreate(
      pool_q, request.practitioner_uuid, request.consultation_uuid.value_or(""),
      request.appointment_uuid.value_or(""));
  if (!practitioner_uuid) return helpers::Fail<R>(kNoPractitioner, practitioner_uuid.error());

  Parties parties;
  if (auto refused = LoadParties<R>(pool_q, request.patient_uuid, *practitioner_uuid, parties)) {
    return *refused;
  }

  std::string title = DocumentTrim(request.title);
  std::string body;
  std::optional<std::string> template_uuid;
  // A body of nothing but whitespace counts as missing and falls through to a template. A real
  // body is used untrimmed, and then a template named in the request is neither loaded nor
  // recorded on the document.
  if (request.body && !DocumentTrim(*request.body).empty()) {
    body = *request.body;
  } else {
    document_templates::DocumentTemplate source;
    // A template the request names must load, or the issue fails. Without one, the default for the
    // document type and the resolved practitioner is used.
    if (DocumentTextGiven(request.template_uuid)) {
      auto found = document_templates::GetTemplateByUUID(pool_q, *request.template_uuid);
      if (!found) return helpers::NotFoundOrError<R>(found.error(), "Failed to load the template");
      source = std::move(*found);
    } else {
      auto found =
          document_templates::ResolveDefaultTemplate(pool_q, request.doc_type, *practitioner_uuid);
      if (!found) return helpers::Fail<R>(kTemplateLoadFailed, found.error());
      source = std::move(*found);
    }
    body = source.body;
    // The title is the first that is not empty of the request's trimmed title, the template's name
    // and, below, the document type.
    if (title.empty()) title = source.name;
    // A default can come without a UUID; the document is then stored with no template reference.
    if (!source.uuid.empty()) template_uuid = source.uuid;
  }
  if (title.empty()) title = request.doc_type;

  // The date given in the request is used as it stands; otherwise it is today by the frozen clock.
  // The same value goes into the placeholders and the stored row, so the printed date and the
  // record agree.
  const std::string issued_at =
      DocumentTextGiven(request.issued_at) ? *request.issued_at : helpers::TodayISODate(now);

  auto cabinet = loadCabinet();
  if (!cabinet) return helpers::Fail<R>("Failed to load the clinic details", cabinet.error());
  // From here on the text is fixed: this result is what gets stored, so later edits to the
  // patient, practitioner, template or clinic details do not reach an issued document.
  const std::string resolved = ResolvePlaceholders(
      body, buildPlaceholderContext(issued_at, parties.patient, parties.practitioner,
                                    request.values, *cabinet, now));

  // An immediate transaction claims the right to write at its start, not at the first insert, so
  // the count behind the number stays true until the commit. Each failure below returns without
  // reaching Commit.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<R>("Failed to start issuing the document", tx.error());
  models::Queries q(*tx);

  // The result has two layers. An error in the outer one means the check itself could not run; a
  // value in the inner one is a refusal, such as "appointment belongs to another patient", whose
  // wording is passed on unchanged.
  auto owner = helpers::CheckVisitBelongsToPatient(q, request.patient_uuid,
                                                   request.consultation_uuid.value_or(""),
                                                   request.appointment_uuid.value_or(""));
  if (!owner) return helpers::Fail<R>(kSaveFailed, owner.error());
  if (*owner) return DocumentFailure<R>((*owner)->message, (*owner)->error);

  // The year comes from the clock and not from the issue date: a document issued in January with a
  // December date given in the request is numbered in the new year.
  auto numbered = generateDocumentNumber(q, now);
  if (!numbered)
    return helpers::Fail<R>("Failed to generate the document number", numbered.error());

  models::CreateDocumentParams p;
  p.Uuid = helpers::GenerateUUID();
  p.DocumentNumber = numbered->number;
  p.PatientUuid = request.patient_uuid;
  p.PractitionerUuid = *practitioner_uuid;
  p.ConsultationUuid = VisitOrNone(request.consultation_uuid);
  p.AppointmentUuid = VisitOrNone(request.appointment_uuid);
  p.TemplateUuid = template_uuid;
  p.DocType = request.doc_type;
  p.Title = title;
  p.Body = resolved;
  p.IssuedAt = issued_at;
  // Taken from the numbering result, so the creation time and the number stem from the same
  // reading of the clock.
  p.CreatedAt = numbered->created_at;
  auto created = q.CreateDocument(p);
  if (!created) return helpers::Fail<R>(kSaveFailed, created.error());

  // Read back before the commit: a document that cannot be answered is not kept, so a
  // failure never invites a second issue of one already made.
  auto saved = q.GetDocumentByUUID(created->Uuid);
  if (!saved) return helpers::Fail<R>(kSaveFailed, saved.error());
  if (auto st = tx->Commit(); !st) return helpers::Fail<R>(kSaveFailed, st.error());
  // The record comes from the read-back, while the names come from the parties loaded earlier. A
  // patient without a full name is answered with an empty one.
  return helpers::Success(toDocument(saved->document, parties.patient.FullName.value_or(""),
                                     parties.practitioner.FullName),
                          "Document issued successfully");
}

// Unlike an issue, the practitioner is resolved without regard to a visit: the one named, else the
// only active one, and a failure when there are several. No transaction is needed, since nothing
// is written.
Envelope<PreviewDocumentResponse> DocumentService::PreviewDocument(
    const PreviewDocumentRequest& request) {
  using R = PreviewDocumentResponse;
  models::Queries q(db_);
  auto practitioner_uuid = helpers::ResolveActivePractitionerUUID(q, request.practitioner_uuid);
  if (!practitioner_uuid) return helpers::Fail<R>(kNoPractitioner, practitioner_uuid.error());
  Parties parties;
  if (auto refused = LoadParties<R>(q, request.patient_uuid, *practitioner_uuid, parties)) {
    return *refused;
  }
  auto cabinet = loadCabinet();
  if (!cabinet) return helpers::Fail<R>("Failed to load the clinic details", cabinet.error());
  const FakeClock now(clock_->Now());
  R out;
  // Today stands in for the issue date. Placeholders that are not recognised stay in the text as
  // they are, so "[PATIENT_NAME] [PATIENT_LAST_NAME]" can come back as "[PATIENT_NAME] Benali".
  out.body = ResolvePlaceholders(
      request.body, buildPlaceholderContext(helpers::TodayISODate(now), parties.patient,
                                            parties.practitioner, request.values, *cabinet, now));
  return helpers::Success(std::move(out), "Preview resolved successfully");
}

Envelope<Document> DocumentService::GetDocumentByUUID(std::string_view uuid) {
  models::Queries q(db_);
  auto row = q.GetDocumentByUUID(uuid);
  if (!row) return helpers::NotFoundOrError<Document>(row.error(), kLoadFailed);
  return helpers::Success(FromReadRow(*row), "Document retrieved successfully");
}

Envelope<DocumentListResponse> DocumentService::ListDocuments(const ListDocumentsRequest& request) {
  using R = DocumentListResponse;
  // Out-of-range paging is corrected, not refused: page -3 becomes 1, and a page size of 0 becomes
  // 50.
  const std::int64_t page = request.page < 1 ? 1 : request.page;
  const std::int64_t per_page = request.per_page < 1 ? kDefaultDocumentPageSize : request.per_page;
  models::CountDocumentsParams filters;
  filters.PatientUuid = request.patient_uuid;
  filters.ConsultationUuid = request.consultation_uuid;
  filters.DocType = request.doc_type;
  filters.IncludeVoided = request.include_voided ? 1 : 0;
  filters.From = request.from;
  filters.To = request.to;
  filters.Search = DocumentTrim(request.search);

  models::Queries q(db_);
  auto total = q.CountDocuments(filters);
  if (!total) return helpers::Fail<R>("Failed to count documents", total.error());
  // Copied from the filters the count used, so the total and the rows describe the same selection.
  // A new filter has to be added to both, or the page count stops matching the list.
  models::ListDocumentsParams params;
  params.PatientUuid = filters.PatientUuid;
  params.ConsultationUuid = filters.ConsultationUuid;
  params.DocType = filters.DocType;
  params.IncludeVoided = filters.IncludeVoided;
  params.From = filters.From;
  params.To = filters.To;
  params.Search = filters.Search;
  params.Offset = helpers::PageOffset(page, per_page);
  params.Limit = per_page;
  auto rows = q.ListDocuments(params);
  if (!rows) return helpers::Fail<R>("Failed to list documents", rows.error());

  R out;
  out.documents.reserve(rows->size());
  // Summaries are filled without the document's body; the full text comes from the read of a
  // single document.
  for (const auto& row : *rows) {
    DocumentSummary s;
    s.id = row.ID;
    s.uuid = row.Uuid;
    s.document_number = row.DocumentNumber;
    s.patient_uuid = row.PatientUuid;
    s.patient_name = helpers::FirstThenLastName(row.PatientFirstName, row.PatientLastName);
    s.practitioner_uuid = row.PractitionerUuid;
    s.consultation_uuid = row.ConsultationUuid;
    s.appointment_uuid = row.AppointmentUuid;
    s.doc_type = row.DocType;
    s.title = row.Title;
    s.issued_at = row.IssuedAt;
    s.void_reason = row.VoidReason;
    s.voided_at = row.VoidedAt;
    s.created_at = row.CreatedAt;
    out.documents.push_back(std::move(s));
  }
  // Built from the corrected values, so a request for page 0 with size 0 is answered as page 1
  // with size 50.
  out.pagination = helpers::NewPagination(page, per_page, *total);
  return helpers::Success(std::move(out), "Documents retrieved successfully");
}

Envelope<Document> DocumentService::VoidDocument(const VoidDocumentRequest& request) {
  using R = Document;
  constexpr const char* kVoidFailed = "Failed to void the document";
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<R>(kVoidFailed, tx.error());
  models::Queries q(*tx);
  // The update hands back the row it changed. An unknown UUID and a document already voided both
  // give none, and both end as "not found".
  auto voided = q.VoidDocument({request.reason, request.uuid});
  if (!voided) return helpers::NotFoundOrError<R>(voided.error(), kVoidFailed);
  // Read inside the transaction to get the voided record with its names. If this fails, the return
  // skips the commit and the void is not kept.
  auto row = q.GetDocumentByUUID(voided->Uuid);
  if (!row) return helpers::NotFoundOrError<R>(row.error(), kLoadFailed);
  // Success is reported only after the commit, and the route writes its audit entry and
  // announcement only on success, so neither tells of a void that was not saved.
  if (auto st = tx->Commit(); !st) return helpers::Fail<R>(kVoidFailed, st.error());
  return helpers::Success(FromReadRow(*row), "Document retrieved successfully");
}

}  // namespace norvessa::routes::documents
