#include "core/database/models/consultations.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Consultation> Queries::GetConsultationByUUID(std::string_view uuid) {
  return QueryOne<Consultation>(*db_, kGetConsultationByUUID, uuid);
}

Result<Consultation> Queries::UpsertConsultation(const UpsertConsultationParams& params) {
  return QueryOne<Consultation>(*db_, kUpsertConsultation, params);
}

Result<Consultation> Queries::SoftDeleteConsultation(std::string_view uuid) {
  return QueryOne<Consultation>(*db_, kSoftDeleteConsultation, uuid);
}

Result<std::int64_t> Queries::CountConsultationPatientLinks(
    const CountConsultationPatientLinksParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountConsultationPatientLinks, params);
}

Result<std::vector<ListConsultationsRow>> Queries::ListConsultations(
    const ListConsultationsParams& params) {
  return QueryMany<ListConsultationsRow>(*db_, kListConsultations, params);
}

Result<ConsultationAttachment> Queries::CreateConsultationAttachment(
    const CreateConsultationAttachmentParams& params) {
  return QueryOne<ConsultationAttachment>(*db_, kCreateConsultationAttachment, params);
}

Result<std::vector<ListConsultationAttachmentsRow>> Queries::ListConsultationAttachments(
    std::string_view consultation_uuid) {
  return QueryMany<ListConsultationAttachmentsRow>(*db_, kListConsultationAttachments,
                                                   consultation_uuid);
}

Result<ConsultationAttachment> Queries::SoftDeleteConsultationAttachment(std::string_view uuid) {
  return QueryOne<ConsultationAttachment>(*db_, kSoftDeleteConsultationAttachment, uuid);
}

void AppendConsultationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Consultation, std::string>(kGetConsultationByUUID, StatementKind::kOne));
  out.push_back(
      Describe<Consultation, UpsertConsultationParams>(kUpsertConsultation, StatementKind::kOne));
  out.push_back(
      Describe<Consultation, std::string>(kSoftDeleteConsultation, StatementKind::kOne));
  out.push_back(Describe<std::int64_t, CountConsultationPatientLinksParams>(
      kCountConsultationPatientLinks, StatementKind::kOne));
  out.push_back(Describe<ListConsultationsRow, ListConsultationsParams>(kListConsultations,
                                                                        StatementKind::kMany));
  out.push_back(Describe<ConsultationAttachment, CreateConsultationAttachmentParams>(
      kCreateConsultationAttachment, StatementKind::kOne));
  out.push_back(Describe<ListConsultationAttachmentsRow, std::string>(
      kListConsultationAttachments, StatementKind::kMany));
  out.push_back(Describe<ConsultationAttachment, std::string>(kSoftDeleteConsultationAttachment,
                                                              StatementKind::kOne));
}

}  // namespace norvessa::models
