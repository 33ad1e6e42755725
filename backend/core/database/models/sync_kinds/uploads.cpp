/*
 * Runs the upload feed and apply statements and describes them for the registry. The feed gives a
 * list of rows, while an apply gives the one row it wrote or an error.
 */
#include "core/database/models/sync_kinds/uploads.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Upload>> ListUploadsChangedSince(Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<Upload>(db, kListUploadsChangedSince, params);
}

Result<Upload> ApplySyncedUpload(Dbtx& db, const ApplySyncedUploadParams& params) {
  return QueryOne<Upload>(db, kApplySyncedUpload, params);
}

void AppendSyncUploadStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Upload, ChangedSinceParams>(kListUploadsChangedSince, StatementKind::kMany));
  out.push_back(Describe<Upload, ApplySyncedUploadParams>(kApplySyncedUpload, StatementKind::kOne));
}

}  // namespace norvessa::models
