/*
 * Reads, saves, soft-deletes and status moves of clinic visits, answered as envelopes that hold
 * either a record or a refusal. Single-record lookups go through the same list query as the visit
 * list, so both give records with the joined patient, practitioner and payment figures. Saves and
 * moves run in two layers: an inner step checks the rules and writes on a given transaction, and
 * an outer one begins, commits, reloads through the pool and writes audit entries. The inner step
 * never commits, so its caller must do so on success. Both paths share the one-visit-per-day
 * check, a save when patient or day changes and a move when a missed visit is reopened.
 */
#include "routes/appointments/services.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/practitioner.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::appointments {

namespace {

constexpr const char* kEntity = "appointment";
constexpr const char* kTransitionError = "invalid status transition";
// Also serves as a marker: MoveAppointmentStatus compares the answer's message with this text to
// detect a move that wrote nothing. Another answer using the same text would skip the audit and
// the reload.
constexpr const char* kSameStatusMessage = "Appointment already in that status";
constexpr const char* kSecondVisitMessage = "This patient already has an appointment today";
constexpr const char* kSecondVisitError = "patient already has an active appointment on this day";

using helpers::Fail;
using helpers::NotFoundOrError;
using helpers::Success;

// Trimmed and lower-cased, as the rule tables compare listed values.
std::string Canonical(std::string_view text) {
  // Blank text has to return early, because substr with npos as its start would throw. For "
  // Arrived " the first kept index is 2 and the last is 8, so 8 - 2 + 1 = 7 characters remain and
  // the result is "arrived".
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n\f\v");
  std::string out(text.substr(begin, end - begin + 1));
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 become where plain char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return out;
}

// Keeps letter case, unlike Canonical, so it is used for uuids and timestamps, while statuses and
// visit types go through Canonical.
std::string Trimmed(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(begin, end - begin + 1));
}

// The record of a written row, without the joined figures.
Appointment FromRow(const models::Appointment& row) {
  // Patient name, consultation count, amounts and the other joined fields keep the defaults of
  // Appointment. That is why the methods that own their transaction reload the visit after the
  // commit instead of answering with this record.
  Appointment a;
  a.id = row.ID;
  a.uuid = row.Uuid;
  a.patient_uuid = row.PatientUuid;
  a.practitioner_uuid = row.PractitionerUuid;
  a.scheduled_at = row.ScheduledAt;
  a.arrived_at = row.ArrivedAt;
  a.status = row.Status;
  a.visit_type = row.VisitType;
  a.notes = row.Notes;
  a.is_active = row.IsActive == 1;
  a.has_unresolved_conflict = row.HasUnresolvedConflict == 1;
  a.created_at = row.CreatedAt;
  a.updated_at = row.UpdatedAt;
  return a;
}

// The local day a visit falls on: its booked time's, else its creation's.
Result<std::string> VisitDay(const Appointment& a) {
  return helpers::LocalDateOf(a.scheduled_at ? *a.scheduled_at : a.created_at);
}

// For rules that say no, where there is no underlying error object to pass on as Fail does. The
// data is a blank Appointment, so callers must test success before reading it.
Envelope<Appointment> Refusal(std::string message, std::string error) {
  return Envelope<Appointment>(false, std::move(message), Appointment{}, std::move(error));
}

}  // namespace

// A limit of 0 or -5 gives 1000, 1 stays 1 (which findByUUID relies on), and 7000 is cut to 5000.
std::int64_t ResolveRowLimit(std::int64_t limit) {
  if (limit <= 0) return 1000;
  return std::min<std::int64_t>(limit, 5000);
}

