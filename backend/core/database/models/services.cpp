#include "core/database/models/services.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Service>> Queries::ListServices(const ListServicesParams& params) {
  return QueryMany<Service>(*db_, kListServices, params);
}

void AppendServiceStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Service, ListServicesParams>(kListServices, StatementKind::kMany));
}

}  // namespace norvessa::models
