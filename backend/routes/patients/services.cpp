/*
 * Serves the patient operations of the API: saving one or many, reading, listing with search,
 * toggling active state, soft deletion, visit history and duplicate checks. Requests become query
 * parameters, and the rows that come back pass through ToPatient into an answer wrapped in an
 * Envelope. Single reads and saves also run HydrateChildren, while a list takes its counters from
 * the query and loads no child lists. A failure of the main query gives a failed envelope, whereas
 * photos, child lists and visit totals fall back to empty or zero. Saves run in a transaction and
 * report success only after the commit.
 */
#include "routes/patients/services.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/names.h"
#include "core/helpers/nullable.h"
#include "core/helpers/pagination.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "core/helpers/upload_image.h"
#include "core/text/fold.h"
#include "core/validator/validator.h"
#include "routes/patients/convert.h"

namespace norvessa::routes::patients {

namespace {

// Caps both recent lists on a full patient record. The totals beside them come from separate count
// queries, so a patient with 37 consultations shows at most 10 of them and a total of 37.
constexpr std::int64_t kRecentVisits = 10;

// A calendar date without time or zone, so ages can be compared part by part. The zeros are
// placeholders until ParseDay fills them.
struct Day {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
};

// Gives no value for text that fails validation, so callers need to test only one result.
std::optional<Day> ParseDay(std::string_view text) {
  if (!validator::IsDate(Json(std::string(text)))) return std::nullopt;
  Day d;
  // The view is copied into a string because sscanf needs a terminating null, which a string_view
  // does not promise. With %u, "08" reads as decimal 8, and anything but three converted numbers
  // counts as a failure.
  if (std::sscanf(std::string(text).c_str(), "%4d-%2u-%2u", &d.year, &d.month, &d.day) != 3) {
    return std::nullopt;
  }
  return d;
}

// Turns a missing or negative limit into 10 and caps large ones: 0 gives 10, 25 stays 25, 500
// gives 100. This bounds what one request can read.
std::int64_t ClampHistoryLimit(std::int64_t limit) {
  if (limit <= 0) return 10;
  return std::min<std::int64_t>(limit, 100);
}

// The photo through the handle given; a failed read leaves the record without one.
Patient ToPatient(database::Dbtx& db, const models::Patient& row) {
  // Copies the columns of the patient row alone. Child lists, their counters and the visit totals
  // keep their defaults here, and the callers that want them fill them in afterwards.
  Patient p;
  p.id = row.ID;
  p.uuid = row.Uuid;
  p.first_name = row.FirstName;
  p.last_name = row.LastName;
  p.date_of_birth = row.DateOfBirth;
  p.age = row.Age;
  p.sex = row.Sex;
  p.phone_number = row.PhoneNumber;
  p.email = row.Email;
  p.address = row.Address;
  p.building = row.Building;
  p.national_id = row.NationalID;
  p.blood_type = row.BloodType;
  p.insurance_type = row.InsuranceType;
  p.insurance_number = row.InsuranceNumber;
  p.insurance_holder_name = row.InsuranceHolderName;
  p.insurance_holder_relation = row.InsuranceHolderRelation;
  p.mutuelle_name = row.MutuelleName;
  p.mutuelle_number = row.MutuelleNumber;
  p.guardian_name = row.GuardianName;
  p.guardian_phone = row.GuardianPhone;
  p.guardian_relation = row.GuardianRelation;
  // Flags are integers in the row, and only the value 1 reads as true.
  p.consent_on_file = row.ConsentOnFile == 1;
  p.consent_date = row.ConsentDate;
  p.languages = UnmarshalLanguages(row.Languages);
  p.photo_uuid = row.PhotoUuid;
  p.account_uuid = row.AccountUuid;
  p.relation = row.Relation;
  p.notes = row.Notes;
  p.is_active = row.IsActive == 1;
  p.created_at = row.CreatedAt;
  p.updated_at = row.UpdatedAt;
  p.deleted_at = row.DeletedAt;
  p.has_unresolved_conflict = row.HasUnresolvedConflict == 1;
  // The upload is looked up only when the row names one, so each patient with a photo costs one
  // extra query, also within a list page.
  if (row.PhotoUuid && !row.PhotoUuid->empty()) {
    if (auto upload = models::Queries(db).GetUploadByUUID(*row.PhotoUuid)) {
      p.photo = helpers::UploadToImage(*upload);
    }
  }
  return p;
}

// The counters come ready from the list query, which spares a page the child queries of
// HydrateChildren. Don't pass the result on to that function: it adds to the counters, so they
// would be counted twice.
Patient ListRowToPatient(database::Dbtx& db, const models::ListPatientsRow& row) {
  Patient p = ToPatient(db, row.patient);
  p.allergy_count = row.AllergyCount;
  p.severe_allergy_count = row.SevereAllergyCount;
  p.active_condition_count = row.ActiveConditionCount;
  p.active_medication_count = row.ActiveMedicationCount;
  return p;
}

Result<std::vector<PatientConsultationSummary>> RecentConsultations(database::Dbtx& db,
                                                                    std::string_view uuid,
                                                                    std::int64_t limit) {
  // A failed query leaves the function here with its error. HydrateChildren then drops that error,
  // while GetVisitHistory reports it.
  NV_ASSIGN_OR_RETURN(
      auto rows, models::Queries(db).ListRecentPatientConsultations({std::string(uuid), limit}));
  return MapRows<PatientConsultationSummary>(rows, ToConsultationSummary);
}

Result<std::vector<PatientAppointmentSummary>> RecentAppointments(database::Dbtx& db,
                                                                  std::string_view uuid,
                                                                  std::int64_t limit) {
  NV_ASSIGN_OR_RETURN(
      auto rows, models::Queries(db).ListRecentPatientAppointments({std::string(uuid), limit}));
  return MapRows<PatientAppointmentSummary>(rows, ToAppointmentSummary);
}

// Each part on its own: a failed query leaves its list empty and its counters at zero.
void HydrateChildren(database::Dbtx& db, Patient& p) {
  // Expects a record fresh from ToPatient, with its uuid set and its counters at zero. Lists are
  // assigned but counters are incremented, so a second run on the same record would double them.
  models::Queries q(db);
  if (auto rows = q.ListPatientAllergies(p.uuid)) {
    p.allergies = MapRows<PatientAllergy>(*rows, ToAllergy);
    for (const auto& a : p.allergies) {
      ++p.allergy_count;
      // Severe allergies are counted within the total, not beside it: two mild and one severe give
      // 3 and 1.
      if (a.severity == "severe") ++p.severe_allergy_count;
    }
  }
  if (auto rows = q.ListPatientConditions(p.uuid)) {
    p.conditions = MapRows<PatientCondition>(*rows, ToCondition);
    for (const auto& c : p.conditions) {
      // A chronic condition counts as active, so the statuses active, chronic and resolved give a
      // count of 2.
      if (c.status == "active" || c.status == "chronic") ++p.active_condition_count;
    }
  }
  if (auto rows = q.ListPatientMedicalHistory(p.uuid)) {
    p.medical_history = MapRows<PatientMedicalHistoryEntry>(*rows, ToHistoryEntry);
  }
  if (auto rows = q.ListPatientEmergencyContacts(p.uuid)) {
    p.emergency_contacts = MapRows<PatientEmergencyContact>(*rows, ToEmergencyContact);
  }
  if (auto rows = q.ListPatientMedications(p.uuid)) {
    p.medications = MapRows<PatientMedication>(*rows, ToMedication);
    for (const auto& m : p.medications) {
      if (m.status == "active") ++p.active_medication_count;
    }
  }
  if (auto rows = q.ListPatientVaccinations(p.uuid)) {
    p.vaccinations = MapRows<PatientVaccination>(*rows, ToVaccination);
  }
  if (auto rows = q.ListConventionEnrollments(p.uuid)) {
    p.convention_enrollments = MapRows<PatientConventionEnrollment>(
        *rows,
        [](const models::ListConventionEnrollmentsRow& r) { return ToConventionEnrollment(r); });
  }
  if (auto list = RecentConsultations(db, p.uuid, kRecentVisits)) {
    p.recent_consultations = std::move(*list);
  }
  if (auto list = RecentAppointments(db, p.uuid, kRecentVisits)) {
    p.recent_appointments = std::move(*list);
  }
  // Counted by query because the recent lists stop at kRecentVisits and their size can't serve as
  // a total. A failed count shows as 0.
  p.total_consultations = q.CountPatientConsultations(p.uuid).value_or(0);
  p.total_appointments = q.CountPatientAppointments(p.uuid).value_or(0);
}

// The 24 audited fields of an update, old from the stored row, new from the answer.
std::vector<helpers::FieldChange> PatientChanges(const models::Patient& o, const Patient& n) {
  using helpers::ChangedPtr;
  // The names are the keys written to the audit entry. First name is a plain string and uses
  // Changed, optional columns use ChangedPtr, and integer flags are turned into bools first so
  // that both sides have the same type.
  return {
      helpers::Changed("firstName", o.FirstName, n.first_name),
      ChangedPtr("lastName", o.LastName, n.last_name),
      ChangedPtr("dateOfBirth", o.DateOfBirth, n.date_of_birth),
      ChangedPtr("sex", o.Sex, n.sex),
      ChangedPtr("phoneNumber", o.PhoneNumber, n.phone_number),
      ChangedPtr("email", o.Email, n.email),
      ChangedPtr("address", o.Address, n.address),
      ChangedPtr("building", o.Building, n.building),
      ChangedPtr("nationalId", o.NationalID, n.national_id),
      ChangedPtr("bloodType", o.BloodType, n.blood_type),
      ChangedPtr("relation", o.Relation, n.relation),
      ChangedPtr("notes", o.Notes, n.notes),
      helpers::ChangedBool("isActive", o.IsActive == 1, n.is_active),
      ChangedPtr("insuranceType", o.InsuranceType, n.insurance_type),
      ChangedPtr("insuranceNumber", o.InsuranceNumber, n.insurance_number),
      ChangedPtr("insuranceHolderName", o.InsuranceHolderName, n.insurance_holder_name),
      ChangedPtr("insuranceHolderRelation", o.InsuranceHolderRelation, n.insurance_holder_relation),
      ChangedPtr("mutuelleName", o.MutuelleName, n.mutuelle_name),
      ChangedPtr("mutuelleNumber", o.MutuelleNumber, n.mutuelle_number),
      ChangedPtr("guardianName", o.GuardianName, n.guardian_name),
      ChangedPtr("guardianPhone", o.GuardianPhone, n.guardian_phone),
      ChangedPtr("guardianRelation", o.GuardianRelation, n.guardian_relation),
      helpers::ChangedBool("consentOnFile", o.ConsentOnFile == 1, n.consent_on_file),
      ChangedPtr("consentDate", o.ConsentDate, n.consent_date),
  };
}

// The row a save writes: a key that was sent wins, an empty text included; else the stored
// value on update.
models::UpsertPatientParams SavedParams(const UpsertPatientRequest& req, std::string uuid,
                                        const std::optional<models::Patient>& stored,
                                        std::string_view today) {
  // Takes the column as a member pointer, so one rule serves the optional text fields. A sent ""
  // is a value and overwrites the stored one, while an absent key keeps it. Without a stored row
  // an absent key gives null.
  auto merge = [&](const std::optional<std::string>& sent,
                   std::optional<std::string> models::Patient::*column) {
    if (sent) return sent;
    return stored ? (*stored).*column : std::optional<std::string>();
  };
  models::UpsertPatientParams p;
  p.Uuid = std::move(uuid);
  // Taken straight from the request, without a fallback to the stored row, so an update has to
  // send it too.
  p.FirstName = req.first_name;
  p.LastName = merge(req.last_name, &models::Patient::LastName);
  p.DateOfBirth = merge(req.date_of_birth, &models::Patient::DateOfBirth);
  // Must follow the merge of the birth date, since the age is derived from the merged value. An
  // update that omits the date still gets its age recomputed from the stored one.
  p.Age = AgeOn(p.DateOfBirth, today);
  // Without a usable birth date the age sent is kept, then the stored one. A usable date wins over
  // both: a sent age of 50 is ignored when the date gives 33.
  if (!p.Age) p.Age = req.age ? req.age : (stored ? stored->Age : std::nullopt);
  p.Sex = merge(req.sex, &models::Patient::Sex);
  p.PhoneNumber = merge(req.phone_number, &models::Patient::PhoneNumber);
  p.Email = merge(req.email, &models::Patient::Email);
  p.Address = merge(req.address, &models::Patient::Address);
  p.Building = merge(req.building, &models::Patient::Building);
  p.NationalID = merge(req.national_id, &models::Patient::NationalID);
  p.BloodType = merge(req.blood_type, &models::Patient::BloodType);
  p.Languages = MarshalLanguages(req.languages);
  p.PhotoUuid = merge(req.photo_uuid, &models::Patient::PhotoUuid);
  p.AccountUuid = merge(req.account_uuid, &models::Patient::AccountUuid);
  p.Relation = merge(req.relation, &models::Patient::Relation);
  p.Notes = merge(req.notes, &models::Patient::Notes);
  // New patients start active unless the request says otherwise, and an update that omits the flag
  // leaves it unchanged.
  p.IsActive =
      req.is_active ? helpers::BoolToInt64(*req.is_active) : (stored ? stored->IsActive : 1);
  p.InsuranceType = merge(req.insurance_type, &models::Patient::InsuranceType);
  p.InsuranceNumber = merge(req.insurance_number, &models::Patient::InsuranceNumber);
  p.InsuranceHolderName = merge(req.insurance_holder_name, &models::Patient::InsuranceHolderName);
  p.InsuranceHolderRelation =
      merge(req.insurance_holder_relation, &models::Patient::InsuranceHolderRelation);
  p.MutuelleName = merge(req.mutuelle_name, &models::Patient::MutuelleName);
  p.MutuelleNumber = merge(req.mutuelle_number, &models::Patient::MutuelleNumber);
  p.GuardianName = merge(req.guardian_name, &models::Patient::GuardianName);
  p.GuardianPhone = merge(req.guardian_phone, &models::Patient::GuardianPhone);
  p.GuardianRelation = merge(req.guardian_relation, &models::Patient::GuardianRelation);
  // Consent is never assumed: a new patient without the key gets 0.
  p.ConsentOnFile = req.consent_on_file ? helpers::BoolToInt64(*req.consent_on_file)
                                        : (stored ? stored->ConsentOnFile : 0);
  p.ConsentDate = merge(req.consent_date, &models::Patient::ConsentDate);
  return p;
}

}  // namespace

// Counts completed years between two dates. A missing, empty or invalid date on either side gives
// no value, and SavedParams then turns to its other sources.
std::optional<std::int64_t> AgeOn(const std::optional<std::string>& date_of_birth,
                                  std::string_view today) {
  if (!date_of_birth || date_of_birth->empty()) return std::nullopt;
  auto born = ParseDay(*date_of_birth);
  auto now = ParseDay(today);
  if (!born || !now) return std::nullopt;
  std::int64_t years = now->year - born->year;
  // One year is taken off while this year's birthday is still ahead. Born 1990-06-15, on
  // 2024-06-14 the years are 34 less 1, so 33, and a day later 34. Someone born on 29 February
  // turns a year older on 1 March in a common year.
  if (now->month < born->month || (now->month == born->month && now->day < born->day)) --years;
  // A birth date in the future ends up negative and gives no age. One later in the current year
  // does too, as 0 less 1 is -1.
  if (years < 0) return std::nullopt;
  return years;
}

// Stores the list as JSON text, such as ["fr","ar"]. An absent list and an empty one both become
// null, so the column doesn't tell them apart.
std::optional<std::string> MarshalLanguages(const std::optional<std::vector<std::string>>& list) {
  if (!list || list->empty()) return std::nullopt;
  return Json(*list).dump();
}

std::vector<std::string> UnmarshalLanguages(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return {};
  // With exceptions off, bad JSON yields a discarded value that is not an array, so it reaches the
  // plain text fallback below instead of throwing.
  Json j = Json::parse(*stored, nullptr, /*allow_exceptions=*/false);
  // Each element is checked before the conversion, which would throw on a number or an object. An
  // empty array passes the check and gives an empty list.
  if (j.is_array() &&
      std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_string(); })) {
    return j.get<std::vector<std::string>>();
  }
  // Text that isn't an array of strings is kept whole as one entry: a stored French comes back as
  // a list holding just French, so nothing in the column is lost to the reader.
  return {*stored};
}

