/*
 * Reads the audit trail in two ways: as a filtered, paged list with whole-trail counts, and as the
 * full history of one record. Both turn database rows into entries through ToEntry, then add what
 * sets them apart: a label in the list, the stored changes in the history. A label is found by
 * matching the record's type in a table of lookup functions. A failed trail query fails the whole
 * answer, while a failed label lookup only leaves that entry without one.
 */
#include "routes/audit_logs/services.h"

#include <array>
#include <utility>
#include <vector>

#include "core/helpers/pagination.h"
#include "core/helpers/response.h"

namespace norvessa::routes::audit_logs {
namespace {

using Label = std::optional<std::string>;

// The result points into s, so the text behind it must outlive the result. Text of white space
// alone gives an empty view. Once a first character is found a last one exists too, so the length
// cannot go wrong.
std::string_view TrimWhite(std::string_view s) {
  constexpr std::string_view kWhite = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kWhite) - first + 1);
}

// Keeps a blank name from being sent as an empty label.
Label NonEmpty(std::string name) {
  if (name.empty()) return std::nullopt;
  return name;
}

// A patient that cannot be loaded gives no label instead of an error, so one entry cannot spoil
// the whole list.
Label PatientLabel(models::Queries& q, std::string_view patient_uuid) {
  auto patient = q.GetPatientByUUID(patient_uuid);
  if (!patient) return std::nullopt;
  return NonEmpty(patientDisplayName(patient->FirstName, patient->LastName));
}

Label LabelOfPatient(models::Queries& q, std::string_view uuid) { return PatientLabel(q, uuid); }

// Payments lead to a name in two steps, payment and then patient, so each such entry costs two
// queries.
Label LabelOfPayment(models::Queries& q, std::string_view uuid) {
  auto payment = q.GetPaymentByUUID(uuid);
  if (!payment) return std::nullopt;
  return PatientLabel(q, payment->PatientUuid);
}

// Uses the list query narrowed to one uuid, because its rows already carry the patient's joined
// name. The name only needs trimming, and an empty result is checked before front() is read.
Label LabelOfAppointment(models::Queries& q, std::string_view uuid) {
  models::ListAppointmentsParams params;
  params.Uuid = std::string(uuid);
  params.Limit = 1;
  auto rows = q.ListAppointments(params);
  if (!rows || rows->empty()) return std::nullopt;
  return NonEmpty(std::string(TrimWhite(rows->front().PatientName)));
}

Label LabelOfConsultation(models::Queries& q, std::string_view uuid) {
  auto consultation = q.GetConsultationByUUID(uuid);
  if (!consultation) return std::nullopt;
  return PatientLabel(q, consultation->PatientUuid);
}

// The prescription row brings the patient's names with it, so no second query is needed.
Label LabelOfPrescription(models::Queries& q, std::string_view uuid) {
  auto prescription = q.GetPrescriptionByUUID(uuid);
  if (!prescription) return std::nullopt;
  return NonEmpty(patientDisplayName(prescription->PatientFirstName, prescription->PatientLastName));
}

Label LabelOfLabRequest(models::Queries& q, std::string_view uuid) {
  auto request = q.GetLabRequestByUUID(uuid);
  if (!request) return std::nullopt;
  return NonEmpty(patientDisplayName(request->PatientFirstName, request->PatientLastName));
}

Label LabelOfDocument(models::Queries& q, std::string_view uuid) {
  auto document = q.GetDocumentByUUID(uuid);
  if (!document) return std::nullopt;
  return NonEmpty(patientDisplayName(document->PatientFirstName, document->PatientLastName));
}

// One lookup per kind of record that concerns a patient. A kind not listed gets no label.
struct LabelSource {
  std::string_view entity_type;
  // A plain function pointer, so each lookup must have exactly this signature and the table can be
  // constexpr.
  Label (*lookup)(models::Queries&, std::string_view uuid);
};
// The array's size is deduced, so a new kind of record needs only a lookup function and a line
// here. The names are compared exactly, case included, with the type stored in the trail.
constexpr std::array kLabelSources{
    LabelSource{"patient", &LabelOfPatient},
    LabelSource{"payment", &LabelOfPayment},
    LabelSource{"appointment", &LabelOfAppointment},
    LabelSource{"consultation", &LabelOfConsultation},
    LabelSource{"prescription", &LabelOfPrescription},
    LabelSource{"lab_request", &LabelOfLabRequest},
    LabelSource{"document", &LabelOfDocument},
};

