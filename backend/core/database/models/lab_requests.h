#pragma once

// lab_requests.sql: laboratory requests (a numbered header per patient, optionally of a
// consultation or a visit) and their analyses, each with its result once recorded.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

struct LabRequest {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string RequestNumber;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::string RequestedAt;
  std::optional<std::string> ClinicalInfo;
  std::int64_t Urgent = 0;
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 15> kColumns{"id",
                                                             "uuid",
                                                             "request_number",
                                                             "consultation_uuid",
                                                             "appointment_uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "requested_at",
                                                             "clinical_info",
                                                             "urgent",
                                                             "void_reason",
                                                             "voided_at",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, RequestNumber, ConsultationUuid, AppointmentUuid, PatientUuid,
               PractitionerUuid, RequestedAt, ClinicalInfo, Urgent, VoidReason, VoidedAt, CreatedAt,
               UpdatedAt, DeletedAt);
  }
};

struct LabRequestItem {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string LabRequestUuid;
  std::optional<std::string> ServiceUuid;
  std::string Name;
  std::string Category;
  std::optional<std::string> ResultText;
  std::optional<std::string> ResultUploadUuid;
  std::optional<std::string> ResultedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 12> kColumns{
      "id",          "uuid",       "lab_request_uuid", "service_uuid",
      "name",        "category",   "result_text",      "result_upload_uuid",
      "resulted_at", "created_at", "updated_at",       "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, LabRequestUuid, ServiceUuid, Name, Category, ResultText, ResultUploadUuid,
               ResultedAt, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// The request with its patient's names and, when the practitioner row exists, the
// practitioner's print details.
struct GetLabRequestByUUIDRow {
  LabRequest request;
  std::string PatientFirstName;
  std::optional<std::string> PatientLastName;
  std::optional<std::string> PractitionerName;
  std::optional<std::string> PractitionerSpecialty;
  std::optional<std::string> PractitionerTitle;
  std::optional<std::string> PractitionerOrdreNumber;

  static constexpr auto kColumns = ConcatColumns(
      LabRequest::kColumns,
      std::array<std::string_view, 6>{"patient_first_name", "patient_last_name",
                                      "practitioner_name", "practitioner_specialty",
                                      "practitioner_title", "practitioner_ordre_number"});
  template <class = void>
  auto Fields() {
    return TieAfter(request.Fields(), PatientFirstName, PatientLastName, PractitionerName,
                    PractitionerSpecialty, PractitionerTitle, PractitionerOrdreNumber);
  }
};

struct ListLabRequestsRow {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string RequestNumber;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::string RequestedAt;
  std::optional<std::string> ClinicalInfo;
  std::int64_t Urgent = 0;
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string PatientFirstName;
  std::optional<std::string> PatientLastName;
  std::optional<std::string> PatientPhone;
  std::int64_t ItemCount = 0;

  static constexpr std::array<std::string_view, 17> kColumns{"id",
                                                             "uuid",
                                                             "request_number",
                                                             "consultation_uuid",
                                                             "appointment_uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "requested_at",
                                                             "clinical_info",
                                                             "urgent",
                                                             "void_reason",
                                                             "voided_at",
                                                             "created_at",
                                                             "patient_first_name",
                                                             "patient_last_name",
                                                             "patient_phone",
                                                             "item_count"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, RequestNumber, ConsultationUuid, AppointmentUuid, PatientUuid,
               PractitionerUuid, RequestedAt, ClinicalInfo, Urgent, VoidReason, VoidedAt, CreatedAt,
               PatientFirstName, PatientLastName, PatientPhone, ItemCount);
  }
};

struct ListLabResultsRow {
  std::string Uuid;
  std::string LabRequestUuid;
  std::string Name;
  std::optional<std::string> ResultText;
  std::optional<std::string> ResultUploadUuid;
  std::optional<std::string> ResultedAt;
  std::string CreatedAt;
  std::string RequestNumber;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::int64_t Urgent = 0;
  std::optional<std::string> AppointmentStatus;
  std::optional<std::string> ScheduledAt;
  std::string PatientUuid;
  std::string PatientName;
  std::optional<std::string> PatientPhone;

  static constexpr std::array<std::string_view, 16> kColumns{"uuid",
                                                             "lab_request_uuid",
                                                             "name",
                                                             "result_text",
                                                             "result_upload_uuid",
                                                             "resulted_at",
                                                             "created_at",
                                                             "request_number",
                                                             "consultation_uuid",
                                                             "appointment_uuid",
                                                             "urgent",
                                                             "appointment_status",
                                                             "scheduled_at",
                                                             "patient_uuid",
                                                             "patient_name",
                                                             "patient_phone"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, LabRequestUuid, Name, ResultText, ResultUploadUuid, ResultedAt, CreatedAt,
               RequestNumber, ConsultationUuid, AppointmentUuid, Urgent, AppointmentStatus,
               ScheduledAt, PatientUuid, PatientName, PatientPhone);
  }
};

