#pragma once

// Checks the two requests that carry input; the other operations pass straight through.

#include <string_view>

#include "routes/stations/services.h"

namespace norvessa::routes::stations {

class StationController {
 public:
  explicit StationController(StationService& service) : service_(&service) {}

  APIResponse<CreateStationResponse> CreateOrUpdateStation(const UpsertStationRequest& request);
  APIResponse<StationResponse> SetPrimaryStation(const SetPrimaryRequest& request);
  APIResponse<StationResponse> GetStationByUUID(std::string_view uuid) {
    return service_->GetStationByUUID(uuid);
  }
  APIResponse<StationListResponse> ListStations() { return service_->ListStations(); }
  APIResponse<StationResponse> GetPrimaryStation() { return service_->GetPrimaryStation(); }
  APIResponse<DeleteResponse> DeleteStation(std::string_view uuid) {
    return service_->DeleteStation(uuid);
  }
  APIResponse<StationResponse> RestoreStation(std::string_view uuid) {
    return service_->RestoreStation(uuid);
  }
  APIResponse<DeleteResponse> PermanentlyDeleteStation(std::string_view uuid) {
    return service_->PermanentlyDeleteStation(uuid);
  }

 private:
  StationService* service_;
};

StationController NewStationController(StationService& service);

}  // namespace norvessa::routes::stations
