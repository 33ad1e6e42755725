/*
 * Reads, deletes and saves consultations; single reads and lists share one query and one mapping.
 * A save works in one transaction: it loads the stored row, lays the request over it, checks the
 * visit and the patient, writes the row and moves the visit's status. Refusals over the visit or
 * the patient return before the commit. The visit's broadcast, its payment, the reload and the
 * audit of an update come after it, and a payment that fails then becomes a warning on a
 * successful answer.
 */
#include "routes/consultations/services.h"

#include <utility>

#include "core/base/log.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/practitioner.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::consultations {

namespace {

constexpr const char* kEntity = "consultation";
constexpr const char* kSaveFailed = "Failed to save the consultation";

using appointments::Appointment;
using helpers::Fail;
using helpers::NotFoundOrError;
using helpers::Success;

// Cuts whitespace at both ends; a text of whitespace alone becomes empty. For "  ab " begin is 2
// and end is 3, so the length is 3 - 2 + 1 = 2.
std::string Trimmed(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(begin, end - begin + 1));
}

// Absent and empty count alike here, whereas Merge takes an empty text as a value to store.
bool Given(const std::optional<std::string>& value) { return value && !value->empty(); }

// A settled visit stays as it is unless the save completes it.
bool Settled(std::string_view status) {
  return status == appointments::kStatusDone || status == appointments::kStatusCancelled ||
         status == appointments::kStatusNoShow;
}

// The request's value when present (an empty text included), else the stored one on update
// and NULL on create.
std::optional<std::string> Merge(const std::optional<std::string>& sent,
                                 const std::optional<std::string>* stored) {
  // So a client clears a field by sending "" and keeps it by leaving it out: over a stored
  // "Cough", "" gives "" and nothing gives "Cough".
  if (sent) return sent;
  return stored ? *stored : std::nullopt;
}

// A failure after the commit, or a refusal in the transaction, whose message is its text.
Envelope<Consultation> Refusal(const Error& error) {
  return Envelope<Consultation>(false, error.message, Consultation{}, error.message);
}

}  // namespace

// The one mapping for single reads, lists and the save's before and after. A column added to the
// row must be copied here to reach them. The two flags are integers in the row, and 1 alone counts
// as true.
Consultation toConsultation(const models::ListConsultationsRow& row) {
  Consultation c;
  c.id = row.ID;
  c.uuid = row.Uuid;
  c.patient_uuid = row.PatientUuid;
  c.appointment_uuid = row.AppointmentUuid;
  c.practitioner_uuid = row.PractitionerUuid;
  c.consultation_date = row.ConsultationDate;
  c.follow_up_date = row.FollowUpDate;
  c.weight = row.Weight;
  c.height = row.Height;
  c.blood_pressure = row.BloodPressure;
  c.temperature = row.Temperature;
  c.motif = row.Motif;
  c.exam_notes = row.ExamNotes;
  c.diagnosis = row.Diagnosis;
  c.plan = row.Plan;
  c.created_at = row.CreatedAt;
  c.updated_at = row.UpdatedAt;
  c.has_unresolved_conflict = row.HasUnresolvedConflict == 1;
  c.patient_name = row.PatientName;
  c.patient_phone = row.PatientPhone;
  c.patient_photo_filename = row.PatientPhotoFilename;
  c.patient_date_of_birth = row.PatientDateOfBirth;
  c.patient_sex = row.PatientSex;
  c.practitioner_name = row.PractitionerName;
  c.practitioner_specialty = row.PractitionerSpecialty;
  c.appointment_scheduled_at = row.AppointmentScheduledAt;
  c.appointment_status = row.AppointmentStatus;
  c.prescription_count = row.PrescriptionCount;
  c.expected_amount = row.ExpectedAmount;
  c.amount_paid = row.AmountPaid;
  c.payment_missing = row.PaymentMissing == 1;
  return c;
}

// `broadcaster` may be null, and a save then announces no visit. `clock` must not be null: it
// gives the date of a new consultation that was sent without one.
ConsultationService::ConsultationService(database::Pool& pool,
                                         appointments::AppointmentService& appointments,
                                         payments::PaymentService& payments,
                                         broadcast::Broadcaster* broadcaster,
                                         std::shared_ptr<const Clock> clock)
    : db_(pool),
      appointments_(appointments),
      payments_(payments),
      broadcaster_(broadcaster),
      clock_(std::move(clock)) {}

// ---- reads ----

