#pragma once

// VisitServiceService: the services charged on a visit. Adding or removing a line and the
// rebuild of the visit's bill commit together in one BEGIN IMMEDIATE transaction, so a bill
// never disagrees with the visit's lines: a rebuild that is refused (a cancelled or
// refunded payment) or fails takes the line change back with it. The laboratory work that
// a catalogue line starts runs after the commit, on the pool.

#include <functional>
#include <memory>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "routes/payments/services.h"
#include "routes/visit_services/types.h"

namespace norvessa::routes::visit_services {

template <class T>
using Envelope = types::APIResponse<T>;

// Starts the laboratory work a catalogue service implies on the visit (the laboratory
// domain's AutoAssignAnalysesForService); the function decides from the service whether
// there is any. Empty: no laboratory step.
using LabAutoAssign = std::function<Status(
    database::Pool&, std::string_view appointment_uuid, std::string_view service_uuid,
    std::string_view name, std::string_view category)>;

inline constexpr std::string_view kCustomCategory = "autre";

VisitService hydrate(const models::VisitService& row);

class VisitServiceService {
 public:
  explicit VisitServiceService(database::Pool& pool, LabAutoAssign lab_auto_assign = {},
                               std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : db_(pool), payments_(pool, std::move(clock)), lab_auto_assign_(std::move(lab_auto_assign)) {}

  // addLine in its own write transaction; after the commit, the laboratory step of a
  // catalogue line (a failure there is only logged).
  Envelope<VisitService> UpsertVisitService(const UpsertVisitServiceRequest& request,
                                            std::string_view actor_uuid);

  // Checks the visit and the request, inserts the line and rebuilds the visit's bill, all
  // on `q`, which must be a write transaction of the caller's: a failure answers the
  // refusal and leaves the rollback to the caller. No laboratory step here.
  Envelope<VisitService> addLine(models::Queries& q, const UpsertVisitServiceRequest& request,
                                 std::string_view actor_uuid);

  // The visit's live lines, oldest first, and their total, read from one snapshot. The
  // appointment is not looked up: an unknown one lists nothing.
  Envelope<ListVisitServicesResponse> ListVisitServices(std::string_view appointment_uuid);

  // Soft-deletes a live line and rebuilds the bill in one write transaction; answers the
  // line as it was read.
  Envelope<VisitService> DeleteVisitService(std::string_view uuid, std::string_view actor_uuid);

  payments::PaymentService& payments() { return payments_; }

 private:
  database::Pool& db_;
  payments::PaymentService payments_;
  LabAutoAssign lab_auto_assign_;
};

}  // namespace norvessa::routes::visit_services
