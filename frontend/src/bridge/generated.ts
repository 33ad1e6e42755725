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
  }
  export interface ImageFetchResult {
    success: boolean;
    data?: string;
    mime_type?: string;
    error?: string;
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
    PatientsPatientStats: patients.PatientStats;
    PatientsPatientListResponse: patients.PatientListResponse;
    PractitionersPractitioner: practitioners.Practitioner;
    PractitionersUpsertPractitionerRequest: practitioners.UpsertPractitionerRequest;
    PractitionersSetPractitionerActiveRequest: practitioners.SetPractitionerActiveRequest;
    PractitionersPractitionerListResponse: practitioners.PractitionerListResponse;
    RolePermissionsRoleNavAccess: role_permissions.RoleNavAccess;
    RolePermissionsListRoleNavAccessResponse: role_permissions.ListRoleNavAccessResponse;
    RolePermissionsSetRoleNavAccessRequest: role_permissions.SetRoleNavAccessRequest;
    BackupBackupRun: backup.BackupRun;
  }
}

export namespace backup {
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
  }
}

export namespace network {
  export interface NetworkInfo {
    local_ip: string;
    timestamp: string;
  }
}

export namespace patients {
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
  }
  export interface APIResponseOmitData_StationResponse {
    success: boolean;
    message: string;
    data?: stations.StationResponse;
    error?: string;
  }
  export interface APIResponse_BackupRun {
    success: boolean;
    message: string;
    data: backup.BackupRun;
    error?: string;
  }
  export interface APIResponse_BackupRunList {
    success: boolean;
    message: string;
    data: backup.BackupRun[];
    error?: string;
  }
  export interface APIResponse_BusinessConfiguration {
    success: boolean;
    message: string;
    data: business.BusinessConfiguration;
    error?: string;
  }
  export interface APIResponse_ImportPreview {
    success: boolean;
    message: string;
    data: imports.ImportPreview;
    error?: string;
  }
  export interface APIResponse_string {
    success: boolean;
    message: string;
    data: string;
    error?: string;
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

// Every bound method: the call resolves with the result, or rejects with the
// backend's error text.
export interface BoundMethods {
  CheckAdminSetup(): Promise<admin.AdminSetupResponseWrapper>;
  CheckLocalImageExists(arg0: string): Promise<boolean>;
  ClearSecrets(): Promise<void>;
  CreateFirstAdmin(arg0: admin.CreateFirstAdminRequest): Promise<admin.CreateAdminResponse>;
  CreateOrUpdateBusiness(arg0: business.UpsertBusinessDetailsRequest): Promise<types.APIResponse_BusinessConfiguration>;
  CreateOrUpdateStation(arg0: stations.UpsertStationRequest): Promise<types.APIResponseOmitData_CreateStationResponse>;
  DeleteSecret(arg0: string): Promise<void>;
  DeleteStorage(arg0: string): Promise<void>;
  DevicePublicKey(): Promise<string>;
  DisableAutostart(): Promise<void>;
  DiscoverServers(arg0: string[]): Promise<server.DiscoveryInfo[]>;
  DownloadImportTemplate(arg0: string): Promise<types.APIResponse_string>;
  EnableAutostart(): Promise<void>;
  ExportFailedImports(arg0: imports.ExportFailedImportsRequest): Promise<types.APIResponse_string>;
  FetchRemoteImage(arg0: string, arg1: string): Promise<api.ImageFetchResult>;
  GenerateKeyHash(arg0: string): Promise<string>;
  GetAllSecrets(): Promise<string[]>;
  GetBusinessDetails(): Promise<types.APIResponse_BusinessConfiguration>;
  GetCurrentAppVersion(): Promise<string>;
  GetCurrentNetworkInfo(): Promise<network.NetworkInfo>;
  GetDeviceID(): Promise<deviceauth.DeviceInfo>;
  GetImageURL(arg0: string): Promise<string>;
  GetLocalImagePath(arg0: string): Promise<string>;
  GetPrinterConfig(): Promise<system.PrinterConfig>;
  GetSecret(arg0: string): Promise<string>;
  GetServerID(): Promise<string>;
  GetServerInfo(): Promise<server.ServerInfo>;
  GetServerStatus(): Promise<string>;
  GetStationByUUID(arg0: string): Promise<types.APIResponseOmitData_StationResponse>;
  GetStorage(arg0: string): Promise<any | null>;
  GetStorageBool(arg0: string): Promise<boolean>;
  GetStorageInt(arg0: string): Promise<number>;
  GetStorageString(arg0: string): Promise<string>;
  GetSystemInfo(): Promise<any>;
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
  OpenCashDrawer(arg0: string): Promise<string>;
  OpenGeneratedPDFForPrinting(arg0: string, arg1: string): Promise<types.APIResponse_string>;
  PerformHandshake(arg0: string): Promise<deviceauth.HandshakeTokenPayload>;
  PickAndParseImportFile(arg0: string, arg1: string | null): Promise<types.APIResponse_ImportPreview>;
  PrintRawData(arg0: string, arg1: string): Promise<void>;
  QuitApplication(): Promise<void>;
  ReadLocalImage(arg0: string): Promise<string>;
  ReadLogEntries(arg0: string, arg1: number): Promise<logviewer.LogEntry[]>;
  RestartServer(arg0: string, arg1: number, arg2: string): Promise<void>;
  RunBackupNow(): Promise<types.APIResponse_BackupRun>;
  SaveGeneratedCSV(arg0: string, arg1: string): Promise<types.APIResponse_string>;
  SaveGeneratedPDF(arg0: string, arg1: string): Promise<types.APIResponse_string>;
  SaveImageToLocal(arg0: string, arg1: string): Promise<server.ImageSaveResult>;
  SavePrinterConfig(arg0: system.PrinterConfig): Promise<void>;
  SendLogsToServer(): Promise<logviewer.SendLogsResult>;
  SetSecret(arg0: string, arg1: string): Promise<void>;
  SetStorage(arg0: string, arg1: any): Promise<void>;
  StartServer(arg0: number, arg1: string): Promise<server.ServerInfo>;
  StopServer(arg0: string): Promise<void>;
  StorageClear(): Promise<void>;
  StorageGetAll(): Promise<any>;
  StorageHas(arg0: string): Promise<boolean>;
  TestPrint(arg0: string): Promise<void>;
  TypesForGeneration(): Promise<backend.TypeAnchors>;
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
  "CheckLocalImageExists",
  "ClearSecrets",
  "CreateFirstAdmin",
  "CreateOrUpdateBusiness",
  "CreateOrUpdateStation",
  "DeleteSecret",
  "DeleteStorage",
  "DevicePublicKey",
  "DisableAutostart",
  "DiscoverServers",
  "DownloadImportTemplate",
  "EnableAutostart",
  "ExportFailedImports",
  "FetchRemoteImage",
  "GenerateKeyHash",
  "GetAllSecrets",
  "GetBusinessDetails",
  "GetCurrentAppVersion",
  "GetCurrentNetworkInfo",
  "GetDeviceID",
  "GetImageURL",
  "GetLocalImagePath",
  "GetPrinterConfig",
  "GetSecret",
  "GetServerID",
  "GetServerInfo",
  "GetServerStatus",
  "GetStationByUUID",
  "GetStorage",
  "GetStorageBool",
  "GetStorageInt",
  "GetStorageString",
  "GetSystemInfo",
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
  "OpenCashDrawer",
  "OpenGeneratedPDFForPrinting",
  "PerformHandshake",
  "PickAndParseImportFile",
  "PrintRawData",
  "QuitApplication",
  "ReadLocalImage",
  "ReadLogEntries",
  "RestartServer",
  "RunBackupNow",
  "SaveGeneratedCSV",
  "SaveGeneratedPDF",
  "SaveImageToLocal",
  "SavePrinterConfig",
  "SendLogsToServer",
  "SetSecret",
  "SetStorage",
  "StartServer",
  "StopServer",
  "StorageClear",
  "StorageGetAll",
  "StorageHas",
  "TestPrint",
  "TypesForGeneration",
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
