// Generated from the backend's dispatch table; do not edit by hand.
// Regenerate with: cmake --build --preset debug --target bridge_typescript
/* eslint-disable */

export namespace admin {
  export interface AdminDetails {
    id: number;
    uuid: string;
    username: string;
    employeeNumber: number;
    fullName: string;
    phoneNumber?: string | null;
    email: string | null;
    role: admin.Role;
    isActive: boolean;
    roleName: string;
    lastSyncedAt?: string | null;
    lastLoginAt?: string | null;
    createdAt: string;
    updatedAt: string;
    deletedAt?: string | null;
  }
  export interface AdminSetupResponseWrapper {
    success: boolean;
    message: string;
    data?: admin.AdminDetails | null;
  }
  export interface CreateAdminResponse {
    success: boolean;
    message: string;
    data: admin.CreateFirstAdminResponse;
  }
  export interface CreateFirstAdminRequest {
    fullName: string;
    username: string;
    email: string | null;
    password: string;
    phoneNumber: string | null;
  }
  export interface CreateFirstAdminResponse {
    admin: admin.AdminDetails | null;
    accessToken: string;
    tokenType: string;
    expiresIn: number;
  }
  export interface Role {
    id: number;
    name: string;
    created_at: string;
  }
}

export namespace api {
  export interface APIResponse {
    status: number;
    error?: string;
    message?: string;
    data?: any;
    unrecognised?: any;
    warning?: string;
  }
  export interface ImageFetchResult {
    success: boolean;
    data?: string;
    mime_type?: string;
    error?: string;
  }
}

export namespace appointments {
  export interface Appointment {
    id: number;
    uuid: string;
    patientUuid: string;
    practitionerUuid: string;
    scheduledAt?: string | null;
    arrivedAt?: string | null;
    status: string;
    visitType: string;
    notes?: string | null;
    isActive: boolean;
    createdAt: string;
    updatedAt: string;
    hasUnresolvedConflict: boolean;
    patientName: string;
    patientPhone?: string | null;
    patientPhotoFilename?: string | null;
    practitionerName?: string | null;
    practitionerSpecialty?: string | null;
    consultationCount: number;
    severeAllergyCount: number;
    expectedAmount: number;
    amountPaid: number;
    paymentMissing: boolean;
  }
  export interface AppointmentStats {
    total: number;
    scheduled: number;
    arrived: number;
    inConsultation: number;
    done: number;
    noShow: number;
    cancelled: number;
    walkIns: number;
  }
  export interface CallNextPatientResponse {
    called: boolean;
    appointment?: appointments.Appointment | null;
  }
  export interface DayBoard {
    day: string;
    scheduled: appointments.Appointment[];
    walkIns: appointments.Appointment[];
    stats: appointments.AppointmentStats;
  }
  export interface ListAppointmentsRequest {
    day: string;
    days: number;
    from: string;
    to: string;
    patientUuid: string;
    practitionerUuid: string;
    status: string;
    visitType: string;
    search: string;
    walkInsOnly: boolean;
    scheduledOnly: boolean;
    activeOnly: boolean;
    limit: number;
  }
  export interface SetAppointmentStatusRequest {
    uuid: string;
    status: string;
    notes: string | null;
  }
  export interface SlotCheck {
    count: number;
    windowStart: string;
    windowEnd: string;
    appointments: appointments.Appointment[];
  }
  export interface SlotCheckRequest {
    practitionerUuid: string;
    scheduledAt: string;
    excludeUuid: string;
    windowMinutes: number;
    previewLimit: number;
  }
  export interface UpsertAppointmentRequest {
    uuid: string | null;
    patientUuid: string;
    practitionerUuid: string | null;
    scheduledAt: string | null;
    visitType: string | null;
    notes: string | null;
    arrived: boolean | null;
  }
}

export namespace auth {
  export interface ChangePasswordRequest {
    uuid: string;
    currentPassword: string;
    newPassword: string;
  }
  export interface EmployeeDetail {
    id: number;
    uuid: string;
    employeeNumber: number;
    role: auth.Role;
    username: string;
    fullName: string;
    phoneNumber?: string | null;
    email?: string | null;
    photoUuid?: string | null;
    photo?: types.Image | null;
    isActive: boolean;
    lastSyncedAt?: string | null;
    lastLoginAt?: string | null;
    createdAt: string;
    updatedAt: string;
    token?: string | null;
  }
  export interface EmployeeSession {
    userId: number;
    uuid: string;
    username: string;
    role: string;
  }
  export interface LoginRequest {
    username: string;
    password: string;
  }
  export interface LoginResponse {
    token: string;
    employee: auth.EmployeeDetail;
  }
  export interface Role {
    id: number;
    name: string;
    created_at: string;
  }
  export interface ServiceResponse {
    success: boolean;
    message: string;
    data: any;
    error: string;
  }
  export interface UpdateDetailsRequest {
    uuid: string;
    username: string | null;
    fullName: string | null;
    phoneNumber: string | null;
  }
}