Result<Consultation> ConsultationService::findByUUID(models::Queries& q, std::string_view uuid) {
  // Takes the caller's Queries, so a save can read inside its transaction. The list query reports
  // a missing row as an empty list; it becomes NoRowsError here, which lets callers tell "not
  // found" from a failed query.
  models::ListConsultationsParams p;
  p.Uuid = std::string(uuid);
  p.Limit = 1;
  NV_ASSIGN_OR_RETURN(std::vector<models::ListConsultationsRow> rows, q.ListConsultations(p));
  if (rows.empty()) return norvessa::Fail(NoRowsError());
  return toConsultation(rows.front());
}

Envelope<Consultation> ConsultationService::GetConsultationByUUID(std::string_view uuid) {
  models::Queries q(db_);
  auto found = findByUUID(q, Trimmed(uuid));
  if (!found) {
    return NotFoundOrError<Consultation>(found.error(), "Failed to retrieve the consultation");
  }
  return Success(std::move(*found), "Consultation retrieved successfully");
}

Envelope<Consultation> ConsultationService::GetConsultationByAppointment(
    std::string_view appointment_uuid) {
  models::Queries q(db_);
  models::ListConsultationsParams p;
  p.AppointmentUuid = Trimmed(appointment_uuid);
  // If several consultations name the visit, the first row of the query is the answer.
  p.Limit = 1;
  auto rows = q.ListConsultations(p);
  if (!rows) return Fail<Consultation>("Failed to retrieve the consultation", rows.error());
  // No rows is not an error of the list query, so the not-found answer is made by hand here.
  if (rows->empty()) {
    return Envelope<Consultation>(false, helpers::kNotFoundMessage, Consultation{},
                                  helpers::kNotFoundError);
  }
  return Success(toConsultation(rows->front()), "Consultation retrieved successfully");
}

Envelope<std::vector<Consultation>> ConsultationService::ListConsultations(
    const ListConsultationsRequest& request) {
  models::Queries q(db_);
  models::ListConsultationsParams p;
  p.PatientUuid = request.patient_uuid;
  p.AppointmentUuid = request.appointment_uuid;
  p.PractitionerUuid = request.practitioner_uuid;
  p.From = request.from;
  p.To = request.to;
  models::SetPatientListSearch(p, request.search);
  // The same limit rule as the appointment lists; the raw number from the query string never
  // reaches the database.
  p.Limit = appointments::ResolveRowLimit(request.limit);
  auto rows = q.ListConsultations(p);
  if (!rows) return Fail<std::vector<Consultation>>("Failed to list consultations", rows.error());
  std::vector<Consultation> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(toConsultation(row));
  return Success(std::move(out), "Consultations retrieved successfully");
}

Envelope<Consultation> ConsultationService::DeleteConsultation(std::string_view uuid) {
  models::Queries q(db_);
  const std::string id = Trimmed(uuid);
  // Loaded first because the answer, and the audit entry made from it, carry the deleted
  // consultation, which can't be found afterwards.
  auto found = findByUUID(q, id);
  if (!found) return NotFoundOrError<Consultation>(found.error(), "Failed to load the consultation");
  auto deleted = q.SoftDeleteConsultation(id);
  if (!deleted) {
    return NotFoundOrError<Consultation>(deleted.error(), "Failed to delete the consultation");
  }
  return Success(std::move(*found), "Consultation deleted successfully");
}

// ---- save ----

Result<ConsultationService::VisitStep> ConsultationService::syncAppointment(
    models::Queries& q, const UpsertConsultationRequest& request,
    std::optional<Appointment> appointment) {
  // An empty step means there is no visit: the caller then announces nothing and ensures no
  // payment.
  VisitStep step;
  if (!appointment) return step;
  const bool complete = request.complete_visit.value_or(false);
  // A visit already done stays done when its consultation is edited without complete_visit. It is
  // still handed back, so its payment is ensured, but `announce` stays false.
  if (!complete && Settled(appointment->status)) {
    step.appointment = std::move(appointment);
    return step;
  }
  appointments::SetAppointmentStatusRequest move;
  move.uuid = appointment->uuid;
  move.status = complete ? appointments::kStatusDone : appointments::kStatusInConsultation;
  // Runs on the caller's Queries, so the move belongs to the save's transaction. A refusal is
  // passed up as an Error with the same text.
  appointments::StatusMove moved = appointments_.SetAppointmentStatusTx(q, move, {});
  if (!moved.answer.success) return norvessa::Fail(MakeError(moved.answer.error));
  step.appointment = std::move(moved.answer.data);
  // Only a note for the caller, which broadcasts after the commit.
  step.announce = true;
  return step;
}

