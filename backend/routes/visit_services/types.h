#pragma once

// Request and response records of the services charged on a visit. A line is a snapshot:
// the catalogue's name, category and price as they were when it was added.

#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"

namespace norvessa::routes::visit_services {

// A catalogue line when `serviceUuid` is given and not empty; else a custom charge from
// the label and the amount.
struct UpsertVisitServiceRequest {
  std::string appointment_uuid = {};
  std::optional<std::string> service_uuid = {};
  std::optional<std::string> custom_label = {};
  std::optional<std::string> custom_reason = {};
  std::optional<double> unit_price = {};
  NV_JSON_FIELDS(UpsertVisitServiceRequest, NV_FIELD("appointmentUuid", appointment_uuid),
                 NV_FIELD("serviceUuid", service_uuid), NV_FIELD("customLabel", custom_label),
                 NV_FIELD("customReason", custom_reason), NV_FIELD("unitPrice", unit_price))
};

// Absent values are left out; a price of 0 is written.
struct VisitService {
  std::string uuid = {};
  std::string appointment_uuid = {};
  std::optional<std::string> service_uuid = {};
  std::string name = {};
  std::string category = {};
  std::optional<double> unit_price = {};
  std::optional<std::string> custom_label = {};
  std::optional<std::string> custom_reason = {};
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(VisitService, NV_FIELD("uuid", uuid),
                 NV_FIELD("appointmentUuid", appointment_uuid),
                 NV_FIELD_OMITEMPTY("serviceUuid", service_uuid), NV_FIELD("name", name),
                 NV_FIELD("category", category), NV_FIELD_OMITEMPTY("unitPrice", unit_price),
                 NV_FIELD_OMITEMPTY("customLabel", custom_label),
                 NV_FIELD_OMITEMPTY("customReason", custom_reason),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// `total` sums the priced live lines; `items` is [] when the visit has none.
struct ListVisitServicesResponse {
  std::vector<VisitService> items = {};
  double total = 0;
  NV_JSON_FIELDS(ListVisitServicesResponse, NV_FIELD("items", items), NV_FIELD("total", total))
};

}  // namespace norvessa::routes::visit_services
