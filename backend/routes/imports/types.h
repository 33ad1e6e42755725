/*
 * Plain records that carry an import between the parser, the interface and the failures export,
 * with their JSON names declared beside the fields. A parse yields an ImportPreview with accepted
 * rows, issues and known patients; consultations and appointments refer to a patient by import ID.
 * For the export, rows arrive as FailedImportRow entries whose status decides the reason text. The
 * parser fills the row records from positional brace lists, so swapping two string fields would
 * swap their values without a compile error.
 */
#pragma once

// The records the spreadsheet import exchanges with the interface.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::imports {

struct ImportedPatient {
  std::string import_id = {};
  // The row as numbered in the worksheet; the header is row 1, so parsed data starts at 2.
  std::int64_t row_number = 0;
  std::string first_name = {};
  std::string last_name = {};
  std::string date_of_birth = {};
  // "M", "F" or empty; the parser upper-cases the cell before checking it.
  std::string sex = {};
  std::string phone_number = {};
  std::string address = {};
  std::string national_id = {};
  std::string blood_type = {};
  // One of kInsuranceTypeValues or empty, whichever language the label in the cell was in.
  std::string insurance_type = {};
  std::string allergies = {};
  std::string chronic_conditions = {};
  std::string notes = {};
  NV_JSON_FIELDS(ImportedPatient, NV_FIELD("importId", import_id),
                 NV_FIELD("rowNumber", row_number), NV_FIELD("firstName", first_name),
                 NV_FIELD_OMITEMPTY("lastName", last_name),
                 NV_FIELD_OMITEMPTY("dateOfBirth", date_of_birth), NV_FIELD_OMITEMPTY("sex", sex),
                 NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
                 NV_FIELD_OMITEMPTY("address", address),
                 NV_FIELD_OMITEMPTY("nationalId", national_id),
                 NV_FIELD_OMITEMPTY("bloodType", blood_type),
                 NV_FIELD_OMITEMPTY("insuranceType", insurance_type),
                 NV_FIELD_OMITEMPTY("allergies", allergies),
                 NV_FIELD_OMITEMPTY("chronicConditions", chronic_conditions),
                 NV_FIELD_OMITEMPTY("notes", notes))
};

struct ImportedConsultation {
  // Matches an ImportedPatient or a KnownPatient of the same preview; the parser turns a row with
  // another ID into an issue.
  std::string patient_import_id = {};
  std::int64_t row_number = 0;
  std::string consultation_date = {};
  // May have a one-digit hour, as in "9:05", because IsTime accepts one and the trimmed text is
  // kept as entered.
  std::string consultation_time = {};
  std::string motif = {};
  std::string exam_notes = {};
  std::string diagnosis = {};
  std::string plan = {};
  std::string follow_up_date = {};
  // Measurements stay text, trimmed but not converted, so a value such as "72,5" passes through as
  // typed.
  std::string weight = {};
  std::string height = {};
  std::string blood_pressure = {};
  std::string temperature = {};
  NV_JSON_FIELDS(ImportedConsultation, NV_FIELD("patientImportId", patient_import_id),
                 NV_FIELD("rowNumber", row_number),
                 NV_FIELD("consultationDate", consultation_date),
                 NV_FIELD("consultationTime", consultation_time), NV_FIELD_OMITEMPTY("motif", motif),
                 NV_FIELD_OMITEMPTY("examNotes", exam_notes),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("plan", plan),
                 NV_FIELD_OMITEMPTY("followUpDate", follow_up_date),
                 NV_FIELD_OMITEMPTY("weight", weight), NV_FIELD_OMITEMPTY("height", height),
                 NV_FIELD_OMITEMPTY("bloodPressure", blood_pressure),
                 NV_FIELD_OMITEMPTY("temperature", temperature))
};