export namespace backend {
  export interface TypeAnchors {
    AuthServiceResponse: auth.ServiceResponse;
    AuthRole: auth.Role;
    AuthEmployeeSession: auth.EmployeeSession;
    AuthLoginRequest: auth.LoginRequest;
    AuthLoginResponse: auth.LoginResponse;
    AuthEmployeeDetail: auth.EmployeeDetail;
    AuthUpdateDetailsRequest: auth.UpdateDetailsRequest;
    AuthChangePasswordRequest: auth.ChangePasswordRequest;
    StaffStaffMember: staff.StaffMember;
    StaffUpsertStaffRequest: staff.UpsertStaffRequest;
    StaffSetStaffActiveRequest: staff.SetStaffActiveRequest;
    StaffListStaffResponse: staff.ListStaffResponse;
    PatientsPatientAllergy: patients.PatientAllergy;
    PatientsUpsertPatientAllergyRequest: patients.UpsertPatientAllergyRequest;
    PatientsPatientCondition: patients.PatientCondition;
    PatientsUpsertPatientConditionRequest: patients.UpsertPatientConditionRequest;
    PatientsPatientEmergencyContact: patients.PatientEmergencyContact;
    PatientsUpsertPatientEmergencyContactRequest: patients.UpsertPatientEmergencyContactRequest;
    PatientsPatientMedicalHistoryEntry: patients.PatientMedicalHistoryEntry;
    PatientsUpsertPatientMedicalHistoryRequest: patients.UpsertPatientMedicalHistoryRequest;
    PatientsPatientMedication: patients.PatientMedication;
    PatientsUpsertPatientMedicationRequest: patients.UpsertPatientMedicationRequest;
    PatientsStopPatientMedicationRequest: patients.StopPatientMedicationRequest;
    PatientsPatientVaccination: patients.PatientVaccination;
    PatientsUpsertPatientVaccinationRequest: patients.UpsertPatientVaccinationRequest;
    PatientsVaccinationDue: patients.VaccinationDue;
    PatientsPatientConsultationSummary: patients.PatientConsultationSummary;
    PatientsPatientAppointmentSummary: patients.PatientAppointmentSummary;
    PatientsPatientVisitHistory: patients.PatientVisitHistory;
    PatientsPatient: patients.Patient;
    PatientsUpsertPatientRequest: patients.UpsertPatientRequest;
    PatientsListPatientsRequest: patients.ListPatientsRequest;
    PatientsSetPatientActiveRequest: patients.SetPatientActiveRequest;
    PatientsCheckDuplicatePatientsRequest: patients.CheckDuplicatePatientsRequest;
    PatientsDuplicatePatientCandidate: patients.DuplicatePatientCandidate;
    PatientsCheckDuplicatePatientsResponse: patients.CheckDuplicatePatientsResponse;
    PatientsCheckDuplicatePatientsBatchResponse: patients.CheckDuplicatePatientsBatchResponse;
    PatientsPatientStats: patients.PatientStats;
    PatientsPatientListResponse: patients.PatientListResponse;
    PractitionersPractitioner: practitioners.Practitioner;
    PractitionersUpsertPractitionerRequest: practitioners.UpsertPractitionerRequest;
    PractitionersSetPractitionerActiveRequest: practitioners.SetPractitionerActiveRequest;
    PractitionersPractitionerListResponse: practitioners.PractitionerListResponse;
    RolePermissionsRoleNavAccess: role_permissions.RoleNavAccess;
    RolePermissionsListRoleNavAccessResponse: role_permissions.ListRoleNavAccessResponse;
    RolePermissionsSetRoleNavAccessRequest: role_permissions.SetRoleNavAccessRequest;
    AppointmentsAppointment: appointments.Appointment;
    AppointmentsUpsertAppointmentRequest: appointments.UpsertAppointmentRequest;
    AppointmentsSetAppointmentStatusRequest: appointments.SetAppointmentStatusRequest;
    AppointmentsListAppointmentsRequest: appointments.ListAppointmentsRequest;
    AppointmentsSlotCheckRequest: appointments.SlotCheckRequest;
    AppointmentsSlotCheck: appointments.SlotCheck;
    AppointmentsAppointmentStats: appointments.AppointmentStats;
    AppointmentsDayBoard: appointments.DayBoard;
    AppointmentsCallNextPatientResponse: appointments.CallNextPatientResponse;
    PaymentsPayment: payments.Payment;
    PaymentsPaymentTransaction: payments.PaymentTransaction;
    PaymentsPaymentLineItem: payments.PaymentLineItem;
    PaymentsPaymentRevision: payments.PaymentRevision;
    PaymentsUpsertPaymentTransactionRequest: payments.UpsertPaymentTransactionRequest;
    PaymentsListPaymentsRequest: payments.ListPaymentsRequest;
    PaymentsPaymentListResponse: payments.PaymentListResponse;
    PaymentsRevenueWindow: payments.RevenueWindow;
    PaymentsRevenueSummary: payments.RevenueSummary;
    PaymentsPrintHistoryEntry: payments.PrintHistoryEntry;
    PaymentsPrintHistoryResponse: payments.PrintHistoryResponse;
    PaymentsEligibleConvention: payments.EligibleConvention;
    PaymentsApplyAdjustmentResponse: payments.ApplyAdjustmentResponse;
    ConsultationsConsultation: consultations.Consultation;
    ConsultationsUpsertConsultationRequest: consultations.UpsertConsultationRequest;
    ConsultationsListConsultationsRequest: consultations.ListConsultationsRequest;
    DrugsDrug: drugs.Drug;
    DrugsUpsertDrugRequest: drugs.UpsertDrugRequest;
    DrugsListDrugsRequest: drugs.ListDrugsRequest;
    DrugsDrugListResponse: drugs.DrugListResponse;
    DrugsDrugStats: drugs.DrugStats;
    DrugsImportResult: drugs.ImportResult;
    DrugsInteractionClass: drugs.InteractionClass;
    DrugsAllergyConflict: drugs.AllergyConflict;
    DrugsCheckAllergyConflictsRequest: drugs.CheckAllergyConflictsRequest;
    DrugsDrugInteractionWarning: drugs.DrugInteractionWarning;
    DrugsCheckDrugInteractionsRequest: drugs.CheckDrugInteractionsRequest;
    PrescriptionTemplatesFieldPosition: prescription_templates.FieldPosition;
    PrescriptionTemplatesFields: prescription_templates.Fields;
    PrescriptionTemplatesTemplate: prescription_templates.Template;
    PrescriptionTemplatesUpsertTemplateRequest: prescription_templates.UpsertTemplateRequest;
    PrescriptionsPrescriptionItem: prescriptions.PrescriptionItem;
    PrescriptionsPrescription: prescriptions.Prescription;
    PrescriptionsCreatePrescriptionItemRequest: prescriptions.CreatePrescriptionItemRequest;
    PrescriptionsCreatePrescriptionRequest: prescriptions.CreatePrescriptionRequest;
    PrescriptionsListPrescriptionsRequest: prescriptions.ListPrescriptionsRequest;
    PrescriptionsPrescriptionSummary: prescriptions.PrescriptionSummary;
    PrescriptionsPrescriptionListResponse: prescriptions.PrescriptionListResponse;
    PrescriptionsVoidPrescriptionRequest: prescriptions.VoidPrescriptionRequest;
    PrescriptionsToggleDrugFavoriteRequest: prescriptions.ToggleDrugFavoriteRequest;
    PrescriptionsQuickPickDrug: prescriptions.QuickPickDrug;
    PrescriptionsQuickPicksRequest: prescriptions.QuickPicksRequest;
    PrescriptionsQuickPicksResponse: prescriptions.QuickPicksResponse;
    ReportsReportRangeRequest: reports.ReportRangeRequest;
    ReportsCategoryTotal: reports.CategoryTotal;
    ReportsAmountPoint: reports.AmountPoint;
    ReportsRevenueReport: reports.RevenueReport;
    ReportsVolumePoint: reports.VolumePoint;
    ReportsAppointmentAnalytics: reports.AppointmentAnalytics;
    ReportsBreakdownItem: reports.BreakdownItem;
    ReportsPatientStatistics: reports.PatientStatistics;
    ServicesReferenceRange: services.ReferenceRange;
    ServicesServiceMetadata: services.ServiceMetadata;
    ServicesService: services.Service;
    ServicesUpsertServiceRequest: services.UpsertServiceRequest;
    ServicesSetServiceActiveRequest: services.SetServiceActiveRequest;
    ServicesListServicesRequest: services.ListServicesRequest;
    ServicesServiceListResponse: services.ServiceListResponse;
    ServicesListCatalogRequest: services.ListCatalogRequest;
    ServicesServiceCatalogEntry: services.ServiceCatalogEntry;
    ServicesServiceCatalogListResponse: services.ServiceCatalogListResponse;
    ServicesImportSelection: services.ImportSelection;
    ServicesImportServicesRequest: services.ImportServicesRequest;
    ServicesImportServicesResult: services.ImportServicesResult;
    ServicesSetServiceComponentsRequest: services.SetServiceComponentsRequest;
    StaffSchedulesStaffSchedule: staff_schedules.StaffSchedule;
    StaffSchedulesUpsertStaffScheduleRequest: staff_schedules.UpsertStaffScheduleRequest;
    StaffSchedulesListStaffSchedulesResponse: staff_schedules.ListStaffSchedulesResponse;
    UploadsUpload: uploads.Upload;
    UploadsCreateUploadRequest: uploads.CreateUploadRequest;
    UploadsUpdateUploadRequest: uploads.UpdateUploadRequest;
    UploadsMarkSyncedRequest: uploads.MarkSyncedRequest;
    UploadsListUploadsRequest: uploads.ListUploadsRequest;
    UploadsUploadResponse: uploads.UploadResponse;
    UploadsUploadListResponse: uploads.UploadListResponse;
    UploadsDeleteResponse: uploads.DeleteResponse;
    UploadsSyncStatusResponse: uploads.SyncStatusResponse;
    VisitServicesVisitService: visit_services.VisitService;
    VisitServicesUpsertVisitServiceRequest: visit_services.UpsertVisitServiceRequest;
    VisitServicesListVisitServicesResponse: visit_services.ListVisitServicesResponse;
    WaitlistWaitlistEntry: waitlist.WaitlistEntry;
    WaitlistUpsertWaitlistRequest: waitlist.UpsertWaitlistRequest;
    WaitlistSetWaitlistStatusRequest: waitlist.SetWaitlistStatusRequest;
    WaitlistScheduleFromWaitlistRequest: waitlist.ScheduleFromWaitlistRequest;
    WaitlistListWaitlistRequest: waitlist.ListWaitlistRequest;
    WaitlistWaitlistStats: waitlist.WaitlistStats;
    WaitlistWaitlistBoard: waitlist.WaitlistBoard;
    WaitlistScheduledFromWaitlist: waitlist.ScheduledFromWaitlist;
    BackupBackupRun: backup.BackupRun;
    BackupSecondaryFolderAnswer: backup.SecondaryFolderAnswer;
    BackupBackupFileDescription: backup.BackupFileDescription;
    SupportChatView: support.ChatView;
    SupportAttachment: support.Attachment;
    SupportEvent: support.Event;
    SyncRestoreProgress: sync.RestoreProgress;
  }
}

export namespace backup {
  export interface BackupFileDescription {
    path: string;
    createdAt: string;
    kind: string;
    stationName?: string;
    clinicName?: string;
    snapshotCounts?: Record<string, number>;
    madeHere: boolean;
    recoverable: boolean;
  }
  export interface BackupRun {
    uuid: string;
    kind: string;
    origin: string;
    filePath: string;
    sizeBytes: number;
    status: string;
    error?: string;
    createdAt: string;
    stationName?: string;
    databaseSha256?: string;
    snapshotCounts?: Record<string, number>;
    restoredAt?: string;
  }
  export interface RestoreIncident {
    present: boolean;
    kind?: string;
    bundlePath?: string;
    error?: string;
    occurredAt?: string;
  }
  export interface SecondaryFolderAnswer {
    success: boolean;
    message: string;
    data: string;
    error?: string;
    lastMirrorAt?: string;
    lastMirrorError?: string;
  }
}

export namespace business {
  export interface BusinessConfiguration {
    uuid: string;
    name: string;
    nameArabic?: string | null;
    uploadUuid?: string | null;
    phoneNumber?: string | null;
    fax?: string | null;
    nif?: string | null;
    nis?: string | null;
    rc?: string | null;
    ai?: string | null;
    website?: string | null;
    wilaya?: number | null;
    commune?: number | null;
    postalCode?: string | null;
    address?: string | null;
    facebookUrl?: string | null;
    instagramHandle?: string | null;
    createdAt: string;
    updatedAt: string;
    logo?: types.Image | null;
  }
  export interface UpsertBusinessDetailsRequest {
    uuid?: string | null;
    uploadUuid?: string | null;
    name: string;
    nameArabic?: string | null;
    phoneNumber?: string | null;
    fax?: string | null;
    nif?: string | null;
    nis?: string | null;
    rc?: string | null;
    ai?: string | null;
    website?: string | null;
    wilaya?: number | null;
    commune?: number | null;
    postalCode?: string | null;
    address?: string | null;
    facebookUrl?: string | null;
    instagramHandle?: string | null;
  }
}

