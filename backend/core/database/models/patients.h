#pragma once

// patients.sql: the patient row record and its statements (the upsert, the searchable
// paged list with four child counts, the matching count, the statistics, the four exact
// lookups behind duplicate detection, the active flag and soft deletion).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/models/fields.h"

namespace norvessa::models {

// Two column lists as one, for row records that extend another row record.
template <std::size_t N, std::size_t M>
constexpr std::array<std::string_view, N + M> ConcatColumns(
    const std::array<std::string_view, N>& a, const std::array<std::string_view, M>& b) {
  std::array<std::string_view, N + M> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < M; ++i) out[N + i] = b[i];
  return out;
}

struct Patient {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string FirstName;
  std::optional<std::string> LastName;
  std::optional<std::string> FullName;
  std::optional<std::string> DateOfBirth;
  std::optional<std::int64_t> Age;
  std::optional<std::string> Sex;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Building;
  std::optional<std::string> NationalID;
  std::optional<std::string> BloodType;
  std::optional<std::string> InsuranceType;
  std::optional<std::string> InsuranceNumber;
  std::optional<std::string> InsuranceHolderName;
  std::optional<std::string> InsuranceHolderRelation;
  std::optional<std::string> MutuelleName;
  std::optional<std::string> MutuelleNumber;
  std::optional<std::string> GuardianName;
  std::optional<std::string> GuardianPhone;
  std::optional<std::string> GuardianRelation;
  std::int64_t ConsentOnFile = 0;
  std::optional<std::string> ConsentDate;
  std::optional<std::string> Languages;
  std::optional<std::string> PhotoUuid;
  std::optional<std::string> AccountUuid;
  std::optional<std::string> Relation;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::int64_t HasUnresolvedConflict = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 35> kColumns{"id",
                                                             "uuid",
                                                             "first_name",
                                                             "last_name",
                                                             "full_name",
                                                             "date_of_birth",
                                                             "age",
                                                             "sex",
                                                             "phone_number",
                                                             "email",
                                                             "address",
                                                             "building",
                                                             "national_id",
                                                             "blood_type",
                                                             "insurance_type",
                                                             "insurance_number",
                                                             "insurance_holder_name",
                                                             "insurance_holder_relation",
                                                             "mutuelle_name",
                                                             "mutuelle_number",
                                                             "guardian_name",
                                                             "guardian_phone",
                                                             "guardian_relation",
                                                             "consent_on_file",
                                                             "consent_date",
                                                             "languages",
                                                             "photo_uuid",
                                                             "account_uuid",
                                                             "relation",
                                                             "notes",
                                                             "is_active",
                                                             "has_unresolved_conflict",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, FirstName, LastName, FullName, DateOfBirth, Age, Sex, PhoneNumber, Email,
               Address, Building, NationalID, BloodType, InsuranceType, InsuranceNumber,
               InsuranceHolderName, InsuranceHolderRelation, MutuelleName, MutuelleNumber,
               GuardianName, GuardianPhone, GuardianRelation, ConsentOnFile, ConsentDate, Languages,
               PhotoUuid, AccountUuid, Relation, Notes, IsActive, HasUnresolvedConflict, CreatedAt,
               UpdatedAt, DeletedAt);
  }
};

struct ListPatientsRow {
  Patient patient;
  std::int64_t AllergyCount = 0;
  std::int64_t SevereAllergyCount = 0;
  std::int64_t ActiveConditionCount = 0;
  std::int64_t ActiveMedicationCount = 0;

  static constexpr auto kColumns = ConcatColumns(
      Patient::kColumns,
      std::array<std::string_view, 4>{"allergy_count", "severe_allergy_count",
                                      "active_condition_count", "active_medication_count"});
  template <class = void>
  auto Fields() {
    return TieAfter(patient.Fields(), AllergyCount, SevereAllergyCount, ActiveConditionCount,
                    ActiveMedicationCount);
  }
};

