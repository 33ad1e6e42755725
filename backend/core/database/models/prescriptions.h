/*
 * Pairs the SQLite text of each statement with the plain records that are bound to it or read from
 * it; nothing here runs a query. A row record has kColumns, the column names, and Fields(), which
 * ties its members in the same order, while a params record has only Fields(), whose order is that
 * of the placeholders. Saving uses the year's count, then the header, its lines and the usage
 * counters; reading joins headers to patients and practitioners. The column macros are pasted into
 * SELECT and RETURNING lists, so a new column means changing the macro, kColumns, the member and
 * Fields() together.
 */
#pragma once

// prescriptions.sql: prescription headers and their lines, the practitioners' favourite
// drugs and the counters of what each practitioner prescribes, their row and parameter
// records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/drugs.h"
#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

// One full row of prescriptions. The std::optional members stand for columns that may be NULL.
// VoidedAt and DeletedAt are independent: a voided header can still be fetched by uuid, a
// soft-deleted one can't.
struct Prescription {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string ConsultationUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> DuplicatedFromUuid;
  std::string OrdonnanceNumber;
  std::optional<std::string> Place;
  std::string PrescribedAt;
  std::optional<std::string> OverallDuration;
  std::optional<std::string> Diagnosis;
  std::optional<std::string> Notes;
  std::optional<std::int64_t> PatientAge;
  std::optional<std::string> Weight;
  std::optional<std::string> Height;
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  // Same order as Fields() and NV_PRESCRIPTION_COLUMNS, position by position: the ninth name,
  // prescribed_at, belongs to the ninth tied member, PrescribedAt. Weight and Height are both
  // optional strings, so swapping them in Fields() would still compile and mix up the two values.
  static constexpr std::array<std::string_view, 20> kColumns{
      "id",         "uuid",        "consultation_uuid", "patient_uuid",     "practitioner_uuid",
      "duplicated_from_uuid",      "ordonnance_number", "place",            "prescribed_at",
      "overall_duration",          "diagnosis",         "notes",            "patient_age",
      "weight",     "height",      "void_reason",       "voided_at",        "created_at",
      "updated_at", "deleted_at"};
  // A template, so the body and its deduced return type are instantiated only where a caller uses
  // them. It isn't const, unlike the params' Fields(), so the tied members can be written.
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, ConsultationUuid, PatientUuid, PractitionerUuid, DuplicatedFromUuid,
               OrdonnanceNumber, Place, PrescribedAt, OverallDuration, Diagnosis, Notes, PatientAge,
               Weight, Height, VoidReason, VoidedAt, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// p is a string literal joined to each name by literal concatenation: the argument "p." gives
// "p.id, p.uuid, " and so on, the argument "" gives "id, uuid, ". A variable can't be passed,
// since only adjacent literals join. The joined SELECT needs the prefix because patients has a
// uuid column too; RETURNING sees one table and uses the bare names.
#define NV_PRESCRIPTION_COLUMNS(p)                                                            \
  p "id, " p "uuid, " p "consultation_uuid, " p "patient_uuid, " p "practitioner_uuid, " p     \
    "duplicated_from_uuid, " p "ordonnance_number, " p "place, " p "prescribed_at, " p         \
    "overall_duration, " p "diagnosis, " p "notes, " p "patient_age, " p "weight, " p          \
    "height, " p "void_reason, " p "voided_at, " p "created_at, " p "updated_at, " p           \
    "deleted_at"

// One line of a prescription. The drug's description (Dci, Brand, Form, Strength, Packaging,
// DrugList, DrugStatus) is stored on the line beside an optional DrugUuid, so a line reads without
// a join to drugs and doesn't depend on the drug's present row.
struct PrescriptionItem {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PrescriptionUuid;
  std::optional<std::string> DrugUuid;
  std::string Dci;
  std::optional<std::string> Brand;
  std::optional<std::string> Form;
  std::optional<std::string> Strength;
  std::optional<std::string> Packaging;
  std::optional<std::string> DrugList;
  std::optional<std::string> DrugStatus;
  std::int64_t Quantity = 0;
  std::string Dose;
  std::int64_t Morning = 0;
  std::int64_t Noon = 0;
  std::int64_t Evening = 0;
  std::int64_t Bedtime = 0;
  std::int64_t AsNeeded = 0;
  std::optional<std::string> AsNeededLabel;
  std::string MealTiming;
  std::string Duration;
  std::int64_t Renewals = 0;
  std::optional<std::string> Instructions;
  std::int64_t DoNotSubstitute = 0;
  std::int64_t SortOrder = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  // The size is spelled out: a 29th name fails to compile until 28 is raised, but raising it
  // without adding a name leaves an empty string_view at the end.
  static constexpr std::array<std::string_view, 28> kColumns{
      "id",          "uuid",         "prescription_uuid", "drug_uuid",
      "dci",         "brand",        "form",              "strength",
      "packaging",   "drug_list",    "drug_status",       "quantity",
      "dose",        "morning",      "noon",              "evening",
      "bedtime",     "as_needed",    "as_needed_label",   "meal_timing",
      "duration",    "renewals",     "instructions",      "do_not_substitute",
      "sort_order",  "created_at",   "updated_at",        "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PrescriptionUuid, DrugUuid, Dci, Brand, Form, Strength, Packaging,
               DrugList, DrugStatus, Quantity, Dose, Morning, Noon, Evening, Bedtime, AsNeeded,
               AsNeededLabel, MealTiming, Duration, Renewals, Instructions, DoNotSubstitute,
               SortOrder, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// Takes no prefix, so it suits statements that have prescription_items alone in scope; in a join
// with another table that has a uuid, the bare names would be ambiguous.
#define NV_PRESCRIPTION_ITEM_COLUMNS                                                          \
  "id, uuid, prescription_uuid, drug_uuid, dci, brand, form, strength, packaging, drug_list, " \
  "drug_status, quantity, dose, morning, noon, evening, bedtime, as_needed, as_needed_label, " \
  "meal_timing, duration, renewals, instructions, do_not_substitute, sort_order, created_at, " \
  "updated_at, deleted_at"

// The row's existence is the favourite: there is no flag and no deleted_at, so setting inserts a
// row and unsetting removes it. CreatedAt is what orders the favourites list.
struct PractitionerDrugFavorite {
  std::int64_t ID = 0;
  std::string PractitionerUuid;
  std::string DrugUuid;
  std::string CreatedAt;
  static constexpr std::array<std::string_view, 4> kColumns{"id", "practitioner_uuid",
                                                            "drug_uuid", "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, PractitionerUuid, DrugUuid, CreatedAt);
  }
};

// One counter for each practitioner and drug; the pair is the conflict target of
// kIncrementPractitionerDrugUsage. LastUsedAt may be NULL, and kListMostUsedDrugs gives such rows
// a place in its order.
struct PractitionerDrugUsage {
  std::int64_t ID = 0;
  std::string PractitionerUuid;
  std::string DrugUuid;
  std::int64_t UseCount = 0;
  std::optional<std::string> LastUsedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  static constexpr std::array<std::string_view, 7> kColumns{
      "id", "practitioner_uuid", "drug_uuid", "use_count", "last_used_at", "created_at",
      "updated_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, PractitionerUuid, DrugUuid, UseCount, LastUsedAt, CreatedAt, UpdatedAt);
  }
};

// ---- saving ----

struct CreatePrescriptionParams {
  // Bound as ?1 and so chosen before the insert, which lets the caller fill PrescriptionUuid in
  // the lines without waiting for the returned row.
  std::string Uuid;
  std::string ConsultationUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> DuplicatedFromUuid;
  // When the number is derived from CountPrescriptionsInYear, the count and this insert belong in
  // one transaction: two saves that both read 41 before either inserts would arrive at the same
  // number.
  std::string OrdonnanceNumber;
  std::optional<std::string> Place;
  std::string PrescribedAt;
  std::optional<std::string> OverallDuration;
  std::optional<std::string> Diagnosis;
  std::optional<std::string> Notes;
  std::optional<std::int64_t> PatientAge;
  std::optional<std::string> Weight;
  std::optional<std::string> Height;
  // The instant of the clock that numbered it, so the row counts in the year its number
  // bears; `updated_at` starts equal.
  std::string CreatedAt;
  // Fifteen members for ?1 to ?15. Member order is binding order, so CreatedAt has to stay last to
  // land on ?15.
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ConsultationUuid, PatientUuid, PractitionerUuid, DuplicatedFromUuid,
               OrdonnanceNumber, Place, PrescribedAt, OverallDuration, Diagnosis, Notes, PatientAge,
               Weight, Height, CreatedAt);
  }
};

// ?15 stands twice in VALUES, so fifteen parameters fill sixteen columns and created_at equals
// updated_at. void_reason, voided_at and deleted_at aren't named and take the table's defaults.
// RETURNING hands back the stored row, its id included, without a second SELECT.
inline constexpr std::string_view kCreatePrescription =
    "-- name: CreatePrescription :one\n"
    "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid,\n"
    "    duplicated_from_uuid, ordonnance_number, place, prescribed_at, overall_duration,\n"
    "    diagnosis, notes, patient_age, weight, height, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15)\n"
    "RETURNING " NV_PRESCRIPTION_COLUMNS("");

// The drug's description has to be passed in full even when DrugUuid is set, since the insert
// copies nothing from drugs. Left at the defaults, a line stores quantity 1 and zeros for morning,
// noon, evening and bedtime.
struct CreatePrescriptionItemParams {
  std::string Uuid;
  std::string PrescriptionUuid;
  std::optional<std::string> DrugUuid;
  std::string Dci;
  std::optional<std::string> Brand;
  std::optional<std::string> Form;
  std::optional<std::string> Strength;
  std::optional<std::string> Packaging;
  std::optional<std::string> DrugList;
  std::optional<std::string> DrugStatus;
  std::int64_t Quantity = 1;
  std::string Dose;
  std::int64_t Morning = 0;
  std::int64_t Noon = 0;
  std::int64_t Evening = 0;
  std::int64_t Bedtime = 0;
  std::int64_t AsNeeded = 0;
  std::optional<std::string> AsNeededLabel;
  std::string MealTiming;
  std::string Duration;
  std::int64_t Renewals = 0;
  std::optional<std::string> Instructions;
  std::int64_t DoNotSubstitute = 0;
  // Lines left at 0 tie in kListPrescriptionItems and fall back to id order. Numbering them 0, 1,
  // 2 fixes their order whatever the order of insertion.
  std::int64_t SortOrder = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PrescriptionUuid, DrugUuid, Dci, Brand, Form, Strength, Packaging, DrugList,
               DrugStatus, Quantity, Dose, Morning, Noon, Evening, Bedtime, AsNeeded, AsNeededLabel,
               MealTiming, Duration, Renewals, Instructions, DoNotSubstitute, SortOrder);
  }
};

