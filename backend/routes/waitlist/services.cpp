/*
 * Reads and changes waiting-list entries and books visits from them. Entries are read through one
 * query, which the list narrows by filters and a single lookup by UUID. A save, a status change
 * and a booking each read and write inside one immediate transaction, commit, and then read the
 * entry again from the pool for the answer. Saves are audited here, while the other changes return
 * what the caller needs for its own audit. The pool and the appointment service are held by
 * reference, so both must outlive the service.
 */
#include "routes/waitlist/services.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"

namespace norvessa::routes::waitlist {

namespace {

constexpr const char* kWaitlistEntity = "waitlist";
constexpr const char* kTransitionError = "invalid status transition";
// Goes out with a success: asking for the status already stored is not an error.
constexpr const char* kSameStatusMessage = "Waitlist entry already in that status";
constexpr const char* kBookingError = "failed to create the appointment";

using helpers::Fail;
using helpers::NotFoundOrError;
using helpers::Success;

// Strips ASCII white space at both ends, so " 2030-01-02 " becomes "2030-01-02". Text of white
// space alone gives an empty string, which callers treat as not given.
std::string WaitlistTrimmed(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(begin, end - begin + 1));
}

// Trimmed and lower-cased, as the rule tables compare listed values.
std::string WaitlistCanonical(std::string_view text) {
  std::string out = WaitlistTrimmed(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of accented text can be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return out;
}

// A closed entry can only go back to waiting; SetWaitlistStatus refuses the other moves.
bool IsClosed(std::string_view status) {
  return status == kStatusScheduled || status == kStatusCancelled;
}

// The booking treats an absent value and an empty one alike, and both fall back to the entry's
// own. The save differs: there an empty value that was sent is stored.
bool PresentNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// For rules broken by the request, where there is no database error to pass on. `message` explains
// the refusal, `error` is the short fixed text, and the data is a default value.
template <class T>
Envelope<T> Refusal(std::string message, std::string error) {
  return Envelope<T>(false, std::move(message), T{}, std::move(error));
}

}  // namespace

// Copies field by field, so a column added to the query reaches the answers only when it is added
// here too.
WaitlistEntry toEntry(const models::ListWaitlistEntriesRow& row) {
  WaitlistEntry e;
  e.id = row.ID;
  e.uuid = row.Uuid;
  e.patient_uuid = row.PatientUuid;
  e.practitioner_uuid = row.PractitionerUuid;
  e.priority = row.Priority;
  e.status = row.Status;
  e.visit_type = row.VisitType;
  e.reason = row.Reason;
  e.preferred_from = row.PreferredFrom;
  e.preferred_to = row.PreferredTo;
  e.preferred_period = row.PreferredPeriod;
  e.last_contacted_at = row.LastContactedAt;
  e.contact_attempts = row.ContactAttempts;
  e.appointment_uuid = row.AppointmentUuid;
  e.appointment_scheduled_at = row.AppointmentScheduledAt;
  e.notes = row.Notes;
  e.created_at = row.CreatedAt;
  e.updated_at = row.UpdatedAt;
  e.patient_name = row.PatientName;
  e.patient_phone = row.PatientPhone;
  e.patient_photo_filename = row.PatientPhotoFilename;
  e.practitioner_name = row.PractitionerName;
  e.practitioner_specialty = row.PractitionerSpecialty;
  e.days_waiting = row.DaysWaiting;
  return e;
}

std::vector<WaitlistEntry> mapEntries(const std::vector<models::ListWaitlistEntriesRow>& rows) {
  std::vector<WaitlistEntry> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(toEntry(row));
  return out;
}

WaitlistStats toStats(const models::GetWaitlistStatsRow& row) {
  // Filled by position: the values must stay in the order in which WaitlistStats declares its
  // fields.
  return WaitlistStats{row.Total,     row.Waiting,    row.Contacted,      row.Scheduled,
                       row.Cancelled, row.UrgentOpen, row.LongestWaitDays};
}

WaitlistService::WaitlistService(database::Pool& pool,
                                 appointments::AppointmentService& appointments)
    : db_(pool), appointments_(appointments) {}

// ---- reads ----

Result<std::vector<WaitlistEntry>> WaitlistService::list(models::Queries& q,
                                                         const ListWaitlistRequest& request) {
  models::ListWaitlistEntriesParams p;
  p.PatientUuid = request.patient_uuid;
  p.PractitionerUuid = request.practitioner_uuid;
  p.Status = request.status;
  p.Priority = request.priority;
  p.VisitType = request.visit_type;
  // The query takes the flag as a number; 0 leaves closed entries in.
  p.OpenOnly = request.open_only ? 1 : 0;
  models::SetPatientListSearch(p, request.search);
  // Absent, unreadable and negative limits end up as the default here: a limit of 0 or -3 lists at
  // most 1000 rows.
  p.Limit = appointments::ResolveRowLimit(request.limit);
  NV_ASSIGN_OR_RETURN(std::vector<models::ListWaitlistEntriesRow> rows, q.ListWaitlistEntries(p));
  return mapEntries(rows);
}

Result<WaitlistEntry> WaitlistService::findByUUID(models::Queries& q, std::string_view uuid) {
  models::ListWaitlistEntriesParams p;
  p.Uuid = std::string(uuid);
  // The same query as the list, narrowed to one UUID, so a single entry has the same joined names
  // and waiting days as a listed one.
  p.Limit = 1;
  NV_ASSIGN_OR_RETURN(std::vector<models::ListWaitlistEntriesRow> rows, q.ListWaitlistEntries(p));
  // The query reports no match as an empty list. Turning that into the no-rows error lets callers
  // tell an unknown entry from a failed read.
  if (rows.empty()) return norvessa::Fail(NoRowsError());
  return toEntry(rows.front());
}

Envelope<WaitlistEntry> WaitlistService::respondWithEntry(std::string_view uuid,
                                                          std::string message) {
  // Reads through the pool, so it must be called after the commit.
  models::Queries q(db_);
  auto found = findByUUID(q, uuid);
  if (!found) {
    return NotFoundOrError<WaitlistEntry>(found.error(), "Failed to reload the waitlist entry");
  }
  return Success(std::move(*found), std::move(message));
}

Envelope<WaitlistEntry> WaitlistService::GetWaitlistEntryByUUID(std::string_view uuid) {
  models::Queries q(db_);
  auto found = findByUUID(q, WaitlistTrimmed(uuid));
  if (!found) {
    return NotFoundOrError<WaitlistEntry>(found.error(), "Failed to retrieve the waitlist entry");
  }
  return Success(std::move(*found), "Waitlist entry retrieved successfully");
}

Envelope<std::vector<WaitlistEntry>> WaitlistService::ListWaitlistEntries(
    const ListWaitlistRequest& request) {
  models::Queries q(db_);
  auto rows = list(q, request);
  if (!rows) return Fail<std::vector<WaitlistEntry>>("Failed to list the waitlist", rows.error());
  return Success(std::move(*rows), "Waitlist retrieved successfully");
}

Envelope<WaitlistBoard> WaitlistService::GetWaitlistBoard(const ListWaitlistRequest& request) {
  models::Queries q(db_);
  auto rows = list(q, request);
  if (!rows) return Fail<WaitlistBoard>("Failed to load the waitlist", rows.error());
  // Takes none of the request's filters, so the counts describe the whole waiting list even when
  // the entries beside them are narrowed.
  auto stats = q.GetWaitlistStats();
  if (!stats) return Fail<WaitlistBoard>("Failed to load the waitlist counts", stats.error());
  return Success(WaitlistBoard{std::move(*rows), toStats(*stats)},
                 "Waitlist retrieved successfully");
}

// ---- the save ----

Envelope<WaitlistEntry> WaitlistService::UpsertWaitlistEntry(const UpsertWaitlistRequest& req,
                                                             std::string_view actor) {
  // A blank UUID counts as none, so "  " creates an entry just as a missing field does.
  const std::string sent_uuid = req.uuid ? WaitlistTrimmed(*req.uuid) : std::string();
  const bool create = sent_uuid.empty();
  // Fixed before the write because the save, the reload and the audit entry must all name the same
  // row.
  const std::string uuid = create ? helpers::GenerateUUID() : sent_uuid;

  // The lock is taken before the stored entry is read. Another save cannot slip in between that
  // read and the write and have its fields overwritten with older values.
  auto tx = db_.BeginImmediate();
  if (!tx) return Fail<WaitlistEntry>("Failed to start saving the waitlist entry", tx.error());
  models::Queries q(*tx);

  std::optional<WaitlistEntry> stored;
  if (!create) {
    auto found = findByUUID(q, uuid);
    if (!found) {
      // An unknown UUID is refused; it does not create an entry under the UUID that was sent.
      if (IsNoRows(found.error())) {
        return Fail<WaitlistEntry>("Waitlist entry not found", found.error());
      }
      return Fail<WaitlistEntry>("Failed to load the waitlist entry", found.error());
    }
    // Kept beyond the transaction: it supplies the fields left out of the request and later the
    // "before" side of the change list.
    stored = std::move(*found);
  }

  // A field sent, even empty, is stored; one left out keeps the stored value or the default.
  auto text = [&](const std::optional<std::string>& sent, std::string WaitlistEntry::*field,
                  const char* fallback) {
    // The member pointer names the stored field to fall back on. An edit that leaves out
    // preferredPeriod on an entry stored as "morning" keeps "morning"; a new entry gets the
    // fallback.
    if (sent) return *sent;
    return stored ? (*stored).*field : std::string(fallback);
  };
  auto nullable = [&](const std::optional<std::string>& sent,
                      std::optional<std::string> WaitlistEntry::*field) {
    // An empty string that was sent is returned as it is, which is how a caller clears a reason or
    // a date. Only an absent value falls back.
    if (sent) return sent;
    return stored ? (*stored).*field : std::optional<std::string>();
  };
  models::UpsertWaitlistEntryParams p;
  p.Uuid = uuid;
  // Unlike the optional fields, the patient has no fallback: an edit must name the patient again,
  // and the value sent replaces the stored one.
  p.PatientUuid = WaitlistTrimmed(req.patient_uuid);
  // Trimmed only when present. Trimming an absent value into "" would look like a field that was
  // sent and would wipe the stored practitioner.
  p.PractitionerUuid = nullable(
      req.practitioner_uuid ? std::optional(WaitlistTrimmed(*req.practitioner_uuid)) : std::nullopt,
      &WaitlistEntry::practitioner_uuid);
  p.Priority = text(req.priority, &WaitlistEntry::priority, kPriorityRoutine);
  // A save never moves the status. New entries start as waiting, and changes go through
  // SetWaitlistStatus or a booking.
  p.Status = stored ? stored->status : std::string(kStatusWaiting);
  p.VisitType = text(req.visit_type, &WaitlistEntry::visit_type, kVisitConsultation);
  p.Reason = nullable(req.reason, &WaitlistEntry::reason);
  p.PreferredFrom = nullable(
      req.preferred_from ? std::optional(WaitlistTrimmed(*req.preferred_from)) : std::nullopt,
      &WaitlistEntry::preferred_from);
  p.PreferredTo =
      nullable(req.preferred_to ? std::optional(WaitlistTrimmed(*req.preferred_to)) : std::nullopt,
               &WaitlistEntry::preferred_to);
  p.PreferredPeriod = text(req.preferred_period, &WaitlistEntry::preferred_period, kPeriodAny);
  p.Notes = nullable(req.notes, &WaitlistEntry::notes);

  // The returned row is used for its error alone; the answer comes from the reload, which also
  // carries the patient's and practitioner's names.
  auto row = q.UpsertWaitlistEntry(p);
  if (!row) return Fail<WaitlistEntry>("Failed to save the waitlist entry", row.error());
  if (auto st = tx->Commit(); !st) {
    return Fail<WaitlistEntry>("Failed to save the waitlist entry", st.error());
  }

  models::Queries pool_q(db_);
  auto reloaded = findByUUID(pool_q, uuid);
  if (!reloaded) {
    // The commit has already happened, so the message says that the entry was saved; a caller told
    // only of a failure might send it again.
    return Fail<WaitlistEntry>("Waitlist entry saved, but failed to reload it", reloaded.error());
  }
  if (create) {
    helpers::LogAudit(db_, actor, "create", kWaitlistEntity, uuid, std::nullopt);
  } else {
    const WaitlistEntry& before = *stored;
    const WaitlistEntry& after = *reloaded;
    // Compares two stored states, not the request, so defaults and trimming do not show up as
    // changes. Status is left out because a save cannot alter it.
    helpers::LogAuditWithChanges(
        db_, actor, "update", kWaitlistEntity, uuid,
        {helpers::Changed("patientUuid", before.patient_uuid, after.patient_uuid),
         helpers::ChangedPtr("practitionerUuid", before.practitioner_uuid, after.practitioner_uuid),
         helpers::Changed("priority", before.priority, after.priority),
         helpers::Changed("visitType", before.visit_type, after.visit_type),
         helpers::ChangedPtr("reason", before.reason, after.reason),
         helpers::ChangedPtr("preferredFrom", before.preferred_from, after.preferred_from),
         helpers::ChangedPtr("preferredTo", before.preferred_to, after.preferred_to),
         helpers::Changed("preferredPeriod", before.preferred_period, after.preferred_period),
         helpers::ChangedPtr("notes", before.notes, after.notes)});
  }
  return Success(std::move(*reloaded), "Waitlist entry saved successfully");
}

// ---- status changes ----

// Read, transition check and write hold the write lock together, so two changes of one entry
// cannot both pass a check made against the same stored status.
StatusChange WaitlistService::SetWaitlistStatus(const SetWaitlistStatusRequest& request) {
  StatusChange change;
  const std::string uuid = WaitlistTrimmed(request.uuid);
  // Lower-cased and trimmed before the comparisons below, which are exact: "Contacted" must match
  // the stored "contacted".
  const std::string target = WaitlistCanonical(request.status);

  auto tx = db_.BeginImmediate();
  if (!tx) {
    change.answer = Fail<WaitlistEntry>("Failed to update the waitlist entry", tx.error());
    return change;
  }
  models::Queries q(*tx);
  auto found = findByUUID(q, uuid);
  if (!found) {
    change.answer =
        NotFoundOrError<WaitlistEntry>(found.error(), "Failed to load the waitlist entry");
    return change;
  }
  const WaitlistEntry& current = *found;
  // Set before the checks, so refusals from here on carry it too. The route compares it with the
  // new status to decide whether the audit entry has details.
  change.previous_status = current.status;

  // "contacted" is let through even when already stored, because each call counts as another
  // attempt: a second one takes the count from 1 to 2. This test comes before the closed check, so
  // cancelling a cancelled entry succeeds without writing.
  if (target == current.status && target != kStatusContacted) {
    change.answer = Success(current, kSameStatusMessage);
    return change;
  }
  // A cancelled entry may go to waiting but not straight to contacted.
  if (IsClosed(current.status) && target != kStatusWaiting) {
    change.answer = Refusal<WaitlistEntry>(
        fmt::format("This entry is already {} and can only be reopened as waiting", current.status),
        kTransitionError);
    return change;
  }
  // Only waiting and contacted entries get this far with such a target. Allowing it would mark an
  // entry as scheduled with no appointment linked to it.
  if (target == kStatusScheduled) {
    change.answer = Refusal<WaitlistEntry>(
        "Scheduling happens by booking the appointment, not by changing the status",
        kTransitionError);
    return change;
  }

  // Filled by position: new status, notes, then the entry's UUID.
  auto row = q.SetWaitlistStatus({target, request.notes, uuid});
  if (!row) {
    change.answer =
        NotFoundOrError<WaitlistEntry>(row.error(), "Failed to update the waitlist entry");
    return change;
  }
  if (auto st = tx->Commit(); !st) {
    change.answer = Fail<WaitlistEntry>("Failed to update the waitlist entry", st.error());
    return change;
  }
  change.answer = respondWithEntry(uuid, "Waitlist entry updated successfully");
  return change;
}

// ---- booking ----

// The link check, the appointment and the link are one transaction: two bookings of one
// entry cannot both find it unlinked, and a refused or failed step leaves no appointment
// behind.
Booking WaitlistService::ScheduleFromWaitlist(const ScheduleFromWaitlistRequest& request) {
  Booking booking;
  // Stores the answer and hands the whole result back. `booking` is captured by reference, so a
  // plain return would copy it; after the move it must not be used, hence each call is itself
  // returned.
  auto refuse = [&](Envelope<ScheduledFromWaitlist> answer) {
    booking.answer = std::move(answer);
    return std::move(booking);
  };
  const std::string uuid = WaitlistTrimmed(request.uuid);

  auto tx = db_.BeginImmediate();
  if (!tx) {
    return refuse(
        NotFoundOrError<ScheduledFromWaitlist>(tx.error(), "Failed to load the waitlist entry"));
  }
  models::Queries q(*tx);
  auto found = findByUUID(q, uuid);
  if (!found) {
    return refuse(
        NotFoundOrError<ScheduledFromWaitlist>(found.error(), "Failed to load the waitlist entry"));
  }
  const WaitlistEntry& entry = *found;
  // Looks at the link and not at the status. An entry that was booked and then reopened is waiting
  // again but keeps its link, so it is refused here.
  if (PresentNonEmpty(entry.appointment_uuid)) {
    return refuse(Refusal<ScheduledFromWaitlist>("This entry already has an appointment",
                                                 "already scheduled"));
  }

  appointments::UpsertAppointmentRequest visit;
  visit.patient_uuid = entry.patient_uuid;
  // The practitioner in the request wins over the one the entry prefers; with neither, the visit
  // is made without one.
  if (PresentNonEmpty(request.practitioner_uuid)) {
    visit.practitioner_uuid = request.practitioner_uuid;
  } else if (PresentNonEmpty(entry.practitioner_uuid)) {
    visit.practitioner_uuid = entry.practitioner_uuid;
  }
  visit.scheduled_at = request.scheduled_at;
  visit.visit_type =
      PresentNonEmpty(request.visit_type) ? request.visit_type : std::optional(entry.visit_type);
  // The entry's reason becomes the visit's notes unless the request brings its own.
  visit.notes = PresentNonEmpty(request.notes) ? request.notes : entry.reason;

  // No actor: the booking's audit entries are the route's.
  auto made = appointments_.UpsertAppointmentTx(q, visit, "");
  // A success without a UUID is refused too, as there would be nothing to link. The appointment
  // service's error text becomes the message, and the fixed text takes the error field.
  if (!made.success || made.data.uuid.empty()) {
    return refuse(Refusal<ScheduledFromWaitlist>(made.error, kBookingError));
  }
  const std::string appointment_uuid = made.data.uuid;

  // By position: the appointment first, then the entry that receives it.
  auto linked = q.LinkWaitlistAppointment({appointment_uuid, uuid});
  if (!linked) {
    return refuse(Fail<ScheduledFromWaitlist>("Failed to link the appointment", linked.error()));
  }
  if (auto st = tx->Commit(); !st) {
    return refuse(Fail<ScheduledFromWaitlist>("Failed to link the appointment", st.error()));
  }

  // Both rows are read after the commit, so the answer shows the entry with its new status and
  // link.
  models::Queries pool_q(db_);
  auto reloaded = findByUUID(pool_q, uuid);
  if (!reloaded) {
    return refuse(NotFoundOrError<ScheduledFromWaitlist>(reloaded.error(),
                                                         "Failed to reload the waitlist entry"));
  }
  auto appointment = appointments_.findByUUID(pool_q, appointment_uuid);
  // A failed read of the visit does not undo the booking. The field stays empty, and the route
  // then announces the entry without the visit.
  if (appointment) booking.appointment = std::move(*appointment);

  // The time is the one the appointment service returned, not the one in the request, and empty if
  // it gave none.
  booking.answer = Success(ScheduledFromWaitlist{std::move(*reloaded), appointment_uuid,
                                                 made.data.scheduled_at.value_or(std::string())},
                           "Appointment booked successfully");
  return booking;
}

// ---- deletion ----

Envelope<WaitlistEntry> WaitlistService::DeleteWaitlistEntry(std::string_view uuid) {
  models::Queries q(db_);
  const std::string id = WaitlistTrimmed(uuid);
  // Read before the deletion, because a deleted entry is no longer found and the answer needs its
  // data.
  auto found = findByUUID(q, id);
  if (!found) {
    return NotFoundOrError<WaitlistEntry>(found.error(), "Failed to load the waitlist entry");
  }
  auto deleted = q.SoftDeleteWaitlistEntry(id);
  if (!deleted) {
    return NotFoundOrError<WaitlistEntry>(deleted.error(), "Failed to delete the waitlist entry");
  }
  // The entry as it stood before the deletion; the route takes the UUID for its audit entry and
  // announcement from it.
  return Success(std::move(*found), "Waitlist entry deleted successfully");
}

}  // namespace norvessa::routes::waitlist
