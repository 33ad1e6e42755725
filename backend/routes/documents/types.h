/*
 * These structs carry data between the JSON of the document routes and the service. A member
 * reaches the JSON only through its entry in NV_JSON_FIELDS, which also fixes its camelCase key,
 * so renaming a member does not change what clients see. Requests come in as the Create, Preview,
 * Void and List types; the answers leave wrapped in Envelope. Issue and preview share
 * PlaceholderValues, so the same values resolve the same way in both.
 */
#pragma once

// Records of the documents: a document as callers receive it, its summary in a list page,
// the values a request supplies for placeholders, and the bodies of issue, preview and void.
// Optional fields are left out of the JSON when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/pagination.h"
#include "core/types/response.h"

namespace norvessa::routes::documents {

// The common answer of the service: a success flag, a message, an error text and the data. A
// refused call still has a data member, so `success` is to be tested first.
template <class T>
using Envelope = types::APIResponse<T>;

struct Document {
  std::int64_t id = 0;
  std::string uuid = {};
  // Held as text: thirteen digits such as 2820260000001, with the year in the third to sixth.
  std::string document_number = {};
  std::string patient_uuid = {};
  // The answer to an issue shows the stored full name ("Benali Amina"), while a later read gives
  // first then last name ("Amina Benali"). The text can therefore differ for one document.
  std::string patient_name = {};
  std::string practitioner_uuid = {};
  std::string practitioner_name = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  // The template whose text was used. It stays absent when a body was sent, even if the request
  // also named a template.
  std::optional<std::string> template_uuid = {};
  std::string doc_type = {};
  std::string title = {};
  std::string body = {};
  // A plain local date, "2026-03-05". `created_at` is a UTC instant and can fall on the day, or
  // even in the year, before.
  std::string issued_at = {};
  // A void without a reason leaves this absent, so test `voided_at` to know whether a document is
  // voided.
  std::optional<std::string> void_reason = {};
  std::optional<std::string> voided_at = {};
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(Document, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("documentNumber", document_number), NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("patientName", patient_name),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD_OMITEMPTY("consultationUuid", consultation_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD_OMITEMPTY("templateUuid", template_uuid), NV_FIELD("docType", doc_type),
                 NV_FIELD("title", title), NV_FIELD("body", body), NV_FIELD("issuedAt", issued_at),
                 NV_FIELD_OMITEMPTY("voidReason", void_reason),
                 NV_FIELD_OMITEMPTY("voidedAt", voided_at), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

// A list row: Document without the body, the template, the practitioner's name and the update
// time. Fetch the document by uuid for those.
struct DocumentSummary {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string document_number = {};
  std::string patient_uuid = {};
  std::string patient_name = {};
  std::string practitioner_uuid = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  std::string doc_type = {};
  std::string title = {};
  std::string issued_at = {};
  std::optional<std::string> void_reason = {};
  std::optional<std::string> voided_at = {};
  std::string created_at = {};
  NV_JSON_FIELDS(DocumentSummary, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("documentNumber", document_number), NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("patientName", patient_name),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("consultationUuid", consultation_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD("docType", doc_type), NV_FIELD("title", title),
                 NV_FIELD("issuedAt", issued_at), NV_FIELD_OMITEMPTY("voidReason", void_reason),
                 NV_FIELD_OMITEMPTY("voidedAt", voided_at), NV_FIELD("createdAt", created_at))
};

struct DocumentListResponse {
  std::vector<DocumentSummary> documents = {};
  // Holds the page and size actually used, so a request that left both at 0 gets back 1 and 50.
  types::Pagination pagination = {};
  NV_JSON_FIELDS(DocumentListResponse, NV_FIELD("documents", documents),
                 NV_FIELD("pagination", pagination))
};

// What a request supplies for the placeholders that no record holds.
struct PlaceholderValues {
  // An absent value makes its placeholder print as nothing; it does not refuse the issue.
  std::optional<std::string> motif = {};
  std::optional<std::string> diagnosis = {};
  std::optional<std::string> plan = {};
  // The two dates also give the number of rest days, both ends included: 5 to 6 March is 2.
  std::optional<std::string> rest_start_date = {};
  std::optional<std::string> rest_end_date = {};
  std::optional<std::string> referral_to = {};
  std::optional<std::string> referral_reason = {};
  std::optional<std::string> custom1 = {};
  std::optional<std::string> custom2 = {};
  NV_JSON_FIELDS(PlaceholderValues, NV_FIELD_OMITEMPTY("motif", motif),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("plan", plan),
                 NV_FIELD_OMITEMPTY("restStartDate", rest_start_date),
                 NV_FIELD_OMITEMPTY("restEndDate", rest_end_date),
                 NV_FIELD_OMITEMPTY("referralTo", referral_to),
                 NV_FIELD_OMITEMPTY("referralReason", referral_reason),
                 NV_FIELD_OMITEMPTY("custom1", custom1), NV_FIELD_OMITEMPTY("custom2", custom2))
};

struct CreateDocumentRequest {
  std::string patient_uuid = {};
  // May be absent while there is exactly one active practitioner; with several, the request is
  // refused.
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  // Used only when the body is absent or blank, and may be of another type than `doc_type`. A uuid
  // that is not found refuses the issue instead of falling back to the default.
  std::optional<std::string> template_uuid = {};
  std::string doc_type = {};
  // Trimmed when stored. If empty, the name of the template used becomes the title, or the type
  // when no template was used.
  std::string title = {};
  // Absent and blank mean the same: take a template. Any other text is used with its outer blanks
  // kept.
  std::optional<std::string> body = {};
  PlaceholderValues values = {};
  // Absent means today on the service's clock, in local time.
  std::optional<std::string> issued_at = {};
  // `values` is embedded without a key of its own: "motif" stands beside "patientUuid". A new
  // placeholder value must not reuse a key of this request or of the preview.
  NV_JSON_FIELDS(CreateDocumentRequest, NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("consultationUuid", consultation_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD_OMITEMPTY("templateUuid", template_uuid), NV_FIELD("docType", doc_type),
                 NV_FIELD("title", title), NV_FIELD_OMITEMPTY("body", body), NV_FIELD_EMBED(values),
                 NV_FIELD_OMITEMPTY("issuedAt", issued_at))
};

// Takes no type or template, so a caller that wants to preview a template sends its text as the
// body.
struct PreviewDocumentRequest {
  std::string body = {};
  std::string patient_uuid = {};
  std::optional<std::string> practitioner_uuid = {};
  PlaceholderValues values = {};
  NV_JSON_FIELDS(PreviewDocumentRequest, NV_FIELD("body", body),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid), NV_FIELD_EMBED(values))
};

struct PreviewDocumentResponse {
  std::string body = {};
  NV_JSON_FIELDS(PreviewDocumentResponse, NV_FIELD("body", body))
};

struct VoidDocumentRequest {
  std::string uuid = {};
  std::optional<std::string> reason = {};
  NV_JSON_FIELDS(VoidDocumentRequest, NV_FIELD("uuid", uuid), NV_FIELD_OMITEMPTY("reason", reason))
};

// The body of POST /:uuid/void: the reason alone.
struct VoidDocumentBody {
  // The uuid is in the path; VoidDocumentRequest is the type that holds both for the service.
  std::optional<std::string> reason = {};
  NV_JSON_FIELDS(VoidDocumentBody, NV_FIELD("reason", reason))
};

// Has no JSON mapping, unlike the other requests. An empty string switches its filter off, and the
// filters that are set narrow the list.
struct ListDocumentsRequest {
  std::string patient_uuid = {};
  std::string consultation_uuid = {};
  std::string doc_type = {};
  std::string search = {};
  bool include_voided = false;
  // First and last issue dates, both included.
  std::string from = {};
  std::string to = {};
  // Pages count from 1; 0 here and in `per_page` selects the defaults.
  std::int64_t page = 0;
  std::int64_t per_page = 0;
};

}  // namespace norvessa::routes::documents
