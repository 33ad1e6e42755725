#pragma once

// The document templates kind: the clinic's and each practitioner's templates, newer wins,
// conflicts logged with the losing copy alone and no flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/document_templates.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/document_templates.h"

namespace norvessa::sync {

wire::DocumentTemplateRow documentTemplateToRow(const models::DocumentTemplate& row);
// The bookkeeping times brought to the stored form.
Result<models::ApplySyncedDocumentTemplateParams> rowToApplySyncedDocumentTemplateParams(
    const wire::DocumentTemplateRow& r);

namespace kinds {
struct DocumentTemplates;
}

template <>
struct KindTraits<kinds::DocumentTemplates> {
  using Row = models::DocumentTemplate;
  using Wire = wire::DocumentTemplateRow;
  using Params = models::ApplySyncedDocumentTemplateParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("documentTemplates");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log document template conflict {}: {}",
      "",
      "sync: failed to adopt server document template {} after rejection: {}",
      "sync: failed to apply pulled document template {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The document template member's row application.
Result<Applied> applySyncedDocumentTemplateRow(models::Queries& q,
                                               const wire::DocumentTemplateRow& row, bool adopt);

}  // namespace norvessa::sync
