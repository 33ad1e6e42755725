/*
 * Records local removals for the cloud and carries out the removals that pulled records name.
 * Recording stores the entity with the clock's current time. Carrying out looks the entity type up
 * in a fixed table of handlers and calls the one that matches; for the practitioner-drug links the
 * handler first has to turn the link id back into a pair. No transaction is opened here, so each
 * call works within whatever the caller passes in.
 */
#include "modules/sync/deletions.h"

#include <array>
#include <string>

#include "core/database/models/sync_kinds/sync_deletions.h"
#include "core/helpers/quote.h"
#include "modules/sync/convert.h"
#include "modules/sync/push_confirm.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {
namespace {

using DeleteLink = Status (*)(database::Dbtx&, const models::DeleteLinkUpToParams&);

// The pair whose link id is `link_id` goes, within the record's time.
Status DeleteLinkByID(models::Queries& q, DrugLinkTable table, DeleteLink remove,
                      std::string_view link_id, std::string_view deleted_at) {
  NV_ASSIGN_OR_RETURN(auto pair, FindPractitionerDrugLink(q, table, link_id));
  // The pair may have been removed already, or never have existed here; both count as done.
  if (!pair) return Ok();
  // The statement needs the pair's two uuids, since the link id is not stored, and the time up to
  // which a row may be removed.
  return remove(q.db(), {pair->PractitionerUuid, pair->DrugUuid, std::string(deleted_at)});
}

// The time is left unnamed because a row with a random uuid goes whatever its age; the same holds
// for the other handlers that ignore it.
Status DeleteUpload(models::Queries& q, std::string_view uuid, std::string_view) {
  return q.DeleteUploadByUUID(uuid);
}
// Passes the time on, so a grant made after the removal stays.
Status DeleteRoleGrant(models::Queries& q, std::string_view uuid, std::string_view deleted_at) {
  return models::DeleteRoleNavAccessUpTo(q.db(), {std::string(uuid), std::string(deleted_at)});
}
Status DeletePaymentRevision(models::Queries& q, std::string_view uuid, std::string_view) {
  return models::DeletePaymentRevisionByUUID(q.db(), uuid);
}
Status DeleteServiceComponent(models::Queries& q, std::string_view uuid, std::string_view) {
  return q.DeleteServiceComponentLinkByUUID(uuid);
}
Status DeleteConventionService(models::Queries& q, std::string_view uuid, std::string_view) {
  return q.DeleteConventionServiceLinkByUUID(uuid);
}

// Handlers share one signature, even those that need no time, so that the table can hold them as
// plain function pointers.
struct DeleteHandler {
  std::string_view entity_type;
  Status (*remove)(models::Queries&, std::string_view entity_uuid, std::string_view deleted_at);
};

// One handler per kind a deletion record may name (wire::kDeletableKinds); the time rule of
// the content-made ids lives in their statements.
constexpr std::array<DeleteHandler, 7> kHandlers{{
    {"uploads", &DeleteUpload},
    {"role_nav_access", &DeleteRoleGrant},
    {"payment_revisions", &DeletePaymentRevision},
    {"service_components", &DeleteServiceComponent},
    {"convention_services", &DeleteConventionService},
    {"practitioner_drug_usage", &deletePractitionerDrugUsageByLinkID},
    {"practitioner_drug_favorites", &deletePractitionerDrugFavoriteByLinkID},
}};

}  // namespace

Status RecordDeletion(models::Queries& queries, std::string_view entity_type,
                      std::string_view entity_uuid, const Clock& clock) {
  return queries.CreateSyncDeletion({std::string(entity_type), std::string(entity_uuid),
                                     helpers::FormatISOTimestamp(clock.Now())});
}

Status applyEntityDeletion(models::Queries& q, std::string_view entity_type,
                           std::string_view entity_uuid, std::string_view deleted_at) {
  // Types are compared exactly, and the first match ends the search with that handler's own
  // status.
  for (const auto& h : kHandlers) {
    if (h.entity_type == entity_type) return h.remove(q, entity_uuid, deleted_at);
  }
  return Fail(Wrap(fmt::format("sync_deletions: no delete handler registered for entity type {}",
                               helpers::Quote(entity_type)),
                   MakeError(std::string(kNoDeleteHandlerText))));
}

Status deletePractitionerDrugFavoriteByLinkID(models::Queries& q, std::string_view link_id,
                                              std::string_view deleted_at) {
  return DeleteLinkByID(q, DrugLinkTable::kFavorites, &models::DeletePractitionerDrugFavoriteUpTo,
                        link_id, deleted_at);
}

Status deletePractitionerDrugUsageByLinkID(models::Queries& q, std::string_view link_id,
                                           std::string_view deleted_at) {
  return DeleteLinkByID(q, DrugLinkTable::kUsage, &models::DeletePractitionerDrugUsageUpTo, link_id,
                        deleted_at);
}

// Moves only the pull cursor; the push cursor of the same kind stays where it was.
Status ResetDeletionsPullCursor(models::Queries& q) {
  return setPullCursor(q, wire::KindOfPushKey("syncDeletions")->entity_type, kZeroCursor);
}

}  // namespace norvessa::sync
