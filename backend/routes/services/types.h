/*
 * Defines the plain records that pass between callers, the controller and the service, and ties
 * each member to its JSON name. An optional member tells a value left out from one sent as zero or
 * empty, and the service acts on that difference. The records are aggregates filled by position or
 * by designated initialisers, which C++20 wants in declaration order, so reordering members breaks
 * callers or silently changes what they set.
 */
#pragma once

// Request and response records of the services domain: the clinic's billable services,
// their bundles, and the built-in catalogue they can be imported from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/pagination.h"
#include "core/types/response.h"

namespace norvessa::routes::services {

template <class T>
using Envelope = types::APIResponse<T>;

// The general range is written even when empty; the other three appear when they are set.
struct ReferenceRange {
  std::string general = {};
  std::optional<std::string> male = {};
  std::optional<std::string> female = {};
  std::optional<std::string> child = {};
  NV_JSON_FIELDS(ReferenceRange, NV_FIELD("general", general),
                 NV_FIELD_OMITEMPTY("male", male), NV_FIELD_OMITEMPTY("female", female),
                 NV_FIELD_OMITEMPTY("child", child))
};

// Descriptive data of a service. Members outside this record are dropped when stored
// metadata is decoded and written again. A text sent empty is kept apart from one left
// out, so an analysis's empty panel is refused rather than taken for none.
struct ServiceMetadata {
  // For an analysis, the panel and the specimen must each match a known value exactly if sent.
  // Other categories store them as they come.
  std::optional<std::string> lab_panel = {};
  std::optional<std::string> specimen = {};
  std::optional<std::string> short_name = {};
  std::optional<std::string> unit = {};
  std::optional<ReferenceRange> reference_range = {};
  std::optional<std::string> notes = {};
  std::optional<std::string> result_type = {};
  // Written when true and left out when false, so a reader must take a missing member as false.
  bool price_is_estimate = false;
  std::optional<std::string> type = {};
  std::optional<std::string> loinc_code = {};
  bool reference_range_is_estimate = false;
  NV_JSON_FIELDS(ServiceMetadata, NV_FIELD_OMITEMPTY("labPanel", lab_panel),
                 NV_FIELD_OMITEMPTY("specimen", specimen),
                 NV_FIELD_OMITEMPTY("shortName", short_name), NV_FIELD_OMITEMPTY("unit", unit),
                 NV_FIELD_OMITEMPTY("referenceRange", reference_range),
                 NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("resultType", result_type),
                 NV_FIELD_OMITEMPTY("priceIsEstimate", price_is_estimate),
                 NV_FIELD_OMITEMPTY("type", type), NV_FIELD_OMITEMPTY("loincCode", loinc_code),
                 NV_FIELD_OMITEMPTY("referenceRangeIsEstimate", reference_range_is_estimate))
};

struct Service {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string slug = {};
  std::string name = {};
  std::string category = {};
  // Left out of the JSON when there is no price, unlike the specialties below, whose key stays and
  // holds null.
  std::optional<double> price = {};
  std::optional<std::vector<std::string>> specialty_ids = {};  // null when none
  bool is_active = false;
  std::optional<ServiceMetadata> metadata = {};
  // True for a service created by a save, false for one imported from the catalogue.
  bool is_manual = false;
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(Service, NV_FIELD("id", id), NV_FIELD("uuid", uuid), NV_FIELD("slug", slug),
                 NV_FIELD("name", name), NV_FIELD("category", category),
                 NV_FIELD_OMITEMPTY("price", price), NV_FIELD("specialtyIds", specialty_ids),
                 NV_FIELD("isActive", is_active), NV_FIELD_OMITEMPTY("metadata", metadata),
                 NV_FIELD("isManual", is_manual), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

struct UpsertServiceRequest {
  // Decides what the save does: without it a service is created, with it that service is updated,
  // and an unknown or deleted one is refused.
  std::optional<std::string> uuid = {};
  std::string name = {};
  std::string category = {};
  // On an update, a missing price keeps the stored one, while 0 replaces it.
  std::optional<double> price = {};
  std::vector<std::string> specialty_ids = {};
  bool is_active = false;  // absent reads as false: a save without it switches off
  std::optional<ServiceMetadata> metadata = {};
  NV_JSON_FIELDS(UpsertServiceRequest, NV_FIELD("uuid", uuid), NV_FIELD("name", name),
                 NV_FIELD("category", category), NV_FIELD("price", price),
                 NV_FIELD("specialtyIds", specialty_ids), NV_FIELD("isActive", is_active),
                 NV_FIELD("metadata", metadata))
};

// Zeros are usable defaults: page 0 is read as the first page and per_page 0 as 50, with 200 as
// the upper limit. Empty texts and false flags do not filter.
struct ListServicesRequest {
  std::string search = {};
  std::string category = {};
  bool manual_only = false;
  bool active_only = false;
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  NV_JSON_FIELDS(ListServicesRequest, NV_FIELD("search", search),
                 NV_FIELD("category", category), NV_FIELD("manualOnly", manual_only),
                 NV_FIELD("activeOnly", active_only), NV_FIELD("page", page),
                 NV_FIELD("perPage", per_page))
};

struct SetServiceActiveRequest {
  std::string uuid = {};
  bool is_active = false;
  NV_JSON_FIELDS(SetServiceActiveRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("isActive", is_active))
};

// The complete new contents of a bundle, not an addition to it: links missing from the list are
// removed, and an empty list clears the bundle. Repeated uuids count once.
struct SetServiceComponentsRequest {
  std::vector<std::string> component_uuids = {};
  NV_JSON_FIELDS(SetServiceComponentsRequest, NV_FIELD("componentUuids", component_uuids))
};

struct ServiceListResponse {
  std::vector<Service> services = {};
  types::Pagination pagination = {};
  NV_JSON_FIELDS(ServiceListResponse, NV_FIELD("services", services),
                 NV_FIELD("pagination", pagination))
};

// ---- the built-in catalogue ----

struct ServiceCatalogEntry {
  // For entries of the extended services file this is their uuid; the others have a readable slug.
  // An import selects entries by it.
  std::string slug = {};
  std::string name = {};
  std::string category = {};
  std::vector<std::string> specialty_ids = {};
  // The three prices are equal when the source gives a single one, and all absent when it gives
  // none. An import without its own price takes the median.
  std::optional<double> price_min = {};
  std::optional<double> price_median = {};
  std::optional<double> price_max = {};
  std::optional<ServiceMetadata> metadata = {};
  NV_JSON_FIELDS(ServiceCatalogEntry, NV_FIELD("slug", slug), NV_FIELD("name", name),
                 NV_FIELD("category", category),
                 NV_FIELD_OMITEMPTY("specialtyIds", specialty_ids),
                 NV_FIELD_OMITEMPTY("priceMin", price_min),
                 NV_FIELD_OMITEMPTY("priceMedian", price_median),
                 NV_FIELD_OMITEMPTY("priceMax", price_max),
                 NV_FIELD_OMITEMPTY("metadata", metadata))
};

// The type is the kind of entry, such as "parametre_biologique", and not its category. An entry
// must satisfy both type and search when both are given.
struct ListCatalogRequest {
  std::string type = {};
  std::string search = {};
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  NV_JSON_FIELDS(ListCatalogRequest, NV_FIELD("type", type), NV_FIELD("search", search),
                 NV_FIELD("page", page), NV_FIELD("perPage", per_page))
};

struct ServiceCatalogListResponse {
  std::vector<ServiceCatalogEntry> entries = {};
  // True when matching entries remain after this page; false on a page past the end.
  bool has_more = false;
  // Counts the matches over all pages, so it stays the same on a page that comes back empty.
  std::int64_t total = 0;
  NV_JSON_FIELDS(ServiceCatalogListResponse, NV_FIELD("entries", entries),
                 NV_FIELD("hasMore", has_more), NV_FIELD("total", total))
};

struct ImportSelection {
  std::string slug = {};
  // Replaces the catalogue's price when present, 0 included; when absent the catalogue's own price
  // is used, if it has one.
  std::optional<double> price = {};
  NV_JSON_FIELDS(ImportSelection, NV_FIELD("slug", slug), NV_FIELD("price", price))
};

struct ImportServicesRequest {
  std::vector<ImportSelection> selections = {};
  NV_JSON_FIELDS(ImportServicesRequest, NV_FIELD("selections", selections))
};

struct ImportServicesResult {
  // Counts the rows written, not the selections sent: repeated, unknown and already used slugs are
  // skipped. An import that writes none still succeeds with 0.
  std::int64_t imported = 0;
  std::vector<Service> services = {};
  NV_JSON_FIELDS(ImportServicesResult, NV_FIELD("imported", imported),
                 NV_FIELD("services", services))
};

}  // namespace norvessa::routes::services
