#pragma once

// DocumentService: certificates, referral letters, reports and other texts a practitioner
// issues to a patient. The body is resolved once, at issue, and kept frozen; a document is
// never edited, only voided, and its 13-digit number counts the documents of the year.

#include <memory>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/helpers/ids.h"
#include "routes/documents/placeholders.h"
#include "routes/documents/types.h"

namespace norvessa::routes::documents {

inline constexpr std::string_view kEntity = "document";

// `patient_name` and `practitioner_name` as the caller wants them shown.
Document toDocument(const models::Document& row, std::string patient_name,
                    std::string practitioner_name);

class DocumentService {
 public:
  // The clock gives the year of the numbers, the creation time of documents, today's issue
  // date and the age of a patient without a stored one.
  explicit DocumentService(database::Pool& pool,
                           std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : db_(pool), clock_(std::move(clock)) {}

  // Resolves the practitioner, the body (sent, or from a template) and its placeholders,
  // then in one BEGIN IMMEDIATE transaction: the visits compared with the patient, the
  // number, the row and its read-back; then the commit. A failure leaves nothing written.
  Envelope<Document> CreateDocument(const CreateDocumentRequest& request);
  // The request's body resolved as an issue today would resolve it; nothing is stored.
  Envelope<PreviewDocumentResponse> PreviewDocument(const PreviewDocumentRequest& request);
  Envelope<Document> GetDocumentByUUID(std::string_view uuid);
  Envelope<DocumentListResponse> ListDocuments(const ListDocumentsRequest& request);
  // The void and the read of the voided document share one transaction.
  Envelope<Document> VoidDocument(const VoidDocumentRequest& request);

 private:
  // The next number of the year on `now`, and the instant it was drawn at, on `q`.
  Result<helpers::YearlyNumber> generateDocumentNumber(models::Queries& q, const Clock& now);
  // The clinic's name and address; empty when no details are stored.
  Result<CabinetDetails> loadCabinet();

  database::Pool& db_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace norvessa::routes::documents
