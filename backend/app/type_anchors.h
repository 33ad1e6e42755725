/*
 * Gathers the records of many domains into one struct and lists them again as JSON fields, so that
 * a single type leads the generator to all of them. Every record appears twice: once as a member
 * of TypeAnchors, which ties a field name to a C++ type, and once as an NV_ANCHOR entry, which
 * turns the same domain and record into a key and a member name. The two lists are kept in step by
 * hand and follow the same order. The macro exists only between its definition and the #undef
 * after the struct, so files that include this header do not see it.
 */
#pragma once

// The record TypesForGeneration returns, empty at run time: it makes the TypeScript
// generator declare the domain records that the interface exchanges with the clinic
// server through the relay, which no bound method names itself. Each field is the
// domain's name followed by the record's; domains join as they are built, each with every
// record its list names, in that order.

#include "core/base/json_record.h"
#include "modules/backup/module.h"
#include "modules/support/support_app.h"
#include "modules/sync/restore.h"
#include "routes/appointments/types.h"
#include "routes/auth/types.h"
#include "routes/consultations/types.h"
#include "routes/drugs/types.h"
#include "routes/employees/staff/types.h"
#include "routes/patients/types.h"
#include "routes/payments/types.h"
#include "routes/practitioners/types.h"
#include "routes/prescription_templates/types.h"
#include "routes/prescriptions/types.h"
#include "routes/reports/types.h"
#include "routes/role_permissions/types.h"
#include "routes/services/types.h"
#include "routes/staff_schedules/types.h"
#include "routes/uploads/types.h"
#include "routes/visit_services/types.h"
#include "routes/waitlist/types.h"

namespace norvessa::backend {

// Builds one field entry from two words. For NV_ANCHOR(Auth, Role), #domain #name gives "Auth"
// "Role", which the compiler joins into the key "AuthRole", and domain##name pastes the member
// name AuthRole. Key and member therefore cannot drift apart, and a misspelt word yields a member
// name that the struct does not have. Operands of # and ## are not macro-expanded first, so the
// words are used exactly as typed.
#define NV_ANCHOR(domain, name) NV_FIELD(#domain #name, domain##name)

// Members are held by value, so each record must be a complete type here; that is why the header
// includes the full type headers and cannot make do with forward declarations. Adding a record
// takes three steps: include its header if it is not there yet, declare the member as domain plus
// record, and add the matching NV_ANCHOR entry at the same place in the list below. Renaming or
// removing one means changing both lists together. The members serve as a list of types and carry
// no data between parts of the program.
struct TypeAnchors {
  // The prefix is typed by hand and not derived from the namespace: routes::auth becomes Auth here
  // and again in NV_ANCHOR(Auth, ServiceResponse). It also gives a general name such as
  // ServiceResponse its context, which matters once all domains share one struct.
  routes::auth::ServiceResponse AuthServiceResponse;
  routes::auth::Role AuthRole;
  routes::auth::EmployeeSession AuthEmployeeSession;
  routes::auth::LoginRequest AuthLoginRequest;
  routes::auth::LoginResponse AuthLoginResponse;
  routes::auth::EmployeeDetail AuthEmployeeDetail;
  routes::auth::UpdateDetailsRequest AuthUpdateDetailsRequest;
  routes::auth::ChangePasswordRequest AuthChangePasswordRequest;

  // The domain word follows the namespace routes::staff, not the employees/staff folder of the
  // header. The doubled word is correct: Staff plus StaffMember gives StaffStaffMember. Shortening
  // the member to StaffMember would leave NV_ANCHOR(Staff, StaffMember) naming a member that does
  // not exist.
  routes::staff::StaffMember StaffStaffMember;
  routes::staff::UpsertStaffRequest StaffUpsertStaffRequest;
  routes::staff::SetStaffActiveRequest StaffSetStaffActiveRequest;
  routes::staff::ListStaffResponse StaffListStaffResponse;

