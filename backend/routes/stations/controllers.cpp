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
  // Stored in the form the rules checked: " A5 " passed as "A5" and is kept so.
  UpsertStationRequest checked = request;
  auto& printing = checked.settings.printing;
  printing.paper_size = validator::Trim(Json(printing.paper_size)).get<std::string>();
  printing.printer_name = validator::Trim(Json(printing.printer_name)).get<std::string>();
  return service_->CreateOrUpdateStation(checked);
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
