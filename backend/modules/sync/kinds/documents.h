#pragma once

// The documents kind (a document issued to a patient): newer wins, conflicts logged with the losing
// copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/documents.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/documents.h"

namespace norvessa::sync {

namespace kinds {
struct Documents;
}

wire::DocumentRow documentToRow(const models::Document& row);
Result<models::ApplySyncedDocumentParams> rowToApplySyncedDocumentParams(
    const wire::DocumentRow& row);

template <>
struct KindTraits<kinds::Documents> {
  using Row = models::Document;
  using Wire = wire::DocumentRow;
  using Params = models::ApplySyncedDocumentParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("documents");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log document conflict {}: {}",
      "",
      "sync: failed to adopt server document {} after rejection: {}",
      "sync: failed to apply pulled document {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// Written or not written; an error when the conversion or the store refused the record
// (nothing written then). `adopt` writes on an equal time too.
Result<Applied> applySyncedDocumentRow(models::Queries& q, const wire::DocumentRow& row,
                                       bool adopt);

}  // namespace norvessa::sync
