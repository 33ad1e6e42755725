// The patient's child records: one save template that all seven kinds share, and their
// lists and deletes. These writes announce nothing on the WebSocket channel; their rows
// leave with the sync engine's next timed round.

#include <fmt/format.h>

#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/nullable.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "routes/patients/convert.h"
#include "routes/patients/services.h"

namespace norvessa::routes::patients {

namespace {

using helpers::Changed;
using helpers::ChangedBool;
using helpers::ChangedPtr;
using helpers::FieldChange;
using NullText = std::optional<std::string>;

// The texts of one kind's save.
struct SaveTexts {
  const char* entity;        // audit entity type
  const char* begin_failed;  // the transaction did not begin
  const char* load_failed;   // the stored row could not be read
  const char* save_failed;   // the write or the commit failed
  const char* saved;
};

// An optional field: the request's value when the key was sent (an empty text included),
// else NULL on create and the stored value on update.
template <class T, class Row>
std::optional<T> Merge(const std::optional<T>& sent, const Row* stored,
                       std::optional<T> Row::*column) {
  if (sent) return sent;
  return stored ? stored->*column : std::nullopt;
}

// A field with a default: the request's value when sent and not empty, else the default
// on create and the stored value on update.
template <class Row>
std::string MergeDefault(const NullText& sent, const Row* stored, std::string Row::*column,
                         const char* fallback) {
  if (sent && !sent->empty()) return *sent;
  return stored ? stored->*column : std::string(fallback);
}

// A flag: the request's value when sent, else the default on create and the stored flag on
// update.
template <class Row>
std::int64_t MergeFlag(const std::optional<bool>& sent, const Row* stored,
                       std::int64_t Row::*column, bool fallback) {
  if (sent) return helpers::BoolToInt64(*sent);
  return stored ? stored->*column : helpers::BoolToInt64(fallback);
}

std::string IntText(const std::optional<std::int64_t>& v) {
  return v ? fmt::format("{}", *v) : std::string();
}

// The save every kind shares. A kind names its Request, Row, Params and Record types, its
// texts, Load/Write/Merge/ToRecord/Changes, and optionally BeforeWrite (a step inside the
// transaction before the write) and Finish (a step after the write, before the commit, that
// builds the record).
template <class Kind>
Envelope<typename Kind::Record> SaveChild(database::Pool& pool,
                                          const typename Kind::Request& request,
                                          std::string_view actor_uuid) {
  using Record = typename Kind::Record;
  using Row = typename Kind::Row;
  const SaveTexts& texts = Kind::kTexts;

  // A client never chooses the uuid of a new record.
  const bool create = !request.uuid || request.uuid->empty();
  const std::string uuid = create ? helpers::GenerateUUID() : *request.uuid;

  auto tx = pool.BeginImmediate();
  if (!tx) return helpers::Fail<Record>(texts.begin_failed, tx.error());
  models::Queries q(*tx);
  std::optional<Row> stored;
  if (!create) {
    auto row = Kind::Load(q, uuid);
    if (!row) return helpers::NotFoundOrError<Record>(row.error(), texts.load_failed);
    stored = std::move(*row);
  }
  const Row* old = stored ? &*stored : nullptr;
  typename Kind::Params params = Kind::MergeParams(request, old, uuid);
  if constexpr (requires { Kind::BeforeWrite(q, params, old); }) {
    if (auto st = Kind::BeforeWrite(q, params, old); !st) {
      return helpers::Fail<Record>(Kind::kBeforeWriteFailed, st.error());
    }
  }
  auto saved = Kind::Write(q, params);
  if (!saved) return helpers::NotFoundOrError<Record>(saved.error(), texts.save_failed);
  Record record;
  if constexpr (requires { Kind::Finish(q, *saved); }) {
    auto finished = Kind::Finish(q, *saved);
    if (!finished) return helpers::NotFoundOrError<Record>(finished.error(), texts.save_failed);
    record = std::move(*finished);
  } else {
    record = Kind::ToRecord(*saved);
  }
  if (auto st = tx->Commit(); !st) return helpers::Fail<Record>(texts.save_failed, st.error());

  if (create) {
    helpers::LogAudit(pool, actor_uuid, "create", texts.entity, uuid, std::nullopt);
  } else {
    helpers::LogAuditWithChanges(pool, actor_uuid, "update", texts.entity, uuid,
                                 Kind::Changes(*stored, *saved));
  }
  return helpers::Success(std::move(record), texts.saved);
}

template <class Record, class Row, class Convert>
Envelope<std::vector<Record>> ListAnswer(Result<std::vector<Row>> rows, Convert convert,
                                         const char* failed, const char* ok) {
  if (!rows) return helpers::Fail<std::vector<Record>>(failed, rows.error());
  return helpers::Success(MapRows<Record>(*rows, convert), ok);
}

// A delete looks only at the record itself, not at whose it is, and writes no audit entry.
template <class Record, class Row, class Convert>
Envelope<Record> DeleteAnswer(Result<Row> row, Convert convert, const char* failed,
                              const char* ok) {
  if (!row) return helpers::NotFoundOrError<Record>(row.error(), failed);
  return helpers::Success(convert(*row), ok);
}

// ---- the kinds ----

struct AllergyKind {
  using Request = UpsertPatientAllergyRequest;
  using Row = models::PatientAllergy;
  using Params = models::UpsertPatientAllergyParams;
  using Record = PatientAllergy;
  static constexpr SaveTexts kTexts{"patient_allergy", "Failed to start saving the allergy",
                                    "Failed to load the allergy", "Failed to save allergy",
                                    "Allergy saved successfully"};
  static Result<Row> Load(models::Queries& q, std::string_view uuid) {
    return q.GetPatientAllergyByUUID(uuid);
  }
  static Result<Row> Write(models::Queries& q, const Params& p) {
    return q.UpsertPatientAllergy(p);
  }
  static Params MergeParams(const Request& r, const Row* s, const std::string& uuid) {
    return {.Uuid = uuid,
            .PatientUuid = r.patient_uuid,
            .Allergen = r.allergen,
            .Reaction = Merge(r.reaction, s, &Row::Reaction),
            .Severity = MergeDefault(r.severity, s, &Row::Severity, "unknown"),
            .Notes = Merge(r.notes, s, &Row::Notes),
            .InteractionClassUuid = Merge(r.interaction_class_uuid, s, &Row::InteractionClassUuid)};
  }
  static Record ToRecord(const Row& row) { return ToAllergy(row); }
  static std::vector<FieldChange> Changes(const Row& o, const Row& n) {
    return {Changed("allergen", o.Allergen, n.Allergen),
            ChangedPtr("reaction", o.Reaction, n.Reaction),
            Changed("severity", o.Severity, n.Severity), ChangedPtr("notes", o.Notes, n.Notes),
            ChangedPtr("interactionClassUuid", o.InteractionClassUuid, n.InteractionClassUuid)};
  }
};

struct ConditionKind {
  using Request = UpsertPatientConditionRequest;
  using Row = models::PatientCondition;
  using Params = models::UpsertPatientConditionParams;
  using Record = PatientCondition;
  static constexpr SaveTexts kTexts{"patient_condition", "Failed to start saving the condition",
                                    "Failed to load the condition", "Failed to save condition",
                                    "Condition saved successfully"};
  static Result<Row> Load(models::Queries& q, std::string_view uuid) {
    return q.GetPatientConditionByUUID(uuid);
  }
  static Result<Row> Write(models::Queries& q, const Params& p) {
    return q.UpsertPatientCondition(p);
  }
  static Params MergeParams(const Request& r, const Row* s, const std::string& uuid) {
    return {.Uuid = uuid,
            .PatientUuid = r.patient_uuid,
            .Condition = r.condition,
            .Status = MergeDefault(r.status, s, &Row::Status, "active"),
            .DiagnosedAt = Merge(r.diagnosed_at, s, &Row::DiagnosedAt),
            .Notes = Merge(r.notes, s, &Row::Notes)};
  }
  static Record ToRecord(const Row& row) { return ToCondition(row); }
  static std::vector<FieldChange> Changes(const Row& o, const Row& n) {
    return {Changed("condition", o.Condition, n.Condition), Changed("status", o.Status, n.Status),
            ChangedPtr("diagnosedAt", o.DiagnosedAt, n.DiagnosedAt),
            ChangedPtr("notes", o.Notes, n.Notes)};
  }
};

struct HistoryKind {
  using Request = UpsertPatientMedicalHistoryRequest;
  using Row = models::PatientMedicalHistory;
  using Params = models::UpsertPatientMedicalHistoryParams;
  using Record = PatientMedicalHistoryEntry;
  static constexpr SaveTexts kTexts{
      "patient_medical_history", "Failed to start saving the history entry",
      "Failed to load the history entry", "Failed to save history entry",
      "History entry saved successfully"};
  static Result<Row> Load(models::Queries& q, std::string_view uuid) {
    return q.GetPatientMedicalHistoryByUUID(uuid);
  }
  static Result<Row> Write(models::Queries& q, const Params& p) {
    return q.UpsertPatientMedicalHistory(p);
  }
  static Params MergeParams(const Request& r, const Row* s, const std::string& uuid) {
    return {.Uuid = uuid,
            .PatientUuid = r.patient_uuid,
            .Type = MergeDefault(r.type, s, &Row::Type, "other"),
            .Title = r.title,
            .EventDate = Merge(r.event_date, s, &Row::EventDate),
            .Description = Merge(r.description, s, &Row::Description),
            .Notes = Merge(r.notes, s, &Row::Notes)};
  }
  static Record ToRecord(const Row& row) { return ToHistoryEntry(row); }
  static std::vector<FieldChange> Changes(const Row& o, const Row& n) {
    return {Changed("type", o.Type, n.Type), Changed("title", o.Title, n.Title),
            ChangedPtr("eventDate", o.EventDate, n.EventDate),
            ChangedPtr("description", o.Description, n.Description),
            ChangedPtr("notes", o.Notes, n.Notes)};
  }
};

struct ContactKind {
  using Request = UpsertPatientEmergencyContactRequest;
  using Row = models::PatientEmergencyContact;
  using Params = models::UpsertPatientEmergencyContactParams;
  using Record = PatientEmergencyContact;
  static constexpr SaveTexts kTexts{
      "patient_emergency_contact", "Failed to start saving the emergency contact",
      "Failed to load the emergency contact", "Failed to save emergency contact",
      "Emergency contact saved successfully"};
  static constexpr const char* kBeforeWriteFailed = "Failed to update primary contact";
  static Result<Row> Load(models::Queries& q, std::string_view uuid) {
    return q.GetPatientEmergencyContactByUUID(uuid);
  }
  static Result<Row> Write(models::Queries& q, const Params& p) {
    return q.UpsertPatientEmergencyContact(p);
  }
  static Params MergeParams(const Request& r, const Row* s, const std::string& uuid) {
    return {.Uuid = uuid,
            .PatientUuid = r.patient_uuid,
            .FullName = r.full_name,
            .Relationship = Merge(r.relationship, s, &Row::Relationship),
            .Phone = r.phone,
            .IsPrimary = MergeFlag(r.is_primary, s, &Row::IsPrimary, false)};
  }
  // One primary contact per patient: clearing every live contact of the patient the record
  // stays with (the stored one on update) before the write sets this one.
  static Status BeforeWrite(models::Queries& q, const Params& p, const Row* s) {
    if (p.IsPrimary != 1) return Ok();
    return q.ClearPrimaryEmergencyContacts(s ? s->PatientUuid : p.PatientUuid);
  }
  static Record ToRecord(const Row& row) { return ToEmergencyContact(row); }
  static std::vector<FieldChange> Changes(const Row& o, const Row& n) {
    return {Changed("fullName", o.FullName, n.FullName),
            ChangedPtr("relationship", o.Relationship, n.Relationship),
            Changed("phone", o.Phone, n.Phone),
            ChangedBool("isPrimary", o.IsPrimary == 1, n.IsPrimary == 1)};
  }
};

struct MedicationKind {
  using Request = UpsertPatientMedicationRequest;
  using Row = models::PatientMedication;
  using Params = models::UpsertPatientMedicationParams;
  using Record = PatientMedication;
  static constexpr SaveTexts kTexts{"patient_medication", "Failed to start saving the medication",
                                    "Failed to load the medication", "Failed to save medication",
                                    "Medication saved successfully"};
  static Result<Row> Load(models::Queries& q, std::string_view uuid) {
    return q.GetPatientMedicationByUUID(uuid);
  }
  static Result<Row> Write(models::Queries& q, const Params& p) {
    return q.UpsertPatientMedication(p);
  }
  static Params MergeParams(const Request& r, const Row* s, const std::string& uuid) {
    return {.Uuid = uuid,
            .PatientUuid = r.patient_uuid,
            .DrugName = r.drug_name,
            .Dosage = Merge(r.dosage, s, &Row::Dosage),
            .Frequency = Merge(r.frequency, s, &Row::Frequency),
            .Route = Merge(r.route, s, &Row::Route),
            .Instructions = Merge(r.instructions, s, &Row::Instructions),
            .StartedAt = Merge(r.started_at, s, &Row::StartedAt),
            .EndedAt = Merge(r.ended_at, s, &Row::EndedAt),
            .Status = MergeDefault(r.status, s, &Row::Status, "active"),
            .IsChronic = MergeFlag(r.is_chronic, s, &Row::IsChronic, false),
            .PractitionerUuid = Merge(r.practitioner_uuid, s, &Row::PractitionerUuid),
            .PrescriptionUuid = Merge(r.prescription_uuid, s, &Row::PrescriptionUuid),
            .Notes = Merge(r.notes, s, &Row::Notes)};
  }
  static Record ToRecord(const Row& row) { return ToMedication(row); }
  static std::vector<FieldChange> Changes(const Row& o, const Row& n) {
    return {Changed("drugName", o.DrugName, n.DrugName),
            ChangedPtr("dosage", o.Dosage, n.Dosage),
            ChangedPtr("frequency", o.Frequency, n.Frequency),
            ChangedPtr("route", o.Route, n.Route),
            ChangedPtr("instructions", o.Instructions, n.Instructions),
            ChangedPtr("startedAt", o.StartedAt, n.StartedAt),
            ChangedPtr("endedAt", o.EndedAt, n.EndedAt),
            Changed("status", o.Status, n.Status),
            ChangedBool("isChronic", o.IsChronic == 1, n.IsChronic == 1),
            ChangedPtr("practitionerUuid", o.PractitionerUuid, n.PractitionerUuid),
            ChangedPtr("prescriptionUuid", o.PrescriptionUuid, n.PrescriptionUuid),
            ChangedPtr("notes", o.Notes, n.Notes)};
  }
};

struct VaccinationKind {
  using Request = UpsertPatientVaccinationRequest;
  using Row = models::PatientVaccination;
  using Params = models::UpsertPatientVaccinationParams;
  using Record = PatientVaccination;
  static constexpr SaveTexts kTexts{"patient_vaccination", "Failed to start saving the vaccination",
                                    "Failed to load the vaccination", "Failed to save vaccination",
                                    "Vaccination saved successfully"};
  static Result<Row> Load(models::Queries& q, std::string_view uuid) {
    return q.GetPatientVaccinationByUUID(uuid);
  }
  static Result<Row> Write(models::Queries& q, const Params& p) {
    return q.UpsertPatientVaccination(p);
  }
  static Params MergeParams(const Request& r, const Row* s, const std::string& uuid) {
    return {.Uuid = uuid,
            .PatientUuid = r.patient_uuid,
            .VaccineName = r.vaccine_name,
            .Brand = Merge(r.brand, s, &Row::Brand),
            .LotNumber = Merge(r.lot_number, s, &Row::LotNumber),
            .DoseNumber = Merge(r.dose_number, s, &Row::DoseNumber),
            .InjectionSite = Merge(r.injection_site, s, &Row::InjectionSite),
            .Route = Merge(r.route, s, &Row::Route),
            .AdministeredAt = r.administered_at,
            .NextDoseDueAt = Merge(r.next_dose_due_at, s, &Row::NextDoseDueAt),
            .PractitionerUuid = Merge(r.practitioner_uuid, s, &Row::PractitionerUuid),
            .AppointmentUuid = Merge(r.appointment_uuid, s, &Row::AppointmentUuid),
            .AdverseReaction = Merge(r.adverse_reaction, s, &Row::AdverseReaction),
            .Notes = Merge(r.notes, s, &Row::Notes)};
  }
  static Record ToRecord(const Row& row) { return ToVaccination(row); }
  static std::vector<FieldChange> Changes(const Row& o, const Row& n) {
    return {Changed("vaccineName", o.VaccineName, n.VaccineName),
            ChangedPtr("brand", o.Brand, n.Brand),
            ChangedPtr("lotNumber", o.LotNumber, n.LotNumber),
            Changed("doseNumber", IntText(o.DoseNumber), IntText(n.DoseNumber)),
            ChangedPtr("injectionSite", o.InjectionSite, n.InjectionSite),
            ChangedPtr("route", o.Route, n.Route),
            Changed("administeredAt", o.AdministeredAt, n.AdministeredAt),
            ChangedPtr("nextDoseDueAt", o.NextDoseDueAt, n.NextDoseDueAt),
            ChangedPtr("practitionerUuid", o.PractitionerUuid, n.PractitionerUuid),
            ChangedPtr("appointmentUuid", o.AppointmentUuid, n.AppointmentUuid),
            ChangedPtr("adverseReaction", o.AdverseReaction, n.AdverseReaction),
            ChangedPtr("notes", o.Notes, n.Notes)};
  }
};

struct EnrollmentKind {
  using Request = UpsertConventionEnrollmentRequest;
  using Row = models::PatientConventionEnrollment;
  using Params = models::UpsertConventionEnrollmentParams;
  using Record = PatientConventionEnrollment;
  static constexpr SaveTexts kTexts{
      "patient_convention_enrollment", "Failed to start saving the enrollment",
      "Failed to load the enrollment", "Failed to save the enrollment",
      "Enrollment saved successfully"};
  static Result<Row> Load(models::Queries& q, std::string_view uuid) {
    return q.GetConventionEnrollmentByUUID(uuid);
  }
  static Result<Row> Write(models::Queries& q, const Params& p) {
    return q.UpsertConventionEnrollment(p);
  }
  static Params MergeParams(const Request& r, const Row* s, const std::string& uuid) {
    return {.Uuid = uuid,
            .PatientUuid = r.patient_uuid,
            .ConventionUuid = r.convention_uuid,
            .MemberNumber = Merge(r.member_number, s, &Row::MemberNumber),
            .EnrolledAt = Merge(r.enrolled_at, s, &Row::EnrolledAt),
            .IsActive = MergeFlag(r.is_active, s, &Row::IsActive, true)};
  }
  // The convention is read inside the transaction: a deleted one undoes the enrolment, and
  // so does any other failure to read it, since nothing has been committed yet.
  static Result<Record> Finish(models::Queries& q, const Row& row) {
    NV_ASSIGN_OR_RETURN(models::Convention c, q.GetConventionByUUID(row.ConventionUuid));
    return ToConventionEnrollment(row, c.Name, c.PayerType);
  }
  static std::vector<FieldChange> Changes(const Row& o, const Row& n) {
    return {Changed("conventionUuid", o.ConventionUuid, n.ConventionUuid),
            ChangedPtr("memberNumber", o.MemberNumber, n.MemberNumber),
            ChangedPtr("enrolledAt", o.EnrolledAt, n.EnrolledAt),
            ChangedBool("isActive", o.IsActive == 1, n.IsActive == 1)};
  }
};

}  // namespace

// ---- allergies ----

Envelope<PatientAllergy> PatientService::UpsertAllergy(const UpsertPatientAllergyRequest& request,
                                                       std::string_view actor_uuid) {
  return SaveChild<AllergyKind>(db_, request, actor_uuid);
}

Envelope<std::vector<PatientAllergy>> PatientService::ListAllergies(std::string_view patient_uuid) {
  return ListAnswer<PatientAllergy>(models::Queries(db_).ListPatientAllergies(patient_uuid),
                                    ToAllergy, "Failed to list allergies",
                                    "Allergies retrieved successfully");
}

Envelope<PatientAllergy> PatientService::DeleteAllergy(std::string_view uuid) {
  return DeleteAnswer<PatientAllergy>(models::Queries(db_).SoftDeletePatientAllergy(uuid),
                                      ToAllergy, "Failed to delete allergy",
                                      "Allergy deleted successfully");
}

// ---- conditions ----

Envelope<PatientCondition> PatientService::UpsertCondition(
    const UpsertPatientConditionRequest& request, std::string_view actor_uuid) {
  return SaveChild<ConditionKind>(db_, request, actor_uuid);
}

Envelope<std::vector<PatientCondition>> PatientService::ListConditions(
    std::string_view patient_uuid) {
  return ListAnswer<PatientCondition>(models::Queries(db_).ListPatientConditions(patient_uuid),
                                      ToCondition, "Failed to list conditions",
                                      "Conditions retrieved successfully");
}

Envelope<PatientCondition> PatientService::DeleteCondition(std::string_view uuid) {
  return DeleteAnswer<PatientCondition>(models::Queries(db_).SoftDeletePatientCondition(uuid),
                                        ToCondition, "Failed to delete condition",
                                        "Condition deleted successfully");
}

// ---- medical history ----

Envelope<PatientMedicalHistoryEntry> PatientService::UpsertMedicalHistory(
    const UpsertPatientMedicalHistoryRequest& request, std::string_view actor_uuid) {
  return SaveChild<HistoryKind>(db_, request, actor_uuid);
}

Envelope<std::vector<PatientMedicalHistoryEntry>> PatientService::ListMedicalHistory(
    std::string_view patient_uuid) {
  return ListAnswer<PatientMedicalHistoryEntry>(
      models::Queries(db_).ListPatientMedicalHistory(patient_uuid), ToHistoryEntry,
      "Failed to list medical history", "Medical history retrieved successfully");
}

Envelope<PatientMedicalHistoryEntry> PatientService::DeleteMedicalHistory(std::string_view uuid) {
  return DeleteAnswer<PatientMedicalHistoryEntry>(
      models::Queries(db_).SoftDeletePatientMedicalHistory(uuid), ToHistoryEntry,
      "Failed to delete history entry", "History entry deleted successfully");
}

// ---- emergency contacts ----

Envelope<PatientEmergencyContact> PatientService::UpsertEmergencyContact(
    const UpsertPatientEmergencyContactRequest& request, std::string_view actor_uuid) {
  return SaveChild<ContactKind>(db_, request, actor_uuid);
}

Envelope<std::vector<PatientEmergencyContact>> PatientService::ListEmergencyContacts(
    std::string_view patient_uuid) {
  return ListAnswer<PatientEmergencyContact>(
      models::Queries(db_).ListPatientEmergencyContacts(patient_uuid), ToEmergencyContact,
      "Failed to list emergency contacts", "Emergency contacts retrieved successfully");
}

Envelope<PatientEmergencyContact> PatientService::DeleteEmergencyContact(std::string_view uuid) {
  return DeleteAnswer<PatientEmergencyContact>(
      models::Queries(db_).SoftDeletePatientEmergencyContact(uuid), ToEmergencyContact,
      "Failed to delete emergency contact", "Emergency contact deleted successfully");
}

// ---- medications ----

Envelope<PatientMedication> PatientService::UpsertMedication(
    const UpsertPatientMedicationRequest& request, std::string_view actor_uuid) {
  return SaveChild<MedicationKind>(db_, request, actor_uuid);
}

Envelope<std::vector<PatientMedication>> PatientService::ListMedications(
    std::string_view patient_uuid) {
  return ListAnswer<PatientMedication>(models::Queries(db_).ListPatientMedications(patient_uuid),
                                       ToMedication, "Failed to list medications",
                                       "Medications retrieved successfully");
}

Envelope<std::vector<PatientMedication>> PatientService::ListActiveMedications(
    std::string_view patient_uuid) {
  return ListAnswer<PatientMedication>(
      models::Queries(db_).ListActivePatientMedications(patient_uuid), ToMedication,
      "Failed to list active medications", "Active medications retrieved successfully");
}

Envelope<PatientMedication> PatientService::StopMedication(
    const StopPatientMedicationRequest& request) {
  // Without an end date the database writes today's UTC date.
  models::StopPatientMedicationParams params{helpers::ValueOr(request.status, "stopped"),
                                             request.ended_at, request.uuid};
  auto row = models::Queries(db_).StopPatientMedication(params);
  if (!row)
    return helpers::NotFoundOrError<PatientMedication>(row.error(), "Failed to stop medication");
  return helpers::Success(ToMedication(*row), "Medication stopped successfully");
}

Envelope<PatientMedication> PatientService::DeleteMedication(std::string_view uuid) {
  return DeleteAnswer<PatientMedication>(models::Queries(db_).SoftDeletePatientMedication(uuid),
                                         ToMedication, "Failed to delete medication",
                                         "Medication deleted successfully");
}

// ---- vaccinations ----

Envelope<PatientVaccination> PatientService::UpsertVaccination(
    const UpsertPatientVaccinationRequest& request, std::string_view actor_uuid) {
  return SaveChild<VaccinationKind>(db_, request, actor_uuid);
}

Envelope<std::vector<PatientVaccination>> PatientService::ListVaccinations(
    std::string_view patient_uuid) {
  return ListAnswer<PatientVaccination>(models::Queries(db_).ListPatientVaccinations(patient_uuid),
                                        ToVaccination, "Failed to list vaccinations",
                                        "Vaccinations retrieved successfully");
}

Envelope<PatientVaccination> PatientService::DeleteVaccination(std::string_view uuid) {
  return DeleteAnswer<PatientVaccination>(models::Queries(db_).SoftDeletePatientVaccination(uuid),
                                          ToVaccination, "Failed to delete vaccination",
                                          "Vaccination deleted successfully");
}

Envelope<std::vector<VaccinationDue>> PatientService::ListVaccinationsDue(std::string_view due_by) {
  // The text is compared as it is: a due-by that is not a date compares character by
  // character.
  std::string day = due_by.empty() ? helpers::TodayISODate(*clock_) : std::string(due_by);
  return ListAnswer<VaccinationDue>(
      models::Queries(db_).ListPatientVaccinationsDue(day),
      [](const models::ListPatientVaccinationsDueRow& row) {
        return VaccinationDue{ToVaccination(row.vaccination), helpers::PtrToString(row.PatientName),
                              row.PatientPhone};
      },
      "Failed to list due vaccinations", "Due vaccinations retrieved successfully");
}

// ---- convention enrolments ----

Envelope<PatientConventionEnrollment> PatientService::UpsertConventionEnrollment(
    const UpsertConventionEnrollmentRequest& request, std::string_view actor_uuid) {
  return SaveChild<EnrollmentKind>(db_, request, actor_uuid);
}

Envelope<std::vector<PatientConventionEnrollment>> PatientService::ListConventionEnrollments(
    std::string_view patient_uuid) {
  return ListAnswer<PatientConventionEnrollment>(
      models::Queries(db_).ListConventionEnrollments(patient_uuid),
      [](const models::ListConventionEnrollmentsRow& row) { return ToConventionEnrollment(row); },
      "Failed to list enrollments", "Enrollments retrieved successfully");
}

// The enrolment goes even when its convention has been deleted since; the answer then has
// empty convention texts.
Envelope<PatientConventionEnrollment> PatientService::DeleteConventionEnrollment(
    std::string_view uuid) {
  models::Queries q(db_);
  auto row = q.SoftDeleteConventionEnrollment(uuid);
  if (!row) {
    return helpers::NotFoundOrError<PatientConventionEnrollment>(row.error(),
                                                                 "Failed to delete the enrollment");
  }
  std::string name, payer_type;
  if (auto c = q.GetConventionByUUID(row->ConventionUuid)) {
    name = c->Name;
    payer_type = c->PayerType;
  }
  return helpers::Success(ToConventionEnrollment(*row, std::move(name), std::move(payer_type)),
                          "Enrollment deleted successfully");
}

}  // namespace norvessa::routes::patients