  // The order inside a domain is not forced by C++. All these types are already complete from the
  // included header, so a record may stand before or after another that uses it. The order matters
  // for keeping this list and the NV_ANCHOR list comparable line by line.
  routes::patients::PatientAllergy PatientsPatientAllergy;
  routes::patients::UpsertPatientAllergyRequest PatientsUpsertPatientAllergyRequest;
  routes::patients::PatientCondition PatientsPatientCondition;
  routes::patients::UpsertPatientConditionRequest PatientsUpsertPatientConditionRequest;
  routes::patients::PatientEmergencyContact PatientsPatientEmergencyContact;
  // Only the line length splits this declaration. The member is still one name, and its entry
  // NV_ANCHOR(Patients, UpsertPatientEmergencyContactRequest) produces the same spelling.
  routes::patients::UpsertPatientEmergencyContactRequest
      PatientsUpsertPatientEmergencyContactRequest;
  routes::patients::PatientMedicalHistoryEntry PatientsPatientMedicalHistoryEntry;
  routes::patients::UpsertPatientMedicalHistoryRequest PatientsUpsertPatientMedicalHistoryRequest;
  routes::patients::PatientMedication PatientsPatientMedication;
  routes::patients::UpsertPatientMedicationRequest PatientsUpsertPatientMedicationRequest;
  routes::patients::StopPatientMedicationRequest PatientsStopPatientMedicationRequest;
  routes::patients::PatientVaccination PatientsPatientVaccination;
  routes::patients::UpsertPatientVaccinationRequest PatientsUpsertPatientVaccinationRequest;
  routes::patients::VaccinationDue PatientsVaccinationDue;
  routes::patients::PatientConsultationSummary PatientsPatientConsultationSummary;
  routes::patients::PatientAppointmentSummary PatientsPatientAppointmentSummary;
  routes::patients::PatientVisitHistory PatientsPatientVisitHistory;
  // The plural comes from the domain and the singular from the record, so the key is
  // "PatientsPatient". Practitioners, Appointments and Payments follow the same pattern for their
  // main records.
  routes::patients::Patient PatientsPatient;
  routes::patients::UpsertPatientRequest PatientsUpsertPatientRequest;
  routes::patients::ListPatientsRequest PatientsListPatientsRequest;
  routes::patients::SetPatientActiveRequest PatientsSetPatientActiveRequest;
  routes::patients::CheckDuplicatePatientsRequest PatientsCheckDuplicatePatientsRequest;
  routes::patients::DuplicatePatientCandidate PatientsDuplicatePatientCandidate;
  routes::patients::CheckDuplicatePatientsResponse PatientsCheckDuplicatePatientsResponse;
  // This is a type separate from CheckDuplicatePatientsResponse above, so each has its own member
  // and entry. The names differ only by the word Batch, which is easy to lose when copying a line.
  routes::patients::CheckDuplicatePatientsBatchResponse PatientsCheckDuplicatePatientsBatchResponse;
  routes::patients::PatientStats PatientsPatientStats;
  routes::patients::PatientListResponse PatientsPatientListResponse;

  routes::practitioners::Practitioner PractitionersPractitioner;
  routes::practitioners::UpsertPractitionerRequest PractitionersUpsertPractitionerRequest;
  routes::practitioners::SetPractitionerActiveRequest PractitionersSetPractitionerActiveRequest;
  routes::practitioners::PractitionerListResponse PractitionersPractitionerListResponse;

  // The namespace role_permissions loses its underscore and gains capitals, because the domain
  // word becomes part of an identifier and a key. The macro does no such conversion, so NV_ANCHOR
  // must be given RolePermissions and not role_permissions. The same holds for
  // prescription_templates, staff_schedules and visit_services.
  routes::role_permissions::RoleNavAccess RolePermissionsRoleNavAccess;
  routes::role_permissions::ListRoleNavAccessResponse RolePermissionsListRoleNavAccessResponse;
  routes::role_permissions::SetRoleNavAccessRequest RolePermissionsSetRoleNavAccessRequest;