export namespace consultations {
  export interface Consultation {
    id: number;
    uuid: string;
    patientUuid: string;
    appointmentUuid?: string | null;
    practitionerUuid: string;
    consultationDate: string;
    followUpDate?: string | null;
    weight?: string | null;
    height?: string | null;
    bloodPressure?: string | null;
    temperature?: string | null;
    motif?: string | null;
    examNotes?: string | null;
    diagnosis?: string | null;
    plan?: string | null;
    createdAt: string;
    updatedAt: string;
    hasUnresolvedConflict: boolean;
    patientName: string;
    patientPhone?: string | null;
    patientPhotoFilename?: string | null;
    patientDateOfBirth?: string | null;
    patientSex?: string | null;
    practitionerName?: string | null;
    practitionerSpecialty?: string | null;
    appointmentScheduledAt?: string | null;
    appointmentStatus?: string | null;
    prescriptionCount: number;
    expectedAmount: number;
    amountPaid: number;
    paymentMissing: boolean;
  }
  export interface ListConsultationsRequest {
    patientUuid: string;
    appointmentUuid: string;
    practitionerUuid: string;
    from: string;
    to: string;
    search: string;
    limit: number;
  }
  export interface UpsertConsultationRequest {
    uuid: string | null;
    patientUuid: string;
    appointmentUuid: string | null;
    practitionerUuid: string | null;
    consultationDate: string | null;
    followUpDate: string | null;
    weight: string | null;
    height: string | null;
    bloodPressure: string | null;
    temperature: string | null;
    motif: string | null;
    examNotes: string | null;
    diagnosis: string | null;
    plan: string | null;
    completeVisit: boolean | null;
    createdAt: string | null;
  }
}

export namespace conventions {
  export interface PatientConventionEnrollment {
    id: number;
    uuid: string;
    patientUuid: string;
    conventionUuid: string;
    conventionName: string;
    payerType: string;
    memberNumber?: string | null;
    enrolledAt?: string | null;
    isActive: boolean;
    createdAt: string;
    updatedAt: string;
  }
}

export namespace deviceauth {
  export interface Claims {
    account_id: string;
    installation_id: string;
    exp: number;
    iat: number;
  }
  export interface DeviceInfo {
    machine_id: string;
  }
  export interface HandshakeTokenPayload {
    token: string;
    expires_in: number;
    account_id: string;
    installation_id: string;
  }
}

