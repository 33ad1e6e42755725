#include "core/database/models/visit_history.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<ListRecentPatientAppointmentsRow>> Queries::ListRecentPatientAppointments(
    const ListRecentPatientAppointmentsParams& params) {
  return QueryMany<ListRecentPatientAppointmentsRow>(*db_, kListRecentPatientAppointments, params);
}

Result<std::vector<ListRecentPatientConsultationsRow>> Queries::ListRecentPatientConsultations(
    const ListRecentPatientConsultationsParams& params) {
  return QueryMany<ListRecentPatientConsultationsRow>(*db_, kListRecentPatientConsultations,
                                                      params);
}

Result<std::int64_t> Queries::CountPatientConsultations(std::string_view patient_uuid) {
  return QueryOne<std::int64_t>(*db_, kCountPatientConsultations, patient_uuid);
}

Result<std::int64_t> Queries::CountPatientAppointments(std::string_view patient_uuid) {
  return QueryOne<std::int64_t>(*db_, kCountPatientAppointments, patient_uuid);
}

void AppendVisitHistoryStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<ListRecentPatientAppointmentsRow, ListRecentPatientAppointmentsParams>(
      kListRecentPatientAppointments, StatementKind::kMany));
  out.push_back(Describe<ListRecentPatientConsultationsRow, ListRecentPatientConsultationsParams>(
      kListRecentPatientConsultations, StatementKind::kMany));
  out.push_back(
      Describe<std::int64_t, std::string>(kCountPatientConsultations, StatementKind::kOne));
  out.push_back(
      Describe<std::int64_t, std::string>(kCountPatientAppointments, StatementKind::kOne));
}

}  // namespace norvessa::models
