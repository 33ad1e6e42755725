/*
 * Defines the plain records that carry laboratory data between JSON and C++. Each struct lists its
 * members in NV_JSON_FIELDS, which pairs a camelCase key with a member, so a member missing from
 * that list does not travel. Response records mark their optional members with the omit-empty
 * form, apart from the analyses of a request. Request bodies use the plain form throughout and are
 * decoded first, then checked by the rule tables, which look fields up by the same JSON keys. A
 * renamed key therefore has to change in both places.
 */
#pragma once

// Request and response records of the laboratory: a request (header and analyses), its
// summaries, the results work list, the bodies of the routes and the print settings.
// Optional fields are left out of the JSON when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/image.h"
#include "core/types/pagination.h"
#include "routes/print_settings/print_settings.h"

namespace norvessa::routes::lab_requests {

// One analysis inside a full request. Name and category are stored on the analysis itself, so it
// can be shown even when it is linked to no service. The result members are all optional: an
// analysis without a result is written without those keys, not with empty values.
struct LabRequestItem {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string lab_request_uuid = {};
  std::optional<std::string> service_uuid = {};
  std::string name = {};
  std::string category = {};
  std::optional<std::string> result_text = {};
  // The UUID and the image record below are separate optionals, so code that fills one does not
  // thereby fill the other, and a reader has to test each on its own.
  std::optional<std::string> result_upload_uuid = {};
  std::optional<types::Image> result_upload = {};
  std::optional<std::string> resulted_at = {};
  NV_JSON_FIELDS(LabRequestItem, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("labRequestUuid", lab_request_uuid),
                 NV_FIELD_OMITEMPTY("serviceUuid", service_uuid), NV_FIELD("name", name),
                 NV_FIELD("category", category), NV_FIELD_OMITEMPTY("resultText", result_text),
                 NV_FIELD_OMITEMPTY("resultUploadUuid", result_upload_uuid),
                 NV_FIELD_OMITEMPTY("resultUpload", result_upload),
                 NV_FIELD_OMITEMPTY("resultedAt", resulted_at))
};

// `items` is null for a request without a live analysis.
struct LabRequest {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string request_number = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  std::string patient_uuid = {};
  std::string patient_name = {};
  std::string practitioner_uuid = {};
  std::string practitioner_name = {};
  std::string requested_at = {};
  std::optional<std::string> clinical_info = {};
  // A plain bool, so the key is written for false as well as for true.
  bool urgent = false;
  // Void data is optional, and a request that carries neither value is written without both keys.
  // The summary below repeats the time but not the reason.
  std::optional<std::string> void_reason = {};
  std::optional<std::string> voided_at = {};
  // Two states must be kept apart here: an unset optional and a set but empty vector. The field
  // uses the plain form, so the key stays in the JSON as null when the optional is unset. Changing
  // it to the omit-empty form would make the key disappear for clients that expect it.
  std::optional<std::vector<LabRequestItem>> items = {};
  std::string created_at = {};
  std::string updated_at = {};
  // The patient and practitioner names are plain strings yet use the omit-empty form, so a request
  // whose names were not filled in goes out without those keys. The summary writes the patient
  // name in the plain form instead.
  NV_JSON_FIELDS(LabRequest, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("requestNumber", request_number),
                 NV_FIELD_OMITEMPTY("consultationUuid", consultation_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("patientName", patient_name),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD("requestedAt", requested_at),
                 NV_FIELD_OMITEMPTY("clinicalInfo", clinical_info), NV_FIELD("urgent", urgent),
                 NV_FIELD_OMITEMPTY("voidReason", void_reason),
                 NV_FIELD_OMITEMPTY("voidedAt", voided_at), NV_FIELD("items", items),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// The row of a request list. It replaces the analyses with a count and adds the patient's phone,
// so a list need not carry whole requests. It has no practitioner name, clinical info or void
// reason; a caller that needs those has to use the full record.
struct LabRequestSummary {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string request_number = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  std::string patient_uuid = {};
  std::string patient_name = {};
  std::optional<std::string> patient_phone = {};
  std::string practitioner_uuid = {};
  std::string requested_at = {};
  bool urgent = false;
  std::int64_t item_count = 0;
  std::optional<std::string> voided_at = {};
  std::string created_at = {};
  NV_JSON_FIELDS(LabRequestSummary, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("requestNumber", request_number),
                 NV_FIELD_OMITEMPTY("consultationUuid", consultation_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("patientName", patient_name),
                 NV_FIELD_OMITEMPTY("patientPhone", patient_phone),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("requestedAt", requested_at), NV_FIELD("urgent", urgent),
                 NV_FIELD("itemCount", item_count), NV_FIELD_OMITEMPTY("voidedAt", voided_at),
                 NV_FIELD("createdAt", created_at))
};

// One page of summaries with its paging data. The vector is not optional, so a page without rows
// holds an empty vector, unlike the analyses of a full request.
struct LabRequestListResponse {
  std::vector<LabRequestSummary> lab_requests = {};
  types::Pagination pagination = {};
  NV_JSON_FIELDS(LabRequestListResponse, NV_FIELD("labRequests", lab_requests),
                 NV_FIELD("pagination", pagination))
};

// One analysis of the results work list; `patientName` is last name first.
struct LabResultItem {
  std::string uuid = {};
  std::string lab_request_uuid = {};
  std::string name = {};
  std::optional<std::string> result_text = {};
  std::optional<types::Image> result_upload = {};
  std::string created_at = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  // The appointment data is optional because an analysis may have no appointment; in that case the
  // keys are left out.
  std::optional<std::string> appointment_status = {};
  std::optional<std::string> scheduled_at = {};
  std::string patient_uuid = {};
  std::string patient_name = {};
  std::optional<std::string> patient_phone = {};
  NV_JSON_FIELDS(LabResultItem, NV_FIELD("uuid", uuid),
                 NV_FIELD("labRequestUuid", lab_request_uuid), NV_FIELD("name", name),
                 NV_FIELD_OMITEMPTY("resultText", result_text),
                 NV_FIELD_OMITEMPTY("resultUpload", result_upload),
                 NV_FIELD("createdAt", created_at),
                 NV_FIELD_OMITEMPTY("consultationUuid", consultation_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD_OMITEMPTY("appointmentStatus", appointment_status),
                 NV_FIELD_OMITEMPTY("scheduledAt", scheduled_at),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("patientName", patient_name),
                 NV_FIELD_OMITEMPTY("patientPhone", patient_phone))
};

struct ListLabResultsResponse {
  std::vector<LabResultItem> items = {};
  types::Pagination pagination = {};
  NV_JSON_FIELDS(ListLabResultsResponse, NV_FIELD("items", items),
                 NV_FIELD("pagination", pagination))
};

// The service link may be missing, but name and category are plain strings, so a key absent from
// the body leaves them empty. The create rules do not look inside the analyses: one with an empty
// name passes them.
struct CreateLabRequestItemInput {
  std::optional<std::string> service_uuid = {};
  std::string name = {};
  std::string category = {};
  NV_JSON_FIELDS(CreateLabRequestItemInput, NV_FIELD("serviceUuid", service_uuid),
                 NV_FIELD("name", name), NV_FIELD("category", category))
};

struct CreateLabRequestRequest {
  // Decoding accepts a body without this key and leaves the string empty; it is the create rules
  // that then refuse it. The record must therefore not be taken as valid just because it decoded.
  std::string patient_uuid = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> clinical_info = {};
  bool urgent = false;
  std::vector<CreateLabRequestItemInput> items = {};
  NV_JSON_FIELDS(CreateLabRequestRequest, NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("consultationUuid", consultation_uuid),
                 NV_FIELD("appointmentUuid", appointment_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("clinicalInfo", clinical_info), NV_FIELD("urgent", urgent),
                 NV_FIELD("items", items))
};

// A text present in the body, even empty, is given; null is absent.
struct UpdateLabRequestItemResultRequest {
  // Names the analysis, not the request that holds it. The rules check it trimmed, but the value
  // stays as sent, so a padded UUID passes and keeps its spaces.
  std::string uuid = {};
  std::optional<std::string> result_text = {};
  std::optional<std::string> result_upload_uuid = {};
  NV_JSON_FIELDS(UpdateLabRequestItemResultRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("resultText", result_text),
                 NV_FIELD("resultUploadUuid", result_upload_uuid))
};

// The form the void rules check: UUID and reason together. The body record below has no UUID, so
// it has to be combined with the one from the path before those rules can pass.
struct VoidLabRequestRequest {
  std::string uuid = {};
  std::optional<std::string> reason = {};
  NV_JSON_FIELDS(VoidLabRequestRequest, NV_FIELD("uuid", uuid), NV_FIELD("reason", reason))
};

// The void route's body: only the reason (the request comes from the path).
struct VoidLabRequestBody {
  std::optional<std::string> reason = {};
  NV_JSON_FIELDS(VoidLabRequestBody, NV_FIELD("reason", reason))
};

using LabRequestPrintSettings = print_settings::PrintSettings;
using UpsertLabRequestPrintSettingsRequest = print_settings::PrintSettings;

}  // namespace norvessa::routes::lab_requests
