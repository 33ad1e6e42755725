/*
 * Pairs a paged read of changed rows with an upsert keyed on uuid, so that attachment rows can be
 * copied between databases. The feed hands out rows past a (time, id) cursor; the apply statement
 * takes one record and lets the later updated_at win. The lookup by uuid reads the stored copy,
 * for instance after an apply that wrote nothing. The statements share one column list, so their
 * rows all fill the same type.
 */
#pragma once

// The consultation_attachments kind's change feed and apply statement (an uploaded file attached to
// a consultation).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/consultations.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct ApplySyncedConsultationAttachmentParams {
  std::string Uuid;
  std::string ConsultationUuid;
  std::string UploadUuid;
  std::optional<std::string> Label;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Bound as ?8, after the seven inserted values. It settles ties only: with equal updated_at, 1
  // overwrites the stored row and 0 leaves it.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ConsultationUuid, UploadUuid, Label, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_CONSULTATION_ATTACHMENT_COLUMNS_ \
  "id, uuid, consultation_uuid, upload_uuid, label, created_at, updated_at, deleted_at"

// The id breaks ties between equal times: after a page ending at (T, 5) the next can start at (T,
// 6), so no row of time T is skipped. Soft-deleted rows are included, which is how a deletion
// reaches the reader.
inline constexpr std::string_view kListConsultationAttachmentsChangedSince =
    "-- name: ListConsultationAttachmentsChangedSince :many\n"
    "SELECT " NV_SYNC_CONSULTATION_ATTACHMENT_COLUMNS_
    " FROM consultation_attachments\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kApplySyncedConsultationAttachment =
    "-- name: ApplySyncedConsultationAttachment :one\n"
    "INSERT INTO consultation_attachments (uuid, consultation_uuid, upload_uuid, label,\n"
    "  created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  consultation_uuid = excluded.consultation_uuid,\n"
    "  upload_uuid = excluded.upload_uuid, label = excluded.label,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE consultation_attachments.updated_at < excluded.updated_at\n"
    "   OR (?8 = 1 AND consultation_attachments.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_CONSULTATION_ATTACHMENT_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetConsultationAttachmentForSync =
    "-- name: GetConsultationAttachmentForSync :one\n"
    "SELECT " NV_SYNC_CONSULTATION_ATTACHMENT_COLUMNS_
    " FROM consultation_attachments WHERE uuid = ?";

#undef NV_SYNC_CONSULTATION_ATTACHMENT_COLUMNS_

Result<std::vector<ConsultationAttachment>> ListConsultationAttachmentsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<ConsultationAttachment> GetConsultationAttachmentForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<ConsultationAttachment> ApplySyncedConsultationAttachment(
    Dbtx& db, const ApplySyncedConsultationAttachmentParams& params);

}  // namespace norvessa::models