// A missing or empty uuid means create, and any other must belong to a row that can be loaded. An
// unknown uuid therefore ends in a failure and never creates a patient under an id chosen by the
// caller.
Envelope<Patient> PatientService::CreateOrUpdatePatient(const UpsertPatientRequest& req,
                                                        std::string_view actor_uuid) {
  const bool create = !req.uuid || req.uuid->empty();
  const std::string uuid = create ? helpers::GenerateUUID() : *req.uuid;

  // The stored row is read and the merged one written in the same transaction, so that the merge
  // and the write belong together. A return before Commit reports a failure.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<Patient>("Failed to start saving the patient", tx.error());
  models::Queries q(*tx);
  std::optional<models::Patient> stored;
  if (!create) {
    auto row = q.GetPatientByUUID(uuid);
    if (!row) return helpers::NotFoundOrError<Patient>(row.error(), "Failed to load the patient");
    stored = std::move(*row);
  }

  // The stored row is only lent here, not moved, because the audit below still needs its old
  // values.
  models::UpsertPatientParams p = SavedParams(req, uuid, stored, helpers::TodayISODate(*clock_));
  auto saved = q.UpsertPatient(p);
  if (!saved) return helpers::Fail<Patient>("Failed to save patient", saved.error());
  if (auto st = tx->Commit(); !st)
    return helpers::Fail<Patient>("Failed to save patient", st.error());

  // From here on the save is final. The reads go through the plain handle, and a failed photo or
  // child query only thins the answer and doesn't turn a finished save into an error.
  Patient record = ToPatient(db_, *saved);
  HydrateChildren(db_, record);
  if (stored) {
    // Compares the row as it was before the save with the one the database returned, so the entry
    // shows what was really stored. It comes after the commit, so a save that failed leaves no
    // entry.
    helpers::LogAuditWithChanges(db_, actor_uuid, "update", "patient", record.uuid,
                                 PatientChanges(*stored, record));
  }
  return helpers::Success(std::move(record), "Patient saved successfully");
}

