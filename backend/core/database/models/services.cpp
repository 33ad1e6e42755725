#include "core/database/models/services.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Service>> Queries::ListServices(const ListServicesParams& params) {
  return QueryMany<Service>(*db_, kListServices, params);
}

Result<std::int64_t> Queries::CountServices(const CountServicesParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountServices, params);
}

Result<Service> Queries::SeedService(const SeedServiceParams& params) {
  return QueryOne<Service>(*db_, kSeedService, params);
}

Result<Service> Queries::UpsertService(const UpsertServiceParams& params) {
  return QueryOne<Service>(*db_, kUpsertService, params);
}

Result<Service> Queries::SetServiceActive(const SetServiceActiveParams& params) {
  return QueryOne<Service>(*db_, kSetServiceActive, params);
}

Result<Service> Queries::SoftDeleteService(std::string_view uuid) {
  return QueryOne<Service>(*db_, kSoftDeleteService, uuid);
}

Status Queries::CreateServiceComponentLink(const CreateServiceComponentLinkParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kCreateServiceComponentLink, params));
  return Ok();
}

Result<std::vector<std::string>> Queries::ListServiceComponentUuidsByService(
    std::string_view service_uuid) {
  return QueryMany<std::string>(*db_, kListServiceComponentUuidsByService, service_uuid);
}

Result<std::vector<Service>> Queries::ListServiceComponents(std::string_view service_uuid) {
  return QueryMany<Service>(*db_, kListServiceComponents, service_uuid);
}

Status Queries::DeleteServiceComponentLinks(std::string_view service_uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteServiceComponentLinks, service_uuid));
  return Ok();
}

Status Queries::DeleteServiceComponentLinkByUUID(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteServiceComponentLinkByUUID, uuid));
  return Ok();
}

void AppendServiceStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Service, ListServicesParams>(kListServices, StatementKind::kMany));
  out.push_back(
      Describe<std::int64_t, CountServicesParams>(kCountServices, StatementKind::kOne));
  out.push_back(Describe<Service, SeedServiceParams>(kSeedService, StatementKind::kOne));
  out.push_back(Describe<Service, UpsertServiceParams>(kUpsertService, StatementKind::kOne));
  out.push_back(
      Describe<Service, SetServiceActiveParams>(kSetServiceActive, StatementKind::kOne));
  out.push_back(Describe<Service, std::string>(kSoftDeleteService, StatementKind::kOne));
  out.push_back(Describe<None, CreateServiceComponentLinkParams>(kCreateServiceComponentLink,
                                                                 StatementKind::kExec));
  out.push_back(Describe<std::string, std::string>(kListServiceComponentUuidsByService,
                                                   StatementKind::kMany));
  out.push_back(Describe<Service, std::string>(kListServiceComponents, StatementKind::kMany));
  out.push_back(
      Describe<None, std::string>(kDeleteServiceComponentLinks, StatementKind::kExec));
  out.push_back(
      Describe<None, std::string>(kDeleteServiceComponentLinkByUUID, StatementKind::kExec));
}

}  // namespace norvessa::models
