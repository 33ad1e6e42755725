// Staff accounts and practitioner profiles as the staff page sends and reads them: the
// forms' checks, what the signed-in user may manage (the server's limits on managers,
// shown before anything is sent), and the bodies of the saves.

export const kRoles = ["admin", "manager", "assistant", "doctor"] as const;
export type RoleName = (typeof kRoles)[number];
export const kRoleLabels: Record<RoleName, string> = {
  admin: "Administrator",
  manager: "Manager",
  assistant: "Assistant",
  doctor: "Doctor",
};

export interface StaffMember {
  uuid: string;
  employeeNumber: number;
  username: string;
  fullName: string;
  phoneNumber?: string;
  email?: string;
  roleName: string;
  isActive: boolean;
  lastLoginAt?: string;
  photoUuid?: string;
  photo?: { filename: string } | null;
  createdAt: string;
  updatedAt: string;
}

export interface StaffForm {
  uuid?: string;
  fullName: string;
  username: string;
  password: string;
  email: string;
  phoneNumber: string;
  roleName: string;
  photoUuid?: string;
}

export interface Practitioner {
  uuid: string;
  fullName: string;
  fullNameArabic?: string;
  employeeUuid?: string;
  specialty?: string;
  specialtyArabic?: string;
  title?: string;
  ordreNumber?: string;
  phoneNumber?: string;
  secondaryPhoneNumber?: string;
  email?: string;
  address?: string;
  bio?: string;
  yearsOfExperience?: number;
  imageUuid?: string;
  signatureUuid?: string;
  image?: { filename: string } | null;
  signature?: { filename: string } | null;
  isActive: boolean;
  createdAt: string;
  updatedAt: string;
}

export const kPractitionerTexts = [
  "fullNameArabic", "specialty", "specialtyArabic", "title", "ordreNumber", "phoneNumber",
  "secondaryPhoneNumber", "email", "address", "bio",
] as const;
export type PractitionerText = (typeof kPractitionerTexts)[number];

export interface PractitionerForm extends Record<PractitionerText, string> {
  uuid?: string;
  fullName: string;
  // Empty: not given.
  yearsOfExperience: number | "";
  imageUuid?: string;
  signatureUuid?: string;
  isActive: boolean;
}

// How the form ties the profile to a login account.
export type LoginChoice =
  | { kind: "keep" }
  | { kind: "new"; username: string; password: string }
  | { kind: "link"; employeeUuid: string }
  | { kind: "unlink" };

export type Problem = { field: string; message: string };

const kEmail = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function checkStaff(f: StaffForm): Problem | null {
  if (!f.fullName.trim()) return { field: "fullName", message: "A name is required" };
  if (f.username.trim().length < 3) return { field: "username", message: "Username must be at least 3 characters" };
  // A new account needs a password; the server says so when it is missing.
  if (f.password !== "" && f.password.length < 4) return { field: "password", message: "Password must be at least 4 characters" };
  if (f.email.trim() && !kEmail.test(f.email.trim())) return { field: "email", message: "Enter a valid email address" };
  if (!(kRoles as readonly string[]).includes(f.roleName)) return { field: "roleName", message: "Choose a role" };
  return null;
}

export function checkPractitioner(f: PractitionerForm, login: LoginChoice): Problem | null {
  if (f.fullName.trim().length < 3) return { field: "fullName", message: "Doctor full name must be at least 3 characters" };
  if (f.email.trim() && !kEmail.test(f.email.trim())) return { field: "email", message: "Enter a valid email address" };
  const years = f.yearsOfExperience;
  if (years !== "" && (!Number.isInteger(years) || years < 0 || years > 70)) {
    return { field: "yearsOfExperience", message: "Years of experience must be between 0 and 70" };
  }
  if (login.kind === "new") {
    if (login.username.trim().length < 3) return { field: "loginUsername", message: "Username must be at least 3 characters" };
    if (login.password.length < 4) return { field: "loginPassword", message: "Password must be at least 4 characters" };
  }
  if (login.kind === "link" && !login.employeeUuid) return { field: "loginAccount", message: "Choose the staff account to link" };
  return null;
}

// The login page sends the user name trimmed and in lower case, so an account is saved
// under that form; one saved with capitals could never sign in.
export function loginName(username: string): string {
  return username.trim().toLowerCase();
}