// Returns one envelope for each request, in the same order, so callers can pair them by position.
// Three requests of which the second carries a uuid give success, failure, success.
std::vector<Envelope<Patient>> PatientService::CreatePatients(
    const std::vector<UpsertPatientRequest>& rows, std::string_view actor_uuid) {
  std::vector<Envelope<Patient>> out;
  out.reserve(rows.size());
  // Overwrites whatever results were collected so far. Successes are added before the commit, so
  // they hold only if it works. When it fails, each row must report that failure, including those
  // already marked as saved.
  auto fail_all = [&](const char* message, const Error& error) {
    out.assign(rows.size(), helpers::Fail<Patient>(message, error));
    return out;
  };
  if (rows.empty()) return out;
  auto tx = db_.BeginImmediate();
  if (!tx) return fail_all("Failed to start saving the patient", tx.error());
  models::Queries q(*tx);
  // Read once, so the ages in a batch rest on the same date even when it runs past midnight.
  const std::string today = helpers::TodayISODate(*clock_);
  for (const auto& req : rows) {
    // Rejected before the database is touched. This entry fails alone and the loop goes on.
    if (req.uuid && !req.uuid->empty()) {
      out.push_back(helpers::Fail<Patient>("Failed to save patient",
                                           MakeError("a batch only creates patients")));
      continue;
    }
    // A failed insert undoes only itself: the others of the batch stay in the transaction.
    auto saved = q.UpsertPatient(SavedParams(req, helpers::GenerateUUID(), std::nullopt, today));
    if (!saved) {
      out.push_back(helpers::Fail<Patient>("Failed to save patient", saved.error()));
      continue;
    }
    // A new patient has no child records yet, so there is nothing to hydrate.
    Patient record = ToPatient(*tx, *saved);
    // Written through the transaction, so the entry is kept or dropped together with the patient
    // it describes.
    helpers::LogAudit(*tx, actor_uuid, "create", "patient", record.uuid, std::nullopt);
    out.push_back(helpers::Success(std::move(record), "Patient saved successfully"));
  }
  if (auto st = tx->Commit(); !st) return fail_all("Failed to save patient", st.error());
  return out;
}

