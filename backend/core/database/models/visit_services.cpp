#include "core/database/models/visit_services.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<VisitService> Queries::UpsertVisitService(const UpsertVisitServiceParams& params) {
  return QueryOne<VisitService>(*db_, kUpsertVisitService, params);
}

Result<VisitService> Queries::GetVisitServiceByUUID(std::string_view uuid) {
  return QueryOne<VisitService>(*db_, kGetVisitServiceByUUID, uuid);
}

Result<VisitService> Queries::FindVisitServiceByAppointmentAndService(
    const FindVisitServiceByAppointmentAndServiceParams& params) {
  return QueryOne<VisitService>(*db_, kFindVisitServiceByAppointmentAndService, params);
}

Result<std::vector<VisitService>> Queries::ListVisitServices(std::string_view appointment_uuid) {
  return QueryMany<VisitService>(*db_, kListVisitServices, appointment_uuid);
}

Result<double> Queries::GetVisitServicesTotal(std::string_view appointment_uuid) {
  return QueryOne<double>(*db_, kGetVisitServicesTotal, appointment_uuid);
}

Result<VisitService> Queries::SoftDeleteVisitService(std::string_view uuid) {
  return QueryOne<VisitService>(*db_, kSoftDeleteVisitService, uuid);
}

void AppendVisitServiceStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  using S = std::string;
  out.push_back(Describe<VisitService, UpsertVisitServiceParams>(kUpsertVisitService, K::kOne));
  out.push_back(Describe<VisitService, S>(kGetVisitServiceByUUID, K::kOne));
  out.push_back(Describe<VisitService, FindVisitServiceByAppointmentAndServiceParams>(
      kFindVisitServiceByAppointmentAndService, K::kOne));
  out.push_back(Describe<VisitService, S>(kListVisitServices, K::kMany));
  out.push_back(Describe<double, S>(kGetVisitServicesTotal, K::kOne));
  out.push_back(Describe<VisitService, S>(kSoftDeleteVisitService, K::kOne));
}

}  // namespace norvessa::models