// Optional texts are sent only when they hold something, so an empty e-mail address
// never collides with another account's, and the stored value stays.
export function staffBody(f: StaffForm): Record<string, unknown> {
  const out: Record<string, unknown> = { fullName: f.fullName.trim(), username: loginName(f.username), roleName: f.roleName };
  if (f.uuid) out.uuid = f.uuid;
  if (f.password) out.password = f.password;
  if (f.email.trim()) out.email = f.email.trim();
  if (f.phoneNumber.trim()) out.phoneNumber = f.phoneNumber.trim();
  if (f.photoUuid) out.photoUuid = f.photoUuid;
  return out;
}

// A text the user cleared on a stored profile is sent empty so the server clears it; the
// e-mail address is checked as one by the server, so an empty one is left out.
export function practitionerBody(f: PractitionerForm, stored: Practitioner | null, employeeUuid?: string, unlink = false): Record<string, unknown> {
  const out: Record<string, unknown> = { fullName: f.fullName.trim(), isActive: f.isActive };
  if (f.uuid) out.uuid = f.uuid;
  for (const key of kPractitionerTexts) {
    const value = f[key].trim();
    if (value) out[key] = value;
    else if (key !== "email" && stored?.[key]) out[key] = "";
  }
  if (f.yearsOfExperience !== "") out.yearsOfExperience = f.yearsOfExperience;
  if (f.imageUuid) out.imageUuid = f.imageUuid;
  if (f.signatureUuid) out.signatureUuid = f.signatureUuid;
  if (employeeUuid) out.employeeUuid = employeeUuid;
  if (unlink) out.clearEmployeeLink = true;
  return out;
}

export function practitionerForm(p: Practitioner | null): PractitionerForm {
  const form: PractitionerForm = {
    fullName: p?.fullName ?? "",
    yearsOfExperience: p?.yearsOfExperience ?? "",
    isActive: p?.isActive ?? true,
    ...(Object.fromEntries(kPractitionerTexts.map((k) => [k, p?.[k] ?? ""])) as Record<PractitionerText, string>),
  };
  if (p) {
    form.uuid = p.uuid;
    if (p.imageUuid) form.imageUuid = p.imageUuid;
    if (p.signatureUuid) form.signatureUuid = p.signatureUuid;
  }
  return form;
}

export interface Caller {
  uuid: string;
  role: string;
}

// Whether the caller may edit the account at all: an administrator any; a manager only
// their own and the assistants'.
export function canManage(caller: Caller, account: Pick<StaffMember, "uuid" | "roleName">): boolean {
  if (caller.role === "admin") return true;
  if (caller.role === "manager") return account.uuid === caller.uuid || account.roleName === "assistant";
  return false;
}

// Whether the account's role may be changed: never the administrator's, and never by a
// manager.
export function canChangeRole(caller: Caller, account: Pick<StaffMember, "roleName"> | null): boolean {
  if (caller.role !== "admin") return false;
  return account === null || account.roleName !== "admin";
}

// Whether the caller may switch the account on or off: the administrator's never; a
// manager only an assistant's, so not their own.
export function canSetActive(caller: Caller, account: Pick<StaffMember, "uuid" | "roleName">): boolean {
  if (account.roleName === "admin") return false;
  if (caller.role === "admin") return true;
  return caller.role === "manager" && account.roleName === "assistant";
}

// The roles a new account may take: a manager makes assistants only; the administrator
// any role but a second administrator's.
export function rolesForNew(caller: Caller, staff: Pick<StaffMember, "roleName">[]): RoleName[] {
  if (caller.role === "manager") return ["assistant"];
  const hasAdmin = staff.some((s) => s.roleName === "admin");
  return kRoles.filter((r) => r !== "admin" || !hasAdmin);
}

// Practitioner profiles: the administrator edits any; another user their own only.
export function canEditPractitioner(caller: Caller, p: Pick<Practitioner, "employeeUuid">): boolean {
  return caller.role === "admin" || (!!p.employeeUuid && p.employeeUuid === caller.uuid);
}

// The staff accounts a profile may be linked to: not linked to another profile.
export function linkableAccounts(staff: StaffMember[], practitioners: Practitioner[], self?: string): StaffMember[] {
  const taken = new Set(practitioners.filter((p) => p.uuid !== self && p.employeeUuid).map((p) => p.employeeUuid));
  return staff.filter((s) => !taken.has(s.uuid));
}
