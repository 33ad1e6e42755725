/*
 * Declares the record in which a document template travels, with one field list that ties each
 * member to its JSON key.
 */
#pragma once

// The document templates kind's wire record; a template shared by every practitioner
// carries no practitionerId.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct DocumentTemplateRow {
  std::string id;
  // Unset and empty text are different values here: only the unset one means a shared template,
  // and the two compare unequal.
  std::optional<std::string> practitionerId;
  std::string docType;
  std::string name;
  std::string body;
  bool isDefault = false;
  std::string createdAt;
  std::string updatedAt;
  // Optional, so its key is left out while unset, unlike the two times above, which are written
  // every time.
  std::optional<std::string> deletedAt;
  bool operator==(const DocumentTemplateRow&) const = default;

  NV_JSON_FIELDS(DocumentTemplateRow, NV_FIELD("id", id),
                 NV_FIELD_OMITEMPTY("practitionerId", practitionerId), NV_FIELD("docType", docType),
                 NV_FIELD("name", name), NV_FIELD("body", body), NV_FIELD("isDefault", isDefault),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