// SQLite numbers bare ? marks from left to right, so the column list and Fields() have to keep one
// order; a column added in the middle shifts both. created_at and updated_at aren't bound here,
// unlike in kCreatePrescription, so they come from the table and can differ from the header's.
inline constexpr std::string_view kCreatePrescriptionItem =
    "-- name: CreatePrescriptionItem :one\n"
    "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, brand, form,\n"
    "    strength, packaging, drug_list, drug_status, quantity, dose, morning, noon, evening,\n"
    "    bedtime, as_needed, as_needed_label, meal_timing, duration, renewals, instructions,\n"
    "    do_not_substitute, sort_order)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING " NV_PRESCRIPTION_ITEM_COLUMNS;

// Shared by four statements that address one practitioner and one drug: the usage increment,
// setting and unsetting a favourite, and deleting a counter. Both members are strings, so swapped
// values compile and address the wrong pair.
struct PractitionerDrugPairParams {
  std::string PractitionerUuid;
  std::string DrugUuid;
  template <class = void>
  auto Fields() const {
    return Tie(PractitionerUuid, DrugUuid);
  }
};

// The first use inserts a row with use_count 1; a later one hits the conflict and adds 1 in place,
// so three calls leave 3. Doing it in one statement avoids a read before the write, between which
// another increment could be lost. The conflict target needs a unique index over exactly these two
// columns, or SQLite rejects the statement. 'now' is UTC and fixed within one execution, so
// last_used_at and updated_at match after an update.
inline constexpr std::string_view kIncrementPractitionerDrugUsage =
    "-- name: IncrementPractitionerDrugUsage :exec\n"
    "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, use_count, last_used_at)\n"
    "VALUES (?1, ?2, 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))\n"
    "ON CONFLICT (practitioner_uuid, drug_uuid) DO UPDATE SET\n"
    "    use_count = use_count + 1,\n"
    "    last_used_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),\n"
    "    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// A year as its two instants (start included, end excluded), the local calendar year of the