// A page row of the indexed search with the total of every match.
struct SearchPatientsRow {
  ListPatientsRow row;
  std::int64_t Total = 0;

  static constexpr auto kColumns =
      ConcatColumns(ListPatientsRow::kColumns, std::array<std::string_view, 1>{"total"});
  template <class = void>
  auto Fields() {
    return TieAfter(row.Fields(), Total);
  }
};

// The number of live patients an indexed search finds, and the highest patient id (a bound
// on how many rows the name order holds) to weigh a walk of that order against it.
struct CountIndexedPatientsRow {
  std::int64_t Total = 0;
  std::int64_t Rows = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"total", "rows"};
  template <class = void>
  auto Fields() {
    return Tie(Total, Rows);
  }
};

struct GetPatientStatsRow {
  std::int64_t Total = 0;
  std::int64_t Active = 0;
  std::int64_t NewThisMonth = 0;
  static constexpr std::array<std::string_view, 3> kColumns{"total", "active", "new_this_month"};
  template <class = void>
  auto Fields() {
    return Tie(Total, Active, NewThisMonth);
  }
};

// In the statement's insert order, which differs from the table's column order.
struct UpsertPatientParams {
  std::string Uuid;
  std::string FirstName;
  std::optional<std::string> LastName;
  std::optional<std::string> DateOfBirth;
  std::optional<std::int64_t> Age;
  std::optional<std::string> Sex;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Building;
  std::optional<std::string> NationalID;
  std::optional<std::string> BloodType;
  std::optional<std::string> Languages;
  std::optional<std::string> PhotoUuid;
  std::optional<std::string> AccountUuid;
  std::optional<std::string> Relation;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::optional<std::string> InsuranceType;
  std::optional<std::string> InsuranceNumber;
  std::optional<std::string> InsuranceHolderName;
  std::optional<std::string> InsuranceHolderRelation;
  std::optional<std::string> MutuelleName;
  std::optional<std::string> MutuelleNumber;
  std::optional<std::string> GuardianName;
  std::optional<std::string> GuardianPhone;
  std::optional<std::string> GuardianRelation;
  std::int64_t ConsentOnFile = 0;
  std::optional<std::string> ConsentDate;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, FirstName, LastName, DateOfBirth, Age, Sex, PhoneNumber, Email, Address,
               Building, NationalID, BloodType, Languages, PhotoUuid, AccountUuid, Relation, Notes,
               IsActive, InsuranceType, InsuranceNumber, InsuranceHolderName,
               InsuranceHolderRelation, MutuelleName, MutuelleNumber, GuardianName, GuardianPhone,
               GuardianRelation, ConsentOnFile, ConsentDate);
  }
};

struct ListPatientsParams {
  std::string Search;  // the folded search words as a JSON array
  std::int64_t Offset = 0;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Search, Offset, Limit);
  }
};

struct SearchPatientsParams {
  std::string Words;  // the folded search words as a JSON array
  std::string Match;  // PatientSearchMatch of those words
  std::int64_t Offset = 0;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Words, Match, Offset, Limit);
  }
};

struct CountSearchedPatientsParams {
  std::string Words;
  std::string Match;
  template <class = void>
  auto Fields() const {
    return Tie(Words, Match);
  }
};

// The trigram index's query for the words of three characters or more, each a quoted
// phrase (all of them must be there); empty when no word is long enough for the index,
// which then cannot narrow the search and the full scan is the way.
std::string PatientSearchMatch(const std::vector<std::string>& words);

// Whether the index looks the word up: it cuts text into runs of three code points, and a
// phrase of three or more matches exactly the keys that contain it as they are written.
bool IsIndexedSearchWord(std::string_view word);

