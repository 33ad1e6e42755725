/*
 * Adds, lists and removes the services charged on a visit, and has the visit's bill rebuilt after
 * each change. A write opens its transaction first, then checks the visit, changes the line, calls
 * the payment service on the same `Queries` and commits last. An early return drops the
 * uncommitted transaction, which undoes the steps before it. Failures come back as an unsuccessful
 * envelope with a message for display and a separate error text, so callers must test `success`
 * before reading `data`.
 */
#include "routes/visit_services/services.h"

#include <optional>
#include <string>
#include <utility>

#include "core/base/log.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "core/validator/validator.h"

namespace norvessa::routes::visit_services {

namespace {

constexpr const char* kAdded = "Service added to the visit";
constexpr const char* kRemoved = "Service removed from the visit";
constexpr const char* kAddFailed = "Failed to add the service";
constexpr const char* kRemoveFailed = "Failed to remove the service";
constexpr const char* kVisitLoadFailed = "Failed to load the visit";
constexpr const char* kPaymentUpdateFailed = "Failed to update the payment for this visit";

struct Refusal {
  std::string message;
  std::string error;
};

// `data` is filled with a default `T{}`, so `T` must be default constructible and the value means
// nothing when the answer is a refusal.
template <class T>
Envelope<T> Refuse(Refusal r) {
  return Envelope<T>(false, std::move(r.message), T{}, std::move(r.error));
}

// The visit a change is made on: it must exist and not be cancelled. Every other status,
// "no_show" and "done" included, takes changes.
std::optional<Refusal> CheckVisit(models::Queries& q, std::string_view appointment_uuid) {
  auto appointment = q.GetAppointmentByUUID(appointment_uuid);
  if (!appointment) {
    // A missing visit and a failed query share the message; they differ in the error, a fixed
    // not-found text against the database's own.
    if (IsNoRows(appointment.error())) return Refusal{kVisitLoadFailed, helpers::kNotFoundError};
    return Refusal{kVisitLoadFailed, appointment.error().message};
  }
  // The comparison is exact and case-sensitive.
  if (appointment->Status == "cancelled") {
    return Refusal{"This visit is cancelled and its services can no longer be changed",
                   "appointment is cancelled"};
  }
  return std::nullopt;
}

// Unicode white space on both sides, as the rules' trim does.
std::string Trim(const std::string& text) { return validator::Trim(Json(text)).get<std::string>(); }

}  // namespace

// A plain copy, field by field: a column added to the model does not reach the answer until it is
// copied here too. It reads nothing from the database.
VisitService hydrate(const models::VisitService& row) {
  VisitService v;
  v.uuid = row.Uuid;
  v.appointment_uuid = row.AppointmentUuid;
  v.service_uuid = row.ServiceUuid;
  v.name = row.Name;
  v.category = row.Category;
  v.unit_price = row.UnitPrice;
  v.custom_label = row.CustomLabel;
  v.custom_reason = row.CustomReason;
  v.created_at = row.CreatedAt;
  v.updated_at = row.UpdatedAt;
  return v;
}

Envelope<VisitService> VisitServiceService::UpsertVisitService(
    const UpsertVisitServiceRequest& request, std::string_view actor_uuid) {
  // An immediate transaction takes SQLite's write lock at once, so no other writer can cancel the
  // visit between the status check and the commit.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<VisitService>(kAddFailed, tx.error());
  models::Queries q(*tx);
  Envelope<VisitService> added = addLine(q, request, actor_uuid);
  if (!added.success) return added;  // the transaction rolls back
  if (auto st = tx->Commit(); !st) return helpers::Fail<VisitService>(kAddFailed, st.error());

  // After the commit: the laboratory writes go through the pool, which the open write
  // transaction would have kept waiting.
  const VisitService& line = added.data;
  // A custom charge has no service uuid and skips this step, as does a service built with an empty
  // function.
  if (line.service_uuid && lab_auto_assign_) {
    if (auto st = lab_auto_assign_(db_, line.appointment_uuid, *line.service_uuid, line.name,
                                   line.category);
        !st) {
      // The line is already committed, so the answer stays a success. Reporting a failure would
      // invite a second attempt, and that would charge the visit twice.
      LOG("visit: failed to auto-assign lab tests for service {}: {}", *line.service_uuid,
          st.error().message);
    }
  }
  return added;
}

Envelope<VisitService> VisitServiceService::addLine(models::Queries& q,
                                                    const UpsertVisitServiceRequest& request,
                                                    std::string_view actor_uuid) {
  if (request.appointment_uuid.empty()) {
    return Refuse<VisitService>({"A visit is required", "missing appointment uuid"});
  }
  if (auto refused = CheckVisit(q, request.appointment_uuid)) {
    return Refuse<VisitService>(std::move(*refused));
  }

  models::UpsertVisitServiceParams p;
  // A new uuid on each call, so asking again for the same service adds another line: two requests
  // at 250 bill 500.
  p.Uuid = helpers::GenerateUUID();
  p.AppointmentUuid = request.appointment_uuid;
  // A service uuid takes precedence, and the custom label, amount and reason of the request are
  // then ignored. An empty uuid counts as none and leads to the custom branch.
  if (request.service_uuid && !request.service_uuid->empty()) {
    models::ListServicesParams filter;
    // The uuid is the sole criterion set, so a service marked inactive in the catalogue can still
    // be charged.
    filter.Uuid = *request.service_uuid;
    filter.Limit = 1;
    auto found = q.ListServices(filter);
    if (!found || found->empty()) {
      return Refuse<VisitService>({"Failed to load the service", "service not found"});
    }
    const models::Service& service = found->front();
    // Name, category and price are copied onto the line, so later catalogue edits leave it as it
    // was charged. The request's own amount plays no part.
    p.ServiceUuid = service.Uuid;
    p.Name = service.Name;
    p.Category = service.Category;
    p.UnitPrice = service.Price;
  } else {
    // Trimmed before the test, so a label of blanks is refused like a missing one.
    std::string label = Trim(request.custom_label.value_or(""));
    // Only the presence of the amount is tested: 0 counts as given.
    if (label.empty() || !request.unit_price) {
      return Refuse<VisitService>({"Pick a service or enter a custom charge with an amount",
                                   "neither a service nor a custom charge was given"});
    }
    // The label is copied here before the next line moves it; in the other order the name would be
    // read from a moved-from string. For " Pansement " both fields hold "Pansement". `ServiceUuid`
    // stays unset, which marks the line as custom.
    p.Name = label;
    p.CustomLabel = std::move(label);
    p.Category = std::string(kCustomCategory);
    p.UnitPrice = request.unit_price;
    p.CustomReason = request.custom_reason;
  }

  auto row = q.UpsertVisitService(p);
  if (!row) return helpers::Fail<VisitService>(kAddFailed, row.error());

  // Must follow the insert and use the same `q`: the new line is not committed yet, so another
  // connection would not see it and the bill would miss it.
  if (auto st = payments_.RegenerateInTx(q, request.appointment_uuid, std::nullopt,
                                         payments::kReasonVisitServicesChanged, actor_uuid);
      !st) {
    return helpers::Fail<VisitService>(kPaymentUpdateFailed, st.error());
  }
  // Nothing is durable at this point; the caller still has to commit.
  return helpers::Success(hydrate(*row), kAdded);
}

Envelope<ListVisitServicesResponse> VisitServiceService::ListVisitServices(
    std::string_view appointment_uuid) {
  constexpr const char* kListFailed = "Failed to list the visit's services";
  // One snapshot, so the total is the total of the lines listed.
  auto tx = db_.Begin();
  if (!tx) return helpers::Fail<ListVisitServicesResponse>(kListFailed, tx.error());
  models::Queries q(*tx);
  auto rows = q.ListVisitServices(appointment_uuid);
  if (!rows) return helpers::Fail<ListVisitServicesResponse>(kListFailed, rows.error());
  auto total = q.GetVisitServicesTotal(appointment_uuid);
  if (!total) {
    return helpers::Fail<ListVisitServicesResponse>("Failed to total the visit's services",
                                                    total.error());
  }
  // The transaction has only read, so it needs no commit and simply ends with the function.
  ListVisitServicesResponse out;
  out.items.reserve(rows->size());
  for (const auto& row : *rows) out.items.push_back(hydrate(row));
  out.total = *total;
  return helpers::Success(std::move(out), "Visit services retrieved successfully");
}

Envelope<VisitService> VisitServiceService::DeleteVisitService(std::string_view uuid,
                                                               std::string_view actor_uuid) {
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<VisitService>(kRemoveFailed, tx.error());
  models::Queries q(*tx);

  // Read before the delete because the caller gives only the line's uuid: this row supplies the
  // visit to check, the bill to rebuild and the line to answer.
  auto line = q.GetVisitServiceByUUID(uuid);
  if (!line) {
    return helpers::NotFoundOrError<VisitService>(line.error(), "Failed to load the service line");
  }
  if (auto refused = CheckVisit(q, line->AppointmentUuid)) {
    return Refuse<VisitService>(std::move(*refused));
  }
  if (auto removed = q.SoftDeleteVisitService(uuid); !removed) {
    return helpers::NotFoundOrError<VisitService>(removed.error(), kRemoveFailed);
  }
  // Runs after the delete so that the rebuilt bill leaves the removed line out.
  if (auto st = payments_.RegenerateInTx(q, line->AppointmentUuid, std::nullopt,
                                         payments::kReasonVisitServicesChanged, actor_uuid);
      !st) {
    return helpers::Fail<VisitService>(kPaymentUpdateFailed, st.error());
  }
  if (auto st = tx->Commit(); !st) return helpers::Fail<VisitService>(kRemoveFailed, st.error());
  return helpers::Success(hydrate(*line), kRemoved);
}

}  // namespace norvessa::routes::visit_services
