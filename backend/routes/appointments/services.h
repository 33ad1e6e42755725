#pragma once

// AppointmentService: the clinic's visits, booked ones with a time and walk-ins without,
// under the booking rules; their status moves; their soft deletion; the visit list with its
// joined figures; and the day board, the queue and the slot check over that list.
//
// "Local" is the server station's time zone, and days are local calendar days through the
// shared day ranges. No operation here broadcasts or wakes the sync engine; only the reopening
// of a missed visit touches its payment, inside the move's own transaction.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/helpers/timestamps.h"
#include "core/types/response.h"
#include "routes/appointments/types.h"
#include "routes/payments/services.h"

namespace norvessa::routes::appointments {

template <class T>
using Envelope = types::APIResponse<T>;

// The answer of a status move, and the payment it reopened (a missed visit set back to
// "scheduled"), which the caller announces after the commit.
struct StatusMove {
  Envelope<Appointment> answer;
  std::optional<models::Payment> reopened_payment;
  // The status read inside the move's transaction; empty when the read failed.
  std::string previous_status;
};

// 1000 when not positive, at most 5000.
std::int64_t ResolveRowLimit(std::int64_t limit);

Appointment toAppointment(const models::ListAppointmentsRow& row);

class AppointmentService {
 public:
  explicit AppointmentService(database::Pool& pool,
                              std::shared_ptr<const Clock> clock = SystemClock::Shared());

  // ---- on a caller's transaction: the checks and writes, no reload; on a refusal the
  // caller rolls back ----
  Envelope<Appointment> UpsertAppointmentTx(models::Queries& q,
                                            const UpsertAppointmentRequest& request,
                                            std::string_view actor);
  StatusMove SetAppointmentStatusTx(models::Queries& q, const SetAppointmentStatusRequest& request,
                                    std::string_view actor);
  // The list query with the uuid filter and limit 1; the no-rows error when nothing is found.
  Result<Appointment> findByUUID(models::Queries& q, std::string_view uuid);

  // ---- each in its own BEGIN IMMEDIATE transaction, then the reload and the audit ----
  Envelope<Appointment> UpsertAppointment(const UpsertAppointmentRequest& request,
                                          std::string_view actor);
  Envelope<Appointment> SetAppointmentStatus(const SetAppointmentStatusRequest& request,
                                             std::string_view actor = {});
  // The same move, with the reopened payment for the caller to announce.
  StatusMove MoveAppointmentStatus(const SetAppointmentStatusRequest& request,
                                   std::string_view actor);

  Envelope<Appointment> GetAppointmentByUUID(std::string_view uuid);
  Envelope<Appointment> DeleteAppointment(std::string_view uuid);
  Envelope<std::vector<Appointment>> ListAppointments(const ListAppointmentsRequest& request);

  // ---- the day board and the queue: reads only ----
  // An empty day is today. The lists keep queue order and hold at most 1000 visits; the
  // counts are not limited.
  Envelope<DayBoard> GetDayBoard(std::string_view day);
  Envelope<AppointmentStats> GetAppointmentStats(std::string_view day);
  // Today's arrived patient with the earliest booked time, else arrival, else creation; on
  // equal times the first in queue order. Nothing is changed.
  Envelope<CallNextPatientResponse> CallNextPatient(std::string_view practitioner_uuid);
  Envelope<SlotCheck> CheckSlot(const SlotCheckRequest& request);

  // The date bounds of a list request: `from`/`to` as given when either is set, else the
  // local days from `day`, else none.
  Result<helpers::InstantRange> resolveRange(const ListAppointmentsRequest& request);
  Result<std::vector<Appointment>> list(models::Queries& q, const ListAppointmentsRequest& request);

  const Clock& clock() const { return *clock_; }
  payments::PaymentService& payments() { return payments_; }

 private:
  // Local midnight of the day (today when empty) to the next local midnight.
  Result<helpers::InstantRange> dayBounds(std::string_view day) const;
  struct UpsertOutcome {
    Envelope<Appointment> answer;
    std::optional<Appointment> stored;
  };
  UpsertOutcome upsertTx(models::Queries& q, const UpsertAppointmentRequest& request);
  // Refuses a second open visit of the patient on the local day `day`.
  std::optional<Envelope<Appointment>> checkOneVisitPerDay(models::Queries& q,
                                                           std::string_view patient_uuid,
                                                           std::string_view day,
                                                           std::string_view exclude_uuid);

  database::Pool& db_;
  std::shared_ptr<const Clock> clock_;
  payments::PaymentService payments_;
};

}  // namespace norvessa::routes::appointments