Envelope<Patient> PatientService::GetPatientByUUID(std::string_view uuid) {
  auto row = models::Queries(db_).GetPatientByUUID(uuid);
  if (!row) {
    // A missing row gets its own message and error code, so callers can tell it from a database
    // failure.
    if (IsNoRows(row.error())) {
      return Envelope<Patient>(false, "Patient not found", Patient{}, helpers::kNotFoundError);
    }
    return helpers::Fail<Patient>("Failed to retrieve patient", row.error());
  }
  Patient record = ToPatient(db_, *row);
  HydrateChildren(db_, record);
  return helpers::Success(std::move(record), "Patient retrieved successfully");
}

Envelope<PatientListResponse> PatientService::ListPatients(const ListPatientsRequest& request) {
  models::Queries q(db_);
  // Matched against each patient's folded search key, word by word in any order.
  const std::vector<std::string> words = text::SearchWords(request.search);
  const std::string words_json = Json(words).dump();
  std::int64_t per_page = request.per_page;
  // Absent or negative sizes become 20 and large ones stop at 100. Pages start at 1, and anything
  // lower reads as the first page.
  if (per_page <= 0) per_page = 20;
  if (per_page > 100) per_page = 100;
  const std::int64_t page = request.page <= 0 ? 1 : request.page;
  const std::int64_t offset = helpers::PageOffset(page, per_page);
  PatientListResponse out;

  // A word long enough for the trigram index narrows the search to the rows that hold it;
  // without one every live row is read, as the unfiltered list does anyway.
  const std::string match = models::PatientSearchMatch(words);
  if (!match.empty()) {
    // Used by the branches where the total is already known. It moves the answer out, so it can
    // run only once, and each call is directly returned.
    const auto page_of = [&](std::vector<models::ListPatientsRow> rows, std::int64_t total) {
      out.patients.reserve(rows.size());
      for (const auto& row : rows) out.patients.push_back(ListRowToPatient(db_, row));
      out.pagination = helpers::NewPagination(page, per_page, total);
      return helpers::Success(std::move(out), "Patients retrieved successfully");
    };
    // When the index looks every word up, its count is the search's, and it tells how to
    // reach the page: a broad word (one in every few keys) is met at once along the name
    // order, which the scan's statement walks and leaves at the page's last row, while the
    // index's way would read and sort every match for twenty rows.
    if (std::all_of(words.begin(), words.end(), models::IsIndexedSearchWord)) {
      // One query gives both the number of matches and the number of rows searched, which the
      // estimate below needs.
      auto counted = q.CountIndexedPatients({words_json, match});
      if (!counted) {
        return helpers::Fail<PatientListResponse>("Failed to count patients", counted.error());
      }
      const std::int64_t total = counted->Total;
      // A page past the end needs no second query: it is empty but carries the true total. Beyond
      // this line the total is greater than the offset, so the division below never meets a total
      // of zero.
      if (total <= offset) return page_of({}, total);
      // The walk reads about (offset + page) rows for each match a row in rows/total holds.
      const double walked = static_cast<double>(offset + per_page) *
                            static_cast<double>(counted->Rows) / static_cast<double>(total);
      if (walked < static_cast<double>(total)) {
        auto rows = q.ListPatients({words_json, offset, per_page});
        if (!rows) {
          return helpers::Fail<PatientListResponse>("Failed to list patients", rows.error());
        }
        return page_of(std::move(*rows), total);
      }
    }
    // Reached when some word can't be looked up in the index, or when the index is the cheaper way
    // for words that can.
    auto rows = q.SearchPatients({words_json, match, offset, per_page});
    if (!rows) return helpers::Fail<PatientListResponse>("Failed to list patients", rows.error());
    std::int64_t total = 0;
    if (!rows->empty()) {
      // Each row carries the full match count, so the first one is enough. An empty page has no
      // row to read it from: at offset 0 that means no matches at all, while further on the
      // matches must be counted separately to give the right total.
      total = rows->front().Total;
    } else if (offset > 0) {
      auto counted = q.CountSearchedPatients({words_json, match});
      if (!counted) {
        return helpers::Fail<PatientListResponse>("Failed to count patients", counted.error());
      }
      total = *counted;
    }
    out.patients.reserve(rows->size());
    for (const auto& row : *rows) out.patients.push_back(ListRowToPatient(db_, row.row));
    out.pagination = helpers::NewPagination(page, per_page, total);
    return helpers::Success(std::move(out), "Patients retrieved successfully");
  }

  // The count gets the same words as the list, so total and page follow one filter. Words too
  // short for the index are still applied here.
  auto total = q.CountPatients(words_json);
  if (!total) return helpers::Fail<PatientListResponse>("Failed to count patients", total.error());
  auto rows = q.ListPatients({words_json, offset, per_page});
  if (!rows) return helpers::Fail<PatientListResponse>("Failed to list patients", rows.error());
  out.patients.reserve(rows->size());
  for (const auto& row : *rows) out.patients.push_back(ListRowToPatient(db_, row));
  out.pagination = helpers::NewPagination(page, per_page, *total);
  return helpers::Success(std::move(out), "Patients retrieved successfully");
}