// How a list that searches its patients by name or phone (payments, appointments,
// consultations, the waiting list) reaches them through the trigram index. Such a list keeps
// its own matching: the text anywhere in the patient's full name or phone number, with LIKE.
// A patient it matches holds every word of the text in its search key, written as the name
// holds it, or for a phone word as its digits, so `Match` asks the index for those words (a
// word with a form of fewer than three characters is left out) and is a superset of what the
// list matches, on which the list's own LIKE decides. `Match` is empty when the index cannot
// serve the text (no word long enough, or "%" and "_", which LIKE reads as wildcards): the
// list then reads every patient, as it always did. The key keeps only a phone's digits, so
// when a word is not a phone word the phones are read too (`Phones`), on their index.
struct PatientListSearch {
  std::string Match;
  std::int64_t Phones = 0;
};
PatientListSearch PatientListSearchOf(std::string_view search);

// A list's parameters given its search text and how the index serves it.
template <class Params>
void SetPatientListSearch(Params& params, std::string search) {
  PatientListSearch index = PatientListSearchOf(search);
  params.Search = std::move(search);
  params.SearchMatch = std::move(index.Match);
  params.SearchPhones = index.Phones;
}

// The ids of the patients whose full name or phone number holds the text `q`, as a list
// matches them, through the index where `match` and `phones` (PatientListSearch) allow: each
// branch is off, at no cost, when its condition does not hold. Soft-deleted patients are
// among them, as the lists join every patient.
#define NV_SEARCHED_PATIENT_IDS_(q, match, phones)                                      \
  "SELECT m.id FROM patient_search s CROSS JOIN patients m ON m.id = s.rowid\n"          \
  "         WHERE " match " <> '' AND patient_search MATCH " match "\n"                   \
  "           AND (m.full_name LIKE '%' || " q " || '%'\n"                                 \
  "                OR m.phone_number LIKE '%' || " q " || '%')\n"                          \
  "         UNION ALL SELECT id FROM patients\n"                                          \
  "         WHERE " match " <> '' AND " phones " <> 0\n"                                  \
  "           AND phone_number LIKE '%' || " q " || '%'\n"                                 \
  "         UNION ALL SELECT id FROM patients\n"                                          \
  "         WHERE " match " = '' AND (full_name LIKE '%' || " q " || '%'\n"                \
  "                                   OR phone_number LIKE '%' || " q " || '%')"

struct FindPatientsByIndexedLastNameParams {
  std::optional<std::string> LastName;
  std::string Match;  // PatientSearchMatch of the folded last name
  template <class = void>
  auto Fields() const {
    return Tie(LastName, Match);
  }
};

struct SetPatientActiveParams {
  std::int64_t IsActive = 0;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(IsActive, Uuid);
  }
};

#define NV_PATIENT_COLUMNS_                                                               \
  "id, uuid, first_name, last_name, full_name, date_of_birth, age, sex, phone_number, "   \
  "email, address, building, national_id, blood_type, insurance_type, insurance_number, " \
  "insurance_holder_name, insurance_holder_relation, mutuelle_name, mutuelle_number, "    \
  "guardian_name, guardian_phone, guardian_relation, consent_on_file, consent_date, "     \
  "languages, photo_uuid, account_uuid, relation, notes, is_active, "                     \
  "has_unresolved_conflict, created_at, updated_at, deleted_at"

