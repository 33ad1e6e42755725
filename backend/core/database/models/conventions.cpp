#include "core/database/models/conventions.h"

#include "core/database/models/convention_services.h"
#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Convention> Queries::GetConventionByUUID(std::string_view uuid) {
  return QueryOne<Convention>(*db_, kGetConventionByUUID, uuid);
}

Result<Convention> Queries::GetConventionByUUIDIncludingDeleted(std::string_view uuid) {
  return QueryOne<Convention>(*db_, kGetConventionByUUIDIncludingDeleted, uuid);
}

Result<Convention> Queries::GetActiveConventionByPayerType(std::string_view payer_type) {
  return QueryOne<Convention>(*db_, kGetActiveConventionByPayerType, payer_type);
}

Result<std::vector<std::string>> Queries::ListConventionServiceUuids(
    std::string_view convention_uuid) {
  return QueryMany<std::string>(*db_, kListConventionServiceUuids, convention_uuid);
}

void AppendConventionStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Convention, std::string>(kGetConventionByUUID, StatementKind::kOne));
  out.push_back(
      Describe<Convention, std::string>(kGetConventionByUUIDIncludingDeleted, StatementKind::kOne));
  out.push_back(
      Describe<Convention, std::string>(kGetActiveConventionByPayerType, StatementKind::kOne));
  out.push_back(
      Describe<std::string, std::string>(kListConventionServiceUuids, StatementKind::kMany));
}

}  // namespace norvessa::models