// clock that numbers the prescription.
struct CountPrescriptionsInYearParams {
  // Both bounds are compared with created_at as text, so they have to be written in the same
  // layout and time zone as CreatedAt when the header was saved. One year's End is the next year's
  // Start, so a row on that instant counts once, in the later year.
  std::string Start;
  std::string End;
  template <class = void>
  auto Fields() const {
    return Tie(Start, End);
  }
};

// Voided and soft-deleted prescriptions count: their numbers stay taken.
inline constexpr std::string_view kCountPrescriptionsInYear =
    "-- name: CountPrescriptionsInYear :one\n"
    "SELECT COUNT(*) FROM prescriptions WHERE created_at >= ?1 AND created_at < ?2";

// ---- reading and voiding ----

struct GetPrescriptionByUUIDRow {
  // Nested, so the full header can be handed on as it is; the members after it come from the
  // joined patient and practitioner.
  Prescription prescription;
  std::string PatientFirstName;
  std::optional<std::string> PatientLastName;
  // This and the other practitioner members are optional because of the LEFT JOIN: a header whose
  // practitioner row is gone still loads, with all seven of them NULL.
  std::optional<std::string> PractitionerName;
  std::optional<std::string> PractitionerSpecialty;
  std::optional<std::string> PractitionerTitle;
  std::optional<std::string> PractitionerOrdreNumber;
  std::optional<std::string> PractitionerAddress;
  std::optional<std::string> PractitionerPhone;
  std::optional<std::string> PractitionerEmail;
  // 20 header names followed by nine extra make 29. The extra names are the AS aliases of
  // kGetPrescriptionByUUID, in the order it selects them.
  static constexpr auto kColumns = ConcatColumns(
      Prescription::kColumns,
      std::array<std::string_view, 9>{"patient_first_name", "patient_last_name",
                                      "practitioner_name", "practitioner_specialty",
                                      "practitioner_title", "practitioner_ordre_number",
                                      "practitioner_address", "practitioner_phone",
                                      "practitioner_email"});
  template <class = void>
  auto Fields() {
    // Building on prescription.Fields() keeps this list in step when Prescription gains a column,
    // just as ConcatColumns does for the names.
    return TieAfter(prescription.Fields(), PatientFirstName, PatientLastName, PractitionerName,
                    PractitionerSpecialty, PractitionerTitle, PractitionerOrdreNumber,
                    PractitionerAddress, PractitionerPhone, PractitionerEmail);
  }
};

