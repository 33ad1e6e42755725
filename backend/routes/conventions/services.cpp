/*
 * Reads and writes conventions and their links to covered services. A save and a replacement of
 * links each run in one immediate transaction, so what they read can't change before they write.
 * Audit entries of a save follow the commit, whereas a delete leaves its audit to the caller. Rows
 * are turned into the outward form by toConvention or mapServices, and failures are returned as
 * envelopes with a text for the operation that failed.
 */
#include "routes/conventions/services.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "modules/sync/deletions.h"
#include "routes/services/services.h"

namespace norvessa::routes::conventions {

namespace {

// Used only when a new convention sends no mode; an update falls back to the stored one.
constexpr const char* kDefaultCoverageMode = "percentage";

// Two decimals, or "" when there is no value.
std::string CoverageText(const std::optional<double>& value) {
  // Gives 12.5 as "12.50". The audit compares these texts, so values that differ only beyond the
  // second decimal count as equal.
  return value ? fmt::format("{:.2f}", *value) : std::string();
}

}  // namespace

Convention toConvention(const models::Convention& row) {
  Convention c;
  c.id = row.ID;
  c.uuid = row.Uuid;
  c.name = row.Name;
  c.payer_type = row.PayerType;
  c.payer_reference = row.PayerReference;
  c.coverage_mode = row.CoverageMode;
  c.coverage_value = row.CoverageValue;
  c.is_active = row.IsActive == 1;
  c.notes = row.Notes;
  c.created_at = row.CreatedAt;
  c.updated_at = row.UpdatedAt;
  return c;
}

std::vector<helpers::FieldChange> ConventionChanges(const models::Convention& before,
                                                    const models::Convention& after) {
  return {
      helpers::Changed("name", before.Name, after.Name),
      helpers::Changed("payerType", before.PayerType, after.PayerType),
      helpers::Changed("payerReference", helpers::displayOrDash(before.PayerReference),
                       helpers::displayOrDash(after.PayerReference)),
      helpers::Changed("coverageMode", before.CoverageMode, after.CoverageMode),
      helpers::Changed("coverageValue", CoverageText(before.CoverageValue),
                       CoverageText(after.CoverageValue)),
      helpers::Changed("isActive", helpers::yesNo(before.IsActive == 1),
                       helpers::yesNo(after.IsActive == 1)),
      helpers::Changed("notes", helpers::displayOrDash(before.Notes),
                       helpers::displayOrDash(after.Notes)),
  };
}

// Loads the stored row if there is one, fills what the request leaves out from that row or from
// defaults, and writes the complete row back.
Envelope<Convention> ConventionService::UpsertConvention(const UpsertConventionRequest& req,
                                                         std::string_view actor_uuid) {
  // An empty UUID counts as none, so a form that sends "" for a new entry creates one.
  const bool create = !req.uuid || req.uuid->empty();
  const std::string uuid = create ? helpers::GenerateUUID() : *req.uuid;

  // Takes the write lock before the row is read. Otherwise another save could land between the
  // read and the write, and the merge would put its old values back.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<Convention>("Failed to start saving the convention", tx.error());
  models::Queries q(*tx);
  std::optional<models::Convention> stored;
  // A UUID that is not found, including that of a deleted convention, is refused and not used to
  // create a row.
  if (!create) {
    auto row = q.GetConventionByUUID(uuid);
    if (!row) {
      return helpers::NotFoundOrError<Convention>(row.error(), "Failed to load the convention");
    }
    stored = std::move(*row);
  }

  models::UpsertConventionParams p;
  p.Uuid = uuid;
  p.Name = req.name;
  p.PayerType = req.payer_type;
  // Presence decides, not content: a sent "" replaces the stored reference, while a missing one
  // keeps it. The value and the notes below follow the same rule.
  p.PayerReference = req.payer_reference ? req.payer_reference
                                         : (stored ? stored->PayerReference : std::nullopt);
  p.CoverageValue =
      req.coverage_value ? req.coverage_value : (stored ? stored->CoverageValue : std::nullopt);
  p.Notes = req.notes ? req.notes : (stored ? stored->Notes : std::nullopt);
  // Unlike the texts above, an empty mode counts as not sent, so it can't overwrite the stored
  // mode.
  if (req.coverage_mode && !req.coverage_mode->empty()) {
    p.CoverageMode = *req.coverage_mode;
  } else {
    p.CoverageMode = stored ? stored->CoverageMode : kDefaultCoverageMode;
  }
  // Tests whether the flag was sent, not its value; a sent false must reach the inner test and
  // become 0.
  if (req.is_active) {
    p.IsActive = *req.is_active ? 1 : 0;
  } else {
    p.IsActive = stored ? stored->IsActive : 1;
  }

  auto saved = q.UpsertConvention(p);
  if (!saved) return helpers::Fail<Convention>("Failed to save the convention", saved.error());
  if (auto st = tx->Commit(); !st) {
    return helpers::Fail<Convention>("Failed to save the convention", st.error());
  }

  // Written after the commit and outside the transaction, so a save that failed leaves no audit
  // entry. The row loaded at the start is the "before" side of the comparison.
  if (stored) {
    helpers::LogAuditWithChanges(db_, actor_uuid, "update", kEntity, uuid,
                                 ConventionChanges(*stored, *saved));
  } else {
    helpers::LogAudit(db_, actor_uuid, "create", kEntity, uuid, std::nullopt);
  }
  return helpers::Success(toConvention(*saved), "Convention saved successfully");
}

Envelope<std::vector<Convention>> ConventionService::ListConventions(bool active_only) {
  auto rows = models::Queries(db_).ListConventions(active_only ? 1 : 0);
  if (!rows) {
    return helpers::Fail<std::vector<Convention>>("Failed to list conventions", rows.error());
  }
  std::vector<Convention> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(toConvention(row));
  return helpers::Success(std::move(out), "Conventions retrieved successfully");
}

Envelope<Convention> ConventionService::DeleteConvention(std::string_view uuid) {
  // Hands back the deleted row, whose UUID the route needs for its audit entry and announcement.
  auto row = models::Queries(db_).SoftDeleteConvention(uuid);
  if (!row) {
    return helpers::NotFoundOrError<Convention>(row.error(), "Failed to delete the convention");
  }
  return helpers::Success(toConvention(*row), "Convention deleted successfully");
}

Envelope<std::vector<services::Service>> ConventionService::SetConventionServices(
    std::string_view convention_uuid, const std::vector<std::string>& service_uuids) {
  using Covered = std::vector<services::Service>;
  constexpr const char* kFailed = "Failed to save the covered services";
  // The old links are read and replaced under the write lock, so two replacements at once
  // cannot both read the same old links and leave a set of them without deletion records.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<Covered>(kFailed, tx.error());
  models::Queries q(*tx);
  // Read before the delete, because the link UUIDs are needed for the deletion records and are
  // gone afterwards.
  auto old_links = q.ListConventionServiceUuidsByConvention(convention_uuid);
  if (!old_links) return helpers::Fail<Covered>(kFailed, old_links.error());
  if (auto st = q.DeleteConventionServiceLinks(convention_uuid); !st) {
    return helpers::Fail<Covered>(kFailed, st.error());
  }
  // Every old link is recorded, even if its service is in the new list, since that service gets a
  // link with a new UUID below.
  for (const auto& link : *old_links) {
    if (auto st = sync::RecordDeletion(q, kLinkEntity, link); !st) {
      return helpers::Fail<Covered>(kFailed, st.error());
    }
  }
  models::CreateConventionServiceLinkParams p;
  p.ConventionUuid = std::string(convention_uuid);
  for (const auto& service : service_uuids) {
    p.Uuid = helpers::GenerateUUID();
    p.ServiceUuid = service;
    if (auto st = q.CreateConventionServiceLink(p); !st) {
      return helpers::Fail<Covered>(kFailed, st.error());
    }
  }
  // The commit must come before the final read, which goes through the pool and not through this
  // transaction. The answer is thus the stored set and not an echo of the request: sending a, a, b
  // returns two services.
  if (auto st = tx->Commit(); !st) return helpers::Fail<Covered>(kFailed, st.error());
  return ListServicesForConvention(convention_uuid);
}

Envelope<std::vector<services::Service>> ConventionService::ListServicesForConvention(
    std::string_view convention_uuid) {
  using Covered = std::vector<services::Service>;
  constexpr const char* kFailed = "Failed to load the covered services";
  // The convention itself is not looked up, so the services of a deleted one can still be listed.
  auto rows = models::Queries(db_).ListServicesForConvention(convention_uuid);
  if (!rows) return helpers::Fail<Covered>(kFailed, rows.error());
  auto covered = services::mapServices(*rows);
  // Turning rows into services can fail as well, separately from the query, and is answered with
  // the same text.
  if (!covered) return helpers::Fail<Covered>(kFailed, covered.error());
  return helpers::Success(std::move(*covered), "Covered services retrieved successfully");
}

}  // namespace norvessa::routes::conventions