Envelope<Consultation> ConsultationService::UpsertConsultation(
    const UpsertConsultationRequest& req, std::string_view actor) {
  const bool create = !Given(req.uuid);
  const std::string uuid = create ? helpers::GenerateUUID() : Trimmed(*req.uuid);
  const std::string patient_uuid = Trimmed(req.patient_uuid);

  // Begun before the first read, so the stored row that is merged and the row written back belong
  // to the same transaction.
  auto tx = db_.BeginImmediate();
  if (!tx) return Fail<Consultation>("Failed to start saving the consultation", tx.error());
  models::Queries q(*tx);

  // Set exactly when this is an update; the code below relies on `stored` and `create` being
  // opposites.
  std::optional<Consultation> stored;
  if (!create) {
    auto found = findByUUID(q, uuid);
    if (!found) {
      // A uuid that was sent must name a stored consultation; an unknown one is refused rather
      // than saved as new.
      if (IsNoRows(found.error())) return Fail<Consultation>("Consultation not found", found.error());
      return Fail<Consultation>("Failed to load the consultation", found.error());
    }
    stored = std::move(*found);
  }

  models::UpsertConsultationParams p;
  p.Uuid = uuid;
  p.PatientUuid = patient_uuid;
  // A uuid sent is trimmed, an absent one keeps the stored link, and an empty one goes through
  // Merge as "", so that no visit is looked up below.
  p.AppointmentUuid = Given(req.appointment_uuid)
                          ? std::optional<std::string>(Trimmed(*req.appointment_uuid))
                          : Merge(req.appointment_uuid, stored ? &stored->appointment_uuid : nullptr);

  // The visit the saved row names, read here so that its move and the save are one write.
  // A visit the request links the consultation to must be live; the visit it already had,
  // deleted since, is left behind, so the doctor's edit is not lost with it (the editor
  // sends the stored visit back on every save).
  const bool keeps_visit = stored && stored->appointment_uuid && Given(p.AppointmentUuid) &&
                           *stored->appointment_uuid == *p.AppointmentUuid;
  // Stays empty when no visit is named, or when the one already linked is gone; the save then goes
  // on without a status move or a payment.
  std::optional<Appointment> visit;
  if (Given(p.AppointmentUuid)) {
    auto found = appointments_.findByUUID(q, *p.AppointmentUuid);
    if (found) {
      visit = std::move(*found);
    } else if (!IsNoRows(found.error())) {
      return Fail<Consultation>(kSaveFailed, found.error());
    } else if (Given(req.appointment_uuid) && !keeps_visit) {
      return Envelope<Consultation>(false, helpers::kNotFoundError, Consultation{},
                                    helpers::kNotFoundError);
    }
  }

  // The first source that has a practitioner wins: the request, the stored row, the visit, then
  // the active practitioner. The stored one stands before the visit, so linking another visit in
  // an edit does not change the author.
  if (Given(req.practitioner_uuid)) {
    p.PractitionerUuid = Trimmed(*req.practitioner_uuid);
  } else if (stored) {
    p.PractitionerUuid = stored->practitioner_uuid;
  } else if (visit && !visit->practitioner_uuid.empty()) {
    p.PractitionerUuid = visit->practitioner_uuid;
  } else {
    auto only = helpers::ResolveActivePractitionerUUID(q, std::nullopt);
    if (!only) return Fail<Consultation>("No practitioner available", only.error());
    p.PractitionerUuid = std::move(*only);
  }

  // Uses Given and not Merge, so an empty date can't blank the column: with "" an update keeps the
  // stored date and a new consultation gets today's from the clock.
  p.ConsultationDate = Given(req.consultation_date) ? *req.consultation_date
                       : stored                     ? stored->consultation_date
                                                    : helpers::TodayISODate(*clock_);
  // Points at the stored field, or is null on create, which makes Merge give NULL for a field that
  // was not sent.
  auto from_stored = [&](const std::optional<std::string> Consultation::*field) {
    return stored ? &((*stored).*field) : nullptr;
  };
  p.FollowUpDate = Merge(req.follow_up_date, from_stored(&Consultation::follow_up_date));
  p.Weight = Merge(req.weight, from_stored(&Consultation::weight));
  p.Height = Merge(req.height, from_stored(&Consultation::height));
  p.BloodPressure = Merge(req.blood_pressure, from_stored(&Consultation::blood_pressure));
  p.Temperature = Merge(req.temperature, from_stored(&Consultation::temperature));
  p.Motif = Merge(req.motif, from_stored(&Consultation::motif));
  p.ExamNotes = Merge(req.exam_notes, from_stored(&Consultation::exam_notes));
  p.Diagnosis = Merge(req.diagnosis, from_stored(&Consultation::diagnosis));
  p.Plan = Merge(req.plan, from_stored(&Consultation::plan));
  // Counts for a new consultation alone; on an update a created-at time in the request is ignored.
  if (create && Given(req.created_at)) {
    auto normalized = helpers::NormalizeISOTimestamp(*req.created_at);
    if (!normalized) return Fail<Consultation>("Invalid created-at time", normalized.error());
    p.CreatedAt = std::move(*normalized);
  }

  // The patient's records must follow the consultation: a move to another patient is refused
  // while anything of the first patient names it, and a visit of another patient is refused.
  if (stored && stored->patient_uuid != patient_uuid) {
    // The visit is passed along because the comparison in the else branch is not made when the
    // patient changes. One link is enough to refuse the move.
    auto links = q.CountConsultationPatientLinks(
        {uuid, p.AppointmentUuid.value_or(std::string()), patient_uuid});
    if (!links) return Fail<Consultation>(kSaveFailed, links.error());
    if (*links > 0) {
      return Envelope<Consultation>(false, kPatientLockedMessage, Consultation{},
                                    kPatientLockedError);
    }
  } else if (visit && visit->patient_uuid != patient_uuid) {
    return Envelope<Consultation>(false, kOtherPatientVisitMessage, Consultation{},
                                  kOtherPatientVisitError);
  }

  if (auto row = q.UpsertConsultation(p); !row) return Fail<Consultation>(kSaveFailed, row.error());
  auto step = syncAppointment(q, req, std::move(visit));
  // Returns before Commit when the visit's move is refused, so the consultation is not committed
  // without it.
  if (!step) return Refusal(step.error());
  if (auto st = tx->Commit(); !st) return Fail<Consultation>(kSaveFailed, st.error());

  // ---- after the commit: the visit's announcement and payment, the reload, the audit ----
  models::Queries pool_q(db_);
  std::string warning;
  // Also set for a settled visit that was not moved, so a later save can still prepare a payment
  // that failed earlier.
  if (step->appointment) {
    Appointment a = *step->appointment;
    // If this read fails, the values from the transaction serve for the broadcast and the payment.
    if (auto reread = appointments_.findByUUID(pool_q, a.uuid)) a = std::move(*reread);
    // Kept after the commit, so listeners never hear of a move that was not stored.
    if (step->announce && broadcaster_) {
      broadcaster_->Broadcast(
          {"appointment", std::string(broadcast::kUpsert), a.uuid, jsonrec::ToJson(a)});
    }
    // The consultation is stored whatever happens here, so the save still succeeds; the
    // answer says the visit has no bill, and the next save ensures the payment again.
    auto ensured =
        payments_.EnsurePaymentForAppointment(a.uuid, a.patient_uuid, a.practitioner_uuid, uuid,
                                              actor);
    if (!ensured) {
      log::Printf("consultations: failed to ensure payment for {}: {}", a.uuid,
                  ensured.error().message);
      warning = kPaymentNotPreparedWarning;
    }
  }

  // Read again instead of built from `p`, because the answer carries fields of the patient, the
  // practitioner and the payment. It comes after the payment step so that those amounts are
  // current.
  auto reloaded = findByUUID(pool_q, uuid);
  if (!reloaded) {
    return Fail<Consultation>("Consultation saved, but failed to reload it", reloaded.error());
  }
  // A creation is logged by the route handler. Both sides are values read from the database, so
  // the entry shows what was stored and not what was sent. An editable field added later needs its
  // own line here, or its changes go unrecorded.
  if (stored) {
    const Consultation& before = *stored;
    const Consultation& after = *reloaded;
    helpers::LogAuditWithChanges(
        db_, actor, "update", kEntity, uuid,
        {helpers::Changed("patientUuid", before.patient_uuid, after.patient_uuid),
         helpers::ChangedPtr("appointmentUuid", before.appointment_uuid, after.appointment_uuid),
         helpers::Changed("practitionerUuid", before.practitioner_uuid, after.practitioner_uuid),
         helpers::Changed("consultationDate", before.consultation_date, after.consultation_date),
         helpers::ChangedPtr("followUpDate", before.follow_up_date, after.follow_up_date),
         helpers::ChangedPtr("weight", before.weight, after.weight),
         helpers::ChangedPtr("height", before.height, after.height),
         helpers::ChangedPtr("bloodPressure", before.blood_pressure, after.blood_pressure),
         helpers::ChangedPtr("temperature", before.temperature, after.temperature),
         helpers::ChangedPtr("motif", before.motif, after.motif),
         helpers::ChangedPtr("examNotes", before.exam_notes, after.exam_notes),
         helpers::ChangedPtr("diagnosis", before.diagnosis, after.diagnosis),
         helpers::ChangedPtr("plan", before.plan, after.plan)});
  }
  // `after` refers to `*reloaded`, so it may be moved out only once the audit is done.
  auto answer = Success(std::move(*reloaded), "Consultation saved successfully");
  answer.warning = std::move(warning);
  return answer;
}

}  // namespace norvessa::routes::consultations