// Voided headers are found, soft-deleted ones aren't. The patient join is an inner one, so a
// header without a patient row gives no result; it doesn't test the patient's deleted_at, so a
// prescription stays readable after its patient is soft-deleted.
inline constexpr std::string_view kGetPrescriptionByUUID =
    "-- name: GetPrescriptionByUUID :one\n"
    "SELECT " NV_PRESCRIPTION_COLUMNS("p.") ",\n"
    "    pa.first_name AS patient_first_name, pa.last_name AS patient_last_name,\n"
    "    pr.full_name AS practitioner_name, pr.specialty AS practitioner_specialty,\n"
    "    pr.title AS practitioner_title, pr.ordre_number AS practitioner_ordre_number,\n"
    "    pr.address AS practitioner_address, pr.phone_number AS practitioner_phone,\n"
    "    pr.email AS practitioner_email\n"
    "FROM prescriptions p\n"
    "JOIN patients pa ON pa.uuid = p.patient_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = p.practitioner_uuid\n"
    "WHERE p.uuid = ? AND p.deleted_at IS NULL\n"
    "LIMIT 1";

// The columns of a header from `id` to `created_at`, for the list.
#define NV_PRESCRIPTION_SUMMARY_COLUMNS                                                        \
  "p.id, p.uuid, p.consultation_uuid, p.patient_uuid, p.practitioner_uuid, "                  \
  "p.duplicated_from_uuid, p.ordonnance_number, p.place, p.prescribed_at, p.overall_duration, " \
  "p.diagnosis, p.notes, p.patient_age, p.weight, p.height, p.void_reason, p.voided_at, "      \
  "p.created_at"

