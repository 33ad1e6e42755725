/*
 * Holds the SQL and parameters that exchange vaccination records during sync. Changed rows are
 * read page by page with a cursor made of updated_at and id, and incoming rows are written by uuid
 * in a single statement that both inserts and replaces. Since the comparison of updated_at is part
 * of that statement, a caller need not read the stored copy first; the lookup is there for when it
 * wants to see it.
 */
#pragma once

// The patient vaccinations kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/patient_records.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// Seventeen column values and the flag. The optional fields can be absent, while the vaccine name
// and the time of administration are plain strings and so have no absent state.
struct ApplySyncedPatientVaccinationParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string VaccineName;
  std::optional<std::string> Brand;
  std::optional<std::string> LotNumber;
  // Optional so that an unknown dose number stays distinct from a dose number of 0.
  std::optional<std::int64_t> DoseNumber;
  std::optional<std::string> InjectionSite;
  std::optional<std::string> Route;
  std::string AdministeredAt;
  // Taken from the incoming record; the apply statement does not work it out from AdministeredAt
  // or DoseNumber.
  std::optional<std::string> NextDoseDueAt;
  std::optional<std::string> PractitionerUuid;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> AdverseReaction;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // The default of 0 makes the stored copy win a tie, so applying the same record twice writes it
  // once and reports no row the second time.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // DoseNumber is sixth and the only integer among the column values, so the fields on both
    // sides of it have to keep their places for it to meet dose_number at ?6.
    return Tie(Uuid, PatientUuid, VaccineName, Brand, LotNumber, DoseNumber, InjectionSite, Route,
               AdministeredAt, NextDoseDueAt, PractitionerUuid, AppointmentUuid, AdverseReaction,
               Notes, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

// Shared by the SELECTs and the RETURNING clause so that one row type can read all three. It is
// undefined again below, once the statements are built, so that the name does not leak into files
// that include this header.
#define NV_SYNC_VACCINATION_COLUMNS_                                                       \
  "id, uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number, injection_site, " \
  "route, administered_at, next_dose_due_at, practitioner_uuid, appointment_uuid, "        \
  "adverse_reaction, notes, created_at, updated_at, deleted_at"

// The limit ?3 cuts the list after sorting, so a short page drops the latest changes and not
// arbitrary ones. With a limit of 2 and rows at times 5, 6 and 7, the first page holds 5 and 6,
// and the next starts after 6.
inline constexpr std::string_view kListPatientVaccinationsChangedSince =
    "-- name: ListPatientVaccinationsChangedSince :many\n"
    "SELECT " NV_SYNC_VACCINATION_COLUMNS_
    " FROM patient_vaccinations\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// Here excluded is the row that the INSERT tried to add. In the WHERE, the table name stands for
// the stored row, so the test reads as stored before incoming, or equal when ?18 is 1.
inline constexpr std::string_view kApplySyncedPatientVaccination =
    "-- name: ApplySyncedPatientVaccination :one\n"
    "INSERT INTO patient_vaccinations (\n"
    "  uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number,\n"
    "  injection_site, route, administered_at, next_dose_due_at, practitioner_uuid,\n"
    "  appointment_uuid, adverse_reaction, notes, created_at, updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  vaccine_name = excluded.vaccine_name,\n"
    "  brand = excluded.brand,\n"
    "  lot_number = excluded.lot_number,\n"
    "  dose_number = excluded.dose_number,\n"
    "  injection_site = excluded.injection_site,\n"
    "  route = excluded.route,\n"
    "  administered_at = excluded.administered_at,\n"
    "  next_dose_due_at = excluded.next_dose_due_at,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  appointment_uuid = excluded.appointment_uuid,\n"
    "  adverse_reaction = excluded.adverse_reaction,\n"
    "  notes = excluded.notes,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE patient_vaccinations.updated_at < excluded.updated_at\n"
    "   OR (?18 = 1 AND patient_vaccinations.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_VACCINATION_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientVaccinationForSync =
    "-- name: GetPatientVaccinationForSync :one\n"
    "SELECT " NV_SYNC_VACCINATION_COLUMNS_ " FROM patient_vaccinations WHERE uuid = ?";

#undef NV_SYNC_VACCINATION_COLUMNS_

// The cursor's id is local to this database, so a position from one database means nothing in
// another.
Result<std::vector<PatientVaccination>> ListPatientVaccinationsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PatientVaccination> GetPatientVaccinationForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PatientVaccination> ApplySyncedPatientVaccination(
    Dbtx& db, const ApplySyncedPatientVaccinationParams& params);

}  // namespace norvessa::models
