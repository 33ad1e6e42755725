#include "routes/stations/controllers.h"

#include "core/helpers/body_map.h"
#include "routes/stations/validations.h"

namespace norvessa::routes::stations {

APIResponse<CreateStationResponse> StationController::CreateOrUpdateStation(
    const UpsertStationRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertStationRules()); !st) {
    return APIResponse<CreateStationResponse>(false, st.error().message, {}, st.error().message);
  }
  return service_->CreateOrUpdateStation(request);
}

APIResponse<StationResponse> StationController::SetPrimaryStation(
    const SetPrimaryRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, SetPrimaryStationRules()); !st) {
    return APIResponse<StationResponse>(false, st.error().message, {}, "");
  }
  return service_->SetPrimaryStation(request.station_uuid);
}

StationController NewStationController(StationService& service) {
  return StationController(service);
}

}  // namespace norvessa::routes::stations