inline constexpr std::string_view kUpsertPatient =
    "-- name: UpsertPatient :one\n"
    "INSERT INTO patients (uuid, first_name, last_name, date_of_birth, age, sex, phone_number,\n"
    "  email, address, building, national_id, blood_type, languages, photo_uuid, account_uuid,\n"
    "  relation, notes, is_active, insurance_type, insurance_number, insurance_holder_name,\n"
    "  insurance_holder_relation, mutuelle_name, mutuelle_number, guardian_name,\n"
    "  guardian_phone, guardian_relation, consent_on_file, consent_date)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  first_name = excluded.first_name, last_name = excluded.last_name,\n"
    "  date_of_birth = excluded.date_of_birth, age = excluded.age, sex = excluded.sex,\n"
    "  phone_number = excluded.phone_number, email = excluded.email,\n"
    "  address = excluded.address, building = excluded.building,\n"
    "  national_id = excluded.national_id, blood_type = excluded.blood_type,\n"
    "  languages = excluded.languages, photo_uuid = excluded.photo_uuid,\n"
    "  account_uuid = excluded.account_uuid, relation = excluded.relation,\n"
    "  notes = excluded.notes, is_active = excluded.is_active,\n"
    "  insurance_type = excluded.insurance_type, insurance_number = excluded.insurance_number,\n"
    "  insurance_holder_name = excluded.insurance_holder_name,\n"
    "  insurance_holder_relation = excluded.insurance_holder_relation,\n"
    "  mutuelle_name = excluded.mutuelle_name, mutuelle_number = excluded.mutuelle_number,\n"
    "  guardian_name = excluded.guardian_name, guardian_phone = excluded.guardian_phone,\n"
    "  guardian_relation = excluded.guardian_relation,\n"
    "  consent_on_file = excluded.consent_on_file, consent_date = excluded.consent_date,\n"
    "  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "RETURNING " NV_PATIENT_COLUMNS_;

inline constexpr std::string_view kGetPatientByUUID =
    "-- name: GetPatientByUUID :one\n"
    "SELECT " NV_PATIENT_COLUMNS_
    "\n"
    "FROM patients WHERE uuid = ? AND deleted_at IS NULL LIMIT 1";

// The search filter of the list and of its count, so that a page and its total agree. ?1 is
// the folded words of the search as a JSON array: a row matches when its search key holds
// every one of them (no words: every row).
#define NV_PATIENT_SEARCH_                                                   \
  "deleted_at IS NULL AND (CAST(?1 AS TEXT) = '[]'\n"                       \
  "  OR NOT EXISTS (SELECT 1 FROM json_each(CAST(?1 AS TEXT)) w\n"          \
  "                 WHERE instr(COALESCE(search_key, ''), w.value) = 0))"

// The page is chosen first, on the sort columns alone, and only its rows are read whole and
// counted: a deep page then costs a walk of idx_patients_live_by_name, not four counts per
// skipped row. The unary "+" keeps each count on its patient_uuid index: on the status,
// severity or deleted_at index it would visit every such row of every patient, per row.
// A page's rows read whole, with their four counts, from the ids `page` chose.
#define NV_PATIENT_PAGE_COLUMNS_                                                            \
  "SELECT p.id, p.uuid, p.first_name, p.last_name, p.full_name, p.date_of_birth, p.age,\n"  \
  "  p.sex, p.phone_number, p.email, p.address, p.building, p.national_id, p.blood_type,\n" \
  "  p.insurance_type, p.insurance_number, p.insurance_holder_name,\n"                     \
  "  p.insurance_holder_relation, p.mutuelle_name, p.mutuelle_number, p.guardian_name,\n"  \
  "  p.guardian_phone, p.guardian_relation, p.consent_on_file, p.consent_date, "            \
  "p.languages,\n"                                                                         \
  "  p.photo_uuid, p.account_uuid, p.relation, p.notes, p.is_active,\n"                    \
  "  p.has_unresolved_conflict, p.created_at, p.updated_at, p.deleted_at,\n"               \
  "  CAST((SELECT COUNT(*) FROM patient_allergies a\n"                                     \
  "        WHERE a.patient_uuid = p.uuid AND +a.deleted_at IS NULL) AS INTEGER)\n"         \
  "    AS allergy_count,\n"                                                                \
  "  CAST((SELECT COUNT(*) FROM patient_allergies a\n"                                     \
  "        WHERE a.patient_uuid = p.uuid AND +a.deleted_at IS NULL\n"                      \
  "          AND +a.severity = 'severe') AS INTEGER) AS severe_allergy_count,\n"           \
  "  CAST((SELECT COUNT(*) FROM patient_conditions c\n"                                    \
  "        WHERE c.patient_uuid = p.uuid AND +c.deleted_at IS NULL\n"                      \
  "          AND +c.status IN ('active', 'chronic')) AS INTEGER) AS active_condition_count,\n" \
  "  CAST((SELECT COUNT(*) FROM patient_medications m\n"                                   \
  "        WHERE m.patient_uuid = p.uuid AND +m.deleted_at IS NULL\n"                      \
  "          AND +m.status = 'active') AS INTEGER) AS active_medication_count"

