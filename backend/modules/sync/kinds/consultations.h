#pragma once

// The consultations kind: its two conversions, its traits and its row application.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/consultations.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/consultations.h"

namespace norvessa::sync {

wire::ConsultationRow consultationToRow(const models::Consultation& row);
// The bookkeeping times brought to the stored form, every other time as received.
Result<models::ApplySyncedConsultationParams> rowToApplySyncedConsultationParams(
    const wire::ConsultationRow& r);

// The consultation's flag, then its patient's; the first error stops.
Status flagConsultationConflict(models::Queries& q, std::string_view consultation_uuid,
                                std::string_view patient_uuid);

namespace kinds {
struct Consultations;
}

// Conflicts keep both copies and raise the consultation's flag and its patient's (the patient the
// cloud's copy names).
template <>
struct KindTraits<kinds::Consultations> {
  using Row = models::Consultation;
  using Wire = wire::ConsultationRow;
  using Params = models::ApplySyncedConsultationParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("consultations");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kSnapshotsAndFlags;
  static constexpr KindTexts kTexts{
      "sync: failed to log consultation conflict {}: {}",
      "sync: failed to flag consultation conflict {}: {}",
      "sync: failed to adopt server consultation {} after rejection: {}",
      "sync: failed to apply pulled consultation {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
  static Status Flag(models::Queries& q, const Wire& record);
};

// Written or not written; an error when the conversion or the store refused the record
// (nothing written then). `adopt` writes on an equal time too.
Result<Applied> applySyncedConsultationRow(models::Queries& q, const wire::ConsultationRow& row,
                                           bool adopt);

}  // namespace norvessa::sync
