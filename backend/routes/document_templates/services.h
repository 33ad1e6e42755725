#pragma once

// TemplateService: the library of document templates (shared by the clinic or owned by one
// practitioner, one of seven types, possibly the default of its type), the six French
// starters that start-up seeds and the import adds back, and each practitioner's document
// print settings.

#include <array>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/document_templates/types.h"
#include "routes/print_settings/print_settings.h"

namespace norvessa::routes::document_templates {

inline constexpr std::string_view kEntity = "document_template";

// One built-in starter: its type, the name it is stored and matched under, and its body.
struct StarterTemplate {
  std::string_view doc_type;
  std::string_view name;
  std::string_view body;
};
// One starter per type but "custom", in the order of the types.
const std::array<StarterTemplate, 6>& starterTemplates();

DocumentTemplate toTemplate(const models::DocumentTemplate& row);

// For each starter whose type has no live shared template: inserts it as a shared default
// with a new UUID. Runs on the pool without a transaction; the first error ends it, the
// starters inserted before it stay.
Status EnsureDefaultTemplates(database::Pool& pool);

// The practitioner's own default of the type, else a shared default. When there is none the
// result is empty but for `doc_type`; a failed read is the read's error.
Result<DocumentTemplate> ResolveDefaultTemplate(models::Queries& q, std::string_view doc_type,
                                                std::string_view practitioner_uuid);

// The live template of that UUID; the no-rows error when there is none.
Result<DocumentTemplate> GetTemplateByUUID(models::Queries& q, std::string_view uuid);

class TemplateService {
 public:
  explicit TemplateService(database::Pool& pool)
      : db_(pool), print_settings_(pool, print_settings::DocumentPrintSettingsKind()) {}

  // Creates (no `uuid`) or rewrites a live template in one BEGIN IMMEDIATE transaction,
  // then writes the audit entry for `actor_uuid` (none when empty).
  Envelope<DocumentTemplate> UpsertTemplate(const UpsertDocumentTemplateRequest& request,
                                            std::string_view actor_uuid);
  Envelope<std::vector<DocumentTemplate>> ListTemplates(std::string_view doc_type,
                                                        std::string_view practitioner_uuid);
  Envelope<ImportDocumentTemplatesResponse> ImportTemplates();
  Envelope<DocumentTemplate> DeleteTemplate(std::string_view uuid);
  Envelope<DocumentPrintSettings> GetPrintSettings(std::string_view practitioner_uuid);
  Envelope<DocumentPrintSettings> UpsertPrintSettings(
      const UpsertDocumentPrintSettingsRequest& request);

 private:
  database::Pool& db_;
  print_settings::PrintSettingsStore print_settings_;
};

}  // namespace norvessa::routes::document_templates