// Flat rather than nested, since the list leaves out updated_at and deleted_at and can't fill a
// whole Prescription: 18 header columns and four joined or computed ones make 22.
struct ListPrescriptionsRow {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string ConsultationUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> DuplicatedFromUuid;
  std::string OrdonnanceNumber;
  std::optional<std::string> Place;
  std::string PrescribedAt;
  std::optional<std::string> OverallDuration;
  std::optional<std::string> Diagnosis;
  std::optional<std::string> Notes;
  std::optional<std::int64_t> PatientAge;
  std::optional<std::string> Weight;
  std::optional<std::string> Height;
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string PatientFirstName;
  std::optional<std::string> PatientLastName;
  std::optional<std::string> PractitionerName;
  // Counts the lines that aren't soft-deleted; a header without lines gives 0, not NULL.
  std::int64_t ItemCount = 0;
  static constexpr std::array<std::string_view, 22> kColumns{
      "id",          "uuid",          "consultation_uuid",  "patient_uuid",
      "practitioner_uuid",            "duplicated_from_uuid", "ordonnance_number",
      "place",       "prescribed_at", "overall_duration",   "diagnosis",
      "notes",       "patient_age",   "weight",             "height",
      "void_reason", "voided_at",     "created_at",         "patient_first_name",
      "patient_last_name",            "practitioner_name",  "item_count"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, ConsultationUuid, PatientUuid, PractitionerUuid, DuplicatedFromUuid,
               OrdonnanceNumber, Place, PrescribedAt, OverallDuration, Diagnosis, Notes, PatientAge,
               Weight, Height, VoidReason, VoidedAt, CreatedAt, PatientFirstName, PatientLastName,
               PractitionerName, ItemCount);
  }
};

// An empty string switches a text filter off, because each one tests its parameter against ''
// first. With the defaults untouched Limit is 0, and SQLite returns no rows, so the caller has to
// set it.
struct ListPrescriptionsParams {
  std::string PatientUuid;       // ?1; empty: any
  std::string ConsultationUuid;  // ?2
  std::int64_t IncludeVoided = 0;  // ?3; only exactly 1 shows voided ones
  // Compared as text with prescribed_at, as To is, so both need the layout of the stored value. A
  // row whose prescribed_at equals either bound exactly passes.
  std::string From;              // ?4, a day, inclusive
  std::string To;                // ?5, a day, inclusive
  std::string Search;            // ?6
  // Tied before Limit although the SQL reads LIMIT ?8 OFFSET ?7. Both are int64, so swapped values
  // would compile. The third page of 20 rows is Offset 40 and Limit 20.
  std::int64_t Offset = 0;       // ?7
  std::int64_t Limit = 0;        // ?8
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, ConsultationUuid, IncludeVoided, From, To, Search, Offset, Limit);
  }
};