Appointment toAppointment(const models::ListAppointmentsRow& row) {
  Appointment a;
  a.id = row.ID;
  a.uuid = row.Uuid;
  a.patient_uuid = row.PatientUuid;
  a.practitioner_uuid = row.PractitionerUuid;
  a.scheduled_at = row.ScheduledAt;
  a.arrived_at = row.ArrivedAt;
  a.status = row.Status;
  a.visit_type = row.VisitType;
  a.notes = row.Notes;
  a.is_active = row.IsActive == 1;
  a.created_at = row.CreatedAt;
  a.updated_at = row.UpdatedAt;
  a.has_unresolved_conflict = row.HasUnresolvedConflict == 1;
  // From here on the values come from the list query's joins and have no counterpart in FromRow; a
  // new joined column must be copied here to reach callers.
  a.patient_name = row.PatientName;
  a.patient_phone = row.PatientPhone;
  a.patient_photo_filename = row.PatientPhotoFilename;
  a.practitioner_name = row.PractitionerName;
  a.practitioner_specialty = row.PractitionerSpecialty;
  a.consultation_count = row.ConsultationCount;
  a.severe_allergy_count = row.SevereAllergyCount;
  a.expected_amount = row.ExpectedAmount;
  a.amount_paid = row.AmountPaid;
  a.payment_missing = row.PaymentMissing == 1;
  return a;
}

// The pool is held by reference and must outlive the service. The payment service is given the
// member clock_, not the parameter, which has already been moved from; this works because clock_
// is declared before payments_ and so is initialised first.
AppointmentService::AppointmentService(database::Pool& pool, std::shared_ptr<const Clock> clock)
    : db_(pool), clock_(std::move(clock)), payments_(pool, clock_) {}

// ---- reads ----

Result<helpers::InstantRange> AppointmentService::resolveRange(
    const ListAppointmentsRequest& request) {
  // An explicit bound wins over the day: with both `from` and `day` set, the day is ignored. One
  // bound alone is enough, and the other is then passed on empty.
  if (!request.from.empty() || !request.to.empty()) {
    return helpers::InstantRange{request.from, request.to};
  }
  if (!request.day.empty()) return helpers::DaysRange(request.day, request.days);
  return helpers::InstantRange{};
}

Result<std::vector<Appointment>> AppointmentService::list(models::Queries& q,
                                                          const ListAppointmentsRequest& request) {
  // A range that cannot be resolved ends the call here, before the query runs.
  NV_ASSIGN_OR_RETURN(helpers::InstantRange range, resolveRange(request));
  models::ListAppointmentsParams p;
  p.Uuid = request.uuid;
  p.ExcludeUuid = request.exclude_uuid;
  p.PatientUuid = request.patient_uuid;
  p.PractitionerUuid = request.practitioner_uuid;
  p.Status = request.status;
  p.VisitType = request.visit_type;
  p.From = std::move(range.start);
  p.To = std::move(range.end);
  p.WalkInsOnly = request.walk_ins_only ? 1 : 0;
  p.ScheduledOnly = request.scheduled_only ? 1 : 0;
  p.ActiveOnly = request.active_only ? 1 : 0;
  models::SetPatientListSearch(p, request.search);
  p.Limit = ResolveRowLimit(request.limit);
  NV_ASSIGN_OR_RETURN(std::vector<models::ListAppointmentsRow> rows, q.ListAppointments(p));
  std::vector<Appointment> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(toAppointment(row));
  return out;
}

Result<Appointment> AppointmentService::findByUUID(models::Queries& q, std::string_view uuid) {
  ListAppointmentsRequest request;
  request.uuid = std::string(uuid);
  request.limit = 1;
  NV_ASSIGN_OR_RETURN(std::vector<Appointment> rows, list(q, request));
  // An empty list is a success for the query, so it is turned into the no-rows error here. Callers
  // depend on that to tell a missing visit from a failed read.
  if (rows.empty()) return norvessa::Fail(NoRowsError());
  return std::move(rows.front());
}

Envelope<Appointment> AppointmentService::GetAppointmentByUUID(std::string_view uuid) {
  models::Queries q(db_);
  auto found = findByUUID(q, Trimmed(uuid));
  if (!found) return NotFoundOrError<Appointment>(found.error(), "Failed to retrieve appointment");
  return Success(std::move(*found), "Appointment retrieved successfully");
}

Envelope<std::vector<Appointment>> AppointmentService::ListAppointments(
    const ListAppointmentsRequest& request) {
  models::Queries q(db_);
  auto rows = list(q, request);
  if (!rows) return Fail<std::vector<Appointment>>("Failed to list appointments", rows.error());
  return Success(std::move(*rows), "Appointments retrieved successfully");
}