  routes::appointments::Appointment AppointmentsAppointment;
  routes::appointments::UpsertAppointmentRequest AppointmentsUpsertAppointmentRequest;
  routes::appointments::SetAppointmentStatusRequest AppointmentsSetAppointmentStatusRequest;
  routes::appointments::ListAppointmentsRequest AppointmentsListAppointmentsRequest;
  // SlotCheckRequest and SlotCheck are two records whose names share a beginning. Pasting works on
  // whole words, so the keys "AppointmentsSlotCheckRequest" and "AppointmentsSlotCheck" stay
  // distinct.
  routes::appointments::SlotCheckRequest AppointmentsSlotCheckRequest;
  routes::appointments::SlotCheck AppointmentsSlotCheck;
  routes::appointments::AppointmentStats AppointmentsAppointmentStats;
  routes::appointments::DayBoard AppointmentsDayBoard;
  routes::appointments::CallNextPatientResponse AppointmentsCallNextPatientResponse;

  routes::payments::Payment PaymentsPayment;
  routes::payments::PaymentTransaction PaymentsPaymentTransaction;
  routes::payments::PaymentLineItem PaymentsPaymentLineItem;
  routes::payments::PaymentRevision PaymentsPaymentRevision;
  routes::payments::UpsertPaymentTransactionRequest PaymentsUpsertPaymentTransactionRequest;
  routes::payments::ListPaymentsRequest PaymentsListPaymentsRequest;
  routes::payments::PaymentListResponse PaymentsPaymentListResponse;
  routes::payments::RevenueWindow PaymentsRevenueWindow;
  routes::payments::RevenueSummary PaymentsRevenueSummary;
  routes::payments::PrintHistoryEntry PaymentsPrintHistoryEntry;
  routes::payments::PrintHistoryResponse PaymentsPrintHistoryResponse;
  routes::payments::EligibleConvention PaymentsEligibleConvention;
  routes::payments::ApplyAdjustmentResponse PaymentsApplyAdjustmentResponse;

  routes::consultations::Consultation ConsultationsConsultation;
  routes::consultations::UpsertConsultationRequest ConsultationsUpsertConsultationRequest;
  routes::consultations::ListConsultationsRequest ConsultationsListConsultationsRequest;

  routes::drugs::Drug DrugsDrug;
  routes::drugs::UpsertDrugRequest DrugsUpsertDrugRequest;
  routes::drugs::ListDrugsRequest DrugsListDrugsRequest;
  routes::drugs::DrugListResponse DrugsDrugListResponse;
  routes::drugs::DrugStats DrugsDrugStats;
  // ImportResult says nothing about what was imported; only the prefix in DrugsImportResult does.
  // The services domain has its own import result under ServicesImportServicesResult.
  routes::drugs::ImportResult DrugsImportResult;
  routes::drugs::InteractionClass DrugsInteractionClass;
  routes::drugs::AllergyConflict DrugsAllergyConflict;
  routes::drugs::CheckAllergyConflictsRequest DrugsCheckAllergyConflictsRequest;
  routes::drugs::DrugInteractionWarning DrugsDrugInteractionWarning;
  routes::drugs::CheckDrugInteractionsRequest DrugsCheckDrugInteractionsRequest;

  // Fields and Template are too general to stand alone, so the long prefix carries the meaning.
  // This domain is separate from Prescriptions below: the two prefixes part at their thirteenth
  // letter, T against s, so no record name can make their keys equal.
  routes::prescription_templates::FieldPosition PrescriptionTemplatesFieldPosition;
  routes::prescription_templates::Fields PrescriptionTemplatesFields;
  routes::prescription_templates::Template PrescriptionTemplatesTemplate;
  routes::prescription_templates::UpsertTemplateRequest PrescriptionTemplatesUpsertTemplateRequest;

