#pragma once

// LabRequestService: laboratory requests with their yearly numbers, their analyses and the
// results recorded on them, the billing lines a request adds to its visit, and the
// practitioners' print settings of requests. AutoAssignAnalysesForService puts the
// analyses of a catalogue service added to a visit on that visit's open request.
//
// Every write that reads, checks and then writes runs in one BEGIN IMMEDIATE transaction:
// a request with its number, header and analyses; the open request of a visit with what
// is added to it; the billing lines of a request with the rebuilt bill. Nothing here
// broadcasts or writes an audit entry: the handlers do, after the commit.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "routes/lab_requests/types.h"
#include "routes/payments/services.h"
#include "routes/print_settings/print_settings.h"
#include "routes/services/types.h"
#include "routes/visit_services/services.h"

namespace norvessa::routes::lab_requests {

template <class T>
using Envelope = types::APIResponse<T>;

inline constexpr const char* kEntity = "lab_request";
inline constexpr const char* kItemEntity = "lab_request_item";
inline constexpr const char* kPrintSettingsKeyPrefix = "lab_request_print_settings:";
// The category of a catalogue service that is one analysis.
inline constexpr std::string_view kAnalysisCategory = "analyse";

// The print-settings kind of laboratory requests: its key prefix and texts.
const print_settings::PrintSettingsKind& LabRequestPrintSettingsKind();

// ---- named steps ----

// The next yearly number, "3", "8", the local year of `now` and the count of that year's
// requests (voided and soft-deleted ones included) plus one, on q. Call it inside the write
// transaction that inserts the request, with the clock that also stamps its `created_at`.
Result<std::string> generateLabRequestNumber(models::Queries& q, const Clock& now);

LabRequestItem toLabRequestItem(const models::LabRequestItem& row);
// The item with its result upload attached when that upload can be read.
LabRequestItem hydrateLabRequestItem(models::Queries& q, const models::LabRequestItem& row);
// The request without items (`items` null).
LabRequest toLabRequest(const models::LabRequest& row, std::string patient_name,
                        std::string practitioner_name);
// The `labPanel` of the component's metadata when it has a non-empty one, else its category.
std::string labRequestCategoryFor(const services::Service& component);

// The visit's billing lines for `service_uuids` (each once, in the order given), in one
// BEGIN IMMEDIATE transaction: the visit must exist and not be cancelled; a service the
// visit already has a live line for adds nothing; the bill is rebuilt once
// ("visit_services_changed", `actor_uuid`) and a refused or failed rebuild takes every line
// back. A service that cannot be billed is logged and skipped; any other failure is logged
// and nothing is billed. Answers the lines added (none on failure). Nothing is answered to
// the user: the request is issued whatever happens here.
std::vector<models::VisitService> ensureBillingLinesForLabRequest(
    payments::PaymentService& payments, std::string_view appointment_uuid,
    const std::vector<std::string>& service_uuids, std::string_view actor_uuid);

// When the service is an "analyse" or a bundle, its analyses go on the visit's open request
// (the newest in force), which is made when there is none; an analysis already on the
// request (by service for a bundle's component, by name for an "analyse") is not added
// again. The lookup, the number, the header and the analyses run in one BEGIN IMMEDIATE
// transaction, so two services added to one visit at once make one open request, and a
// failure adds nothing.
Status AutoAssignAnalysesForService(database::Pool& db, const Clock& clock,
                                    std::string_view appointment_uuid,
                                    std::string_view service_uuid, std::string_view name,
                                    std::string_view category);

// AutoAssignAnalysesForService on `clock`, in the shape the visit services call it.
visit_services::LabAutoAssign AutoAssigner(
    std::shared_ptr<const Clock> clock = SystemClock::Shared());

class LabRequestService {
 public:
  // The clock gives the year of request numbers, the creation times and request days, and
  // the result times.
  explicit LabRequestService(database::Pool& pool,
                             std::shared_ptr<const Clock> clock = SystemClock::Shared());

  // Issues the request; for a visit, then bills the analyses that name a catalogue service
  // (`billed`, when given, receives the billing lines added, for the caller to announce).
  Envelope<LabRequest> CreateLabRequest(const CreateLabRequestRequest& request,
                                        std::string_view actor_uuid,
                                        std::vector<models::VisitService>* billed = nullptr);
  // Voided or not; not a soft-deleted one.
  Envelope<LabRequest> GetLabRequestByUUID(std::string_view uuid);
  Envelope<LabRequestListResponse> ListLabRequests(std::string_view patient_uuid,
                                                   std::string_view consultation_uuid,
                                                   std::string_view search, bool include_voided,
                                                   std::int64_t page, std::int64_t page_size);
  Envelope<ListLabResultsResponse> ListLabResults(std::string_view search, bool pending_only,
                                                  std::string_view from, std::string_view to,
                                                  std::int64_t page, std::int64_t page_size);
  Envelope<std::vector<LabRequestItem>> ListLabRequestItemsForAppointment(
      std::string_view appointment_uuid);
  // Records, replaces or clears (neither value given) the result, whatever the request's
  // state.
  Envelope<LabRequestItem> UpdateLabRequestItemResult(
      const UpdateLabRequestItemResultRequest& request);
  Envelope<LabRequest> VoidLabRequest(const VoidLabRequestRequest& request);

  Envelope<LabRequestPrintSettings> GetPrintSettings(std::string_view practitioner_uuid);
  Envelope<LabRequestPrintSettings> UpsertPrintSettings(
      const UpsertLabRequestPrintSettingsRequest& request);

  payments::PaymentService& payments() { return payments_; }
  const std::shared_ptr<const Clock>& clock() const { return clock_; }

 private:
  database::Pool& db_;
  std::shared_ptr<const Clock> clock_;
  payments::PaymentService payments_;
  print_settings::PrintSettingsStore print_settings_;
};

}  // namespace norvessa::routes::lab_requests
