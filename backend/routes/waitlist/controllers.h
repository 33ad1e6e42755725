#pragma once

// WaitlistController: checks what a request brings (a rule table for a body, the UUID form
// for a path) and calls the service. No HTTP types here.

#include <string_view>
#include <vector>

#include "routes/waitlist/services.h"

namespace norvessa::routes::waitlist {

class WaitlistController {
 public:
  explicit WaitlistController(WaitlistService& service) : waitlist_service_(service) {}

  Envelope<WaitlistEntry> UpsertWaitlistEntry(UpsertWaitlistRequest request,
                                              std::string_view actor_uuid);
  // A refused check is the answer alone, with no previous status.
  StatusChange SetWaitlistStatus(SetWaitlistStatusRequest request);
  Booking ScheduleFromWaitlist(ScheduleFromWaitlistRequest request);
  Envelope<WaitlistEntry> GetWaitlistEntryByUUID(std::string_view uuid);
  Envelope<WaitlistEntry> DeleteWaitlistEntry(std::string_view uuid);
  Envelope<std::vector<WaitlistEntry>> ListWaitlistEntries(const ListWaitlistRequest& request);
  Envelope<WaitlistBoard> GetWaitlistBoard(const ListWaitlistRequest& request);

 private:
  WaitlistService& waitlist_service_;
};

}  // namespace norvessa::routes::waitlist
