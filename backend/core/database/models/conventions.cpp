#include "core/database/models/conventions.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Convention> Queries::GetConventionByUUID(std::string_view uuid) {
  return QueryOne<Convention>(*db_, kGetConventionByUUID, uuid);
}

void AppendConventionStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Convention, std::string>(kGetConventionByUUID, StatementKind::kOne));
}

}  // namespace norvessa::models