  // An item and its prescription each have a create request of their own, so the four records need
  // four anchors. Dropping the item's anchor because the prescription is listed would break the
  // rule that a domain joins with every record of its list.
  routes::prescriptions::PrescriptionItem PrescriptionsPrescriptionItem;
  routes::prescriptions::Prescription PrescriptionsPrescription;
  routes::prescriptions::CreatePrescriptionItemRequest PrescriptionsCreatePrescriptionItemRequest;
  routes::prescriptions::CreatePrescriptionRequest PrescriptionsCreatePrescriptionRequest;
  routes::prescriptions::ListPrescriptionsRequest PrescriptionsListPrescriptionsRequest;
  routes::prescriptions::PrescriptionSummary PrescriptionsPrescriptionSummary;
  routes::prescriptions::PrescriptionListResponse PrescriptionsPrescriptionListResponse;
  routes::prescriptions::VoidPrescriptionRequest PrescriptionsVoidPrescriptionRequest;
  routes::prescriptions::ToggleDrugFavoriteRequest PrescriptionsToggleDrugFavoriteRequest;
  routes::prescriptions::QuickPickDrug PrescriptionsQuickPickDrug;
  routes::prescriptions::QuickPicksRequest PrescriptionsQuickPicksRequest;
  routes::prescriptions::QuickPicksResponse PrescriptionsQuickPicksResponse;

  routes::reports::ReportRangeRequest ReportsReportRangeRequest;
  routes::reports::CategoryTotal ReportsCategoryTotal;
  routes::reports::AmountPoint ReportsAmountPoint;
  routes::reports::RevenueReport ReportsRevenueReport;
  routes::reports::VolumePoint ReportsVolumePoint;
  routes::reports::AppointmentAnalytics ReportsAppointmentAnalytics;
  routes::reports::BreakdownItem ReportsBreakdownItem;
  routes::reports::PatientStatistics ReportsPatientStatistics;

  routes::services::ReferenceRange ServicesReferenceRange;
  routes::services::ServiceMetadata ServicesServiceMetadata;
  // Service is here both a domain and a record, giving ServicesService. The ServiceResponse of the
  // auth domain is unrelated to it; the namespace in the type, not the word Service, decides which
  // record is meant.
  routes::services::Service ServicesService;
  routes::services::UpsertServiceRequest ServicesUpsertServiceRequest;
  routes::services::SetServiceActiveRequest ServicesSetServiceActiveRequest;
  routes::services::ListServicesRequest ServicesListServicesRequest;
  routes::services::ServiceListResponse ServicesServiceListResponse;
  routes::services::ListCatalogRequest ServicesListCatalogRequest;
  routes::services::ServiceCatalogEntry ServicesServiceCatalogEntry;
  routes::services::ServiceCatalogListResponse ServicesServiceCatalogListResponse;
  routes::services::ImportSelection ServicesImportSelection;
  routes::services::ImportServicesRequest ServicesImportServicesRequest;
  routes::services::ImportServicesResult ServicesImportServicesResult;
  routes::services::SetServiceComponentsRequest ServicesSetServiceComponentsRequest;

  // Prefix and record are joined without a separator, so Staff and StaffSchedules could in theory
  // meet: a staff record named SchedulesStaffSchedule would also give StaffSchedulesStaffSchedule.
  // None has such a name, and the compiler would reject the second member if one did.
  routes::staff_schedules::StaffSchedule StaffSchedulesStaffSchedule;
  routes::staff_schedules::UpsertStaffScheduleRequest StaffSchedulesUpsertStaffScheduleRequest;
  routes::staff_schedules::ListStaffSchedulesResponse StaffSchedulesListStaffSchedulesResponse;

  routes::uploads::Upload UploadsUpload;
  routes::uploads::CreateUploadRequest UploadsCreateUploadRequest;
  routes::uploads::UpdateUploadRequest UploadsUpdateUploadRequest;
  routes::uploads::MarkSyncedRequest UploadsMarkSyncedRequest;
  routes::uploads::ListUploadsRequest UploadsListUploadsRequest;
  routes::uploads::UploadResponse UploadsUploadResponse;
  routes::uploads::UploadListResponse UploadsUploadListResponse;
  routes::uploads::DeleteResponse UploadsDeleteResponse;
  routes::uploads::SyncStatusResponse UploadsSyncStatusResponse;

  // VisitServices is a domain of its own and not part of Services, so its records take the full
  // prefix even though their names already contain VisitService.
  routes::visit_services::VisitService VisitServicesVisitService;
  routes::visit_services::UpsertVisitServiceRequest VisitServicesUpsertVisitServiceRequest;
  routes::visit_services::ListVisitServicesResponse VisitServicesListVisitServicesResponse;