Envelope<PatientStats> PatientService::GetPatientStats() {
  auto row = models::Queries(db_).GetPatientStats();
  if (!row) return helpers::Fail<PatientStats>("Failed to retrieve patient stats", row.error());
  // The values are set by position, so their order must follow the fields of PatientStats.
  return helpers::Success(PatientStats{row->Total, row->Active, row->NewThisMonth},
                          "Patient stats retrieved successfully");
}

// Updates the flag alone, without the merge of a full save. The answer is built from the returned
// row and holds no child lists or counters.
Envelope<Patient> PatientService::SetPatientActive(const SetPatientActiveRequest& request) {
  auto row = models::Queries(db_).SetPatientActive(
      {helpers::BoolToInt64(request.is_active), request.uuid});
  if (!row) return helpers::NotFoundOrError<Patient>(row.error(), "Failed to update patient");
  return helpers::Success(ToPatient(db_, *row), "Patient updated successfully");
}

// The row stays in the database and is returned by the query, so the answer can still describe the
// patient that was removed.
Envelope<Patient> PatientService::DeletePatient(std::string_view uuid) {
  auto row = models::Queries(db_).SoftDeletePatient(uuid);
  if (!row) return helpers::NotFoundOrError<Patient>(row.error(), "Failed to delete patient");
  return helpers::Success(ToPatient(db_, *row), "Patient deleted successfully");
}