// The creation time is the caller's clock, so that the year a request's number bears and
// the year its creation is counted in come from one clock; `updated_at` starts equal.
struct CreateLabRequestParams {
  std::string Uuid;
  std::string RequestNumber;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::string RequestedAt;
  std::optional<std::string> ClinicalInfo;
  std::int64_t Urgent = 0;
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, RequestNumber, ConsultationUuid, AppointmentUuid, PatientUuid,
               PractitionerUuid, RequestedAt, ClinicalInfo, Urgent, CreatedAt);
  }
};

struct CreateLabRequestItemParams {
  std::string Uuid;
  std::string LabRequestUuid;
  std::optional<std::string> ServiceUuid;
  std::string Name;
  std::string Category;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, LabRequestUuid, ServiceUuid, Name, Category);
  }
};

// A year as its two instants (start included, end excluded): the local year of the
// caller's clock, the same year the number bears.
struct CountLabRequestsInYearParams {
  std::string Start;
  std::string End;
  template <class = void>
  auto Fields() const {
    return Tie(Start, End);
  }
};

struct ListLabRequestsParams {
  std::string PatientUuid;
  std::string ConsultationUuid;
  std::string Search;
  std::int64_t IncludeVoided = 0;
  std::int64_t Offset = 0;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, ConsultationUuid, Search, IncludeVoided, Offset, Limit);
  }
};

struct CountLabRequestsParams {
  std::string PatientUuid;
  std::string ConsultationUuid;
  std::string Search;
  std::int64_t IncludeVoided = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, ConsultationUuid, Search, IncludeVoided);
  }
};

struct ListLabResultsParams {
  std::string Search;
  std::int64_t PendingOnly = 0;
  std::string From;
  std::string To;
  std::int64_t Offset = 0;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Search, PendingOnly, From, To, Offset, Limit);
  }
};

struct CountLabResultsParams {
  std::string Search;
  std::int64_t PendingOnly = 0;
  std::string From;
  std::string To;
  template <class = void>
  auto Fields() const {
    return Tie(Search, PendingOnly, From, To);
  }
};

struct UpdateLabRequestItemResultParams {
  std::optional<std::string> ResultText;
  std::optional<std::string> ResultUploadUuid;
  std::optional<std::string> ResultedAt;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(ResultText, ResultUploadUuid, ResultedAt, Uuid);
  }
};

struct VoidLabRequestParams {
  std::optional<std::string> VoidReason;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(VoidReason, Uuid);
  }
};

// clang-format off
#define NV_LAB_REQUEST_COLUMNS_                                                              \
  "id, uuid, request_number, consultation_uuid, appointment_uuid, patient_uuid,\n"           \
  "       practitioner_uuid, requested_at, clinical_info, urgent, void_reason, voided_at,\n" \
  "       created_at, updated_at, deleted_at"
#define NV_LAB_REQUEST_COLUMNS_OF_(t)                                                        \
  t ".id, " t ".uuid, " t ".request_number, " t ".consultation_uuid, " t ".appointment_uuid, " \
  t ".patient_uuid,\n       " t ".practitioner_uuid, " t ".requested_at, " t ".clinical_info, " \
  t ".urgent, " t ".void_reason,\n       " t ".voided_at, " t ".created_at"
#define NV_LAB_ITEM_COLUMNS_                                                                  \
  "id, uuid, lab_request_uuid, service_uuid, name, category, result_text,\n"                 \
  "       result_upload_uuid, resulted_at, created_at, updated_at, deleted_at"
#define NV_LAB_ITEM_COLUMNS_OF_(t)                                                           \
  t ".id, " t ".uuid, " t ".lab_request_uuid, " t ".service_uuid, " t ".name, " t ".category,\n" \
  "       " t ".result_text, " t ".result_upload_uuid, " t ".resulted_at, " t ".created_at,\n" \
  "       " t ".updated_at, " t ".deleted_at"

// The request list's filters over `r` (the request) and `pt` (its patient).
#define NV_LAB_REQUEST_FILTERS_                                                     \
  "WHERE r.deleted_at IS NULL\n"                                                    \
  "  AND (?1 = '' OR r.patient_uuid = ?1)\n"                                        \
  "  AND (?2 = '' OR r.consultation_uuid = ?2)\n"                                   \
  "  AND (?3 = '' OR r.request_number LIKE '%' || ?3 || '%'\n"                      \
  "       OR pt.full_name LIKE '%' || ?3 || '%'\n"                                  \
  "       OR pt.phone_number LIKE '%' || ?3 || '%')\n"                              \
  "  AND (?4 = 1 OR r.voided_at IS NULL)\n"