struct ImportedAppointment {
  std::string patient_import_id = {};
  std::int64_t row_number = 0;
  std::string scheduled_date = {};
  std::string scheduled_time = {};
  // A value from kVisitTypeValues, or empty when the cell was blank.
  std::string visit_type = {};
  std::string notes = {};
  NV_JSON_FIELDS(ImportedAppointment, NV_FIELD("patientImportId", patient_import_id),
                 NV_FIELD("rowNumber", row_number), NV_FIELD("scheduledDate", scheduled_date),
                 NV_FIELD("scheduledTime", scheduled_time),
                 NV_FIELD_OMITEMPTY("visitType", visit_type), NV_FIELD_OMITEMPTY("notes", notes))
};

struct ImportRowIssue {
  std::string sheet = {};
  std::int64_t row_number = 0;
  // The parser sets "error" for each issue it makes.
  std::string severity = {};
  std::string message = {};
  // Cells keyed by column title in the locale of the parse, up to the width of the row.
  std::map<std::string, std::string> values = {};
  NV_JSON_FIELDS(ImportRowIssue, NV_FIELD("sheet", sheet), NV_FIELD("rowNumber", row_number),
                 NV_FIELD("severity", severity), NV_FIELD("message", message),
                 NV_FIELD_OMITEMPTY("values", values))
};

// A patient created by an earlier, stopped import: its rows of other sheets link to it.
struct KnownPatient {
  std::string import_id = {};
  std::string uuid = {};
  NV_JSON_FIELDS(KnownPatient, NV_FIELD("importId", import_id), NV_FIELD("uuid", uuid))
};

// The lists are null only in the answer of a failed parse.
struct ImportPreview {
  // Dereferenced by the parser without a check, hence its start from Empty().
  std::optional<std::vector<ImportedPatient>> patients = {};
  std::optional<std::vector<ImportedConsultation>> consultations = {};
  std::optional<std::vector<ImportedAppointment>> appointments = {};
  std::optional<std::vector<ImportRowIssue>> issues = {};
  std::optional<std::vector<KnownPatient>> known_patients = {};
  NV_JSON_FIELDS(ImportPreview, NV_FIELD("patients", patients),
                 NV_FIELD("consultations", consultations), NV_FIELD("appointments", appointments),
                 NV_FIELD("issues", issues), NV_FIELD("knownPatients", known_patients))

  // Every list present and empty.
  static ImportPreview Empty() {
    ImportPreview p;
    p.patients.emplace();
    p.consultations.emplace();
    p.appointments.emplace();
    p.issues.emplace();
    p.known_patients.emplace();
    return p;
  }
};

// How far an earlier import went with a row: "failed" (the default), "not_imported" (never
// tried) or "created" (a patient made, whose UUID is `patient_uuid`).
inline constexpr std::string_view kStatusFailed = "failed";
// Gets the locale's not-imported text in the export, in place of the row's own reason.
inline constexpr std::string_view kStatusNotImported = "not_imported";
inline constexpr std::string_view kStatusCreated = "created";

struct FailedImportRow {
  // Groups rows into sheets in the export and picks the header by exact name.
  std::string sheet = {};
  std::int64_t row_number = 0;
  // Looked up by column title; a title without an entry gives an empty cell.
  std::map<std::string, std::string> values = {};
  std::string reason = {};
  // Absent counts as "failed", and so does a text other than the known ones.
  std::optional<std::string> status = {};
  // Written only for a row whose status is "created".
  std::optional<std::string> patient_uuid = {};
  NV_JSON_FIELDS(FailedImportRow, NV_FIELD("sheet", sheet), NV_FIELD("rowNumber", row_number),
                 NV_FIELD("values", values), NV_FIELD("reason", reason),
                 NV_FIELD_OMITEMPTY("status", status),
                 NV_FIELD_OMITEMPTY("patientUuid", patient_uuid))
};

struct ExportFailedImportsRequest {
  std::vector<FailedImportRow> rows = {};
  std::string locale = {};
  NV_JSON_FIELDS(ExportFailedImportsRequest, NV_FIELD("rows", rows), NV_FIELD("locale", locale))
};

// `data` is text: the written file's path, or empty.
using APIResponse = types::APIResponse<std::string>;
using PreviewResponse = types::APIResponse<ImportPreview>;

}  // namespace norvessa::routes::imports
