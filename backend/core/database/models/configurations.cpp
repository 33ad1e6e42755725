#include "core/database/models/configurations.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::optional<std::string>> Queries::GetConfiguration(std::string_view key) {
  return QueryOne<std::optional<std::string>>(*db_, kGetConfiguration, key);
}

Result<Configuration> Queries::UpsertConfiguration(const UpsertConfigurationParams& params) {
  return QueryOne<Configuration>(*db_, kUpsertConfiguration, params);
}

void AppendConfigurationStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<std::optional<std::string>, std::string>(kGetConfiguration, StatementKind::kOne));
  out.push_back(Describe<Configuration, UpsertConfigurationParams>(kUpsertConfiguration,
                                                                   StatementKind::kOne));
}

}  // namespace norvessa::models
