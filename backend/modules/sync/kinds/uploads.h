/*
 * Tells the generic sync family how to handle uploads. The KindTraits specialization names the
 * stored, wire and parameter types and supplies static steps, so Family can work on the kind
 * without an object. Outgoing rows pass through Feed and ToWire, incoming records through FromWire
 * and Write.
 */
#pragma once

// The uploads kind: one stored file's metadata, newer wins, conflicts logged without
// snapshot or flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/uploads.h"
#include "core/database/models/uploads.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/uploads.h"

namespace norvessa::sync {

namespace kinds {
// A tag that is declared and needs no definition here: it serves as the template argument that
// selects the specialization below.
struct Uploads;
}

// The two conversions.
wire::UploadRow uploadToRow(const models::Upload& upload);
Result<models::ApplySyncedUploadParams> rowToApplySyncedUploadParams(const wire::UploadRow& row);

template <>
struct KindTraits<kinds::Uploads> {
  using Row = models::Upload;
  using Wire = wire::UploadRow;
  using Params = models::ApplySyncedUploadParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("uploads");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  // Filled by position in the order log_conflict, flag_conflict, adopt, apply_pulled. The
  // placeholders take the record first, then the error.
  static constexpr KindTexts kTexts{
      "sync: failed to log upload conflict {}: {}",
      "",
      "sync: failed to adopt server upload {} after rejection: {}",
      "sync: failed to apply pulled upload {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The uploads member's row application.
Result<Applied> applySyncedUploadRow(models::Queries& q, const wire::UploadRow& row, bool adopt);

}  // namespace norvessa::sync