export namespace drugs {
  export interface AllergyConflict {
    allergyUuid: string;
    allergen: string;
    severity: string;
    interactionClass: string;
  }
  export interface CheckAllergyConflictsRequest {
    patientUuid: string;
    drugUuid: string | null;
    dci: string | null;
  }
  export interface CheckDrugInteractionsRequest {
    candidate: drugs.DrugRef;
    otherDrugs: drugs.DrugRef[];
  }
  export interface Drug {
    id: number;
    uuid: string;
    catalogId?: string | null;
    registration?: string | null;
    code?: string | null;
    dci?: string | null;
    brand: string;
    form?: string | null;
    dosage?: string | null;
    packaging?: string | null;
    list?: string | null;
    hospital: boolean;
    retail: boolean;
    kind?: string | null;
    origin?: string | null;
    laboratory?: string | null;
    country?: string | null;
    status: string;
    registeredAt?: string | null;
    expiresAt?: string | null;
    withdrawnAt?: string | null;
    withdrawalReason?: string | null;
    isManual: boolean;
    catalogEdition?: string | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface DrugInteractionWarning {
    otherKey: string;
    severity: string;
    description: string;
  }
  export interface DrugListResponse {
    drugs: drugs.Drug[];
    pagination: types.Pagination;
    stats: drugs.DrugStats;
  }
  export interface DrugRef {
    key: string;
    drugUuid: string | null;
    dci: string | null;
  }
  export interface DrugStats {
    total: number;
    active: number;
    notRenewed: number;
    withdrawn: number;
    manual: number;
    retail: number;
    narcotics: number;
    catalogEdition: string;
  }
  export interface ImportResult {
    edition: string;
    source: string;
    total: number;
    imported: number;
    failed: number;
    kept: number;
    stats: drugs.DrugStats;
  }
  export interface InteractionClass {
    uuid: string;
    name: string;
  }
  export interface ListDrugsRequest {
    search: string;
    status: string;
    list: string;
    code: string;
    retailOnly: boolean;
    manualOnly: boolean;
    activeOnly: boolean;
    page: number;
    perPage: number;
  }
  export interface UpsertDrugRequest {
    uuid: string | null;
    brand: string;
    dci: string | null;
    form: string | null;
    dosage: string | null;
    packaging: string | null;
    registration: string | null;
    code: string | null;
    list: string | null;
    hospital: boolean | null;
    retail: boolean | null;
    kind: string | null;
    origin: string | null;
    laboratory: string | null;
    country: string | null;
    status: string | null;
    notes: string | null;
  }
}

export namespace imports {
  export interface ExportFailedImportsRequest {
    rows: imports.FailedImportRow[];
    locale: string;
  }
  export interface FailedImportRow {
    sheet: string;
    rowNumber: number;
    values: Record<string, string>;
    reason: string;
    status?: string | null;
    patientUuid?: string | null;
  }
  export interface ImportPreview {
    patients: imports.ImportedPatient[] | null;
    consultations: imports.ImportedConsultation[] | null;
    appointments: imports.ImportedAppointment[] | null;
    issues: imports.ImportRowIssue[] | null;
    knownPatients: imports.KnownPatient[] | null;
  }
  export interface ImportRowIssue {
    sheet: string;
    rowNumber: number;
    severity: string;
    message: string;
    values?: Record<string, string>;
  }
  export interface ImportedAppointment {
    patientImportId: string;
    rowNumber: number;
    scheduledDate: string;
    scheduledTime: string;
    visitType?: string;
    notes?: string;
  }
  export interface ImportedConsultation {
    patientImportId: string;
    rowNumber: number;
    consultationDate: string;
    consultationTime: string;
    motif?: string;
    examNotes?: string;
    diagnosis?: string;
    plan?: string;
    followUpDate?: string;
    weight?: string;
    height?: string;
    bloodPressure?: string;
    temperature?: string;
  }
  export interface ImportedPatient {
    importId: string;
    rowNumber: number;
    firstName: string;
    lastName?: string;
    dateOfBirth?: string;
    sex?: string;
    phoneNumber?: string;
    address?: string;
    nationalId?: string;
    bloodType?: string;
    insuranceType?: string;
    allergies?: string;
    chronicConditions?: string;
    notes?: string;
  }
  export interface KnownPatient {
    importId: string;
    uuid: string;
  }
}

export namespace logviewer {
  export interface LogEntry {
    time: string;
    level: string;
    component: string;
    message: string;
    raw: string;
  }
  export interface LogFileInfo {
    name: string;
    sizeBytes: number;
    modifiedAt: string;
  }
  export interface SendLogsResult {
    sent: number;
    accepted: number;
    duplicate: number;
    skipped: number;
  }
}

export namespace network {
  export interface NetworkInfo {
    local_ip: string;
    timestamp: string;
  }
}

export namespace patients {
  export interface CheckDuplicatePatientsBatchResponse {
    results: patients.CheckDuplicatePatientsResponse[];
  }
  export interface CheckDuplicatePatientsRequest {
    firstName: string;
    lastName: string | null;
    dateOfBirth: string | null;
    phoneNumber: string | null;
    nationalId: string | null;
    excludeUuid: string | null;
  }
  export interface CheckDuplicatePatientsResponse {
    candidates: patients.DuplicatePatientCandidate[];
  }
  export interface DuplicatePatientCandidate {
    uuid: string;
    firstName: string;
    lastName?: string | null;
    dateOfBirth?: string | null;
    phoneNumber?: string | null;
    matchReasons: string[];
  }
  export interface ListPatientsRequest {
    search: string;
    page: number;
    perPage: number;
  }
  export interface Patient {
    id: number;
    uuid: string;
    firstName: string;
    lastName?: string | null;
    dateOfBirth?: string | null;
    age?: number | null;
    sex?: string | null;
    phoneNumber?: string | null;
    email?: string | null;
    address?: string | null;
    building?: string | null;
    nationalId?: string | null;
    bloodType?: string | null;
    insuranceType?: string | null;
    insuranceNumber?: string | null;
    insuranceHolderName?: string | null;
    insuranceHolderRelation?: string | null;
    mutuelleName?: string | null;
    mutuelleNumber?: string | null;
    guardianName?: string | null;
    guardianPhone?: string | null;
    guardianRelation?: string | null;
    consentOnFile: boolean;
    consentDate?: string | null;
    languages: string[];
    photoUuid?: string | null;
    photo?: types.Image | null;
    accountUuid?: string | null;
    relation?: string | null;
    notes?: string | null;
    isActive: boolean;
    createdAt: string;
    updatedAt: string;
    deletedAt?: string | null;
    hasUnresolvedConflict: boolean;
    allergies: patients.PatientAllergy[];
    conditions: patients.PatientCondition[];
    medicalHistory: patients.PatientMedicalHistoryEntry[];
    emergencyContacts: patients.PatientEmergencyContact[];
    medications: patients.PatientMedication[];
    vaccinations: patients.PatientVaccination[];
    conventionEnrollments: conventions.PatientConventionEnrollment[];
    recentConsultations: patients.PatientConsultationSummary[];
    recentAppointments: patients.PatientAppointmentSummary[];
    totalConsultations: number;
    totalAppointments: number;
    allergyCount: number;
    severeAllergyCount: number;
    activeConditionCount: number;
    activeMedicationCount: number;
  }
  export interface PatientAllergy {
    id: number;
    uuid: string;
    patientUuid: string;
    allergen: string;
    reaction?: string | null;
    severity: string;
    notes?: string | null;
    interactionClassUuid?: string | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface PatientAppointmentSummary {
    uuid: string;
    scheduledAt?: string | null;
    status: string;
    visitType: string;
    notes?: string | null;
    practitionerUuid: string;
    practitionerName?: string | null;
    practitionerSpecialty?: string | null;
    consultationCount: number;
    createdAt: string;
  }
  export interface PatientCondition {
    id: number;
    uuid: string;
    patientUuid: string;
    condition: string;
    status: string;
    diagnosedAt?: string | null;
    notes?: string | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface PatientConsultationSummary {
    uuid: string;
    consultationDate: string;
    followUpDate?: string | null;
    motif?: string | null;
    diagnosis?: string | null;
    plan?: string | null;
    weight?: string | null;
    height?: string | null;
    bloodPressure?: string | null;
    temperature?: string | null;
    practitionerUuid: string;
    practitionerName?: string | null;
    prescriptionCount: number;
    createdAt: string;
  }
  export interface PatientEmergencyContact {
    id: number;
    uuid: string;
    patientUuid: string;
    fullName: string;
    relationship?: string | null;
    phone: string;
    isPrimary: boolean;
    createdAt: string;
    updatedAt: string;
  }
  export interface PatientListResponse {
    patients: patients.Patient[];
    pagination: types.Pagination;
  }
  export interface PatientMedicalHistoryEntry {
    id: number;
    uuid: string;
    patientUuid: string;
    type: string;
    title: string;
    eventDate?: string | null;
    description?: string | null;
    notes?: string | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface PatientMedication {
    id: number;
    uuid: string;
    patientUuid: string;
    drugName: string;
    dosage?: string | null;
    frequency?: string | null;
    route?: string | null;
    instructions?: string | null;
    startedAt?: string | null;
    endedAt?: string | null;
    status: string;
    isChronic: boolean;
    practitionerUuid?: string | null;
    prescriptionUuid?: string | null;
    notes?: string | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface PatientStats {
    total: number;
    active: number;
    newThisMonth: number;
  }
  export interface PatientVaccination {
    id: number;
    uuid: string;
    patientUuid: string;
    vaccineName: string;
    brand?: string | null;
    lotNumber?: string | null;
    doseNumber?: number | null;
    injectionSite?: string | null;
    route?: string | null;
    administeredAt: string;
    nextDoseDueAt?: string | null;
    practitionerUuid?: string | null;
    appointmentUuid?: string | null;
    adverseReaction?: string | null;
    notes?: string | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface PatientVisitHistory {
    consultations: patients.PatientConsultationSummary[];
    totalConsultations: number;
    appointments: patients.PatientAppointmentSummary[];
    totalAppointments: number;
  }
  export interface SetPatientActiveRequest {
    uuid: string;
    isActive: boolean;
  }
  export interface StopPatientMedicationRequest {
    uuid: string;
    status: string | null;
    endedAt: string | null;
  }
  export interface UpsertPatientAllergyRequest {
    uuid: string | null;
    patientUuid: string;
    allergen: string;
    reaction: string | null;
    severity: string | null;
    notes: string | null;
    interactionClassUuid: string | null;
  }
  export interface UpsertPatientConditionRequest {
    uuid: string | null;
    patientUuid: string;
    condition: string;
    status: string | null;
    diagnosedAt: string | null;
    notes: string | null;
  }
  export interface UpsertPatientEmergencyContactRequest {
    uuid: string | null;
    patientUuid: string;
    fullName: string;
    relationship: string | null;
    phone: string;
    isPrimary: boolean | null;
  }
  export interface UpsertPatientMedicalHistoryRequest {
    uuid: string | null;
    patientUuid: string;
    type: string | null;
    title: string;
    eventDate: string | null;
    description: string | null;
    notes: string | null;
  }
  export interface UpsertPatientMedicationRequest {
    uuid: string | null;
    patientUuid: string;
    drugName: string;
    dosage: string | null;
    frequency: string | null;
    route: string | null;
    instructions: string | null;
    startedAt: string | null;
    endedAt: string | null;
    status: string | null;
    isChronic: boolean | null;
    practitionerUuid: string | null;
    prescriptionUuid: string | null;
    notes: string | null;
  }
  export interface UpsertPatientRequest {
    uuid: string | null;
    firstName: string;
    lastName: string | null;
    dateOfBirth: string | null;
    age: number | null;
    sex: string | null;
    phoneNumber: string | null;
    email: string | null;
    address: string | null;
    building: string | null;
    nationalId: string | null;
    bloodType: string | null;
    languages: string[] | null;
    photoUuid: string | null;
    accountUuid: string | null;
    relation: string | null;
    notes: string | null;
    isActive: boolean | null;
    insuranceType: string | null;
    insuranceNumber: string | null;
    insuranceHolderName: string | null;
    insuranceHolderRelation: string | null;
    mutuelleName: string | null;
    mutuelleNumber: string | null;
    guardianName: string | null;
    guardianPhone: string | null;
    guardianRelation: string | null;
    consentOnFile: boolean | null;
    consentDate: string | null;
  }
  export interface UpsertPatientVaccinationRequest {
    uuid: string | null;
    patientUuid: string;
    vaccineName: string;
    brand: string | null;
    lotNumber: string | null;
    doseNumber: number | null;
    injectionSite: string | null;
    route: string | null;
    administeredAt: string;
    nextDoseDueAt: string | null;
    practitionerUuid: string | null;
    appointmentUuid: string | null;
    adverseReaction: string | null;
    notes: string | null;
  }
  export interface VaccinationDue {
    id: number;
    uuid: string;
    patientUuid: string;
    vaccineName: string;
    brand?: string | null;
    lotNumber?: string | null;
    doseNumber?: number | null;
    injectionSite?: string | null;
    route?: string | null;
    administeredAt: string;
    nextDoseDueAt?: string | null;
    practitionerUuid?: string | null;
    appointmentUuid?: string | null;
    adverseReaction?: string | null;
    notes?: string | null;
    createdAt: string;
    updatedAt: string;
    patientName: string;
    patientPhone?: string | null;
  }
}

export namespace payments {
  export interface ApplyAdjustmentResponse {
    applied: boolean;
    requiresRefund: boolean;
    refundAmount?: number;
    payment?: payments.Payment | null;
  }
  export interface EligibleConvention {
    uuid: string;
    name: string;
    payerType: string;
  }
  export interface ListPaymentsRequest {
    patientUuid: string;
    appointmentUuid: string;
    status: string;
    from: string;
    to: string;
    search: string;
    page: number;
    perPage: number;
  }
  export interface Payment {
    id: number;
    uuid: string;
    paymentNumber: string;
    appointmentUuid: string;
    patientUuid: string;
    patientName?: string;
    patientPhone?: string;
    practitionerUuid: string;
    practitionerName?: string;
    consultationUuid?: string | null;
    conventionUuid?: string | null;
    conventionName?: string;
    subtotalAmount: number;
    surchargeAmount: number;
    totalAmount: number;
    patientShareAmount: number;
    insurerShareAmount: number;
    mutuelleShareAmount: number;
    amountPaid: number;
    status: string;
    insurerClaimReference?: string | null;
    insurerClaimStatus: string;
    notes?: string | null;
    cancelledAt?: string | null;
    cancelReason?: string | null;
    discountAmount: number;
    discountReason?: string | null;
    discountedByEmployeeUuid?: string | null;
    discountedAt?: string | null;
    hasUnresolvedConflict: boolean;
    lineItems: payments.PaymentLineItem[];
    createdAt: string;
    updatedAt: string;
  }
  export interface PaymentLineItem {
    id: number;
    uuid: string;
    paymentUuid: string;
    visitServiceUuid?: string | null;
    label: string;
    category: string;
    unitPrice: number;
    quantity: number;
    lineTotal: number;
    coveredBy: string;
  }
  export interface PaymentListResponse {
    payments: payments.Payment[];
    pagination: types.Pagination;
  }
  export interface PaymentRevision {
    uuid: string;
    paymentUuid: string;
    reason: string;
    triggeredByEmployeeUuid?: string | null;
    lineItemsSnapshot: payments.PaymentLineItem[] | null;
    subtotalAmount: number;
    surchargeAmount: number;
    totalAmount: number;
    patientShareAmount: number;
    insurerShareAmount: number;
    mutuelleShareAmount: number;
    createdAt: string;
  }
  export interface PaymentTransaction {
    id: number;
    uuid: string;
    paymentUuid: string;
    amount: number;
    paymentMethod: string;
    paymentDate: string;
    notes?: string | null;
    reversesTransactionUuid?: string | null;
    refunded: boolean;
    createdAt: string;
  }
  export interface PrintHistoryEntry {
    uuid: string;
    employeeName: string;
    createdAt: string;
  }
  export interface PrintHistoryResponse {
    entries: payments.PrintHistoryEntry[];
  }
  export interface RevenueSummary {
    today: payments.RevenueWindow;
    weekToDate: payments.RevenueWindow;
    monthToDate: payments.RevenueWindow;
  }
  export interface RevenueWindow {
    total: number;
    paymentCount: number;
    cashTotal: number;
    cardTotal: number;
    chequeTotal: number;
    virementTotal: number;
    tiersPayantTotal: number;
  }
  export interface UpsertPaymentTransactionRequest {
    uuid: string | null;
    paymentUuid: string;
    amount: number;
    paymentMethod: string | null;
    paymentDate: string | null;
    notes: string | null;
  }
}

export namespace practitioners {
  export interface Practitioner {
    id: number;
    uuid: string;
    fullName: string;
    fullNameArabic?: string | null;
    employeeUuid?: string | null;
    specialty?: string | null;
    specialtyArabic?: string | null;
    title?: string | null;
    ordreNumber?: string | null;
    phoneNumber?: string | null;
    secondaryPhoneNumber?: string | null;
    email?: string | null;
    address?: string | null;
    bio?: string | null;
    yearsOfExperience?: number | null;
    imageUuid?: string | null;
    signatureUuid?: string | null;
    image?: types.Image | null;
    signature?: types.Image | null;
    isActive: boolean;
    createdAt: string;
    updatedAt: string;
    deletedAt?: string | null;
  }
  export interface PractitionerListResponse {
    practitioners: practitioners.Practitioner[];
    total: number;
  }
  export interface SetPractitionerActiveRequest {
    uuid: string;
    isActive: boolean;
  }
  export interface UpsertPractitionerRequest {
    uuid?: string | null;
    fullName: string;
    fullNameArabic?: string | null;
    specialty?: string | null;
    specialtyArabic?: string | null;
    title?: string | null;
    ordreNumber?: string | null;
    phoneNumber?: string | null;
    secondaryPhoneNumber?: string | null;
    email?: string | null;
    address?: string | null;
    bio?: string | null;
    yearsOfExperience?: number | null;
    imageUuid?: string | null;
    signatureUuid?: string | null;
    employeeUuid?: string | null;
    clearEmployeeLink: boolean;
    isActive?: boolean | null;
  }
}

export namespace prescription_templates {
  export interface FieldPosition {
    x: number;
    y: number;
    visible: boolean;
  }
  export interface Fields {
    cabinetName: prescription_templates.FieldPosition;
    doctorName: prescription_templates.FieldPosition;
    specialty: prescription_templates.FieldPosition;
    ordreNumber: prescription_templates.FieldPosition;
    address: prescription_templates.FieldPosition;
    phone: prescription_templates.FieldPosition;
    email: prescription_templates.FieldPosition;
    date: prescription_templates.FieldPosition;
    patientLastName: prescription_templates.FieldPosition;
    patientFirstName: prescription_templates.FieldPosition;
    patientAge: prescription_templates.FieldPosition;
    patientWeight: prescription_templates.FieldPosition;
    patientHeight: prescription_templates.FieldPosition;
    diagnosis: prescription_templates.FieldPosition;
    medicationList: prescription_templates.FieldPosition;
    notes: prescription_templates.FieldPosition;
    signatureArea: prescription_templates.FieldPosition;
    barcode: prescription_templates.FieldPosition;
    ordonnanceNumber: prescription_templates.FieldPosition;
  }
  export interface Template {
    practitionerUuid: string;
    mode: string;
    templateId: string;
    fields: prescription_templates.Fields;
    accentColor?: string | null;
    grayscale: boolean;
    watermark: prescription_templates.WatermarkConfig;
    referenceImageUuid?: string | null;
    referenceImage?: types.Image | null;
    createdAt?: string;
    updatedAt?: string;
  }
  export interface UpsertTemplateRequest {
    practitionerUuid: string;
    mode: string;
    templateId: string;
    fields: prescription_templates.Fields;
    accentColor?: string | null;
    grayscale: boolean;
    watermark: prescription_templates.WatermarkConfig;
    referenceImageUuid?: string | null;
  }
  export interface WatermarkConfig {
    visible: boolean;
    text?: string;
  }
}

export namespace prescriptions {
  export interface CreatePrescriptionItemRequest {
    drugUuid?: string | null;
    dci: string;
    brand?: string | null;
    form?: string | null;
    strength?: string | null;
    packaging?: string | null;
    drugList?: string | null;
    drugStatus?: string | null;
    quantity: number;
    dose: string;
    morning: boolean;
    noon: boolean;
    evening: boolean;
    bedtime: boolean;
    asNeeded: boolean;
    asNeededLabel?: string | null;
    mealTiming: string;
    duration: string;
    renewals: number;
    instructions?: string | null;
    doNotSubstitute: boolean;
  }
  export interface CreatePrescriptionRequest {
    consultationUuid: string;
    patientUuid: string;
    practitionerUuid?: string | null;
    duplicatedFromUuid?: string | null;
    place?: string | null;
    prescribedAt?: string | null;
    overallDuration?: string | null;
    diagnosis?: string | null;
    notes?: string | null;
    patientAge?: number | null;
    weight?: string | null;
    height?: string | null;
    items: prescriptions.CreatePrescriptionItemRequest[];
  }
  export interface ListPrescriptionsRequest {
    patientUuid: string;
    consultationUuid: string;
    search: string;
    includeVoided: boolean;
    from: string;
    to: string;
    page: number;
    perPage: number;
  }
  export interface Prescription {
    id: number;
    uuid: string;
    consultationUuid: string;
    patientUuid: string;
    practitionerUuid: string;
    duplicatedFromUuid?: string | null;
    ordonnanceNumber: string;
    place?: string | null;
    prescribedAt: string;
    overallDuration?: string | null;
    diagnosis?: string | null;
    notes?: string | null;
    patientAge?: number | null;
    weight?: string | null;
    height?: string | null;
    isVoided: boolean;
    voidedAt?: string | null;
    voidReason?: string | null;
    createdAt: string;
    patientFirstName: string;
    patientLastName?: string | null;
    practitionerName?: string | null;
    practitionerSpecialty?: string | null;
    practitionerTitle?: string | null;
    practitionerOrdreNumber?: string | null;
    practitionerAddress?: string | null;
    practitionerPhone?: string | null;
    practitionerEmail?: string | null;
    items: prescriptions.PrescriptionItem[];
  }
  export interface PrescriptionItem {
    uuid: string;
    drugUuid?: string | null;
    dci: string;
    brand?: string | null;
    form?: string | null;
    strength?: string | null;
    packaging?: string | null;
    drugList?: string | null;
    drugStatus?: string | null;
    quantity: number;
    dose: string;
    morning: boolean;
    noon: boolean;
    evening: boolean;
    bedtime: boolean;
    asNeeded: boolean;
    asNeededLabel?: string | null;
    mealTiming: string;
    duration: string;
    renewals: number;
    instructions?: string | null;
    doNotSubstitute: boolean;
  }
  export interface PrescriptionListResponse {
    prescriptions: prescriptions.PrescriptionSummary[];
    pagination: types.Pagination;
  }
  export interface PrescriptionSummary {
    uuid: string;
    consultationUuid: string;
    patientUuid: string;
    patientFirstName: string;
    patientLastName?: string | null;
    practitionerUuid: string;
    practitionerName?: string | null;
    duplicatedFromUuid?: string | null;
    ordonnanceNumber: string;
    prescribedAt: string;
    diagnosis?: string | null;
    isVoided: boolean;
    voidReason?: string | null;
    itemCount: number;
    createdAt: string;
  }
  export interface QuickPickDrug {
    id: number;
    uuid: string;
    catalogId?: string | null;
    registration?: string | null;
    code?: string | null;
    dci?: string | null;
    brand: string;
    form?: string | null;
    dosage?: string | null;
    packaging?: string | null;
    list?: string | null;
    hospital: boolean;
    retail: boolean;
    kind?: string | null;
    origin?: string | null;
    laboratory?: string | null;
    country?: string | null;
    status: string;
    registeredAt?: string | null;
    expiresAt?: string | null;
    withdrawnAt?: string | null;
    withdrawalReason?: string | null;
    isManual: boolean;
    catalogEdition?: string | null;
    createdAt: string;
    updatedAt: string;
    isFavorite: boolean;
    useCount: number;
  }
  export interface QuickPicksRequest {
    practitionerUuid: string | null;
    limit: number;
  }
  export interface QuickPicksResponse {
    drugs: prescriptions.QuickPickDrug[];
  }
  export interface ToggleDrugFavoriteRequest {
    practitionerUuid?: string | null;
    drugUuid: string;
    favorite: boolean;
  }
  export interface VoidPrescriptionRequest {
    uuid: string;
    reason?: string | null;
  }
}

export namespace reports {
  export interface AmountPoint {
    day: string;
    total: number;
  }
  export interface AppointmentAnalytics {
    from: string;
    to: string;
    total: number;
    scheduled: number;
    arrived: number;
    inConsultation: number;
    done: number;
    noShow: number;
    cancelled: number;
    walkIns: number;
    noShowRate: number;
    cancellationRate: number;
    volume: reports.VolumePoint[];
  }
  export interface BreakdownItem {
    label: string;
    count: number;
  }
  export interface CategoryTotal {
    category: string;
    total: number;
  }
  export interface OutstandingAge {
    bucket: string;
    amount: number;
    invoiceCount: number;
  }
  export interface PatientStatistics {
    from: string;
    to: string;
    total: number;
    active: number;
    newInPeriod: number;
    byAge: reports.BreakdownItem[];
    bySex: reports.BreakdownItem[];
  }
  export interface PaymentMethodRevenue {
    method: string;
    amount: number;
    transactionCount: number;
  }
  export interface PractitionerRevenue {
    practitionerUuid: string;
    practitionerName: string;
    billed: number;
    collected: number;
    outstanding: number;
    invoiceCount: number;
  }
  export interface ReportRangeRequest {
    from: string;
    to: string;
  }
  export interface RevenueActivityPoint {
    day: string;
    billed: number;
    collected: number;
  }
  export interface RevenueReport {
    from: string;
    to: string;
    total: number;
    paymentCount: number;
    cashTotal: number;
    cardTotal: number;
    chequeTotal: number;
    virementTotal: number;
    tiersPayantTotal: number;
    byCategory: reports.CategoryTotal[];
    trend: reports.AmountPoint[];
    billedTotal: number;
    outstandingTotal: number;
    refundedTotal: number;
    refundCount: number;
    invoiceCount: number;
    previousCollected: number;
    collectedChange?: number | null;
    activityInterval: string;
    activity: reports.RevenueActivityPoint[];
    byPractitioner: reports.PractitionerRevenue[];
    byService: reports.ServiceRevenue[];
    paymentMethods: reports.PaymentMethodRevenue[];
    outstandingAges: reports.OutstandingAge[];
    transactions: reports.RevenueTransaction[];
  }
  export interface RevenueTransaction {
    uuid: string;
    paymentDate: string;
    paymentNumber: string;
    patientName: string;
    practitionerUuid: string;
    practitionerName: string;
    amount: number;
    paymentMethod: string;
    paymentStatus: string;
    isRefund: boolean;
  }
  export interface ServiceRevenue {
    label: string;
    billed: number;
    collected: number;
    quantity: number;
  }
  export interface VolumePoint {
    day: string;
    count: number;
  }
}

export namespace role_permissions {
  export interface ListRoleNavAccessResponse {
    roles: role_permissions.RoleNavAccess[];
  }
  export interface RoleNavAccess {
    roleName: string;
    navKeys: string[] | null;
  }
  export interface SetRoleNavAccessRequest {
    roleName: string;
    navKeys: string[];
  }
}

export namespace server {
  export interface DiscoveryInfo {
    server_id: string;
    address: string;
    port: number;
    host: string;
    version: string;
    last_seen: string;
    is_online: boolean;
  }
  export interface ImageSaveResult {
    success: boolean;
    error?: string;
    file_path?: string;
    filename?: string;
  }
  export interface ServerInfo {
    status: string;
    port: number;
    host: string;
    start_time?: string | null;
    pid: number;
    address: string;
    is_running: boolean;
  }
}

export namespace services {
  export interface ImportSelection {
    slug: string;
    price: number | null;
  }
  export interface ImportServicesRequest {
    selections: services.ImportSelection[];
  }
  export interface ImportServicesResult {
    imported: number;
    services: services.Service[];
  }
  export interface ListCatalogRequest {
    type: string;
    search: string;
    page: number;
    perPage: number;
  }
  export interface ListServicesRequest {
    search: string;
    category: string;
    manualOnly: boolean;
    activeOnly: boolean;
    page: number;
    perPage: number;
  }
  export interface ReferenceRange {
    general: string;
    male?: string | null;
    female?: string | null;
    child?: string | null;
  }
  export interface Service {
    id: number;
    uuid: string;
    slug: string;
    name: string;
    category: string;
    price?: number | null;
    specialtyIds: string[] | null;
    isActive: boolean;
    metadata?: services.ServiceMetadata | null;
    isManual: boolean;
    createdAt: string;
    updatedAt: string;
  }
  export interface ServiceCatalogEntry {
    slug: string;
    name: string;
    category: string;
    specialtyIds?: string[];
    priceMin?: number | null;
    priceMedian?: number | null;
    priceMax?: number | null;
    metadata?: services.ServiceMetadata | null;
  }
  export interface ServiceCatalogListResponse {
    entries: services.ServiceCatalogEntry[];
    hasMore: boolean;
    total: number;
  }
  export interface ServiceListResponse {
    services: services.Service[];
    pagination: types.Pagination;
  }
  export interface ServiceMetadata {
    labPanel?: string | null;
    specimen?: string | null;
    shortName?: string | null;
    unit?: string | null;
    referenceRange?: services.ReferenceRange | null;
    notes?: string | null;
    resultType?: string | null;
    priceIsEstimate?: boolean;
    type?: string | null;
    loincCode?: string | null;
    referenceRangeIsEstimate?: boolean;
  }
  export interface SetServiceActiveRequest {
    uuid: string;
    isActive: boolean;
  }
  export interface SetServiceComponentsRequest {
    componentUuids: string[];
  }
  export interface UpsertServiceRequest {
    uuid: string | null;
    name: string;
    category: string;
    price: number | null;
    specialtyIds: string[];
    isActive: boolean;
    metadata: services.ServiceMetadata | null;
  }
}

export namespace staff {
  export interface ListStaffResponse {
    staff: staff.StaffMember[];
  }
  export interface SetStaffActiveRequest {
    uuid: string;
    isActive: boolean;
  }
  export interface StaffMember {
    uuid: string;
    employeeNumber: number;
    username: string;
    fullName: string;
    phoneNumber?: string | null;
    email?: string | null;
    roleName: string;
    isActive: boolean;
    lastLoginAt?: string | null;
    photoUuid?: string | null;
    photo?: types.Image | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface UpsertStaffRequest {
    uuid: string | null;
    fullName: string;
    username: string;
    password: string | null;
    email: string | null;
    phoneNumber: string | null;
    roleName: string;
    photoUuid: string | null;
  }
}

export namespace staff_schedules {
  export interface ListStaffSchedulesResponse {
    schedules: staff_schedules.StaffSchedule[];
  }
  export interface StaffSchedule {
    uuid: string;
    employeeUuid: string;
    employeeName: string;
    dayOfWeek: number;
    startTime: string;
    endTime: string;
    notes?: string | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface UpsertStaffScheduleRequest {
    uuid?: string | null;
    employeeUuid: string;
    dayOfWeek: number;
    startTime: string;
    endTime: string;
    notes?: string | null;
  }
}

export namespace stations {
  export interface CreateStationResponse {
    id: number;
    uuid: string;
  }
  export interface Station {
    id: number;
    uuid: string;
    name: string;
    isPrimary: boolean;
    settings: stations.StationSettings;
    createdAt: string;
    updatedAt: string;
    deletedAt?: string | null;
  }
  export interface StationPrintingSettings {
    printerName: string;
    paperSize: string;
    printPrescriptionAutomatically: boolean;
    includeClinicHeader: boolean;
    includeSignatureArea: boolean;
    copies: number;
  }
  export interface StationResponse {
    station: stations.Station;
  }
  export interface StationSettings {
    printing: stations.StationPrintingSettings;
  }
  export interface UpsertStationRequest {
    uuid: string;
    name: string;
    isPrimary: boolean;
    settings: stations.StationSettings;
  }
}

export namespace support {
  export interface Attachment {
    id: string;
    contentType: string;
    sizeBytes: number;
    expiresAt: string;
    url?: string;
  }
  export interface ChatView {
    offline: boolean;
    connected: boolean;
    history: support.History;
    pending: support.OutboxItem[];
  }
  export interface Conversation {
    id: string;
    status: string;
    clinicUnread: number;
    staffUnread: number;
    lastMessageAt: string;
    logsRequestedAt?: string;
  }
  export interface Event {
    type: string;
    message?: support.Message | null;
    conversationId?: string;
    text?: string;
  }
  export interface History {
    conversation: support.Conversation | null;
    messages: support.Message[] | null;
  }
  export interface Message {
    id: string;
    conversationId: string;
    senderSide: string;
    senderName: string;
    deviceId: string;
    body: string;
    createdAt: string;
    attachments: support.Attachment[];
  }
  export interface OutboxItem {
    id: string;
    body: string;
    attachmentIds: string[];
    createdAt: string;
    lastError?: string;
  }
}

export namespace sync {
  export interface AccountCheck {
    verdict: string;
    error: string;
  }
  export interface RestoreProgress {
    stage: string;
    entityName?: string;
    step: number;
    totalSteps: number;
    progress: number;
    error?: string;
  }
}

export namespace system {
  export interface PrinterConfig {
    ticketPrinter: system.PrinterInfo;
    invoicePrinter: system.PrinterInfo;
    reportPrinter: system.PrinterInfo;
  }
  export interface PrinterInfo {
    name: string;
    port: string;
    isOnline: boolean;
    isDefault: boolean;
    paperSize?: string;
  }
}

export namespace types {
  export interface APIResponseOmitData_CreateStationResponse {
    success: boolean;
    message: string;
    data?: stations.CreateStationResponse;
    error?: string;
    warning?: string;
  }
  export interface APIResponseOmitData_StationResponse {
    success: boolean;
    message: string;
    data?: stations.StationResponse;
    error?: string;
    warning?: string;
  }
  export interface APIResponse_BackupFileDescription {
    success: boolean;
    message: string;
    data: backup.BackupFileDescription;
    error?: string;
    warning?: string;
  }
  export interface APIResponse_BackupRun {
    success: boolean;
    message: string;
    data: backup.BackupRun;
    error?: string;
    warning?: string;
  }
  export interface APIResponse_BackupRunList {
    success: boolean;
    message: string;
    data: backup.BackupRun[];
    error?: string;
    warning?: string;
  }
  export interface APIResponse_BusinessConfiguration {
    success: boolean;
    message: string;
    data: business.BusinessConfiguration;
    error?: string;
    warning?: string;
  }
  export interface APIResponse_ImportPreview {
    success: boolean;
    message: string;
    data: imports.ImportPreview;
    error?: string;
    warning?: string;
  }
  export interface APIResponse_RestoreIncident {
    success: boolean;
    message: string;
    data: backup.RestoreIncident;
    error?: string;
    warning?: string;
  }
  export interface APIResponse_number {
    success: boolean;
    message: string;
    data: number;
    error?: string;
    warning?: string;
  }
  export interface APIResponse_string {
    success: boolean;
    message: string;
    data: string;
    error?: string;
    warning?: string;
  }
  export interface Image {
    id: number;
    uuid: string;
    filename: string;
    url?: string | null;
    mimeType?: string | null;
    size?: number | null;
    createdAt: string;
    updatedAt: string;
  }
  export interface Pagination {
    page: number;
    perPage: number;
    total: number;
    totalPages: number;
    hasMore: boolean;
  }
}

export namespace update {
  export interface UpdateInfo {
    version: string;
    releaseDate: string;
    releaseNotes?: string;
    downloadUrl: string;
    checksum?: string;
    size?: number;
    isMandatory?: boolean;
    platform?: string;
    arch?: string;
    signature?: string;
  }
  export interface UpdateStatus {
    state: string;
    progress: number;
    bytesDone?: number;
    bytesTotal?: number;
    error?: string;
    warning?: string;
  }
}

export namespace uploads {
  export interface CreateUploadRequest {
    uuid: string | null;
    filename: string;
    url: string | null;
    mimeType: string | null;
    size: number | null;
  }
  export interface DeleteResponse {
    id: number;
    uuid: string;
  }
  export interface ListUploadsRequest {
    limit: number;
    offset: number;
    syncStatus: string;
  }
  export interface MarkSyncedRequest {
    uuids: string[];
    url: string;
  }
  export interface SyncStatusResponse {
    pendingUploads: number;
    syncedUploads: number;
    totalUploads: number;
  }
  export interface UpdateUploadRequest {
    url: string | null;
    mimeType: string | null;
    size: number | null;
  }
  export interface Upload {
    id: number;
    uuid: string;
    filename: string;
    url?: string | null;
    mimeType?: string | null;
    size?: number | null;
    createdAt: string;
    updatedAt: string;
    isSynced: boolean;
  }
  export interface UploadListResponse {
    uploads: uploads.Upload[] | null;
    total: number;
    pendingCount: number;
    syncedCount: number;
    limit: number;
    offset: number;
  }
  export interface UploadResponse {
    upload: uploads.Upload;
  }
}

export namespace visit_services {
  export interface ListVisitServicesResponse {
    items: visit_services.VisitService[];
    total: number;
  }
  export interface UpsertVisitServiceRequest {
    appointmentUuid: string;
    serviceUuid: string | null;
    customLabel: string | null;
    customReason: string | null;
    unitPrice: number | null;
  }
  export interface VisitService {
    uuid: string;
    appointmentUuid: string;
    serviceUuid?: string | null;
    name: string;
    category: string;
    unitPrice?: number | null;
    customLabel?: string | null;
    customReason?: string | null;
    createdAt: string;
    updatedAt: string;
  }
}

export namespace waitlist {
  export interface ListWaitlistRequest {
    patientUuid: string;
    practitionerUuid: string;
    status: string;
    priority: string;
    visitType: string;
    search: string;
    openOnly: boolean;
    limit: number;
  }
  export interface ScheduleFromWaitlistRequest {
    uuid: string;
    scheduledAt: string;
    practitionerUuid: string | null;
    visitType: string | null;
    notes: string | null;
  }
  export interface ScheduledFromWaitlist {
    entry: waitlist.WaitlistEntry;
    appointmentUuid: string;
    scheduledAt: string;
  }
  export interface SetWaitlistStatusRequest {
    uuid: string;
    status: string;
    notes: string | null;
  }
  export interface UpsertWaitlistRequest {
    uuid: string | null;
    patientUuid: string;
    practitionerUuid: string | null;
    priority: string | null;
    visitType: string | null;
    reason: string | null;
    preferredFrom: string | null;
    preferredTo: string | null;
    preferredPeriod: string | null;
    notes: string | null;
  }
  export interface WaitlistBoard {
    entries: waitlist.WaitlistEntry[];
    stats: waitlist.WaitlistStats;
  }
  export interface WaitlistEntry {
    id: number;
    uuid: string;
    patientUuid: string;
    practitionerUuid?: string | null;
    priority: string;
    status: string;
    visitType: string;
    reason?: string | null;
    preferredFrom?: string | null;
    preferredTo?: string | null;
    preferredPeriod: string;
    lastContactedAt?: string | null;
    contactAttempts: number;
    appointmentUuid?: string | null;
    appointmentScheduledAt?: string | null;
    notes?: string | null;
    createdAt: string;
    updatedAt: string;
    patientName: string;
    patientPhone?: string | null;
    patientPhotoFilename?: string | null;
    practitionerName?: string | null;
    practitionerSpecialty?: string | null;
    daysWaiting: number;
  }
  export interface WaitlistStats {
    total: number;
    waiting: number;
    contacted: number;
    scheduled: number;
    cancelled: number;
    urgentOpen: number;
    longestWaitDays: number;
  }
}

// Every bound method: the call resolves with the result, or rejects with the
// backend's error text.
export interface BoundMethods {
  CheckAdminSetup(): Promise<admin.AdminSetupResponseWrapper>;
  CheckCloudAccount(arg0: string, arg1: string): Promise<sync.AccountCheck>;
  CheckCloudRestoreAvailable(): Promise<boolean>;
  CheckForUpdate(arg0: string, arg1: string): Promise<update.UpdateInfo | null>;
  CheckLocalImageExists(arg0: string): Promise<boolean>;
  ClearSecondaryBackupFolder(): Promise<types.APIResponse_string>;
  ClearSecrets(): Promise<void>;
  CreateFirstAdmin(arg0: admin.CreateFirstAdminRequest): Promise<admin.CreateAdminResponse>;
  CreateOrUpdateBusiness(arg0: business.UpsertBusinessDetailsRequest): Promise<types.APIResponse_BusinessConfiguration>;
  CreateOrUpdateStation(arg0: stations.UpsertStationRequest): Promise<types.APIResponseOmitData_CreateStationResponse>;
  DeleteSecret(arg0: string): Promise<void>;
  DeleteStorage(arg0: string): Promise<void>;
  DescribeBackupFile(arg0: string | null): Promise<types.APIResponse_BackupFileDescription>;
  DevicePublicKey(): Promise<string>;
  DisableAutostart(): Promise<void>;
  DiscardSupportMessage(arg0: string): Promise<void>;
  DiscoverServers(arg0: string[]): Promise<server.DiscoveryInfo[]>;
  DismissQuarantinedRow(arg0: string, arg1: string): Promise<void>;
  DismissRestoreIncident(): Promise<types.APIResponse_string>;
  DownloadAndInstall(): Promise<void>;
  DownloadImportTemplate(arg0: string): Promise<types.APIResponse_string>;
  EnableAutostart(): Promise<void>;
  ExportFailedImports(arg0: imports.ExportFailedImportsRequest): Promise<types.APIResponse_string>;
  FetchRemoteImage(arg0: string, arg1: string): Promise<api.ImageFetchResult>;
  GenerateKeyHash(arg0: string): Promise<string>;
  GenerateTransferableBackup(arg0: string, arg1: string): Promise<types.APIResponse_string>;
  GetAllSecrets(): Promise<string[]>;
  GetBusinessDetails(): Promise<types.APIResponse_BusinessConfiguration>;
  GetClockSkewSeconds(): Promise<number>;
  GetCurrentAppVersion(): Promise<string>;
  GetCurrentNetworkInfo(): Promise<network.NetworkInfo>;
  GetDeviceID(): Promise<deviceauth.DeviceInfo>;
  GetImageURL(arg0: string): Promise<string>;
  GetLocalImagePath(arg0: string): Promise<string>;
  GetPendingRestoreIncident(): Promise<types.APIResponse_RestoreIncident>;
  GetPendingUpdate(): Promise<update.UpdateInfo | null>;
  GetPrinterConfig(): Promise<system.PrinterConfig>;
  GetSecondaryBackupFolder(): Promise<backup.SecondaryFolderAnswer>;
  GetSecret(arg0: string): Promise<string>;
  GetServerID(): Promise<string>;
  GetServerInfo(): Promise<server.ServerInfo>;
  GetServerStatus(): Promise<string>;
  GetStationByUUID(arg0: string): Promise<types.APIResponseOmitData_StationResponse>;
  GetStorage(arg0: string): Promise<any | null>;
  GetStorageBool(arg0: string): Promise<boolean>;
  GetStorageInt(arg0: string): Promise<number>;
  GetStorageString(arg0: string): Promise<string>;
  GetSupportChat(): Promise<support.ChatView>;
  GetSystemInfo(): Promise<any>;
  GetTransferableBackupNagDays(): Promise<types.APIResponse_number>;
  GetUpdateStatus(): Promise<update.UpdateStatus>;
  GetVersion(): Promise<string>;
  HasSecret(arg0: string): Promise<boolean>;
  IsAutostartEnabled(): Promise<boolean>;
  IsServerRunning(): Promise<boolean>;
  ListBackupRuns(): Promise<types.APIResponse_BackupRunList>;
  ListLogFiles(): Promise<logviewer.LogFileInfo[]>;
  ListPrinters(): Promise<system.PrinterInfo[]>;
  LogFrontendError(arg0: string, arg1: string): Promise<void>;
  MakeDeleteRequest(arg0: string, arg1: Record<string, string>): Promise<api.APIResponse>;
  MakeGetRequest(arg0: string, arg1: Record<string, string>): Promise<api.APIResponse>;
  MakePatchRequest(arg0: string, arg1: any, arg2: Record<string, string>): Promise<api.APIResponse>;
  MakePostFormDataRequest(arg0: string, arg1: Record<string, any>, arg2: Record<string, string>): Promise<api.APIResponse>;
  MakePostRequest(arg0: string, arg1: any, arg2: Record<string, string>): Promise<api.APIResponse>;
  MakePutRequest(arg0: string, arg1: any, arg2: Record<string, string>): Promise<api.APIResponse>;
  MarkSupportLogsSent(): Promise<void>;
  MarkSupportRead(): Promise<void>;
  OpenCashDrawer(arg0: string): Promise<string>;
  OpenGeneratedPDFForPrinting(arg0: string, arg1: string): Promise<types.APIResponse_string>;
  PerformHandshake(arg0: string): Promise<deviceauth.HandshakeTokenPayload>;
  PickAndParseImportFile(arg0: string, arg1: string | null): Promise<types.APIResponse_ImportPreview>;
  PickAndRecoverBackupFile(arg0: string | null): Promise<types.APIResponse_string>;
  PickAndRestoreBackupFile(arg0: string | null): Promise<types.APIResponse_string>;
  PickSecondaryBackupFolder(arg0: string): Promise<types.APIResponse_string>;
  PrintRawData(arg0: string, arg1: string): Promise<void>;
  QuitApplication(): Promise<void>;
  ReadLocalImage(arg0: string): Promise<string>;
  ReadLogEntries(arg0: string, arg1: number): Promise<logviewer.LogEntry[]>;
  ReconcileAfterLocalRestore(): Promise<void>;
  RestartServer(arg0: string, arg1: number, arg2: string): Promise<void>;
  RestoreFromBackup(arg0: string): Promise<types.APIResponse_string>;
  RestoreFromCloud(): Promise<void>;
  RetryQuarantinedRow(arg0: string, arg1: string): Promise<void>;
  RetryRestoreUploads(): Promise<types.APIResponse_string>;
  RunBackupNow(): Promise<types.APIResponse_BackupRun>;
  SaveGeneratedCSV(arg0: string, arg1: string): Promise<types.APIResponse_string>;
  SaveGeneratedPDF(arg0: string, arg1: string): Promise<types.APIResponse_string>;
  SaveImageToLocal(arg0: string, arg1: string): Promise<server.ImageSaveResult>;
  SavePrinterConfig(arg0: system.PrinterConfig): Promise<void>;
  SendLogsToServer(): Promise<logviewer.SendLogsResult>;
  SendSupportMessage(arg0: string, arg1: string[]): Promise<void>;
  SetSecret(arg0: string, arg1: string): Promise<void>;
  SetStorage(arg0: string, arg1: any): Promise<void>;
  SetTransferableBackupNagDays(arg0: string, arg1: number): Promise<types.APIResponse_number>;
  StartServer(arg0: number, arg1: string): Promise<server.ServerInfo>;
  StopServer(arg0: string): Promise<void>;
  StorageClear(): Promise<void>;
  StorageGetAll(): Promise<any>;
  StorageHas(arg0: string): Promise<boolean>;
  TestPrint(arg0: string): Promise<void>;
  TypesForGeneration(): Promise<backend.TypeAnchors>;
  UploadSupportScreenshot(arg0: string): Promise<support.Attachment>;
  ValidateToken(arg0: string): Promise<deviceauth.Claims>;
  WSConnect(arg0: string): Promise<void>;
  WSDisconnect(): Promise<void>;
  WSSend(arg0: string): Promise<void>;
  WindowClose(): Promise<void>;
  WindowMaximise(): Promise<void>;
  WindowMinimise(): Promise<void>;
  WindowSetSize(arg0: number, arg1: number): Promise<void>;
  WindowStartDrag(): Promise<void>;
}

export const boundMethodNames = [
  "CheckAdminSetup",
  "CheckCloudAccount",
  "CheckCloudRestoreAvailable",
  "CheckForUpdate",
  "CheckLocalImageExists",
  "ClearSecondaryBackupFolder",
  "ClearSecrets",
  "CreateFirstAdmin",
  "CreateOrUpdateBusiness",
  "CreateOrUpdateStation",
  "DeleteSecret",
  "DeleteStorage",
  "DescribeBackupFile",
  "DevicePublicKey",
  "DisableAutostart",
  "DiscardSupportMessage",
  "DiscoverServers",
  "DismissQuarantinedRow",
  "DismissRestoreIncident",
  "DownloadAndInstall",
  "DownloadImportTemplate",
  "EnableAutostart",
  "ExportFailedImports",
  "FetchRemoteImage",
  "GenerateKeyHash",
  "GenerateTransferableBackup",
  "GetAllSecrets",
  "GetBusinessDetails",
  "GetClockSkewSeconds",
  "GetCurrentAppVersion",
  "GetCurrentNetworkInfo",
  "GetDeviceID",
  "GetImageURL",
  "GetLocalImagePath",
  "GetPendingRestoreIncident",
  "GetPendingUpdate",
  "GetPrinterConfig",
  "GetSecondaryBackupFolder",
  "GetSecret",
  "GetServerID",
  "GetServerInfo",
  "GetServerStatus",
  "GetStationByUUID",
  "GetStorage",
  "GetStorageBool",
  "GetStorageInt",
  "GetStorageString",
  "GetSupportChat",
  "GetSystemInfo",
  "GetTransferableBackupNagDays",
  "GetUpdateStatus",
  "GetVersion",
  "HasSecret",
  "IsAutostartEnabled",
  "IsServerRunning",
  "ListBackupRuns",
  "ListLogFiles",
  "ListPrinters",
  "LogFrontendError",
  "MakeDeleteRequest",
  "MakeGetRequest",
  "MakePatchRequest",
  "MakePostFormDataRequest",
  "MakePostRequest",
  "MakePutRequest",
  "MarkSupportLogsSent",
  "MarkSupportRead",
  "OpenCashDrawer",
  "OpenGeneratedPDFForPrinting",
  "PerformHandshake",
  "PickAndParseImportFile",
  "PickAndRecoverBackupFile",
  "PickAndRestoreBackupFile",
  "PickSecondaryBackupFolder",
  "PrintRawData",
  "QuitApplication",
  "ReadLocalImage",
  "ReadLogEntries",
  "ReconcileAfterLocalRestore",
  "RestartServer",
  "RestoreFromBackup",
  "RestoreFromCloud",
  "RetryQuarantinedRow",
  "RetryRestoreUploads",
  "RunBackupNow",
  "SaveGeneratedCSV",
  "SaveGeneratedPDF",
  "SaveImageToLocal",
  "SavePrinterConfig",
  "SendLogsToServer",
  "SendSupportMessage",
  "SetSecret",
  "SetStorage",
  "SetTransferableBackupNagDays",
  "StartServer",
  "StopServer",
  "StorageClear",
  "StorageGetAll",
  "StorageHas",
  "TestPrint",
  "TypesForGeneration",
  "UploadSupportScreenshot",
  "ValidateToken",
  "WSConnect",
  "WSDisconnect",
  "WSSend",
  "WindowClose",
  "WindowMaximise",
  "WindowMinimise",
  "WindowSetSize",
  "WindowStartDrag",
] as const;

export type BoundMethodName = (typeof boundMethodNames)[number];