  routes::waitlist::WaitlistEntry WaitlistWaitlistEntry;
  routes::waitlist::UpsertWaitlistRequest WaitlistUpsertWaitlistRequest;
  routes::waitlist::SetWaitlistStatusRequest WaitlistSetWaitlistStatusRequest;
  // Easy to confuse with ScheduledFromWaitlist, the last record of this domain: one is Schedule
  // with the ending Request, the other Scheduled without it. Each entry below must match its
  // member letter for letter.
  routes::waitlist::ScheduleFromWaitlistRequest WaitlistScheduleFromWaitlistRequest;
  routes::waitlist::ListWaitlistRequest WaitlistListWaitlistRequest;
  routes::waitlist::WaitlistStats WaitlistWaitlistStats;
  routes::waitlist::WaitlistBoard WaitlistWaitlistBoard;
  routes::waitlist::ScheduledFromWaitlist WaitlistScheduledFromWaitlist;

  // From here on the records come from the module headers and their types are written without
  // routes::. The naming rule does not change: backup::BackupRun becomes BackupBackupRun, with the
  // key "BackupBackupRun".
  backup::BackupRun BackupBackupRun;
  backup::SecondaryFolderAnswer BackupSecondaryFolderAnswer;
  backup::BackupFileDescription BackupBackupFileDescription;

  // Attachment and Event are general names as well, and become SupportAttachment and SupportEvent.
  support::ChatView SupportChatView;
  support::Attachment SupportAttachment;
  support::Event SupportEvent;

  sync::RestoreProgress SyncRestoreProgress;

