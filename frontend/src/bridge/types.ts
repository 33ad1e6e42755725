// Records that cross the bridge, with the program's JSON keys.
import type { sync } from "./generated";

export interface RelayResponse<T = unknown> {
  status: number;
  error?: string;
  message?: string;
  data?: T;
  // A write that stands but left a part of it undone.
  warning?: string;
}

export interface Envelope<T = unknown> {
  success: boolean;
  message?: string;
  data?: T;
  error?: string;
  warning?: string;
}

export interface ServerInfo {
  status: string;
  port: number;
  host: string;
  start_time?: string;
  pid: number;
  address: string;
  is_running: boolean;
}

export interface DiscoveryInfo {
  server_id: string;
  address: string;
  port: number;
  host: string;
  version: string;
  last_seen: string;
  is_online: boolean;
}

export interface HandshakeTokenPayload {
  token?: string;
  [key: string]: unknown;
}

export interface DeviceInfo {
  machine_id: string;
}

export interface Role {
  id: number;
  name: string;
  created_at: string;
}

export interface AdminDetails {
  id: number;
  uuid: string;
  username: string;
  employeeNumber: number;
  fullName: string;
  phoneNumber?: string;
  email: string | null;
  role: Role;
  isActive: boolean;
  roleName: string;
  createdAt: string;
  updatedAt: string;
}

export interface AdminSetupResponseWrapper {
  success: boolean;
  message: string;
  data?: AdminDetails;
}

export interface CreateFirstAdminRequest {
  fullName: string;
  username: string;
  email?: string;
  password: string;
  phoneNumber?: string;
}

export interface CreateAdminResponse {
  success: boolean;
  message: string;
  data: {
    admin: AdminDetails | null;
    accessToken: string;
    tokenType: string;
    expiresIn: number;
  };
}

export interface BusinessDetails {
  uuid?: string;
  uploadUuid?: string;
  name: string;
  nameArabic?: string;
  phoneNumber?: string;
  fax?: string;
  nif?: string;
  nis?: string;
  rc?: string;
  ai?: string;
  website?: string;
  wilaya?: number;
  commune?: number;
  postalCode?: string;
  address?: string;
  facebookUrl?: string;
  instagramHandle?: string;
  createdAt?: string;
  updatedAt?: string;
}

export interface StationPrintingSettings {
  printerName: string;
  paperSize: string;
  printPrescriptionAutomatically: boolean;
  includeClinicHeader: boolean;
  includeSignatureArea: boolean;
  copies: number;
}

export interface Station {
  id?: number;
  uuid: string;
  name: string;
  isPrimary: boolean;
  settings: { printing: StationPrintingSettings };
  createdAt?: string;
  updatedAt?: string;
}

export interface UpsertStationRequest {
  uuid: string;
  name: string;
  isPrimary: boolean;
  settings: { printing: StationPrintingSettings };
}

export interface PrinterInfo {
  name: string;
  isDefault?: boolean;
  [key: string]: unknown;
}

// An image fetched from the clinic server through the program: `data` is its bytes as
// the text "[137,80,78,71,...]".
export interface ImageFetchResult {
  success: boolean;
  data?: string;
  mime_type?: string;
  error?: string;
}

export interface ImageSaveResult {
  success: boolean;
  error?: string;
  file_path?: string;
  filename?: string;
}

// The answer of the two generated-PDF methods: `data` is the path written (empty when the
// user cancelled the save).
export interface GeneratedPDFAnswer {
  success: boolean;
  message: string;
  data: string;
  error?: string;
}

export interface LogFileInfo {
  name: string;
  sizeBytes: number;
  modifiedAt: string;
}

export interface LogEntry {
  time: string;
  level: string;
  component: string;
  message: string;
  raw: string;
}

export interface SendLogsResult {
  sent: number;
  accepted: number;
  duplicate: number;
}

// verdict: "accepted", "refused" (error: the service's text) or "unchecked" (error: why).
export type CloudAccountCheck = sync.AccountCheck;