// The first six members of ListPrescriptionsParams in the same order, so ?1 to ?6 mean the same in
// both statements and one filter macro serves both. Adding a filter means shifting Offset and
// Limit in the list.
struct CountPrescriptionsParams {
  std::string PatientUuid;
  std::string ConsultationUuid;
  std::int64_t IncludeVoided = 0;
  std::string From;
  std::string To;
  std::string Search;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, ConsultationUuid, IncludeVoided, From, To, Search);
  }
};

// The search matches with LIKE as given, so "%" and "_" in it act as wildcards.
#define NV_PRESCRIPTION_FILTERS                                                    \
  "p.deleted_at IS NULL\n"                                                         \
  "  AND (?1 = '' OR p.patient_uuid = ?1)\n"                                       \
  "  AND (?2 = '' OR p.consultation_uuid = ?2)\n"                                  \
  "  AND (?3 = 1 OR p.voided_at IS NULL)\n"                                        \
  "  AND (?4 = '' OR p.prescribed_at >= ?4)\n"                                     \
  "  AND (?5 = '' OR p.prescribed_at <= ?5)\n"                                     \
  "  AND (?6 = '' OR p.ordonnance_number LIKE '%' || ?6 || '%'\n"                  \
  "       OR pa.full_name LIKE '%' || ?6 || '%' OR pa.phone_number LIKE '%' || ?6 || '%')\n"

// The filters name p and pa, so a statement that uses them has to join patients under that alias.
// Their text ends in a newline, which keeps ORDER BY apart from the last condition. Newest
// prescribed_at comes first, and headers with the same value follow by created_at, latest first.
inline constexpr std::string_view kListPrescriptions =
    "-- name: ListPrescriptions :many\n"
    "SELECT " NV_PRESCRIPTION_SUMMARY_COLUMNS ",\n"
    "    pa.first_name AS patient_first_name, pa.last_name AS patient_last_name,\n"
    "    pr.full_name AS practitioner_name,\n"
    "    (SELECT COUNT(*) FROM prescription_items i\n"
    "     WHERE i.prescription_uuid = p.uuid AND i.deleted_at IS NULL) AS item_count\n"
    "FROM prescriptions p\n"
    "JOIN patients pa ON pa.uuid = p.patient_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = p.practitioner_uuid\n"
    "WHERE " NV_PRESCRIPTION_FILTERS
    "ORDER BY p.prescribed_at DESC, p.created_at DESC\n"
    "LIMIT ?8 OFFSET ?7";

// The total for the pager: it needs the same six values as the list. The join to patients stays
// because the search reads pa and because it drops headers without a patient, as the list does; no
// filter reads practitioners, so that join isn't needed.
inline constexpr std::string_view kCountPrescriptions =
    "-- name: CountPrescriptions :one\n"
    "SELECT COUNT(*)\n"
    "FROM prescriptions p\n"
    "JOIN patients pa ON pa.uuid = p.patient_uuid\n"
    "WHERE " NV_PRESCRIPTION_FILTERS;

// id breaks ties, so lines with equal sort_order come out in the same order on each read.
inline constexpr std::string_view kListPrescriptionItems =
    "-- name: ListPrescriptionItems :many\n"
    "SELECT " NV_PRESCRIPTION_ITEM_COLUMNS " FROM prescription_items\n"
    "WHERE prescription_uuid = ? AND deleted_at IS NULL\n"
    "ORDER BY sort_order ASC, id ASC";

// The reason is ?1 and the uuid ?2, the reverse of the usual key first. With VoidReason empty as
// an optional, the row is voided with a NULL reason, so voided_at and not the reason tells whether
// a header is voided.
struct VoidPrescriptionParams {
  std::optional<std::string> VoidReason;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(VoidReason, Uuid);
  }
};

