#include "core/database/models/stations.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::int64_t> Queries::CountStations() {
  return QueryOne<std::int64_t>(*db_, kCountStations);
}

Result<Station> Queries::GetPrimaryStation() { return QueryOne<Station>(*db_, kGetPrimaryStation); }

Result<Station> Queries::GetStationByUUID(std::string_view uuid) {
  return QueryOne<Station>(*db_, kGetStationByUUID, uuid);
}

Result<std::vector<Station>> Queries::ListStations() {
  return QueryMany<Station>(*db_, kListStations);
}

Result<Station> Queries::UpsertStationByUUID(const UpsertStationByUUIDParams& params) {
  return QueryOne<Station>(*db_, kUpsertStationByUUID, params);
}

Result<Station> Queries::SetStationPrimary(std::string_view uuid) {
  return QueryOne<Station>(*db_, kSetStationPrimary, uuid);
}

Status Queries::UpdateStationPrimary(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kUpdateStationPrimary, uuid));
  return Ok();
}

Status Queries::DeleteStationByUUID(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteStationByUUID, uuid));
  return Ok();
}

Status Queries::RestoreStationByUUID(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kRestoreStationByUUID, uuid));
  return Ok();
}

Status Queries::PermanentDeleteStationByUUID(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kPermanentDeleteStationByUUID, uuid));
  return Ok();
}

void AppendStationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<std::int64_t, None>(kCountStations, StatementKind::kOne));
  out.push_back(Describe<Station, None>(kGetPrimaryStation, StatementKind::kOne));
  out.push_back(Describe<Station, std::string>(kGetStationByUUID, StatementKind::kOne));
  out.push_back(Describe<Station, None>(kListStations, StatementKind::kMany));
  out.push_back(
      Describe<Station, UpsertStationByUUIDParams>(kUpsertStationByUUID, StatementKind::kOne));
  out.push_back(Describe<Station, std::string>(kSetStationPrimary, StatementKind::kOne));
  out.push_back(Describe<None, std::string>(kUpdateStationPrimary, StatementKind::kExec));
  out.push_back(Describe<None, std::string>(kDeleteStationByUUID, StatementKind::kExec));
  out.push_back(Describe<None, std::string>(kRestoreStationByUUID, StatementKind::kExec));
  out.push_back(Describe<None, std::string>(kPermanentDeleteStationByUUID, StatementKind::kExec));
}

}  // namespace norvessa::models