Envelope<Appointment> AppointmentService::DeleteAppointment(std::string_view uuid) {
  models::Queries q(db_);
  const std::string id = Trimmed(uuid);
  // Loaded before the delete because this record is the answer: the caller gets the visit as it
  // stood before it was removed.
  auto found = findByUUID(q, id);
  if (!found) return NotFoundOrError<Appointment>(found.error(), "Failed to load appointment");
  auto deleted = q.SoftDeleteAppointment(id);
  if (!deleted)
    return NotFoundOrError<Appointment>(deleted.error(), "Failed to delete appointment");
  return Success(std::move(*found), "Appointment deleted successfully");
}

// ---- saves ----

std::optional<Envelope<Appointment>> AppointmentService::checkOneVisitPerDay(
    models::Queries& q, std::string_view patient_uuid, std::string_view day,
    std::string_view exclude_uuid) {
  // An empty optional means the visit may go ahead. A filled one is the finished answer to return,
  // whether the rule refused or the day or the count could not be worked out, so a failed check
  // also blocks the write.
  auto bounds = helpers::DayRange(day);
  if (!bounds) return Fail<Appointment>("Invalid scheduled time", bounds.error());
  // The excluded uuid lets a visit that is already stored be checked without counting itself.
  auto count = q.CountPatientAppointmentsOnDay(
      {std::string(patient_uuid), std::string(exclude_uuid), bounds->start, bounds->end});
  if (!count)
    return Fail<Appointment>("Failed to check for an existing appointment", count.error());
  if (*count > 0) return Refusal(kSecondVisitMessage, kSecondVisitError);
  return std::nullopt;
}