// The test on voided_at lets a header be voided once: a second call matches no row, returns none,
// and leaves the first reason and instant as they were. An unknown uuid and a soft-deleted header
// look the same to the caller.
inline constexpr std::string_view kVoidPrescription =
    "-- name: VoidPrescription :one\n"
    "UPDATE prescriptions SET void_reason = ?1,\n"
    "    voided_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),\n"
    "    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ?2 AND voided_at IS NULL AND deleted_at IS NULL\n"
    "RETURNING " NV_PRESCRIPTION_COLUMNS("");

// ---- quick picks ----

#define NV_DRUG_COLUMNS_OF_D                                                                 \
  "d.id, d.uuid, d.catalog_id, d.registration, d.code, d.dci, d.brand, d.form, d.dosage, "    \
  "d.packaging, d.list, d.hospital, d.retail, d.kind, d.origin, d.laboratory, d.country, "    \
  "d.status, d.registered_at, d.expires_at, d.withdrawn_at, d.withdrawal_reason, d.search, "  \
  "d.is_manual, d.catalog_edition, d.created_at, d.updated_at, d.deleted_at"

// Drug's own columns come first, so NV_DRUG_COLUMNS_OF_D has to list them in the order of
// Drug::kColumns.
struct ListFavoriteDrugsRow {
  Drug drug;
  std::string FavoritedAt;
  static constexpr auto kColumns =
      ConcatColumns(Drug::kColumns, std::array<std::string_view, 1>{"favorited_at"});
  template <class = void>
  auto Fields() {
    return TieAfter(drug.Fields(), FavoritedAt);
  }
};

// f.created_at needs its alias, since the drug's created_at is in the same row. Soft-deleted drugs
// are hidden while their favourite rows remain, so a drug whose deleted_at is cleared shows up
// again in its old place.
inline constexpr std::string_view kListFavoriteDrugs =
    "-- name: ListFavoriteDrugs :many\n"
    "SELECT " NV_DRUG_COLUMNS_OF_D ", f.created_at AS favorited_at\n"
    "FROM practitioner_drug_favorites f\n"
    "JOIN drugs d ON d.uuid = f.drug_uuid\n"
    "WHERE f.practitioner_uuid = ? AND d.deleted_at IS NULL\n"
    "ORDER BY f.created_at DESC";

// The drug with the practitioner's own count. The row id of the counter isn't selected, so a
// counter is addressed by its pair.
struct ListMostUsedDrugsRow {
  Drug drug;
  std::int64_t UseCount = 0;
  std::optional<std::string> LastUsedAt;
  static constexpr auto kColumns = ConcatColumns(
      Drug::kColumns, std::array<std::string_view, 2>{"use_count", "last_used_at"});
  template <class = void>
  auto Fields() {
    return TieAfter(drug.Fields(), UseCount, LastUsedAt);
  }
};

struct ListMostUsedDrugsParams {
  std::string PractitionerUuid;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PractitionerUuid, Limit);
  }
};

// "last_used_at IS NULL" is 0 for a dated row and 1 for an undated one, so among equal counts the
// dated rows come first, latest at the top. With counts 5, 3 undated and 3 dated, the order is 5,
// 3 dated, 3 undated.
inline constexpr std::string_view kListMostUsedDrugs =
    "-- name: ListMostUsedDrugs :many\n"
    "SELECT " NV_DRUG_COLUMNS_OF_D ", u.use_count, u.last_used_at\n"
    "FROM practitioner_drug_usage u\n"
    "JOIN drugs d ON d.uuid = u.drug_uuid\n"
    "WHERE u.practitioner_uuid = ?1 AND d.deleted_at IS NULL\n"
    "ORDER BY u.use_count DESC, u.last_used_at IS NULL, u.last_used_at DESC\n"
    "LIMIT ?2";