// The page is chosen first, on the sort columns alone, and only its rows are read whole and
// counted: a deep page then costs a walk of idx_patients_live_by_name, not four counts per
// skipped row. The unary "+" keeps each count on its patient_uuid index: on the status,
// severity or deleted_at index it would visit every such row of every patient, per row.
// The id, last in that index, settles patients of the same name, so pages never overlap.
inline constexpr std::string_view kListPatients =
    "-- name: ListPatients :many\n" NV_PATIENT_PAGE_COLUMNS_
    "\n"
    "FROM (SELECT id, last_name, first_name FROM patients\n"
    "      WHERE " NV_PATIENT_SEARCH_ "\n"
    "      ORDER BY last_name ASC, first_name ASC, id ASC\n"
    "      LIMIT ?3 OFFSET ?2) page\n"
    "JOIN patients p ON p.id = page.id\n"
    "ORDER BY page.last_name ASC, page.first_name ASC, page.id ASC";

// The rows of the trigram index that hold every word of three characters or more (?2, a
// query built by PatientSearchMatch), held to the full filter of the list: the words too
// short for the index are checked there, and the index's answer is never trusted alone.
// CROSS JOIN keeps the index first: the other way round every live patient is visited.
#define NV_PATIENT_MATCHES_                                                 \
  "patient_search s CROSS JOIN patients m ON m.id = s.rowid\n"             \
  "      WHERE patient_search MATCH ?2 AND m.deleted_at IS NULL\n"         \
  "        AND NOT EXISTS (SELECT 1 FROM json_each(CAST(?1 AS TEXT)) w\n"  \
  "                        WHERE instr(COALESCE(m.search_key, ''), w.value) = 0)"

// The list's page and its total in one pass over the matches; a page past the end has no
// row to carry the total, which CountSearchedPatients then gives.
inline constexpr std::string_view kSearchPatients =
    "-- name: SearchPatients :many\n" NV_PATIENT_PAGE_COLUMNS_
    ",\n"
    "  page.total\n"
    "FROM (SELECT m.id, m.last_name, m.first_name, COUNT(*) OVER () AS total\n"
    "      FROM " NV_PATIENT_MATCHES_
    "\n"
    "      ORDER BY m.last_name ASC, m.first_name ASC, m.id ASC\n"
    "      LIMIT ?4 OFFSET ?3) page\n"
    "JOIN patients p ON p.id = page.id\n"
    "ORDER BY page.last_name ASC, page.first_name ASC, page.id ASC";

inline constexpr std::string_view kCountSearchedPatients =
    "-- name: CountSearchedPatients :one\n"
    "SELECT COUNT(*) FROM " NV_PATIENT_MATCHES_;

// The count of a search whose every word the index looks up, from the index alone: a phrase
// match there is the containment the search asks for, so only the soft-deleted patients,
// which keep their keys in the index, are taken off (few, on their deleted_at index).
inline constexpr std::string_view kCountIndexedPatients =
    "-- name: CountIndexedPatients :one\n"
    "SELECT (SELECT COUNT(*) FROM patient_search WHERE patient_search MATCH ?2)\n"
    "     - (SELECT COUNT(*) FROM patients d INDEXED BY idx_patients_deleted_at\n"
    "        WHERE d.deleted_at IS NOT NULL AND d.search_key IS NOT NULL\n"
    "          AND NOT EXISTS (SELECT 1 FROM json_each(CAST(?1 AS TEXT)) w\n"
    "                          WHERE instr(d.search_key, w.value) = 0)) AS total,\n"
    "  COALESCE((SELECT MAX(id) FROM patients), 0) AS rows";

