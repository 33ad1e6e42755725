/*
 * Turns checked requests into rows and rows back into records, and wraps each outcome in an
 * envelope. A save, a bundle change and an import run in an immediate transaction, where an early
 * return leaves the work uncommitted; reads, the active flag and the delete go straight to the
 * pool. Stored rows pass through toService on their way out, so a text that does not decode fails
 * the operation. Saves alone write audit entries here, once they are committed. The catalogue is
 * filtered in memory and reaches the database only through the import.
 */
#include "routes/services/services.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/pagination.h"
#include "core/helpers/response.h"
#include "core/validator/validator.h"
#include "modules/sync/deletions.h"
#include "routes/services/validations.h"

namespace norvessa::routes::services {

namespace {

constexpr std::int64_t kDefaultPerPage = 50;
constexpr std::int64_t kMaxPerPage = 200;

// The validator trims Json values, so the text is wrapped and unwrapped to strip exactly what the
// validation rules strip.
std::string TrimSpace(const std::string& text) {
  return validator::Trim(Json(text)).get<std::string>();
}

// The result lies between 1 and 200 whatever was asked: 0 gives 50, 120 stays 120 and 500 gives
// 200.
std::int64_t PerPage(std::int64_t requested) {
  if (requested < 1) return kDefaultPerPage;
  return std::min(requested, kMaxPerPage);
}

// One live service by its uuid, through the list's own statement.
Result<models::Service> findByUUID(database::Dbtx& db, std::string_view uuid) {
  models::ListServicesParams p;
  // Must not be empty: ListServices passes "" in this place to mean no filter by uuid.
  p.Uuid = std::string(uuid);
  p.Limit = 1;
  NV_ASSIGN_OR_RETURN(auto rows, models::Queries(db).ListServices(p));
  // An empty result becomes the no-rows error, which lets NotFoundOrError tell a missing service
  // from a failed query.
  if (rows.empty()) return Fail(NoRowsError());
  return std::move(rows.front());
}

// Only an analysis's metadata is held to the lists; nothing in it is required.
std::optional<std::string> validateMetadata(const std::string& category,
                                            const std::optional<ServiceMetadata>& metadata) {
  // The comparison is exact, so the category has to arrive in its lower-case form. Metadata of
  // another category passes unread.
  if (category != "analyse" || !metadata) return std::nullopt;
  if (metadata->lab_panel && !IsValidLabPanel(*metadata->lab_panel)) {
    return "unrecognized lab panel";
  }
  if (metadata->specimen && !IsValidSpecimen(*metadata->specimen)) {
    return "unrecognized specimen";
  }
  return std::nullopt;
}

// Specialty ids and metadata are not compared, so a save that changes just those lists no change.
// Prices are compared as text with two decimals: 10.001 and 10.004 are both "10.00", while no
// price ("") differs from 0 ("0.00").
std::vector<helpers::FieldChange> ServiceChanges(const models::Service& before,
                                                 const models::Service& after) {
  return {
      helpers::Changed("name", before.Name, after.Name),
      helpers::Changed("category", before.Category, after.Category),
      helpers::Changed("price", floatPtrString(before.Price), floatPtrString(after.Price)),
      helpers::Changed("isActive", helpers::yesNo(before.IsActive == 1),
                       helpers::yesNo(after.IsActive == 1)),
  };
}

}  // namespace

Result<Service> toService(const models::Service& row) {
  Service s;
  s.id = row.ID;
  s.uuid = row.Uuid;
  s.slug = row.Slug;
  s.name = row.Name;
  s.category = row.Category;
  s.price = row.Price;
  if (row.SpecialtyIds && !row.SpecialtyIds->empty()) {
    auto ids = jsonrec::ParseJson<std::vector<std::string>>(*row.SpecialtyIds);
    if (!ids) return Fail(Wrap("failed to decode the specialty ids", ids.error()));
    s.specialty_ids = std::move(*ids);
  }
  // The flags are stored as integers, and a value other than 1 reads as false.
  s.is_active = row.IsActive == 1;
  if (row.Metadata && !row.Metadata->empty()) {
    auto metadata = jsonrec::ParseJson<ServiceMetadata>(*row.Metadata);
    if (!metadata) return Fail(Wrap("failed to decode the metadata", metadata.error()));
    s.metadata = std::move(*metadata);
  }
  s.is_manual = row.IsManual == 1;
  s.created_at = row.CreatedAt;
  s.updated_at = row.UpdatedAt;
  return s;
}

// One row that does not decode fails the whole list; it is not left out.
Result<std::vector<Service>> mapServices(const std::vector<models::Service>& rows) {
  std::vector<Service> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    NV_ASSIGN_OR_RETURN(auto s, toService(row));
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::string> marshalSpecialtyIds(const std::vector<std::string>& ids) {
  if (ids.empty()) return std::nullopt;
  return jsonrec::ToJson(ids).dump();
}

std::optional<std::string> marshalMetadata(const std::optional<ServiceMetadata>& metadata) {
  if (!metadata) return std::nullopt;
  return jsonrec::ToJson(*metadata).dump();
}

// 12.5 gives "12.50" and 0 gives "0.00", so a free service stays distinct from one without a
// price.
std::string floatPtrString(const std::optional<double>& price) {
  return price ? fmt::format("{:.2f}", *price) : std::string();
}

// Creates a service when the request has no uuid or an empty one, and otherwise updates the one it
// names. The checks come before the transaction, so a refused request does not take the write
// lock.
Envelope<Service> ServiceService::UpsertService(const UpsertServiceRequest& req,
                                                std::string_view actor_uuid) {
  const std::string name = TrimSpace(req.name);
  if (name.empty()) {
    return helpers::Fail<Service>("A service name is required", MakeError("empty name"));
  }
  if (!IsValidCategory(req.category)) {
    return helpers::Fail<Service>("A valid category is required", MakeError("invalid category"));
  }
  if (auto refused = validateMetadata(req.category, req.metadata)) {
    return helpers::Fail<Service>(*refused, MakeError(*refused));
  }

  // The lock is taken before the stored row is read. Otherwise another save could slip in between,
  // and this one would put back an old price and audit against outdated values.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<Service>("Failed to start saving the service", tx.error());
  const bool create = !req.uuid || req.uuid->empty();
  std::optional<models::Service> stored;
  if (!create) {
    auto row = findByUUID(*tx, *req.uuid);
    if (!row) return helpers::NotFoundOrError<Service>(row.error(), "Failed to load the service");
    stored = std::move(*row);
  }

  models::UpsertServiceParams p;
  // Uuid and slug are settled at creation and carried over by later saves. ImportServices depends
  // on this: it recognises an entry already added by its slug, even after the service was renamed.
  if (stored) {
    p.Uuid = stored->Uuid;
    p.Slug = stored->Slug;
  } else {
    p.Uuid = helpers::GenerateUUID();
    p.Slug = p.Uuid;
  }
  p.Name = name;
  p.Category = req.category;
  // A save without a price keeps the stored one; once set, a price cannot be cleared here.
  p.Price = req.price ? req.price : (stored ? stored->Price : std::nullopt);
  // Unlike the price, specialty ids and metadata are not filled in from the stored row: leaving
  // them out passes null.
  p.SpecialtyIds = marshalSpecialtyIds(req.specialty_ids);
  p.IsActive = req.is_active ? 1 : 0;
  p.Metadata = marshalMetadata(req.metadata);
  // An imported service becomes manual with its first save here, and the manual-only list includes
  // it from then on.
  p.IsManual = 1;

  auto saved = models::Queries(*tx).UpsertService(p);
  if (!saved) return helpers::Fail<Service>("Failed to save the service", saved.error());
  // Decoded before the commit, so a row that could not be answered is not kept either.
  auto record = toService(*saved);
  if (!record) return helpers::Fail<Service>("Failed to save the service", record.error());
  if (auto st = tx->Commit(); !st) {
    return helpers::Fail<Service>("Failed to save the service", st.error());
  }

  // Failed saves have returned by now, so they leave no audit entry. `stored` still holds the row
  // as read before the write, which gives the old side of the changes.
  if (stored) {
    helpers::LogAuditWithChanges(db_, actor_uuid, "update", kEntity, p.Uuid,
                                 ServiceChanges(*stored, *saved));
  } else {
    helpers::LogAudit(db_, actor_uuid, "create", kEntity, p.Uuid, std::nullopt);
  }
  return helpers::Success(std::move(*record), "Service saved successfully");
}

Envelope<Service> ServiceService::GetServiceByUUID(std::string_view uuid) {
  auto row = findByUUID(db_, uuid);
  // A deleted service is not found by the lookup, so it gets the same answer as a uuid that was
  // never used.
  if (!row) return helpers::NotFoundOrError<Service>(row.error(), "Failed to retrieve the service");
  auto record = toService(*row);
  if (!record) return helpers::Fail<Service>("Failed to retrieve the service", record.error());
  return helpers::Success(std::move(*record), "Service retrieved successfully");
}

Envelope<ServiceListResponse> ServiceService::ListServices(const ListServicesRequest& request) {
  const std::int64_t page = request.page < 1 ? 1 : request.page;
  const std::int64_t per_page = PerPage(request.per_page);
  const std::string search = TrimSpace(request.search);
  const std::int64_t manual = request.manual_only ? 1 : 0;
  const std::int64_t active = request.active_only ? 1 : 0;

  models::Queries q(db_);
  // The count takes the same four filters as the list below and must be changed along with it, or
  // the total stops matching the rows. The two are separate statements, so a write in between can
  // make them differ for one answer.
  auto total = q.CountServices({request.category, manual, active, search});
  if (!total) return helpers::Fail<ServiceListResponse>("Failed to count services", total.error());
  auto rows = q.ListServices({"", request.category, manual, active, search,
                              helpers::PageOffset(page, per_page), per_page});
  if (!rows) return helpers::Fail<ServiceListResponse>("Failed to list services", rows.error());
  auto services = mapServices(*rows);
  if (!services) {
    return helpers::Fail<ServiceListResponse>("Failed to list services", services.error());
  }
  ServiceListResponse out;
  out.services = std::move(*services);
  // Reports the values in use, not those asked for: a request for 500 per page says 200.
  out.pagination = helpers::NewPagination(page, per_page, *total);
  return helpers::Success(std::move(out), "Services retrieved successfully");
}

Envelope<Service> ServiceService::SetServiceActive(const SetServiceActiveRequest& request) {
  // One statement both updates and returns the row, so no earlier read is needed; an unknown uuid
  // shows up as no rows.
  auto row = models::Queries(db_).SetServiceActive({request.is_active ? 1 : 0, request.uuid});
  if (!row) return helpers::NotFoundOrError<Service>(row.error(), "Failed to update the service");
  auto record = toService(*row);
  if (!record) return helpers::Fail<Service>("Failed to update the service", record.error());
  return helpers::Success(std::move(*record), "Service updated successfully");
}

Envelope<Service> ServiceService::DeleteService(std::string_view uuid) {
  // Read first because the answer carries the service as it was before the delete.
  auto row = findByUUID(db_, uuid);
  if (!row) return helpers::NotFoundOrError<Service>(row.error(), "Failed to load the service");
  auto record = toService(*row);
  if (!record) return helpers::Fail<Service>("Failed to load the service", record.error());
  auto deleted = models::Queries(db_).SoftDeleteService(uuid);
  // The read and the delete share no transaction. If another request deletes the service in
  // between, this one answers as not found.
  if (!deleted) {
    return helpers::NotFoundOrError<Service>(deleted.error(), "Failed to delete the service");
  }
  return helpers::Success(std::move(*record), "Service deleted successfully");
}

// Replaces the whole set of components; an empty list leaves the bundle without components. A
// failure at a step before the commit keeps the old set.
Envelope<std::vector<Service>> ServiceService::SetServiceComponents(
    std::string_view bundle_uuid, const std::vector<std::string>& component_uuids) {
  using Components = std::vector<Service>;
  constexpr const char* kFailed = "Failed to save the bundle";
  // The old links are read and replaced under the write lock, so two saves of one bundle
  // cannot both read the same old links and leave one set of them without its deletion
  // record.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<Components>(kFailed, tx.error());
  models::Queries q(*tx);
  // Has to come before the delete below, after which the link uuids needed for the deletion
  // records are gone.
  auto old_links = q.ListServiceComponentUuidsByService(bundle_uuid);
  if (!old_links) return helpers::Fail<Components>(kFailed, old_links.error());
  if (auto st = q.DeleteServiceComponentLinks(bundle_uuid); !st) {
    return helpers::Fail<Components>(kFailed, st.error());
  }
  // A component that stays in the bundle gets a new link with a new uuid, so its old link needs a
  // deletion record as well.
  for (const auto& link : *old_links) {
    if (auto st = sync::RecordDeletion(q, "service_components", link); !st) {
      return helpers::Fail<Components>(kFailed, st.error());
    }
  }
  for (const auto& component : component_uuids) {
    if (auto st = q.CreateServiceComponentLink(
            {helpers::GenerateUUID(), std::string(bundle_uuid), component});
        !st) {
      return helpers::Fail<Components>(kFailed, st.error());
    }
  }
  if (auto st = tx->Commit(); !st) return helpers::Fail<Components>(kFailed, st.error());
  // Read back through the pool, so it has to follow the commit to see the new links. The caller
  // gets the list's own message and errors.
  return ListServiceComponents(bundle_uuid);
}

// A bundle without components is a success with an empty list, not a missing record.
Envelope<std::vector<Service>> ServiceService::ListServiceComponents(std::string_view bundle_uuid) {
  using Components = std::vector<Service>;
  auto rows = models::Queries(db_).ListServiceComponents(bundle_uuid);
  if (!rows) return helpers::Fail<Components>("Failed to load the bundle", rows.error());
  auto services = mapServices(*rows);
  if (!services) return helpers::Fail<Components>("Failed to load the bundle", services.error());
  return helpers::Success(std::move(*services), "Bundle retrieved successfully");
}

Envelope<ServiceCatalogListResponse> ServiceService::ListCatalog(const ListCatalogRequest& request) {
  auto catalog = catalog_->Get();
  if (!catalog) {
    return helpers::Fail<ServiceCatalogListResponse>("Failed to load the extended catalogue",
                                                     catalog.error());
  }
  const std::string type = TrimSpace(request.type);
  // `lower_name` is matched byte for byte, so the search text must be lowered too. The type is
  // trimmed but has to match in case.
  const std::string search = LowerCase(TrimSpace(request.search));
  const std::int64_t per_page = PerPage(request.per_page);
  const std::int64_t page = request.page < 1 ? 1 : request.page;

  // Only the kept entries of the page are copied; the rest are counted.
  const std::int64_t start_at = helpers::PageOffset(page, per_page);
  ServiceCatalogListResponse out;
  std::int64_t kept = 0;
  // The walk goes on past the end of the page because `total` needs the count of all matches.
  for (const auto& item : (*catalog)->items) {
    if (!type.empty() && item.type_key != type) continue;
    if (!search.empty() && item.lower_name.find(search) == std::string::npos) continue;
    // Page 2 at 50 per page starts at 50 and takes matches 50 to 99. Subtracting instead of
    // computing `start_at + per_page` avoids an overflow when the page number is huge.
    if (kept >= start_at && kept - start_at < per_page) out.entries.push_back(item.entry);
    ++kept;
  }
  // Clamping the start to `kept` keeps the next sum small. With 2 matches and 1 per page, page 1
  // ends at 1 and has more; page 3 starts and ends at 2 and has none.
  const std::int64_t start = std::min(start_at, kept);
  const std::int64_t end = std::min(start + per_page, kept);
  out.has_more = end < kept;
  out.total = kept;
  return helpers::Success(std::move(out), "Catalogue retrieved successfully");
}

Envelope<ImportServicesResult> ServiceService::ImportServices(
    const ImportServicesRequest& request) {
  constexpr const char* kFailed = "Failed to import services";
  // Loaded before the transaction opens, so the write lock is not held while the catalogue is
  // fetched.
  auto catalog = catalog_->Get();
  if (!catalog) {
    return helpers::Fail<ImportServicesResult>("Failed to load the extended catalogue",
                                               catalog.error());
  }
  // One transaction for the whole import: a failure leaves no row behind that no station
  // was told of.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<ImportServicesResult>(kFailed, tx.error());
  models::Queries q(*tx);
  ImportServicesResult result;
  for (const auto& selection : request.selections) {
    const CatalogItem* item = (*catalog)->Find(selection.slug);
    // An unknown slug is passed over without failing the rest of the import.
    if (item == nullptr) continue;
    const ServiceCatalogEntry& e = item->entry;
    models::SeedServiceParams p;
    // A services entry keeps its catalogue uuid; the other sources get a new one.
    p.Uuid = item->origin == CatalogOrigin::kServices ? e.slug : helpers::GenerateUUID();
    p.Slug = e.slug;
    p.Name = e.name;
    p.Category = e.category;
    // The test is for presence, not for a value above zero, so a chosen price of 0 is stored.
    // Without a choice the catalogue's median is used, which may be absent too.
    p.Price = selection.price ? selection.price : e.price_median;
    p.SpecialtyIds = marshalSpecialtyIds(e.specialty_ids);
    p.Metadata = marshalMetadata(e.metadata);
    auto row = q.SeedService(p);
    if (!row) {
      // A slug repeated within one request also ends here, since its first row is already in this
      // transaction. The first selection's price therefore stands.
      if (IsNoRows(row.error())) continue;  // the slug is taken: the entry is there already
      return helpers::Fail<ImportServicesResult>(kFailed, row.error());
    }
    auto record = toService(*row);
    if (!record) return helpers::Fail<ImportServicesResult>(kFailed, record.error());
    result.services.push_back(std::move(*record));
  }
  if (auto st = tx->Commit(); !st) return helpers::Fail<ImportServicesResult>(kFailed, st.error());
  // Counts the services added, not the selections: three selections with one repeated slug give 2.
  // If none was added, the answer is still a success, with 0.
  result.imported = static_cast<std::int64_t>(result.services.size());
  return helpers::Success(std::move(result), "Services imported successfully");
}

}  // namespace norvessa::routes::services
