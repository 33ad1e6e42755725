/*
 * Implements the upload queries of Queries, most of them a single call that binds the parameters
 * and reads rows, a count or nothing. The exception marks a list of uploads as synced: its SQL
 * needs one placeholder per uuid, so the text is expanded for the list's size and then prepared,
 * bound and stepped by hand. The statements are also described for the registry, the expanded one
 * in its one-uuid form.
 */
#include "core/database/models/uploads.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

// Builds the statement for a given number of uuids: 3 turns the marker into "?,?,?" and 1 into
// "?". For 0 it writes NULL, which keeps the SQL well formed and takes no argument; a comparison
// with NULL is never true, so it matches no uuid.
std::string ExpandUploadSlice(std::size_t count) {
  constexpr std::string_view kMarker = "/*SLICE:uuids*/?";
  std::string sql(kMarkMultipleUploadsAsSynced);
  std::string list;
  if (count == 0) {
    list = "NULL";
  } else {
    for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "?" : ",?";
  }
  // The marker includes its own "?", so the replacement takes the original placeholder away rather
  // than adding to it. Only the first marker is replaced, and a text without one is returned
  // unchanged.
  if (auto at = sql.find(kMarker); at != std::string::npos) sql.replace(at, kMarker.size(), list);
  return sql;
}

// A failed query is passed on as an error and not reported as false, so callers can tell "not
// there" from "could not look".
Result<bool> Queries::CheckUploadExists(const CheckUploadExistsParams& params) {
  NV_ASSIGN_OR_RETURN(std::int64_t found, QueryOne<std::int64_t>(*db_, kCheckUploadExists, params));
  return found != 0;
}

Result<Upload> Queries::CreateUpload(const CreateUploadParams& params) {
  return QueryOne<Upload>(*db_, kCreateUpload, params);
}

Result<Upload> Queries::UpsertUploadByFilename(const UpsertUploadByFilenameParams& params) {
  return QueryOne<Upload>(*db_, kUpsertUploadByFilename, params);
}

// An unknown filename matches no row to return, so it arrives as the no-rows error and not as a
// silent success.
Result<Upload> Queries::UpdateUploadByFilename(const UpdateUploadByFilenameParams& params) {
  return QueryOne<Upload>(*db_, kUpdateUploadByFilename, params);
}

Result<Upload> Queries::GetUploadByUUID(std::string_view uuid) {
  return QueryOne<Upload>(*db_, kGetUploadByUUID, uuid);
}

Result<Upload> Queries::GetUploadByFilename(std::string_view filename) {
  return QueryOne<Upload>(*db_, kGetUploadByFilename, filename);
}

Result<Upload> Queries::MarkUploadAsSynced(const MarkUploadAsSyncedParams& params) {
  return QueryOne<Upload>(*db_, kMarkUploadAsSynced, params);
}

// The caller's values travel only as arguments; the text gains placeholders and nothing else.
Status Queries::MarkMultipleUploadsAsSynced(const MarkMultipleUploadsAsSyncedParams& params) {
  const std::string sql = ExpandUploadSlice(params.Uuids.size());
  // The lease is declared before the statement, so on every return path the statement is destroyed
  // first, while the connection it was prepared on is still leased.
  NV_ASSIGN_OR_RETURN(database::Lease conn, db_->Acquire());
  NV_ASSIGN_OR_RETURN(database::Stmt stmt, database::Stmt::Prepare(conn.get(), sql));
  // SQLite numbers parameters from 1, hence the increment before each bind. The url takes 1 and
  // the uuids 2 onwards: two uuids use 2 and 3, matching the two placeholders made for them.
  int index = 0;
  if (int rc = database::BindValue(stmt.get(), ++index, params.Url); rc != SQLITE_OK) {
    return Fail(database::SqliteError(conn.get(), rc));
  }
  for (const auto& uuid : params.Uuids) {
    if (int rc = database::BindValue(stmt.get(), ++index, uuid); rc != SQLITE_OK) {
      return Fail(database::SqliteError(conn.get(), rc));
    }
  }
  // Binding alone runs nothing; the update happens while stepping. The loop goes on until no row
  // is left and discards any it gets, and a failed step returns its error from here.
  for (;;) {
    NV_ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) break;
  }
  return Ok();
}

