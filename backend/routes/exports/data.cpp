/*
 * Turns four database reads into base64 CSV files. Each builder runs its list query, puts the
 * header first, adds one row of texts per record and passes the rows to Answer, which encodes them
 * and wraps the outcome in the envelope. A failed read returns early under a message of its own,
 * which tells it apart from an encoding failure. The builders share just the pool and the clock
 * and keep nothing between calls, so their order is free. Cells match the header by position: a
 * new column means changing both lists.
 */
#include "routes/exports/data.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "core/security/base64.h"

namespace norvessa::routes::exports {
namespace {

// A NULL column becomes an empty cell, so the row keeps its number of fields and later cells stay
// under their titles.
std::string Text(const std::optional<std::string>& value) { return value.value_or(""); }

// Takes the rows by value because the builders are done with them and move them in; the encoded
// text is moved on into the envelope too.
APIResponse Answer(std::vector<text::CSVRow> rows) {
  auto encoded = encodeCSV(rows);
  if (!encoded) return helpers::Fail<std::string>("Failed to build the CSV file", encoded.error());
  return helpers::Success(std::move(*encoded), "Export built");
}

}  // namespace

Result<std::string> encodeCSV(const std::vector<text::CSVRow>& rows) {
  // Starts at 1 since row 0 is the header, so the index in the error is also the record's rank: a
  // sixth field missing from the third record of a six-column file gives "row 3 has 5 fields, the
  // header 6". With no rows the loop does not run and rows[0] is never touched.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() != rows[0].size()) {
      return Failf("row {} has {} fields, the header {}", i, rows[i].size(), rows[0].size());
    }
  }
  return security::Base64Encode(text::EncodeCSV(rows), security::Padding::kPadded);
}

APIResponse DataExportService::BuildPatientsCSV() {
  models::Queries q(*db_);
  auto patients = q.ListPatients({"[]", 0, kMaxExportRows});
  if (!patients) return helpers::Fail<std::string>("Failed to load patients", patients.error());
  std::vector<text::CSVRow> rows;
  rows.reserve(patients->size() + 1);
  rows.push_back({"Nom", "Prenom", "Date de naissance", "Age", "Sexe", "Telephone", "Email",
                  "Adresse", "Numero national", "Groupe sanguin", "Assurance", "Numero assurance",
                  "Mutuelle", "Notes", "Cree le"});
  for (const auto& row : *patients) {
    const models::Patient& p = row.patient;
    // The age is worked out at export time from the stored age, the birth date and the clock, so
    // one patient can show another age in a later file.
    rows.push_back({Text(p.LastName), p.FirstName, Text(p.DateOfBirth),
                    helpers::ResolveAge(p.Age, p.DateOfBirth, *clock_), Text(p.Sex),
                    Text(p.PhoneNumber), Text(p.Email), Text(p.Address), Text(p.NationalID),
                    Text(p.BloodType), Text(p.InsuranceType), Text(p.InsuranceNumber),
                    Text(p.MutuelleName), Text(p.Notes), p.CreatedAt});
  }
  return Answer(std::move(rows));
}

APIResponse DataExportService::BuildAppointmentsCSV(std::string_view from, std::string_view to) {
  // Visit times are instants: a day bound covers the whole local day, so an appointment on
  // the `to` day is in the file.
  models::ListAppointmentsParams params;
  // An empty bound leaves its parameter unset, which leaves that side of the period open. A day
  // that does not parse returns here, before the query runs.
  if (!from.empty()) {
    auto day = helpers::DayRange(from);
    if (!day) return helpers::Fail<std::string>("Failed to load appointments", day.error());
    params.From = day->start;
  }
  if (!to.empty()) {
    auto day = helpers::DayRange(to);
    if (!day) return helpers::Fail<std::string>("Failed to load appointments", day.error());
    // Takes the end of the day, not its start: in a UTC+1 zone, "2024-03-31" still lets in a visit
    // at 22:30Z, which is 23:30 local time.
    params.To = day->end;
  }
  params.Limit = kMaxExportRows;
  models::Queries q(*db_);
  auto appointments = q.ListAppointments(params);
  if (!appointments) {
    return helpers::Fail<std::string>("Failed to load appointments", appointments.error());
  }
  std::vector<text::CSVRow> rows;
  rows.reserve(appointments->size() + 1);
  rows.push_back(
      {"Date", "Patient", "Telephone", "Praticien", "Statut", "Type de visite", "Notes"});
  for (const auto& a : *appointments) {
    rows.push_back({Text(a.ScheduledAt), a.PatientName, Text(a.PatientPhone),
                    Text(a.PractitionerName), a.Status, a.VisitType, Text(a.Notes)});
  }
  return Answer(std::move(rows));
}

APIResponse DataExportService::BuildConsultationsCSV(std::string_view from, std::string_view to) {
  models::ListConsultationsParams params;
  // The days go through as texts, with no DayRange step, because a consultation carries a date and
  // not an instant.
  params.From = std::string(from);
  params.To = std::string(to);
  params.Limit = kMaxExportRows;
  models::Queries q(*db_);
  auto consultations = q.ListConsultations(params);
  if (!consultations) {
    return helpers::Fail<std::string>("Failed to load consultations", consultations.error());
  }
  std::vector<text::CSVRow> rows;
  rows.reserve(consultations->size() + 1);
  rows.push_back({"Date", "Patient", "Praticien", "Motif", "Poids", "Taille", "Tension",
                  "Temperature", "Diagnostic", "Plan"});
  for (const auto& c : *consultations) {
    rows.push_back({c.ConsultationDate, c.PatientName, Text(c.PractitionerName), Text(c.Motif),
                    Text(c.Weight), Text(c.Height), Text(c.BloodPressure), Text(c.Temperature),
                    Text(c.Diagnosis), Text(c.Plan)});
  }
  return Answer(std::move(rows));
}

APIResponse DataExportService::BuildPrescriptionsCSV(std::string_view from, std::string_view to) {
  // The list compares `prescribed_at` (a day) with both bounds as texts, each included.
  models::ListPrescriptionsParams params;
  // Voided prescriptions stay in the file and are told apart by "Oui" in the last column.
  params.IncludeVoided = 1;
  params.From = std::string(from);
  params.To = std::string(to);
  params.Limit = kMaxExportRows;
  models::Queries q(*db_);
  auto prescriptions = q.ListPrescriptions(params);
  if (!prescriptions) {
    return helpers::Fail<std::string>("Failed to load prescriptions", prescriptions.error());
  }
  std::vector<text::CSVRow> rows;
  rows.reserve(prescriptions->size() + 1);
  rows.push_back(
      {"Numero", "Date", "Patient", "Praticien", "Diagnostic", "Nombre de medicaments", "Annulee"});
  for (const auto& p : *prescriptions) {
    // The name comes in two parts here, unlike the other lists. Last name first, as in "Benali
    // Amina"; without a last name the first name stands alone, with no leading blank.
    std::string patient =
        p.PatientLastName ? *p.PatientLastName + " " + p.PatientFirstName : p.PatientFirstName;
    rows.push_back({p.OrdonnanceNumber, p.PrescribedAt, std::move(patient),
                    Text(p.PractitionerName), Text(p.Diagnosis), fmt::format("{}", p.ItemCount),
                    p.VoidedAt ? "Oui" : ""});
  }
  return Answer(std::move(rows));
}

}  // namespace norvessa::routes::exports
