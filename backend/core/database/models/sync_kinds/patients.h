/*
 * Holds the SQL and parameters that list changed patients and store incoming ones. The feed
 * statement pages by (updated_at, id), and the apply statement finds the patient by uuid, inserts
 * it if new, and otherwise replaces it when the incoming updated_at is later or an equal one is
 * adopted. The columns read back are more than those written, and in another order, so the
 * parameter list and the column list must be kept up separately.
 */
#pragma once

// The patients kind's change feed and apply statement. The apply statement never binds
// `has_unresolved_conflict` or the computed `full_name`: a flag raised by a conflict stays raised.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/patients.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// A full copy of the patient's writable columns, ?1 to ?32, plus the flag. A caller that knows
// only some values has to fill in the others from elsewhere, because a winning row replaces them
// all.
struct ApplySyncedPatientParams {
  std::string Uuid;
  std::string FirstName;
  std::optional<std::string> LastName;
  std::optional<std::string> DateOfBirth;
  // Kept beside DateOfBirth as a value of its own; the apply statement writes both as given and
  // computes neither from the other.
  std::optional<std::int64_t> Age;
  std::optional<std::string> Sex;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Building;
  std::optional<std::string> NationalID;
  std::optional<std::string> BloodType;
  std::optional<std::string> Languages;
  // Photo and account are named by uuid, which stays the same in each database, while an id is
  // local to its table.
  std::optional<std::string> PhotoUuid;
  std::optional<std::string> AccountUuid;
  std::optional<std::string> Relation;
  std::optional<std::string> Notes;
  // Starts at 0, so a caller that forgets to set it would store the patient as inactive.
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
  // Plain integer with a default of 0, unlike ConsentDate, which can be absent. The statement does
  // not check that the two agree.
  std::int64_t ConsentOnFile = 0;
  std::optional<std::string> ConsentDate;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Looked at only when the stored and incoming updated_at are equal, where 1 lets the incoming
  // patient replace the stored one.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Follows the INSERT list and not the column macro: here Languages comes right after BloodType
    // as ?13, while the macro puts the insurance columns there. Most fields are optional strings,
    // so a mix-up would compile and put values in the wrong columns.
    return Tie(Uuid, FirstName, LastName, DateOfBirth, Age, Sex, PhoneNumber, Email, Address,
               Building, NationalID, BloodType, Languages, PhotoUuid, AccountUuid, Relation, Notes,
               IsActive, InsuranceType, InsuranceNumber, InsuranceHolderName,
               InsuranceHolderRelation, MutuelleName, MutuelleNumber, GuardianName, GuardianPhone,
               GuardianRelation, ConsentOnFile, ConsentDate, CreatedAt, UpdatedAt, DeletedAt,
               Adopt);
  }
};

// Has 35 names against 32 inserted ones: id, full_name and has_unresolved_conflict are read but
// not bound. The order has to suit the Patient row type, which is why it may differ from the
// parameters.
#define NV_SYNC_PATIENT_COLUMNS_                                                          \
  "id, uuid, first_name, last_name, full_name, date_of_birth, age, sex, phone_number, "   \
  "email, address, building, national_id, blood_type, insurance_type, insurance_number, " \
  "insurance_holder_name, insurance_holder_relation, mutuelle_name, mutuelle_number, "    \
  "guardian_name, guardian_phone, guardian_relation, consent_on_file, consent_date, "     \
  "languages, photo_uuid, account_uuid, relation, notes, is_active, "                     \
  "has_unresolved_conflict, created_at, updated_at, deleted_at"

// Example with the cursor (20, 4): the rows (20, 5) and (21, 1) are returned in that order, while
// (20, 4) and (19, 9) are not. Inactive and soft-deleted patients are included, since the only
// filter is the cursor.
inline constexpr std::string_view kListPatientsChangedSince =
    "-- name: ListPatientsChangedSince :many\n"
    "SELECT " NV_SYNC_PATIENT_COLUMNS_
    " FROM patients\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// One statement decides and writes, so no other write can come between the comparison and the
// update. With a stored updated_at of 20, an incoming 21 wins, 19 loses, and 20 wins only when ?33
// is 1. The SET list leaves out id and has_unresolved_conflict, so a replaced patient keeps both.
// Adding a column means extending the INSERT list, VALUES, SET and Fields() together and
// renumbering the flag.
inline constexpr std::string_view kApplySyncedPatient =
    "-- name: ApplySyncedPatient :one\n"
    "INSERT INTO patients (uuid, first_name, last_name, date_of_birth, age, sex, phone_number,\n"
    "  email, address, building, national_id, blood_type, languages, photo_uuid, account_uuid,\n"
    "  relation, notes, is_active, insurance_type, insurance_number, insurance_holder_name,\n"
    "  insurance_holder_relation, mutuelle_name, mutuelle_number, guardian_name, guardian_phone,\n"
    "  guardian_relation, consent_on_file, consent_date, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,\n"
    "  ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32)\n"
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
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE patients.updated_at < excluded.updated_at\n"
    "   OR (?33 = 1 AND patients.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PATIENT_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientForSync =
    "-- name: GetPatientForSync :one\n"
    "SELECT " NV_SYNC_PATIENT_COLUMNS_ " FROM patients WHERE uuid = ?";

#undef NV_SYNC_PATIENT_COLUMNS_

Result<std::vector<Patient>> ListPatientsChangedSince(Dbtx& db, const ChangedSinceParams& params);
// When the uuid is not stored, this gives the same no-rows error as a refused apply, so the two
// cases differ only by the call that was made.
Result<Patient> GetPatientForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Patient> ApplySyncedPatient(Dbtx& db, const ApplySyncedPatientParams& params);

}  // namespace norvessa::models