  // The first argument names the enclosing struct and each later one is a field entry. The commas
  // inside an NV_ANCHOR call are protected by its parentheses, so NV_ANCHOR(Sync, RestoreProgress)
  // counts as one argument and becomes NV_FIELD("Sync" "RestoreProgress", SyncRestoreProgress). A
  // member left out here still compiles but is not passed to NV_JSON_FIELDS, so the omission is
  // silent; an entry without a member names something that does not exist. NV_ANCHOR must still be
  // defined at this point, which is why its #undef comes after the struct.
  NV_JSON_FIELDS(
      TypeAnchors, NV_ANCHOR(Auth, ServiceResponse), NV_ANCHOR(Auth, Role),
      NV_ANCHOR(Auth, EmployeeSession), NV_ANCHOR(Auth, LoginRequest),
      NV_ANCHOR(Auth, LoginResponse), NV_ANCHOR(Auth, EmployeeDetail),
      NV_ANCHOR(Auth, UpdateDetailsRequest), NV_ANCHOR(Auth, ChangePasswordRequest),
      NV_ANCHOR(Staff, StaffMember), NV_ANCHOR(Staff, UpsertStaffRequest),
      NV_ANCHOR(Staff, SetStaffActiveRequest), NV_ANCHOR(Staff, ListStaffResponse),
      NV_ANCHOR(Patients, PatientAllergy),
      NV_ANCHOR(Patients, UpsertPatientAllergyRequest), NV_ANCHOR(Patients, PatientCondition),
      NV_ANCHOR(Patients, UpsertPatientConditionRequest),
      NV_ANCHOR(Patients, PatientEmergencyContact),
      NV_ANCHOR(Patients, UpsertPatientEmergencyContactRequest),
      NV_ANCHOR(Patients, PatientMedicalHistoryEntry),
      NV_ANCHOR(Patients, UpsertPatientMedicalHistoryRequest),
      NV_ANCHOR(Patients, PatientMedication), NV_ANCHOR(Patients, UpsertPatientMedicationRequest),
      NV_ANCHOR(Patients, StopPatientMedicationRequest), NV_ANCHOR(Patients, PatientVaccination),
      NV_ANCHOR(Patients, UpsertPatientVaccinationRequest), NV_ANCHOR(Patients, VaccinationDue),
      NV_ANCHOR(Patients, PatientConsultationSummary),
      NV_ANCHOR(Patients, PatientAppointmentSummary), NV_ANCHOR(Patients, PatientVisitHistory),
      NV_ANCHOR(Patients, Patient), NV_ANCHOR(Patients, UpsertPatientRequest),
      NV_ANCHOR(Patients, ListPatientsRequest),
      NV_ANCHOR(Patients, SetPatientActiveRequest),
      NV_ANCHOR(Patients, CheckDuplicatePatientsRequest),
      NV_ANCHOR(Patients, DuplicatePatientCandidate),
      NV_ANCHOR(Patients, CheckDuplicatePatientsResponse),
      NV_ANCHOR(Patients, CheckDuplicatePatientsBatchResponse), NV_ANCHOR(Patients, PatientStats),
      NV_ANCHOR(Patients, PatientListResponse), NV_ANCHOR(Practitioners, Practitioner),
      NV_ANCHOR(Practitioners, UpsertPractitionerRequest),
      NV_ANCHOR(Practitioners, SetPractitionerActiveRequest),
      NV_ANCHOR(Practitioners, PractitionerListResponse), NV_ANCHOR(RolePermissions, RoleNavAccess),
      NV_ANCHOR(RolePermissions, ListRoleNavAccessResponse),
      NV_ANCHOR(RolePermissions, SetRoleNavAccessRequest),
      NV_ANCHOR(Appointments, Appointment), NV_ANCHOR(Appointments, UpsertAppointmentRequest),
      NV_ANCHOR(Appointments, SetAppointmentStatusRequest),
      NV_ANCHOR(Appointments, ListAppointmentsRequest), NV_ANCHOR(Appointments, SlotCheckRequest),
      NV_ANCHOR(Appointments, SlotCheck), NV_ANCHOR(Appointments, AppointmentStats),
      NV_ANCHOR(Appointments, DayBoard), NV_ANCHOR(Appointments, CallNextPatientResponse),
      NV_ANCHOR(Payments, Payment), NV_ANCHOR(Payments, PaymentTransaction),
      NV_ANCHOR(Payments, PaymentLineItem), NV_ANCHOR(Payments, PaymentRevision),
      NV_ANCHOR(Payments, UpsertPaymentTransactionRequest),
      NV_ANCHOR(Payments, ListPaymentsRequest), NV_ANCHOR(Payments, PaymentListResponse),
      NV_ANCHOR(Payments, RevenueWindow), NV_ANCHOR(Payments, RevenueSummary),
      NV_ANCHOR(Payments, PrintHistoryEntry), NV_ANCHOR(Payments, PrintHistoryResponse),
      NV_ANCHOR(Payments, EligibleConvention), NV_ANCHOR(Payments, ApplyAdjustmentResponse),
      NV_ANCHOR(Consultations, Consultation), NV_ANCHOR(Consultations, UpsertConsultationRequest),
      NV_ANCHOR(Consultations, ListConsultationsRequest), NV_ANCHOR(Drugs, Drug),
      NV_ANCHOR(Drugs, UpsertDrugRequest), NV_ANCHOR(Drugs, ListDrugsRequest),
      NV_ANCHOR(Drugs, DrugListResponse), NV_ANCHOR(Drugs, DrugStats),
      NV_ANCHOR(Drugs, ImportResult), NV_ANCHOR(Drugs, InteractionClass),
      NV_ANCHOR(Drugs, AllergyConflict), NV_ANCHOR(Drugs, CheckAllergyConflictsRequest),
      NV_ANCHOR(Drugs, DrugInteractionWarning), NV_ANCHOR(Drugs, CheckDrugInteractionsRequest),
      NV_ANCHOR(PrescriptionTemplates, FieldPosition), NV_ANCHOR(PrescriptionTemplates, Fields),
      NV_ANCHOR(PrescriptionTemplates, Template),
      NV_ANCHOR(PrescriptionTemplates, UpsertTemplateRequest),
      NV_ANCHOR(Prescriptions, PrescriptionItem), NV_ANCHOR(Prescriptions, Prescription),
      NV_ANCHOR(Prescriptions, CreatePrescriptionItemRequest),
      NV_ANCHOR(Prescriptions, CreatePrescriptionRequest),
      NV_ANCHOR(Prescriptions, ListPrescriptionsRequest),
      NV_ANCHOR(Prescriptions, PrescriptionSummary),
      NV_ANCHOR(Prescriptions, PrescriptionListResponse),
      NV_ANCHOR(Prescriptions, VoidPrescriptionRequest),
      NV_ANCHOR(Prescriptions, ToggleDrugFavoriteRequest), NV_ANCHOR(Prescriptions, QuickPickDrug),
      NV_ANCHOR(Prescriptions, QuickPicksRequest), NV_ANCHOR(Prescriptions, QuickPicksResponse),
      NV_ANCHOR(Reports, ReportRangeRequest), NV_ANCHOR(Reports, CategoryTotal),
      NV_ANCHOR(Reports, AmountPoint), NV_ANCHOR(Reports, RevenueReport),
      NV_ANCHOR(Reports, VolumePoint), NV_ANCHOR(Reports, AppointmentAnalytics),
      NV_ANCHOR(Reports, BreakdownItem), NV_ANCHOR(Reports, PatientStatistics),
      NV_ANCHOR(Services, ReferenceRange), NV_ANCHOR(Services, ServiceMetadata),
      NV_ANCHOR(Services, Service), NV_ANCHOR(Services, UpsertServiceRequest),
      NV_ANCHOR(Services, SetServiceActiveRequest), NV_ANCHOR(Services, ListServicesRequest),
      NV_ANCHOR(Services, ServiceListResponse), NV_ANCHOR(Services, ListCatalogRequest),
      NV_ANCHOR(Services, ServiceCatalogEntry), NV_ANCHOR(Services, ServiceCatalogListResponse),
      NV_ANCHOR(Services, ImportSelection), NV_ANCHOR(Services, ImportServicesRequest),
      NV_ANCHOR(Services, ImportServicesResult), NV_ANCHOR(Services, SetServiceComponentsRequest),
      NV_ANCHOR(StaffSchedules, StaffSchedule),
      NV_ANCHOR(StaffSchedules, UpsertStaffScheduleRequest),
      NV_ANCHOR(StaffSchedules, ListStaffSchedulesResponse), NV_ANCHOR(Uploads, Upload),
      NV_ANCHOR(Uploads, CreateUploadRequest), NV_ANCHOR(Uploads, UpdateUploadRequest),
      NV_ANCHOR(Uploads, MarkSyncedRequest), NV_ANCHOR(Uploads, ListUploadsRequest),
      NV_ANCHOR(Uploads, UploadResponse), NV_ANCHOR(Uploads, UploadListResponse),
      NV_ANCHOR(Uploads, DeleteResponse), NV_ANCHOR(Uploads, SyncStatusResponse),
      NV_ANCHOR(VisitServices, VisitService), NV_ANCHOR(VisitServices, UpsertVisitServiceRequest),
      NV_ANCHOR(VisitServices, ListVisitServicesResponse), NV_ANCHOR(Waitlist, WaitlistEntry),
      NV_ANCHOR(Waitlist, UpsertWaitlistRequest), NV_ANCHOR(Waitlist, SetWaitlistStatusRequest),
      NV_ANCHOR(Waitlist, ScheduleFromWaitlistRequest), NV_ANCHOR(Waitlist, ListWaitlistRequest),
      NV_ANCHOR(Waitlist, WaitlistStats), NV_ANCHOR(Waitlist, WaitlistBoard),
      NV_ANCHOR(Waitlist, ScheduledFromWaitlist), NV_ANCHOR(Backup, BackupRun),
      NV_ANCHOR(Backup, SecondaryFolderAnswer), NV_ANCHOR(Backup, BackupFileDescription),
      NV_ANCHOR(Support, ChatView), NV_ANCHOR(Support, Attachment), NV_ANCHOR(Support, Event),
      NV_ANCHOR(Sync, RestoreProgress))
};

#undef NV_ANCHOR

}  // namespace norvessa::backend
