#include "core/database/models/uploads.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Upload> Queries::GetUploadByUUID(std::string_view uuid) {
  return QueryOne<Upload>(*db_, kGetUploadByUUID, uuid);
}

void AppendUploadStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Upload, std::string>(kGetUploadByUUID, StatementKind::kOne));
}

}  // namespace norvessa::models