Result<std::vector<Upload>> Queries::GetPendingSyncUploads() {
  return QueryMany<Upload>(*db_, kGetPendingSyncUploads);
}

Result<std::vector<Upload>> Queries::ListPendingUploads() {
  return QueryMany<Upload>(*db_, kListPendingUploads);
}

Result<std::vector<Upload>> Queries::GetPendingSyncUploadsWithLimit(std::int64_t limit) {
  return QueryMany<Upload>(*db_, kGetPendingSyncUploadsWithLimit, limit);
}

Result<std::vector<Upload>> Queries::ListSyncedUploads() {
  return QueryMany<Upload>(*db_, kListSyncedUploads);
}

Result<std::vector<Upload>> Queries::ListUploadsWithPagination(
    const ListUploadsWithPaginationParams& params) {
  return QueryMany<Upload>(*db_, kListUploadsWithPagination, params);
}

Result<std::int64_t> Queries::CountUploads() { return QueryOne<std::int64_t>(*db_, kCountUploads); }

Result<std::int64_t> Queries::CountPendingUploads() {
  return QueryOne<std::int64_t>(*db_, kCountPendingUploads);
}

Result<std::int64_t> Queries::GetPendingUploadsCount() {
  return QueryOne<std::int64_t>(*db_, kGetPendingUploadsCount);
}

Result<std::int64_t> Queries::GetSyncedUploadsCount() {
  return QueryOne<std::int64_t>(*db_, kGetSyncedUploadsCount);
}

// The affected-row count is dropped, so deleting a uuid that is not stored also returns Ok. The
// delete by filename behaves the same way.
Status Queries::DeleteUploadByUUID(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteUploadByUUID, uuid));
  return Ok();
}

Status Queries::DeleteUploadByFilename(std::string_view filename) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteUploadByFilename, filename));
  return Ok();
}

void AppendUploadStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  out.push_back(Describe<std::int64_t, CheckUploadExistsParams>(kCheckUploadExists, K::kOne));
  out.push_back(Describe<Upload, CreateUploadParams>(kCreateUpload, K::kOne));
  out.push_back(Describe<Upload, CreateUploadParams>(kUpsertUploadByFilename, K::kOne));
  out.push_back(Describe<Upload, UpdateUploadByFilenameParams>(kUpdateUploadByFilename, K::kOne));
  out.push_back(Describe<Upload, std::string>(kGetUploadByUUID, K::kOne));
  out.push_back(Describe<Upload, std::string>(kGetUploadByFilename, K::kOne));
  out.push_back(Describe<Upload, MarkUploadAsSyncedParams>(kMarkUploadAsSynced, K::kOne));
  // As it runs for one uuid: the url and that uuid.
  static const std::string kMarkOne = ExpandUploadSlice(1);
  // The expanded text is a static built on the first call, so it lives until the program ends and
  // a view of it kept in the list stays valid.
  out.push_back(Describe<None, MarkUploadAsSyncedParams>(kMarkOne, K::kExec));
  out.push_back(Describe<Upload, None>(kGetPendingSyncUploads, K::kMany));
  out.push_back(Describe<Upload, None>(kListPendingUploads, K::kMany));
  out.push_back(Describe<Upload, std::int64_t>(kGetPendingSyncUploadsWithLimit, K::kMany));
  out.push_back(Describe<Upload, None>(kListSyncedUploads, K::kMany));
  out.push_back(
      Describe<Upload, ListUploadsWithPaginationParams>(kListUploadsWithPagination, K::kMany));
  out.push_back(Describe<std::int64_t, None>(kCountUploads, K::kOne));
  out.push_back(Describe<std::int64_t, None>(kCountPendingUploads, K::kOne));
  out.push_back(Describe<std::int64_t, None>(kGetPendingUploadsCount, K::kOne));
  out.push_back(Describe<std::int64_t, None>(kGetSyncedUploadsCount, K::kOne));
  out.push_back(Describe<None, std::string>(kDeleteUploadByUUID, K::kExec));
  out.push_back(Describe<None, std::string>(kDeleteUploadByFilename, K::kExec));
}

}  // namespace norvessa::models