// The results list's rows and filters: live items of requests in force whose patient row
// exists. The items drive the walk (newest first along their creation index, so a page
// stops early); a search picks the requests of the matching patients once instead of
// matching every item's patient, and the cheap tests run before the patient's.
#define NV_LAB_RESULT_FROM_                                                          \
  "FROM lab_request_items i\n"                                                       \
  "CROSS JOIN lab_requests r ON r.uuid = i.lab_request_uuid\n"                       \
  "     AND r.deleted_at IS NULL AND r.voided_at IS NULL\n"                          \
  "WHERE i.deleted_at IS NULL\n"                                                     \
  "  AND (?2 = 0 OR (i.result_text IS NULL AND i.result_upload_uuid IS NULL))\n"     \
  "  AND (?3 = '' OR i.created_at >= ?3)\n"                                          \
  "  AND (?4 = '' OR i.created_at < ?4)\n"                                           \
  "  AND (?1 = '' OR i.name LIKE '%' || ?1 || '%'\n"                                 \
  "       OR i.lab_request_uuid IN (\n"                                              \
  "           SELECT rs.uuid FROM lab_requests rs WHERE rs.patient_uuid IN (\n"      \
  "               SELECT ps.uuid FROM patients ps\n"                                 \
  "               WHERE ps.full_name LIKE '%' || ?1 || '%'\n"                        \
  "                  OR ps.phone_number LIKE '%' || ?1 || '%')))\n"                  \
  "  AND EXISTS (SELECT 1 FROM patients pe WHERE pe.uuid = r.patient_uuid)\n"
// clang-format on

inline constexpr std::string_view kCreateLabRequest =
    "-- name: CreateLabRequest :one\n"
    "INSERT INTO lab_requests (uuid, request_number, consultation_uuid, appointment_uuid,\n"
    "                          patient_uuid, practitioner_uuid, requested_at, clinical_info,\n"
    "                          urgent, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)\n"
    "RETURNING " NV_LAB_REQUEST_COLUMNS_;

inline constexpr std::string_view kCreateLabRequestItem =
    "-- name: CreateLabRequestItem :one\n"
    "INSERT INTO lab_request_items (uuid, lab_request_uuid, service_uuid, name, category)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "RETURNING " NV_LAB_ITEM_COLUMNS_;

// Voided and soft-deleted requests count: their numbers stay taken.
inline constexpr std::string_view kCountLabRequestsInYear =
    "-- name: CountLabRequestsInYear :one\n"
    "SELECT COUNT(*) FROM lab_requests WHERE created_at >= ?1 AND created_at < ?2";

inline constexpr std::string_view kFindActiveLabRequestForAppointment =
    "-- name: FindActiveLabRequestForAppointment :one\n"
    "SELECT " NV_LAB_REQUEST_COLUMNS_
    "\n"
    "FROM lab_requests\n"
    "WHERE appointment_uuid = ? AND voided_at IS NULL AND deleted_at IS NULL\n"
    "ORDER BY created_at DESC, id DESC LIMIT 1";

inline constexpr std::string_view kGetLabRequestByUUID =
    "-- name: GetLabRequestByUUID :one\n"
    "SELECT r.id, r.uuid, r.request_number, r.consultation_uuid, r.appointment_uuid,\n"
    "       r.patient_uuid, r.practitioner_uuid, r.requested_at, r.clinical_info, r.urgent,\n"
    "       r.void_reason, r.voided_at, r.created_at, r.updated_at, r.deleted_at,\n"
    "       pt.first_name AS patient_first_name, pt.last_name AS patient_last_name,\n"
    "       pr.full_name AS practitioner_name, pr.specialty AS practitioner_specialty,\n"
    "       pr.title AS practitioner_title, pr.ordre_number AS practitioner_ordre_number\n"
    "FROM lab_requests r\n"
    "JOIN patients pt ON pt.uuid = r.patient_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = r.practitioner_uuid\n"
    "WHERE r.uuid = ? AND r.deleted_at IS NULL LIMIT 1";

inline constexpr std::string_view kGetLabRequestItemByUUID =
    "-- name: GetLabRequestItemByUUID :one\n"
    "SELECT " NV_LAB_ITEM_COLUMNS_
    "\n"
    "FROM lab_request_items WHERE uuid = ? AND deleted_at IS NULL LIMIT 1";

inline constexpr std::string_view kListLabRequestItems =
    "-- name: ListLabRequestItems :many\n"
    "SELECT " NV_LAB_ITEM_COLUMNS_
    "\n"
    "FROM lab_request_items WHERE lab_request_uuid = ? AND deleted_at IS NULL\n"
    "ORDER BY category ASC, name ASC, id ASC";