AppointmentService::UpsertOutcome AppointmentService::upsertTx(
    models::Queries& q, const UpsertAppointmentRequest& req) {
  // Each early exit leaves `stored` empty, so only a successful update hands the earlier record to
  // the audit.
  auto refuse = [](Envelope<Appointment> answer) {
    return UpsertOutcome{std::move(answer), std::nullopt};
  };
  const bool create = !req.uuid || req.uuid->empty();
  const std::string uuid = create ? helpers::GenerateUUID() : Trimmed(*req.uuid);
  const std::string patient_uuid = Trimmed(req.patient_uuid);

  // Stays empty both when no time was sent and when the sent one is blank. In an update either
  // case keeps the stored time, and in a creation it makes a walk-in.
  std::optional<std::string> scheduled;
  if (req.scheduled_at) {
    const std::string sent = Trimmed(*req.scheduled_at);
    if (!sent.empty()) {
      // Normalised before use because the later test for an unchanged time compares it with the
      // stored value as text; the same instant written in another form would otherwise look like a
      // new booking.
      auto normalized = helpers::NormalizeISOTimestamp(sent);
      if (!normalized)
        return refuse(Fail<Appointment>("Invalid scheduled time", normalized.error()));
      scheduled = std::move(*normalized);
    }
  }

  // The visit as it was before this save. It supplies the values the request leaves out, decides
  // whether patient or day changed, and ends up as the "before" side of the audit.
  std::optional<Appointment> stored;
  if (!create) {
    auto found = findByUUID(q, uuid);
    if (!found) {
      if (IsNoRows(found.error())) {
        return refuse(Fail<Appointment>("Appointment not found", found.error()));
      }
      return refuse(Fail<Appointment>("Failed to load the appointment", found.error()));
    }
    stored = std::move(*found);
  }
  const bool patient_changed = stored && stored->patient_uuid != patient_uuid;
  // The patient may be swapped only while the visit is still scheduled; later states keep the
  // patient they were reached with.
  if (patient_changed && stored->status != kStatusScheduled) {
    return refuse(Refusal("This appointment's patient can no longer be changed",
                          "cannot change patient once an appointment has moved past scheduled"));
  }
  if (patient_changed) {
    // The bill of the visit names its patient; moving the visit would leave it with the first.
    auto payment = q.GetPaymentByAppointment(uuid);
    if (payment) {
      return refuse(
          Refusal("This visit's patient can no longer be changed", "appointment has a payment"));
    }
    // No rows is the result that lets the change continue. Any other error refuses it, since the
    // absence of a payment has not been established.
    if (!IsNoRows(payment.error())) {
      return refuse(Fail<Appointment>("Failed to load the appointment", payment.error()));
    }
  }

  // A stored time sent back unchanged is no new booking: this morning's visit stays editable.
  if (scheduled && (!stored || stored->scheduled_at != scheduled) &&
      helpers::IsTimestampInPast(*scheduled, *clock_)) {
    // At 14:00, a stored 09:00 sent back as it was passes, while changing it to 10:00 ends here. A
    // new visit has no stored time, so a past time is refused for it outright.
    return refuse(Refusal("Appointment cannot be scheduled in the past",
                          "Appointment cannot be scheduled in the past"));
  }

  models::UpsertAppointmentParams p;
  p.Uuid = uuid;
  p.PatientUuid = patient_uuid;
  const std::string sent_practitioner =
      req.practitioner_uuid ? Trimmed(*req.practitioner_uuid) : std::string();
  // A blank practitioner counts as not sent. The order is the one sent, then the stored one, and
  // only a new visit falls through to looking up an active practitioner.
  if (!sent_practitioner.empty()) {
    p.PractitionerUuid = sent_practitioner;
  } else if (stored) {
    p.PractitionerUuid = stored->practitioner_uuid;
  } else {
    auto only = helpers::ResolveActivePractitionerUUID(q, std::nullopt);
    if (!only) return refuse(Fail<Appointment>("No practitioner available", only.error()));
    p.PractitionerUuid = std::move(*only);
  }
  // The whole row is written, so a field missing from the request must be filled from the stored
  // visit or the save would wipe it.
  p.ScheduledAt = scheduled ? scheduled : (stored ? stored->scheduled_at : std::nullopt);
  const std::string sent_type = req.visit_type ? Canonical(*req.visit_type) : std::string();
  p.VisitType = !sent_type.empty()
                    ? sent_type
                    : (stored ? stored->visit_type : std::string(kVisitConsultation));
  // Only presence counts here, unlike the practitioner, time and type: notes sent as an empty
  // string replace the stored ones.
  p.Notes = req.notes ? req.notes : (stored ? stored->notes : std::nullopt);
  // A save carries the status over unchanged; the one change it can make is the arrival step after
  // the write.
  p.Status = stored ? stored->status : std::string(kStatusScheduled);

  // One open visit per patient per day.
  Result<std::string> new_day = p.ScheduledAt ? helpers::LocalDateOf(*p.ScheduledAt)
                                : stored      ? helpers::LocalDateOf(stored->created_at)
                                              : Result<std::string>(helpers::TodayISODate(*clock_));
  if (!new_day) return refuse(Fail<Appointment>("Invalid scheduled time", new_day.error()));
  // An update that keeps both patient and day skips the count, so editing notes is not held up by
  // the rule. Moving a visit from Monday to Tuesday makes the two days differ and runs it; a new
  // time within Monday does not.
  bool check_day = create || patient_changed;
  if (!check_day) {
    // Reached only in an update, so `stored` is filled. VisitDay follows the same order as the new
    // day above, booked time before creation time, which keeps the two comparable.
    auto stored_day = VisitDay(*stored);
    if (!stored_day) return refuse(Fail<Appointment>("Invalid scheduled time", stored_day.error()));
    check_day = *stored_day != *new_day;
  }
  if (check_day) {
    // Checks the patient from the request, so a visit handed to someone else is measured against
    // the new patient's day.
    if (auto refused = checkOneVisitPerDay(q, patient_uuid, *new_day, create ? "" : uuid)) {
      return refuse(std::move(*refused));
    }
  }

  auto row = q.UpsertAppointment(p);
  if (!row) return refuse(Fail<Appointment>("Failed to save appointment", row.error()));
  // Tests the status of the row just written, so sending the arrived flag again for a visit that
  // has moved on changes nothing. The result replaces `row`, which makes the answer show the
  // second write.
  if (req.arrived.value_or(false) && row->Status == kStatusScheduled) {
    row = q.SetAppointmentStatus({kStatusArrived, std::nullopt, uuid});
    if (!row) return refuse(Fail<Appointment>("Failed to mark the patient arrived", row.error()));
  }
  return UpsertOutcome{Success(FromRow(*row), "Appointment saved successfully"), std::move(stored)};
}