// Fills what both views share and leaves entity_label and changes unset. Each caller sets its own
// one, which is how the list stays free of changes and the history free of labels.
AuditLogEntry ToEntry(const models::ListAuditLogsByEntityRow& row) {
  AuditLogEntry out;
  out.uuid = row.log.Uuid;
  out.employee_uuid = row.log.EmployeeUuid;
  out.employee_name = row.EmployeeName;
  out.employee_number = row.EmployeeNumber;
  out.operation_type = row.log.OperationType;
  out.entity_type = row.log.EntityType;
  out.entity_uuid = row.log.EntityUuid;
  out.details = row.log.Details;
  out.created_at = row.log.CreatedAt;
  return out;
}

}  // namespace

// Puts the last name first: "Amina" and "Benali" give "Benali Amina". The final trim removes the
// joining space when one part is empty, so an empty last name gives just "Amina".
std::string patientDisplayName(std::string_view first_name,
                               const std::optional<std::string>& last_name) {
  if (!last_name) return std::string(TrimWhite(first_name));
  std::string joined(TrimWhite(*last_name));
  joined += ' ';
  joined += first_name;
  return std::string(TrimWhite(joined));
}

// Runs once per listed entry, so a larger page means more queries. The query object is made only
// after a match, and a type outside the table costs none.
std::optional<std::string> AuditLogService::resolveEntityLabel(std::string_view entity_type,
                                                               std::string_view entity_uuid) {
  for (const auto& source : kLabelSources) {
    if (source.entity_type != entity_type) continue;
    models::Queries q(*pool_);
    return source.lookup(q, entity_uuid);
  }
  return std::nullopt;
}

APIResponse<ListAuditLogsResponse> AuditLogService::ListAuditLogs(std::int64_t page,
                                                                  std::int64_t per_page,
                                                                  std::string_view operation_type) {
  models::Queries q(*pool_);
  // Counts under the same filter as the list, so the number of pages fits the entries shown.
  auto total = q.CountAuditLogs(operation_type);
  if (!total) {
    return helpers::Fail<ListAuditLogsResponse>("Failed to count audit logs", total.error());
  }

  // Must come before the offset and the pagination are worked out, so that both use the corrected
  // values. Page 0 with size 0 is read as page 1 with the default size.
  if (per_page <= 0) per_page = kDefaultPerPage;
  if (page <= 0) page = 1;
  // Saturating, so a page too far out to reach is empty rather than a wrapped offset.
  auto rows =
      q.ListAuditLogs({std::string(operation_type), helpers::PageOffset(page, per_page), per_page});
  if (!rows) return helpers::Fail<ListAuditLogsResponse>("Failed to list audit logs", rows.error());

  // Takes no filter, so the counts cover the whole trail whatever operation was asked for.
  auto stats = q.GetAuditLogStats();
  if (!stats) {
    return helpers::Fail<ListAuditLogsResponse>("Failed to load audit log stats", stats.error());
  }

  ListAuditLogsResponse out;
  out.logs.reserve(rows->size());
  for (const auto& row : *rows) {
    AuditLogEntry entry = ToEntry(row);
    entry.entity_label = resolveEntityLabel(row.log.EntityType, row.log.EntityUuid);
    out.logs.push_back(std::move(entry));
  }
  out.pagination = helpers::NewPagination(page, per_page, *total);
  // Filled by position, so the order here must follow the order of the members in the response
  // type.
  out.stats = {stats->Total,        stats->CreateCount, stats->UpdateCount, stats->DeleteCount,
               stats->RestoreCount, stats->ViewCount,   stats->PrintCount};
  return helpers::Success(std::move(out), "Audit logs retrieved successfully");
}

APIResponse<EntityHistoryResponse> AuditLogService::GetEntityHistory(std::string_view entity_type,
                                                                     std::string_view entity_uuid) {
  models::Queries q(*pool_);
  // No rows is a success with an empty list; only a failed query is an error.
  auto rows = q.ListAuditLogsByEntity({std::string(entity_type), std::string(entity_uuid)});
  if (!rows) {
    return helpers::Fail<EntityHistoryResponse>("Failed to load the record's history",
                                                rows.error());
  }
  EntityHistoryResponse out;
  out.entries.reserve(rows->size());
  for (const auto& row : *rows) {
    AuditLogEntry entry = ToEntry(row);
    // The stored JSON text is handed on as a string and is not parsed here.
    entry.changes = row.log.Changes;
    out.entries.push_back(std::move(entry));
  }
  return helpers::Success(std::move(out), "Record history retrieved successfully");
}

// The service keeps a pointer to the pool, so the pool must outlive it.
AuditLogService NewAuditLogService(database::Pool& pool) { return AuditLogService(pool); }

}  // namespace norvessa::routes::audit_logs
