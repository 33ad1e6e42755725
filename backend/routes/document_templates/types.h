#pragma once

// Records of the document templates: the template as callers receive it, the body that
// saves one, the import's count and the document print settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json_record.h"
#include "core/types/response.h"
#include "routes/print_settings/print_settings.h"

namespace norvessa::routes::document_templates {

template <class T>
using Envelope = types::APIResponse<T>;

// The seven document types, in the order the interface offers them; templates and documents
// are checked against this list.
inline constexpr std::array<std::string_view, 7> DocTypeChoices{
    "certificate_general", "certificate_sport",   "certificate_rest", "referral",
    "consultation_report", "fitness_certificate", "custom",
};

struct DocumentTemplate {
  std::int64_t id = 0;
  std::string uuid = {};
  std::optional<std::string> practitioner_uuid = {};
  std::string doc_type = {};
  std::string name = {};
  std::string body = {};
  bool is_default = false;
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(DocumentTemplate, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD("docType", doc_type), NV_FIELD("name", name), NV_FIELD("body", body),
                 NV_FIELD("isDefault", is_default), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

struct UpsertDocumentTemplateRequest {
  std::optional<std::string> uuid = {};
  std::optional<std::string> practitioner_uuid = {};
  std::string doc_type = {};
  std::string name = {};
  std::string body = {};
  bool is_default = false;
  NV_JSON_FIELDS(UpsertDocumentTemplateRequest, NV_FIELD_OMITEMPTY("uuid", uuid),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD("docType", doc_type), NV_FIELD("name", name), NV_FIELD("body", body),
                 NV_FIELD("isDefault", is_default))
};

struct ImportDocumentTemplatesResponse {
  std::int64_t imported = 0;
  NV_JSON_FIELDS(ImportDocumentTemplatesResponse, NV_FIELD("imported", imported))
};

using DocumentPrintSettings = print_settings::PrintSettings;
using UpsertDocumentPrintSettingsRequest = print_settings::PrintSettings;

}  // namespace norvessa::routes::document_templates
