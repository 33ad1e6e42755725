/*
 * Carries document templates between databases by uuid. The feed returns them in (updated_at, id)
 * order, one page at a time, and the upsert inserts an unknown template or replaces an older one
 * whole. Applying keeps the incoming updated_at instead of stamping the current time, so both
 * sides end with equal times and a repeat changes nothing unless Adopt is 1.
 */
#pragma once

// The document templates kind's change feed and apply statement.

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

struct ApplySyncedDocumentTemplateParams {
  std::string Uuid;
  // Absent for a template tied to no practitioner; an update can also clear a stored one.
  std::optional<std::string> PractitionerUuid;
  std::string DocType;
  std::string Name;
  std::string Body;
  // Written to this template's row alone; the statement does not touch the flag of other
  // templates.
  std::int64_t IsDefault = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Last in the list because it is no column: ?1 to ?9 fill the row and ?10 is only tested.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PractitionerUuid, DocType, Name, Body, IsDefault, CreatedAt, UpdatedAt,
               DeletedAt, Adopt);
  }
};

#define NV_SYNC_DOCUMENT_TEMPLATE_COLUMNS_                                      \
  "id, uuid, practitioner_uuid, doc_type, name, body, is_default, created_at, " \
  "updated_at, deleted_at"

// The limit is safe to combine with the cursor because the sort uses the same pair: each page ends
// where the next begins.
inline constexpr std::string_view kListDocumentTemplatesChangedSince =
    "-- name: ListDocumentTemplatesChangedSince :many\n"
    "SELECT " NV_SYNC_DOCUMENT_TEMPLATE_COLUMNS_
    " FROM document_templates\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kApplySyncedDocumentTemplate =
    "-- name: ApplySyncedDocumentTemplate :one\n"
    "INSERT INTO document_templates (\n"
    "  uuid, practitioner_uuid, doc_type, name, body, is_default, created_at,\n"
    "  updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  doc_type = excluded.doc_type,\n"
    "  name = excluded.name,\n"
    "  body = excluded.body,\n"
    "  is_default = excluded.is_default,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE document_templates.updated_at < excluded.updated_at\n"
    "   OR (?10 = 1 AND document_templates.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_DOCUMENT_TEMPLATE_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetDocumentTemplateForSync =
    "-- name: GetDocumentTemplateForSync :one\n"
    "SELECT " NV_SYNC_DOCUMENT_TEMPLATE_COLUMNS_ " FROM document_templates WHERE uuid = ?";

#undef NV_SYNC_DOCUMENT_TEMPLATE_COLUMNS_

Result<std::vector<DocumentTemplate>> ListDocumentTemplatesChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<DocumentTemplate> GetDocumentTemplateForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<DocumentTemplate> ApplySyncedDocumentTemplate(
    Dbtx& db, const ApplySyncedDocumentTemplateParams& params);

}  // namespace norvessa::models
