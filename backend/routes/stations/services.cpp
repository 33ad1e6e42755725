#include "routes/stations/services.h"

#include <fmt/format.h>

#include "core/helpers/response.h"

namespace norvessa::routes::stations {
namespace {

template <class T>
APIResponse<T> Failure(std::string message, std::string error = {}) {
  return APIResponse<T>(false, std::move(message), T{}, std::move(error));
}

template <class T>
APIResponse<T> Succeeded(std::string message, T data) {
  return APIResponse<T>(true, std::move(message), std::move(data), "");
}

// "Station not found" / "not found" for a missing row, else the given message.
template <class T>
APIResponse<T> ReadFailure(const Error& error, std::string message) {
  if (IsNoRows(error)) return Failure<T>("Station not found", helpers::kNotFoundError);
  return Failure<T>(std::move(message), error.message);
}

APIResponse<StationResponse> Converted(const models::Station& row, std::string message) {
  auto station = ToStation(row);
  if (!station) {
    return Failure<StationResponse>("Failed to parse station settings", station.error().message);
  }
  return Succeeded(std::move(message), StationResponse{std::move(*station)});
}

}  // namespace

Result<Station> ToStation(const models::Station& row) {
  NV_ASSIGN_OR_RETURN(StationSettings settings, jsonrec::ParseJson<StationSettings>(row.Settings));
  return Station{
      row.ID,        row.Uuid,      row.Name,     row.IsPrimary == 1, std::move(settings),
      row.CreatedAt, row.UpdatedAt, row.DeletedAt};
}

APIResponse<CreateStationResponse> StationService::CreateOrUpdateStation(
    const UpsertStationRequest& request) {
  using R = CreateStationResponse;
  std::string settings = jsonrec::ToJson(request.settings).dump();
  // Clearing the old primary and writing the new one go together, so no failure or
  // concurrent request between them leaves two primary stations or none.
  auto tx = pool_->BeginImmediate();
  if (!tx) return Failure<R>("Failed to upsert station", tx.error().message);
  models::Queries q(*tx);
  if (request.is_primary) {
    if (auto st = q.UpdateStationPrimary(request.uuid); !st) {
      return Failure<R>("Failed to clear primary stations", st.error().message);
    }
  }
  auto row =
      q.UpsertStationByUUID({request.uuid, request.name, request.is_primary ? 1 : 0, settings});
  if (!row) return Failure<R>("Failed to upsert station", row.error().message);
  if (auto st = tx->Commit(); !st)
    return Failure<R>("Failed to upsert station", st.error().message);
  std::string how = row->CreatedAt == row->UpdatedAt ? "created" : "updated";
  return Succeeded(fmt::format("Station {} successfully", how), R{row->ID, row->Uuid});
}

APIResponse<StationResponse> StationService::GetStationByUUID(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.GetStationByUUID(uuid);
  if (!row) return ReadFailure<StationResponse>(row.error(), "Failed to retrieve station");
  return Converted(*row, "Station retrieved successfully");
}

APIResponse<StationListResponse> StationService::ListStations() {
  models::Queries q(*pool_);
  auto rows = q.ListStations();
  if (!rows) {
    return Failure<StationListResponse>("Failed to retrieve stations", rows.error().message);
  }
  StationListResponse list;
  for (const auto& row : *rows) {
    auto station = ToStation(row);
    if (!station) {
      return Failure<StationListResponse>("Failed to parse station settings",
                                          station.error().message);
    }
    list.stations.push_back(std::move(*station));
  }
  auto count = q.CountStations();
  list.total = count ? *count : static_cast<std::int64_t>(list.stations.size());
  return Succeeded("Stations retrieved successfully", std::move(list));
}

APIResponse<StationResponse> StationService::GetPrimaryStation() {
  models::Queries q(*pool_);
  auto row = q.GetPrimaryStation();
  if (!row) {
    if (IsNoRows(row.error())) {
      return Failure<StationResponse>("No primary station found", helpers::kNotFoundError);
    }
    return Failure<StationResponse>("Failed to retrieve primary station", row.error().message);
  }
  return Converted(*row, "Primary station retrieved successfully");
}

APIResponse<StationResponse> StationService::SetPrimaryStation(std::string_view uuid) {
  using R = StationResponse;
  auto tx = pool_->BeginImmediate();
  if (!tx) return Failure<R>("Failed to set primary station", tx.error().message);
  models::Queries q(*tx);
  if (auto found = q.GetStationByUUID(uuid); !found) {
    return ReadFailure<R>(found.error(), "Failed to set primary station");
  }
  if (auto st = q.UpdateStationPrimary(uuid); !st) {
    return Failure<R>("Failed to clear primary stations", st.error().message);
  }
  auto row = q.SetStationPrimary(uuid);
  if (!row) return Failure<R>("Failed to set primary station", row.error().message);
  if (auto st = tx->Commit(); !st) {
    return Failure<R>("Failed to set primary station", st.error().message);
  }
  return Converted(*row, "Primary station set successfully");
}

APIResponse<DeleteResponse> StationService::DeleteStation(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.GetStationByUUID(uuid);
  if (!row) return ReadFailure<DeleteResponse>(row.error(), "Failed to delete station");
  if (auto st = q.DeleteStationByUUID(uuid); !st) {
    return Failure<DeleteResponse>("Failed to delete station", st.error().message);
  }
  return Succeeded("Station deleted successfully", DeleteResponse{row->ID, row->Uuid});
}

APIResponse<StationResponse> StationService::RestoreStation(std::string_view uuid) {
  models::Queries q(*pool_);
  if (auto st = q.RestoreStationByUUID(uuid); !st) {
    return Failure<StationResponse>("Failed to restore station", st.error().message);
  }
  auto row = q.GetStationByUUID(uuid);
  if (!row) {
    return Failure<StationResponse>("Failed to retrieve restored station", row.error().message);
  }
  return Converted(*row, "Station restored successfully");
}

APIResponse<DeleteResponse> StationService::PermanentlyDeleteStation(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.GetStationByUUID(uuid);
  if (!row) return ReadFailure<DeleteResponse>(row.error(), "Failed to permanently delete station");
  if (auto st = q.PermanentDeleteStationByUUID(uuid); !st) {
    return Failure<DeleteResponse>("Failed to permanently delete station", st.error().message);
  }
  return Succeeded("Station permanently deleted", DeleteResponse{row->ID, row->Uuid});
}

StationService NewStationService(database::Pool& pool) { return StationService(pool); }

}  // namespace norvessa::routes::stations