Envelope<Appointment> AppointmentService::UpsertAppointmentTx(
    models::Queries& q, const UpsertAppointmentRequest& request, std::string_view) {
  // The earlier record is dropped and the actor is not used: this path writes no audit entry.
  return upsertTx(q, request).answer;
}

Envelope<Appointment> AppointmentService::UpsertAppointment(const UpsertAppointmentRequest& request,
                                                            std::string_view actor) {
  // BEGIN IMMEDIATE takes the write lock before the checks read anything, so no other writer can
  // add a visit between the day count and the save.
  auto tx = db_.BeginImmediate();
  if (!tx) return Fail<Appointment>("Failed to start saving the appointment", tx.error());
  models::Queries q(*tx);
  UpsertOutcome outcome = upsertTx(q, request);
  // Leaves before Commit, so a refusal or failed write is never committed.
  if (!outcome.answer.success) return std::move(outcome.answer);
  if (auto st = tx->Commit(); !st)
    return Fail<Appointment>("Failed to save appointment", st.error());

  models::Queries pool_q(db_);
  // The uuid comes from the answer, not the request, because a new visit gets its uuid inside
  // upsertTx.
  auto reloaded = findByUUID(pool_q, outcome.answer.data.uuid);
  if (!reloaded) {
    // The save is already committed at this point, and the message says so; sending a creation
    // again would be a second attempt, not a first.
    return Fail<Appointment>("Appointment saved, but failed to reload it", reloaded.error());
  }
  // Filled only for updates, so a creation logs no changes here. The comparison uses the reloaded
  // visit, that is, what was actually stored.
  if (outcome.stored) {
    const Appointment& before = *outcome.stored;
    const Appointment& after = *reloaded;
    auto text = [](const std::string& s) { return std::optional<std::string>(s); };
    helpers::LogAuditWithChanges(
        db_, actor, "update", kEntity, after.uuid,
        {helpers::ChangedPtr("patientUuid", text(before.patient_uuid), text(after.patient_uuid)),
         helpers::ChangedPtr("practitionerUuid", text(before.practitioner_uuid),
                             text(after.practitioner_uuid)),
         helpers::ChangedPtr("scheduledAt", before.scheduled_at, after.scheduled_at),
         helpers::ChangedPtr("visitType", text(before.visit_type), text(after.visit_type)),
         helpers::ChangedPtr("notes", before.notes, after.notes)});
  }
  return Success(std::move(*reloaded), "Appointment saved successfully");
}

// ---- status moves ----

