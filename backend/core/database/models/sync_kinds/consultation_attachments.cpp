#include "core/database/models/sync_kinds/consultation_attachments.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<ConsultationAttachment>> ListConsultationAttachmentsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<ConsultationAttachment>(db, kListConsultationAttachmentsChangedSince, params);
}

Result<ConsultationAttachment> GetConsultationAttachmentForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<ConsultationAttachment>(db, kGetConsultationAttachmentForSync, uuid);
}

Result<ConsultationAttachment> ApplySyncedConsultationAttachment(
    Dbtx& db, const ApplySyncedConsultationAttachmentParams& params) {
  return QueryOne<ConsultationAttachment>(db, kApplySyncedConsultationAttachment, params);
}

void AppendSyncConsultationAttachmentStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<ConsultationAttachment, ChangedSinceParams>(
      kListConsultationAttachmentsChangedSince, StatementKind::kMany));
  out.push_back(Describe<ConsultationAttachment, std::string>(kGetConsultationAttachmentForSync,
                                                              StatementKind::kOne));
  out.push_back(Describe<ConsultationAttachment, ApplySyncedConsultationAttachmentParams>(
      kApplySyncedConsultationAttachment, StatementKind::kOne));
}

}  // namespace norvessa::models
