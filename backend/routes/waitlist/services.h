#pragma once

// WaitlistService: the waiting list's rules. Entries are created "waiting" and edited in any
// status; staff call patients back ("contacted", each call counting one attempt), cancel,
// reopen a closed entry as "waiting", or book it: booking creates the appointment through the
// appointment service and links the entry to it, in one transaction, so an entry becomes at
// most one appointment and no appointment is left without its entry.
//
// Only the save writes its own audit entry; nothing here broadcasts. The routes write the
// other audit entries and announce each change after it has committed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "routes/appointments/services.h"
#include "routes/waitlist/types.h"

namespace norvessa::routes::waitlist {

template <class T>
using Envelope = types::APIResponse<T>;

// The answer of a status change and the status read inside its transaction (empty when that
// read failed), which the audit entry compares with the new one.
struct StatusChange {
  Envelope<WaitlistEntry> answer;
  std::string previous_status;
};

// The answer of a booking and the appointment it made, read after the commit for its
// announcement; absent when that read failed (the booking stands).
struct Booking {
  Envelope<ScheduledFromWaitlist> answer;
  std::optional<appointments::Appointment> appointment;
};

WaitlistEntry toEntry(const models::ListWaitlistEntriesRow& row);
std::vector<WaitlistEntry> mapEntries(const std::vector<models::ListWaitlistEntriesRow>& rows);
WaitlistStats toStats(const models::GetWaitlistStatsRow& row);

class WaitlistService {
 public:
  WaitlistService(database::Pool& pool, appointments::AppointmentService& appointments);

  Envelope<WaitlistEntry> UpsertWaitlistEntry(const UpsertWaitlistRequest& request,
                                              std::string_view actor);
  Envelope<WaitlistEntry> GetWaitlistEntryByUUID(std::string_view uuid);
  Envelope<std::vector<WaitlistEntry>> ListWaitlistEntries(const ListWaitlistRequest& request);
  // The counts cover every live entry, whatever the request's filters.
  Envelope<WaitlistBoard> GetWaitlistBoard(const ListWaitlistRequest& request = {});
  StatusChange SetWaitlistStatus(const SetWaitlistStatusRequest& request);
  Booking ScheduleFromWaitlist(const ScheduleFromWaitlistRequest& request);
  // The entry as it was before the deletion; its appointment is left as it is.
  Envelope<WaitlistEntry> DeleteWaitlistEntry(std::string_view uuid);

  Result<std::vector<WaitlistEntry>> list(models::Queries& q, const ListWaitlistRequest& request);
  // The list query with the uuid filter and limit 1; the no-rows error when nothing is found.
  Result<WaitlistEntry> findByUUID(models::Queries& q, std::string_view uuid);

 private:
  Envelope<WaitlistEntry> respondWithEntry(std::string_view uuid, std::string message);

  database::Pool& db_;
  appointments::AppointmentService& appointments_;
};

}  // namespace norvessa::routes::waitlist
