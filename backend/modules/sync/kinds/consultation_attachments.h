#pragma once

// The consultation_attachments kind (an uploaded file attached to a consultation): newer wins,
// conflicts logged with the losing copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/consultation_attachments.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/consultation_attachments.h"

namespace norvessa::sync {

namespace kinds {
struct ConsultationAttachments;
}

wire::ConsultationAttachmentRow consultationAttachmentToRow(
    const models::ConsultationAttachment& row);
Result<models::ApplySyncedConsultationAttachmentParams>
rowToApplySyncedConsultationAttachmentParams(const wire::ConsultationAttachmentRow& row);

template <>
struct KindTraits<kinds::ConsultationAttachments> {
  using Row = models::ConsultationAttachment;
  using Wire = wire::ConsultationAttachmentRow;
  using Params = models::ApplySyncedConsultationAttachmentParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("consultationAttachments");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log consultation attachment conflict {}: {}",
      "",
      "sync: failed to adopt server consultation attachment {} after rejection: {}",
      "sync: failed to apply pulled consultation attachment {}: {}",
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
Result<Applied> applySyncedConsultationAttachmentRow(models::Queries& q,
                                                     const wire::ConsultationAttachmentRow& row,
                                                     bool adopt);

}  // namespace norvessa::sync
