#pragma once

// The station record of this station's own database. Never synchronised, never announced.

#include <string_view>

#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/stations/types.h"

namespace norvessa::routes::stations {

class StationService {
 public:
  explicit StationService(database::Pool& pool) : pool_(&pool) {}

  APIResponse<CreateStationResponse> CreateOrUpdateStation(const UpsertStationRequest& request);
  APIResponse<StationResponse> GetStationByUUID(std::string_view uuid);
  APIResponse<StationListResponse> ListStations();
  APIResponse<StationResponse> GetPrimaryStation();
  APIResponse<StationResponse> SetPrimaryStation(std::string_view uuid);
  APIResponse<DeleteResponse> DeleteStation(std::string_view uuid);
  APIResponse<StationResponse> RestoreStation(std::string_view uuid);
  APIResponse<DeleteResponse> PermanentlyDeleteStation(std::string_view uuid);

 private:
  database::Pool* pool_;
};

StationService NewStationService(database::Pool& pool);

// The record of a row; the settings text must decode.
Result<Station> ToStation(const models::Station& row);

}  // namespace norvessa::routes::stations