// Setting a favourite twice leaves the first row and its created_at, so the drug doesn't move in
// the list.
inline constexpr std::string_view kSetPractitionerDrugFavorite =
    "-- name: SetPractitionerDrugFavorite :exec\n"
    "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid) VALUES (?, ?)\n"
    "ON CONFLICT (practitioner_uuid, drug_uuid) DO NOTHING";

// Removes the row outright. Setting the favourite again later makes a new row, which is dated
// afresh by the table and not restored to its old place.
inline constexpr std::string_view kUnsetPractitionerDrugFavorite =
    "-- name: UnsetPractitionerDrugFavorite :exec\n"
    "DELETE FROM practitioner_drug_favorites WHERE practitioner_uuid = ? AND drug_uuid = ?";

// ---- link rows, for the sync engine ----

struct PractitionerDrugPairRow {
  // Only the two uuids, without the row id, since a link is identified by its pair. Two aliases
  // below name it for favourites and for usage.
  std::string PractitionerUuid;
  std::string DrugUuid;
  static constexpr std::array<std::string_view, 2> kColumns{"practitioner_uuid", "drug_uuid"};
  template <class = void>
  auto Fields() {
    return Tie(PractitionerUuid, DrugUuid);
  }
};
using ListPractitionerDrugFavoritePairsRow = PractitionerDrugPairRow;
using ListPractitionerDrugUsagePairsRow = PractitionerDrugPairRow;

// No WHERE and no ORDER BY: the pairs of every practitioner come back, those of soft-deleted drugs
// included, in no promised order.
inline constexpr std::string_view kListPractitionerDrugFavoritePairs =
    "-- name: ListPractitionerDrugFavoritePairs :many\n"
    "SELECT practitioner_uuid, drug_uuid FROM practitioner_drug_favorites";

// As with the favourites, the whole table comes back, and use_count isn't part of it.
inline constexpr std::string_view kListPractitionerDrugUsagePairs =
    "-- name: ListPractitionerDrugUsagePairs :many\n"
    "SELECT practitioner_uuid, drug_uuid FROM practitioner_drug_usage";

// The identity columns of the drugs a link table names, each drug once, from which its
// pairs' link ids are made: read apart from the pairs, since a table of thousands of pairs
// names a few hundred drugs.
struct LinkedDrugRow {
  std::string Uuid;
  std::int64_t IsManual = 0;
  // Nullable, so a drug may have no catalogue id and be known by its uuid alone.
  std::optional<std::string> CatalogID;
  static constexpr std::array<std::string_view, 3> kColumns{"uuid", "is_manual", "catalog_id"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, IsManual, CatalogID);
  }
};

// IN tests membership, so a drug favoured by ten practitioners gives one row. deleted_at isn't
// tested, which keeps soft-deleted drugs resolvable; a pair whose drug row is missing altogether
// finds no match here, and the caller has to allow for that.
inline constexpr std::string_view kListPractitionerDrugFavoriteDrugs =
    "-- name: ListPractitionerDrugFavoriteDrugs :many\n"
    "SELECT uuid, is_manual, catalog_id FROM drugs\n"
    "WHERE uuid IN (SELECT drug_uuid FROM practitioner_drug_favorites)";

// The same shape over the usage table, kept apart because a drug can be used without being a
// favourite and the reverse.
inline constexpr std::string_view kListPractitionerDrugUsageDrugs =
    "-- name: ListPractitionerDrugUsageDrugs :many\n"
    "SELECT uuid, is_manual, catalog_id FROM drugs\n"
    "WHERE uuid IN (SELECT drug_uuid FROM practitioner_drug_usage)";

// The count goes with the row: the next increment for the pair inserts afresh and starts again at
// 1.
inline constexpr std::string_view kDeletePractitionerDrugUsageByPair =
    "-- name: DeletePractitionerDrugUsageByPair :exec\n"
    "DELETE FROM practitioner_drug_usage WHERE practitioner_uuid = ? AND drug_uuid = ?";

}  // namespace norvessa::models