// Here a failed list fails the whole call, unlike in HydrateChildren, because the lists are what
// was asked for. The patient itself is not looked up first.
Envelope<PatientVisitHistory> PatientService::GetVisitHistory(std::string_view patient_uuid,
                                                              std::int64_t limit) {
  limit = ClampHistoryLimit(limit);
  PatientVisitHistory out;
  auto consultations = RecentConsultations(db_, patient_uuid, limit);
  if (!consultations) {
    return helpers::Fail<PatientVisitHistory>("Failed to retrieve consultations",
                                              consultations.error());
  }
  auto appointments = RecentAppointments(db_, patient_uuid, limit);
  if (!appointments) {
    return helpers::Fail<PatientVisitHistory>("Failed to retrieve appointments",
                                              appointments.error());
  }
  out.consultations = std::move(*consultations);
  out.appointments = std::move(*appointments);
  models::Queries q(db_);
  // The totals ignore the limit, so they can exceed the list sizes. A failed count gives 0 and
  // does not spoil the lists already read.
  out.total_consultations = q.CountPatientConsultations(patient_uuid).value_or(0);
  out.total_appointments = q.CountPatientAppointments(patient_uuid).value_or(0);
  return helpers::Success(std::move(out), "Visit history retrieved successfully");
}

Envelope<CheckDuplicatePatientsResponse> PatientService::CheckDuplicatePatients(
    const CheckDuplicatePatientsRequest& request) {
  // Lets a patient who is already stored be checked without being reported as their own duplicate.
  const std::string excluded = request.exclude_uuid.value_or("");
  const std::string search_name = helpers::FoldName(
      request.last_name ? request.first_name + " " + *request.last_name : request.first_name);
  // Builds the name in the same way as search_name, first then last and folded, so that both sides
  // are comparable.
  auto candidate_name = [](const models::Patient& p) {
    return helpers::FoldName(p.LastName ? p.FirstName + " " + *p.LastName : p.FirstName);
  };

  // Keyed by uuid; kept in the order each patient was first found.
  std::vector<DuplicatePatientCandidate> candidates;
  // Maps a uuid to its position in candidates. A position stays right when the vector grows and
  // moves its elements, which a pointer would not.
  std::map<std::string, std::size_t, std::less<>> index;
  // Merges repeated finds: a patient matched by birth date and again by phone number is listed
  // once, with both reasons in the order of the searches.
  auto add = [&](const models::Patient& p, const char* reason) {
    if (p.Uuid == excluded) return;
    if (auto it = index.find(p.Uuid); it != index.end()) {
      candidates[it->second].match_reasons.emplace_back(reason);
      return;
    }
    index.emplace(p.Uuid, candidates.size());
    candidates.push_back({.uuid = p.Uuid,
                          .first_name = p.FirstName,
                          .last_name = p.LastName,
                          .date_of_birth = p.DateOfBirth,
                          .phone_number = p.PhoneNumber,
                          .match_reasons = {reason}});
  };
  // Absent and empty fields both skip their search, so a blank field is not used as something to
  // match on.
  auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };

  models::Queries q(db_);
  if (given(request.date_of_birth)) {
    // A failed lookup, here and in the searches below, adds no candidates, and the remaining ones
    // still run. The answer is a success either way.
    if (auto rows = q.FindPatientsByDateOfBirth(request.date_of_birth)) {
      for (const auto& p : *rows) {
        // Unrelated people often share a birth date, so the name has to be similar as well.
        if (!search_name.empty() && helpers::SimilarNames(candidate_name(p), search_name)) {
          add(p, "same date of birth and similar name");
        }
      }
    }
  }
  if (given(request.last_name) && !search_name.empty()) {
    // A folded last name of three characters or more is looked up through the search index.
    const std::string match = models::PatientSearchMatch({helpers::FoldName(*request.last_name)});
    auto rows = match.empty() ? q.FindPatientsByLastName(request.last_name)
                              : q.FindPatientsByIndexedLastName({request.last_name, match});
    if (rows) {
      for (const auto& p : *rows) {
        if (helpers::SimilarNames(candidate_name(p), search_name)) {
          add(p, "same last name and similar first name");
        }
      }
    }
  }
  if (given(request.phone_number)) {
    if (auto rows = q.FindPatientsByPhoneNumber(request.phone_number)) {
      // The phone number and national ID count on their own, with no look at the name. Relatives
      // who share a phone are therefore listed, and the reason tells the reader why.
      for (const auto& p : *rows) add(p, "same phone number");
    }
  }
  if (given(request.national_id)) {
    if (auto rows = q.FindPatientsByNationalID(request.national_id)) {
      for (const auto& p : *rows) add(p, "same national ID");
    }
  }
  return helpers::Success(CheckDuplicatePatientsResponse{std::move(candidates)},
                          "Duplicate check complete");
}

}  // namespace norvessa::routes::patients
