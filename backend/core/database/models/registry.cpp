/*
 * Gathers the descriptions of the query layer's statements into one list, and splits the header
 * line of a statement text into its name and kind. RegisteredStatements() starts with an empty
 * vector and passes it by reference to one append function after another, so a group of statements
 * is listed only if its function is both declared and called here. ParseStatementHeader() does not
 * touch that list: it works only on the text it is given. Neither keeps state between calls, so
 * they can be used in either order.
 */
#include "core/database/models/registry.h"

namespace norvessa::models {

// One per statement file.
void AppendMigrationStatements(std::vector<StatementInfo>& out);
// These functions are declared here and not in registry.h, so nothing but the linker compares them
// with their definitions. A definition with another parameter type or in another namespace is a
// different function, and the call below then fails to link.
void AppendPractitionerStatements(std::vector<StatementInfo>& out);
void AppendAuditLogStatements(std::vector<StatementInfo>& out);
void AppendAppointmentStatements(std::vector<StatementInfo>& out);
void AppendConsultationStatements(std::vector<StatementInfo>& out);
void AppendEmployeeStatements(std::vector<StatementInfo>& out);
void AppendUploadStatements(std::vector<StatementInfo>& out);
void AppendRoleStatements(std::vector<StatementInfo>& out);
void AppendRoleNavAccessStatements(std::vector<StatementInfo>& out);
void AppendStationStatements(std::vector<StatementInfo>& out);
void AppendSyncDeletionStatements(std::vector<StatementInfo>& out);
void AppendSyncStatements(std::vector<StatementInfo>& out);
void AppendPatientStatements(std::vector<StatementInfo>& out);
void AppendPatientRecordStatements(std::vector<StatementInfo>& out);
void AppendVisitHistoryStatements(std::vector<StatementInfo>& out);
void AppendConventionStatements(std::vector<StatementInfo>& out);
void AppendNotificationStatements(std::vector<StatementInfo>& out);
void AppendConfigurationStatements(std::vector<StatementInfo>& out);
void AppendServiceStatements(std::vector<StatementInfo>& out);
void AppendVisitServiceStatements(std::vector<StatementInfo>& out);
void AppendPaymentStatements(std::vector<StatementInfo>& out);
void AppendDrugStatements(std::vector<StatementInfo>& out);
void AppendLabRequestStatements(std::vector<StatementInfo>& out);
void AppendPrescriptionStatements(std::vector<StatementInfo>& out);
void AppendWaitlistStatements(std::vector<StatementInfo>& out);
void AppendStaffScheduleStatements(std::vector<StatementInfo>& out);
void AppendDocumentStatements(std::vector<StatementInfo>& out);
// Defined in reports.cpp, where it pushes one Describe() result for each of the fourteen report
// statements.
void AppendReportStatements(std::vector<StatementInfo>& out);
// The sync family's own tables, then each kind's feed and apply statement (sync_kinds/),
// one line per kind in place order.
void AppendSyncConflictStatements(std::vector<StatementInfo>& out);
void AppendSyncPullHoldStatements(std::vector<StatementInfo>& out);
void AppendSyncConflictFlagStatements(std::vector<StatementInfo>& out);
void AppendSyncUploadStatements(std::vector<StatementInfo>& out);
void AppendSyncEmployeeStatements(std::vector<StatementInfo>& out);
void AppendSyncServiceStatements(std::vector<StatementInfo>& out);
void AppendSyncConventionStatements(std::vector<StatementInfo>& out);
void AppendSyncPractitionerStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientStatements(std::vector<StatementInfo>& out);
void AppendSyncAppointmentStatements(std::vector<StatementInfo>& out);
void AppendSyncConsultationStatements(std::vector<StatementInfo>& out);
void AppendSyncConventionServiceStatements(std::vector<StatementInfo>& out);
void AppendSyncServiceComponentStatements(std::vector<StatementInfo>& out);
void AppendSyncRoleNavAccessStatements(std::vector<StatementInfo>& out);
void AppendSyncDrugStatements(std::vector<StatementInfo>& out);
void AppendSyncPractitionerDrugFavoriteStatements(std::vector<StatementInfo>& out);
void AppendSyncPractitionerDrugUsageStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientAllergyStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientConditionStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientEmergencyContactStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientMedicalHistoryStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientVaccinationStatements(std::vector<StatementInfo>& out);
void AppendSyncWaitlistStatements(std::vector<StatementInfo>& out);
void AppendSyncStaffScheduleStatements(std::vector<StatementInfo>& out);
void AppendSyncDocumentTemplateStatements(std::vector<StatementInfo>& out);
void AppendSyncPaymentStatements(std::vector<StatementInfo>& out);
void AppendSyncPaymentRevisionStatements(std::vector<StatementInfo>& out);
void AppendSyncPaymentTransactionStatements(std::vector<StatementInfo>& out);
void AppendSyncPaymentLineItemStatements(std::vector<StatementInfo>& out);
void AppendSyncNotificationStatements(std::vector<StatementInfo>& out);
void AppendSyncVisitServiceStatements(std::vector<StatementInfo>& out);
void AppendSyncPrescriptionStatements(std::vector<StatementInfo>& out);
void AppendSyncLabRequestStatements(std::vector<StatementInfo>& out);
void AppendSyncDocumentStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientConventionEnrollmentStatements(std::vector<StatementInfo>& out);
void AppendSyncConsultationAttachmentStatements(std::vector<StatementInfo>& out);
void AppendSyncPatientMedicationStatements(std::vector<StatementInfo>& out);
void AppendSyncLabRequestItemStatements(std::vector<StatementInfo>& out);
void AppendSyncPrescriptionItemStatements(std::vector<StatementInfo>& out);
// A separate function from AppendSyncDeletionStatements above, despite the close name;
// RegisteredStatements() calls both.
void AppendSyncDeletionKindStatements(std::vector<StatementInfo>& out);

// Cuts the header out of the text without copying: both views in the result point into `sql`, so
// the caller must keep that text alive while it uses them. "-- name: GetRevenueByDay :many\nSELECT
// ..." gives the name "GetRevenueByDay" and the kind ":many". Anything that does not have this
// exact shape, empty text included, gives nullopt.
std::optional<StatementHeader> ParseStatementHeader(std::string_view sql) {
  // The blank after the colon belongs to the prefix, so the name starts right behind it.
  constexpr std::string_view kPrefix = "-- name: ";
  // The header must be the very first thing in the text; a leading blank or newline is enough to
  // reject it.
  if (!sql.starts_with(kPrefix)) return std::nullopt;
  std::string_view line = sql.substr(kPrefix.size());
  // A text without a newline is taken whole: find() then returns npos, and substr() cuts that
  // count down to what is left.
  line = line.substr(0, line.find('\n'));
  auto space = line.find(' ');
  // No blank means there is no kind, and a blank in first place means the name is empty. Past this
  // check `space + 1` is at most the line's length, which substr() accepts.
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  // The split is at the first blank, so the kind is all the rest of the line. A second blank, a
  // trailing one or a carriage return stays in it and makes the comparison below fail.
  StatementHeader header{line.substr(0, space), line.substr(space + 1)};
  // The kind keeps its colon. These three texts are the counterparts of StatementKind's kOne,
  // kMany and kExec, so a new kind needs a change in both places.
  if (header.kind != ":one" && header.kind != ":many" && header.kind != ":exec") {
    return std::nullopt;
  }
  return header;
}

// Builds a new list on every call, in the order of the calls below. Nothing removes duplicates: a
// function called twice would list its statements twice. One that is declared above but not called
// here causes no error, and its statements are just absent from the list, so a new statement file
// needs both lines.
std::vector<StatementInfo> RegisteredStatements() {
  std::vector<StatementInfo> out;
  AppendMigrationStatements(out);
  AppendPractitionerStatements(out);
  AppendAuditLogStatements(out);
  AppendAppointmentStatements(out);
  AppendConsultationStatements(out);
  AppendEmployeeStatements(out);
  AppendUploadStatements(out);
  AppendRoleStatements(out);
  AppendRoleNavAccessStatements(out);
  AppendStationStatements(out);
  AppendSyncDeletionStatements(out);
  AppendSyncStatements(out);
  AppendPatientStatements(out);
  AppendPatientRecordStatements(out);
  AppendVisitHistoryStatements(out);
  AppendConventionStatements(out);
  AppendNotificationStatements(out);
  AppendConfigurationStatements(out);
  AppendServiceStatements(out);
  AppendVisitServiceStatements(out);
  AppendPaymentStatements(out);
  AppendDrugStatements(out);
  AppendLabRequestStatements(out);
  AppendPrescriptionStatements(out);
  AppendWaitlistStatements(out);
  AppendStaffScheduleStatements(out);
  AppendDocumentStatements(out);
  // Adds its entries at the end and leaves the earlier ones as they are, though push_back may move
  // them in memory; a pointer or reference into `out` should not be held across these calls.
  AppendReportStatements(out);
  AppendSyncConflictStatements(out);
  AppendSyncPullHoldStatements(out);
  AppendSyncConflictFlagStatements(out);
  AppendSyncUploadStatements(out);
  // The calls for the kinds follow the order of their declarations above, which makes a kind
  // missing from one of the two lists easy to spot.
  AppendSyncEmployeeStatements(out);
  AppendSyncServiceStatements(out);
  AppendSyncConventionStatements(out);
  AppendSyncPractitionerStatements(out);
  AppendSyncPatientStatements(out);
  AppendSyncAppointmentStatements(out);
  AppendSyncConsultationStatements(out);
  AppendSyncConventionServiceStatements(out);
  AppendSyncServiceComponentStatements(out);
  AppendSyncRoleNavAccessStatements(out);
  AppendSyncDrugStatements(out);
  AppendSyncPractitionerDrugFavoriteStatements(out);
  AppendSyncPractitionerDrugUsageStatements(out);
  AppendSyncPatientAllergyStatements(out);
  AppendSyncPatientConditionStatements(out);
  AppendSyncPatientEmergencyContactStatements(out);
  AppendSyncPatientMedicalHistoryStatements(out);
  AppendSyncPatientVaccinationStatements(out);
  AppendSyncWaitlistStatements(out);
  AppendSyncStaffScheduleStatements(out);
  AppendSyncDocumentTemplateStatements(out);
  AppendSyncPaymentStatements(out);
  AppendSyncPaymentRevisionStatements(out);
  AppendSyncPaymentTransactionStatements(out);
  AppendSyncPaymentLineItemStatements(out);
  AppendSyncNotificationStatements(out);
  AppendSyncVisitServiceStatements(out);
  AppendSyncPrescriptionStatements(out);
  AppendSyncLabRequestStatements(out);
  AppendSyncDocumentStatements(out);
  AppendSyncPatientConventionEnrollmentStatements(out);
  AppendSyncConsultationAttachmentStatements(out);
  AppendSyncPatientMedicationStatements(out);
  AppendSyncLabRequestItemStatements(out);
  AppendSyncPrescriptionItemStatements(out);
  AppendSyncDeletionKindStatements(out);
  // The caller owns the vector, but each entry's `sql` is only a view, so the statement text has
  // to outlive the list.
  return out;
}

}  // namespace norvessa::models
