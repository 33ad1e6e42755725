#include "core/database/models/waitlist.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<ListWaitlistEntriesRow>> Queries::ListWaitlistEntries(
    const ListWaitlistEntriesParams& params) {
  return QueryMany<ListWaitlistEntriesRow>(*db_, kListWaitlistEntries, params);
}

Result<GetWaitlistStatsRow> Queries::GetWaitlistStats() {
  return QueryOne<GetWaitlistStatsRow>(*db_, kGetWaitlistStats);
}

Result<Waitlist> Queries::UpsertWaitlistEntry(const UpsertWaitlistEntryParams& params) {
  return QueryOne<Waitlist>(*db_, kUpsertWaitlistEntry, params);
}

Result<Waitlist> Queries::SetWaitlistStatus(const SetWaitlistStatusParams& params) {
  return QueryOne<Waitlist>(*db_, kSetWaitlistStatus, params);
}

Result<Waitlist> Queries::LinkWaitlistAppointment(const LinkWaitlistAppointmentParams& params) {
  return QueryOne<Waitlist>(*db_, kLinkWaitlistAppointment, params);
}

Result<Waitlist> Queries::SoftDeleteWaitlistEntry(std::string_view uuid) {
  return QueryOne<Waitlist>(*db_, kSoftDeleteWaitlistEntry, uuid);
}

void AppendWaitlistStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<ListWaitlistEntriesRow, ListWaitlistEntriesParams>(kListWaitlistEntries,
                                                                            StatementKind::kMany));
  out.push_back(Describe<GetWaitlistStatsRow, None>(kGetWaitlistStats, StatementKind::kOne));
  out.push_back(
      Describe<Waitlist, UpsertWaitlistEntryParams>(kUpsertWaitlistEntry, StatementKind::kOne));
  out.push_back(
      Describe<Waitlist, SetWaitlistStatusParams>(kSetWaitlistStatus, StatementKind::kOne));
  out.push_back(Describe<Waitlist, LinkWaitlistAppointmentParams>(kLinkWaitlistAppointment,
                                                                  StatementKind::kOne));
  out.push_back(Describe<Waitlist, std::string>(kSoftDeleteWaitlistEntry, StatementKind::kOne));
}

}  // namespace norvessa::models