StatusMove AppointmentService::SetAppointmentStatusTx(models::Queries& q,
                                                      const SetAppointmentStatusRequest& request,
                                                      std::string_view actor) {
  StatusMove move;
  const std::string uuid = Trimmed(request.uuid);
  const std::string target = Canonical(request.status);
  auto found = findByUUID(q, uuid);
  if (!found) {
    move.answer = NotFoundOrError<Appointment>(found.error(), "Failed to load appointment");
    return move;
  }
  const Appointment& current = *found;
  // Set before the rules are applied, so a refused move still reports the status it started from.
  move.previous_status = current.status;

  // Must come before the refusals below: cancelling a cancelled visit again then succeeds without
  // a write instead of being rejected as a bad transition.
  if (target == current.status) {
    move.answer = Success(current, kSameStatusMessage);
    return move;
  }
  if (current.status == kStatusCancelled) {
    move.answer = Refusal("This appointment is cancelled and its status can no longer be changed",
                          kTransitionError);
    return move;
  }
  // A completed visit has one way out, cancellation, and a cancelled one has none, so completing
  // and then cancelling is final.
  if (current.status == kStatusDone && target != kStatusCancelled) {
    move.answer = Refusal("This visit is already completed and can only be cancelled from here",
                          kTransitionError);
    return move;
  }
  if (current.status == kStatusNoShow && target != kStatusScheduled) {
    move.answer =
        Refusal(fmt::format("This appointment is already {} and can only be reopened as scheduled",
                            current.status),
                kTransitionError);
    return move;
  }
  // Checking in needs at least one service on the visit. A failed lookup refuses the move too,
  // rather than being taken as an empty list.
  if (target == kStatusArrived) {
    auto services = q.ListVisitServices(uuid);
    if (!services) {
      move.answer = Fail<Appointment>("Failed to check the visit's services", services.error());
      return move;
    }
    if (services->empty()) {
      move.answer = Refusal("Add at least one service before checking in this patient",
                            "Add at least one service before checking in this patient");
      return move;
    }
  }
  // The transition rule above leaves scheduled as the only target here. The day check comes before
  // the payment is reopened, so a visit that clashes is refused before any payment is touched.
  if (current.status == kStatusNoShow) {
    // Reopened, the visit is open again: the patient may hold only one open visit that day.
    auto day = VisitDay(current);
    if (!day) {
      move.answer = Fail<Appointment>("Invalid scheduled time", day.error());
      return move;
    }
    if (auto refused = checkOneVisitPerDay(q, current.patient_uuid, *day, uuid)) {
      move.answer = std::move(*refused);
      return move;
    }
    auto reopened = payments_.ReopenPaymentForAppointment(q, uuid, actor);
    if (!reopened) {
      move.answer = Fail<Appointment>("Failed to reopen the visit's payment", reopened.error());
      return move;
    }
    move.reopened_payment = std::move(*reopened);
  }

  auto row = q.SetAppointmentStatus({target, request.notes, uuid});
  if (!row) {
    move.answer = NotFoundOrError<Appointment>(row.error(), "Failed to update appointment");
    // The caller is expected to roll back, which undoes the reopening as well, so the payment must
    // not be announced.
    move.reopened_payment.reset();
    return move;
  }
  move.answer = Success(FromRow(*row), "Appointment updated successfully");
  return move;
}

StatusMove AppointmentService::MoveAppointmentStatus(const SetAppointmentStatusRequest& request,
                                                     std::string_view actor) {
  StatusMove move;
  auto tx = db_.BeginImmediate();
  if (!tx) {
    move.answer = Fail<Appointment>("Failed to update appointment", tx.error());
    return move;
  }
  models::Queries q(*tx);
  move = SetAppointmentStatusTx(q, request, actor);
  // No commit follows, and the payment is cleared so that the caller does not announce a change
  // that was not kept.
  if (!move.answer.success) {
    move.reopened_payment.reset();
    return move;
  }
  if (auto st = tx->Commit(); !st) {
    move.answer = Fail<Appointment>("Failed to update appointment", st.error());
    move.reopened_payment.reset();
    return move;
  }
  // The visit was not changed, and the answer already came from the list query with its joined
  // figures, so neither audit nor reload is needed.
  if (move.answer.message == kSameStatusMessage) return move;

  // Logged after the commit, so the entry describes a change that holds, and before the reload, so
  // a failed reload does not lose it.
  if (move.reopened_payment) {
    helpers::LogAudit(db_, actor, "update", "payment", move.reopened_payment->Uuid, std::nullopt);
  }
  models::Queries pool_q(db_);
  auto reloaded = findByUUID(pool_q, move.answer.data.uuid);
  if (!reloaded) {
    // Only the answer turns into a failure. The move is committed, so the reopened payment stays
    // in the result for the caller to announce.
    move.answer = NotFoundOrError<Appointment>(reloaded.error(), "Failed to reload appointment");
    return move;
  }
  move.answer = Success(std::move(*reloaded), "Appointment updated successfully");
  return move;
}

Envelope<Appointment> AppointmentService::SetAppointmentStatus(
    const SetAppointmentStatusRequest& request, std::string_view actor) {
  // Drops the reopened payment and the previous status; callers that must announce the payment use
  // MoveAppointmentStatus.
  return MoveAppointmentStatus(request, actor).answer;
}

}  // namespace norvessa::routes::appointments
