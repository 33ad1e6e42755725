#pragma once

// Records of the station record and its answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::stations {

struct StationPrintingSettings {
  std::string printer_name;
  std::string paper_size;
  bool print_prescription_automatically = false;
  bool include_clinic_header = false;
  bool include_signature_area = false;
  std::int64_t copies = 0;
  NV_JSON_FIELDS(StationPrintingSettings, NV_FIELD("printerName", printer_name),
                 NV_FIELD("paperSize", paper_size),
                 NV_FIELD("printPrescriptionAutomatically", print_prescription_automatically),
                 NV_FIELD("includeClinicHeader", include_clinic_header),
                 NV_FIELD("includeSignatureArea", include_signature_area),
                 NV_FIELD("copies", copies))
};

// Stored as the `settings` column's JSON, every key always present.
struct StationSettings {
  StationPrintingSettings printing;
  NV_JSON_FIELDS(StationSettings, NV_FIELD("printing", printing))
};

struct Station {
  std::int64_t id = 0;
  std::string uuid;
  std::string name;
  bool is_primary = false;
  StationSettings settings;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  NV_JSON_FIELDS(Station, NV_FIELD("id", id), NV_FIELD("uuid", uuid), NV_FIELD("name", name),
                 NV_FIELD("isPrimary", is_primary), NV_FIELD("settings", settings),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD_OMITEMPTY("deletedAt", deleted_at))
};

struct UpsertStationRequest {
  std::string uuid;
  std::string name;
  bool is_primary = false;
  StationSettings settings;
  NV_JSON_FIELDS(UpsertStationRequest, NV_FIELD("uuid", uuid), NV_FIELD("name", name),
                 NV_FIELD("isPrimary", is_primary), NV_FIELD("settings", settings))
};

struct SetPrimaryRequest {
  std::string station_uuid;
  NV_JSON_FIELDS(SetPrimaryRequest, NV_FIELD("stationUuid", station_uuid))
};

struct StationResponse {
  Station station;
  NV_JSON_FIELDS(StationResponse, NV_FIELD("station", station))
};

struct StationListResponse {
  std::vector<Station> stations;
  std::int64_t total = 0;
  NV_JSON_FIELDS(StationListResponse, NV_FIELD("stations", stations), NV_FIELD("total", total))
};

struct CreateStationResponse {
  std::int64_t id = 0;
  std::string uuid;
  NV_JSON_FIELDS(CreateStationResponse, NV_FIELD("id", id), NV_FIELD("uuid", uuid))
};

using DeleteResponse = CreateStationResponse;

// Every payload here is a record, so `data` is always written.
template <class T>
using APIResponse = types::APIResponseOmitData<T>;

}  // namespace norvessa::routes::stations