inline constexpr std::string_view kCountPatients =
    "-- name: CountPatients :one\n"
    "SELECT COUNT(*) FROM patients WHERE " NV_PATIENT_SEARCH_;

inline constexpr std::string_view kGetPatientStats = R"sql(-- name: GetPatientStats :one
SELECT COUNT(*) AS total,
       CAST(COALESCE(SUM(CASE WHEN is_active = 1 THEN 1 ELSE 0 END), 0) AS INTEGER) AS active,
       CAST(COALESCE(SUM(CASE WHEN created_at >= strftime('%Y-%m-01T00:00:00.000Z', 'now')
                              THEN 1 ELSE 0 END), 0) AS INTEGER) AS new_this_month
FROM patients WHERE deleted_at IS NULL)sql";

inline constexpr std::string_view kFindPatientsByDateOfBirth =
    "-- name: FindPatientsByDateOfBirth :many\n"
    "SELECT " NV_PATIENT_COLUMNS_
    "\n"
    "FROM patients WHERE date_of_birth = ? AND deleted_at IS NULL LIMIT 20";

// The last name compared folded, so "BENALI" and "Bénali" are the same name.
inline constexpr std::string_view kFindPatientsByLastName =
    "-- name: FindPatientsByLastName :many\n"
    "SELECT " NV_PATIENT_COLUMNS_
    "\n"
    "FROM patients WHERE nv_fold_name(last_name) = nv_fold_name(?) AND deleted_at IS NULL\n"
    "LIMIT 20";

// The same lookup narrowed by the trigram index when the folded last name is long enough for
// it (?2, PatientSearchMatch of that name): a search key holds the folded full name, so
// every patient of that last name is among the index's rows, and the folded comparison then
// decides as above. Without it each check folds every live patient's last name.
inline constexpr std::string_view kFindPatientsByIndexedLastName =
    "-- name: FindPatientsByIndexedLastName :many\n"
    "SELECT " NV_PATIENT_COLUMNS_
    "\n"
    "FROM patients\n"
    "WHERE id IN (SELECT rowid FROM patient_search WHERE patient_search MATCH ?2)\n"
    "  AND nv_fold_name(last_name) = nv_fold_name(?1) AND deleted_at IS NULL\n"
    "LIMIT 20";

inline constexpr std::string_view kFindPatientsByNationalID =
    "-- name: FindPatientsByNationalID :many\n"
    "SELECT " NV_PATIENT_COLUMNS_
    "\n"
    "FROM patients WHERE national_id = ? AND deleted_at IS NULL LIMIT 20";

inline constexpr std::string_view kFindPatientsByPhoneNumber =
    "-- name: FindPatientsByPhoneNumber :many\n"
    "SELECT " NV_PATIENT_COLUMNS_
    "\n"
    "FROM patients WHERE phone_number = ? AND deleted_at IS NULL LIMIT 20";

inline constexpr std::string_view kSetPatientActive =
    "-- name: SetPatientActive :one\n"
    "UPDATE patients SET is_active = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_PATIENT_COLUMNS_;

inline constexpr std::string_view kSoftDeletePatient =
    "-- name: SoftDeletePatient :one\n"
    "UPDATE patients SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), is_active = 0,\n"
    "  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_PATIENT_COLUMNS_;

#undef NV_PATIENT_MATCHES_
#undef NV_PATIENT_PAGE_COLUMNS_
#undef NV_PATIENT_SEARCH_
#undef NV_PATIENT_COLUMNS_

}  // namespace norvessa::models
