/*
 * Keeps issued documents in step between databases. The feed pages through changed rows, the apply
 * statement upserts one record by uuid, and the lookup shows the stored row whatever its state.
 * Voiding and soft deletion are ordinary column changes here: they travel with a newer updated_at
 * and need no statement of their own. References to other records are uuids, since a row id means
 * something only in its own database.
 */
#pragma once

// The documents kind's change feed and apply statement (a document issued to a patient).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/documents.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// A complete copy of the document. Absent optional values replace stored ones, so a record without
// VoidedAt that wins also removes a stored void mark.
struct ApplySyncedDocumentParams {
  std::string Uuid;
  // Stored as received. Only a clash on uuid turns the insert into an update; the conflict clause
  // does not handle a clash on any other column.
  std::string DocumentNumber;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> TemplateUuid;
  std::string DocType;
  std::string Title;
  std::string Body;
  std::string IssuedAt;
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Bound as ?17. Take a stored time of 10:00: a record of 09:00 is refused even with 1 here, one
  // of 10:00 needs the 1, and one of 11:00 wins with either value.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // The first sixteen entries match the INSERT column list in order, from Uuid at ?1 to
    // DeletedAt at ?16. Two neighbouring strings swapped here would still compile and land in each
    // other's columns.
    return Tie(Uuid, DocumentNumber, PatientUuid, PractitionerUuid, ConsultationUuid,
               AppointmentUuid, TemplateUuid, DocType, Title, Body, IssuedAt, VoidReason, VoidedAt,
               CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

// Used by both SELECTs and by RETURNING, so a column added here reaches all three; the INSERT and
// UPDATE lists are written out separately.
#define NV_SYNC_DOCUMENT_COLUMNS_                                                    \
  "id, uuid, document_number, patient_uuid, practitioner_uuid, consultation_uuid, "  \
  "appointment_uuid, template_uuid, doc_type, title, body, issued_at, void_reason, " \
  "voided_at, created_at, updated_at, deleted_at"

inline constexpr std::string_view kListDocumentsChangedSince =
    "-- name: ListDocumentsChangedSince :many\n"
    "SELECT " NV_SYNC_DOCUMENT_COLUMNS_
    " FROM documents\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kApplySyncedDocument =
    "-- name: ApplySyncedDocument :one\n"
    "INSERT INTO documents (uuid, document_number, patient_uuid, practitioner_uuid,\n"
    "  consultation_uuid, appointment_uuid, template_uuid, doc_type, title, body,\n"
    "  issued_at, void_reason, voided_at, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  document_number = excluded.document_number,\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  consultation_uuid = excluded.consultation_uuid,\n"
    "  appointment_uuid = excluded.appointment_uuid,\n"
    "  template_uuid = excluded.template_uuid, doc_type = excluded.doc_type,\n"
    "  title = excluded.title, body = excluded.body, issued_at = excluded.issued_at,\n"
    "  void_reason = excluded.void_reason, voided_at = excluded.voided_at,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE documents.updated_at < excluded.updated_at\n"
    "   OR (?17 = 1 AND documents.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_DOCUMENT_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetDocumentForSync =
    "-- name: GetDocumentForSync :one\n"
    "SELECT " NV_SYNC_DOCUMENT_COLUMNS_ " FROM documents WHERE uuid = ?";

#undef NV_SYNC_DOCUMENT_COLUMNS_

Result<std::vector<Document>> ListDocumentsChangedSince(Dbtx& db, const ChangedSinceParams& params);
Result<Document> GetDocumentForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Document> ApplySyncedDocument(Dbtx& db, const ApplySyncedDocumentParams& params);

}  // namespace norvessa::models