inline constexpr std::string_view kListLabRequestItemsForAppointment =
    "-- name: ListLabRequestItemsForAppointment :many\n"
    "SELECT " NV_LAB_ITEM_COLUMNS_OF_("i")
    "\n"
    "FROM lab_request_items i\n"
    "JOIN lab_requests r ON r.uuid = i.lab_request_uuid\n"
    "WHERE r.appointment_uuid = ? AND r.voided_at IS NULL AND r.deleted_at IS NULL\n"
    "  AND i.deleted_at IS NULL\n"
    "ORDER BY i.category ASC, i.name ASC, i.id ASC";

inline constexpr std::string_view kListLabRequests =
    "-- name: ListLabRequests :many\n"
    "SELECT " NV_LAB_REQUEST_COLUMNS_OF_("r")
    ",\n"
    "       pt.first_name AS patient_first_name, pt.last_name AS patient_last_name,\n"
    "       pt.phone_number AS patient_phone,\n"
    "       (SELECT COUNT(*) FROM lab_request_items i\n"
    "        WHERE i.lab_request_uuid = r.uuid AND i.deleted_at IS NULL) AS item_count\n"
    "FROM lab_requests r\n"
    "JOIN patients pt ON pt.uuid = r.patient_uuid\n" NV_LAB_REQUEST_FILTERS_
    "ORDER BY r.requested_at DESC, r.created_at DESC, r.id DESC\n"
    "LIMIT ?6 OFFSET ?5";

inline constexpr std::string_view kCountLabRequests =
    "-- name: CountLabRequests :one\n"
    "SELECT COUNT(*)\n"
    "FROM lab_requests r\n"
    "JOIN patients pt ON pt.uuid = r.patient_uuid\n" NV_LAB_REQUEST_FILTERS_;

// The page is picked first; only its rows are joined to their patient and visit.
inline constexpr std::string_view kListLabResults =
    "-- name: ListLabResults :many\n"
    "WITH page AS (SELECT i.id AS item_id, r.id AS request_id\n" NV_LAB_RESULT_FROM_
    "              ORDER BY i.created_at DESC, i.id DESC LIMIT ?6 OFFSET ?5)\n"
    "SELECT i.uuid, i.lab_request_uuid, i.name, i.result_text, i.result_upload_uuid,\n"
    "       i.resulted_at, i.created_at, r.request_number, r.consultation_uuid,\n"
    "       r.appointment_uuid, r.urgent, a.status AS appointment_status, a.scheduled_at,\n"
    "       r.patient_uuid,\n"
    "       TRIM(COALESCE(pt.last_name, '') || ' ' || COALESCE(pt.first_name, ''))\n"
    "           AS patient_name,\n"
    "       pt.phone_number AS patient_phone\n"
    "FROM page\n"
    "JOIN lab_request_items i ON i.id = page.item_id\n"
    "JOIN lab_requests r ON r.id = page.request_id\n"
    "JOIN patients pt ON pt.uuid = r.patient_uuid\n"
    "LEFT JOIN appointments a ON a.uuid = r.appointment_uuid AND a.deleted_at IS NULL\n"
    "ORDER BY i.created_at DESC, i.id DESC";

inline constexpr std::string_view kCountLabResults =
    "-- name: CountLabResults :one\n"
    "SELECT COUNT(*)\n" NV_LAB_RESULT_FROM_;

inline constexpr std::string_view kUpdateLabRequestItemResult =
    "-- name: UpdateLabRequestItemResult :one\n"
    "UPDATE lab_request_items\n"
    "SET result_text = ?1, result_upload_uuid = ?2, resulted_at = ?3,\n"
    "    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ?4 AND deleted_at IS NULL\n"
    "RETURNING " NV_LAB_ITEM_COLUMNS_;

inline constexpr std::string_view kVoidLabRequest =
    "-- name: VoidLabRequest :one\n"
    "UPDATE lab_requests\n"
    "SET voided_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),\n"
    "    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), void_reason = ?1\n"
    "WHERE uuid = ?2 AND voided_at IS NULL AND deleted_at IS NULL\n"
    "RETURNING " NV_LAB_REQUEST_COLUMNS_;

#undef NV_LAB_REQUEST_COLUMNS_
#undef NV_LAB_REQUEST_COLUMNS_OF_
#undef NV_LAB_ITEM_COLUMNS_
#undef NV_LAB_ITEM_COLUMNS_OF_
#undef NV_LAB_REQUEST_FILTERS_
#undef NV_LAB_RESULT_FROM_

}  // namespace norvessa::models
