// The navigation destinations of the role areas: key, label, path under the role base,
// description, and the permission key that also grants it.
export interface Destination {
  key: string;
  label: string;
  path: string;
  description: string;
  permission?: string;
  tags?: string[];
  // Its page is still to come: the destination is listed greyed and its page says so.
  notAvailable?: true;
}

export const kDestinations: Destination[] = [
  { key: "dashboard", label: "Dashboard", path: "/dashboard", description: "Overview of today's clinic", tags: ["home", "today"] },
  { key: "patients", label: "Patients", path: "/patients", description: "Patient records and history", tags: ["records", "files"] },
  { key: "appointments", label: "Appointments", path: "/appointments", description: "Appointments, check-in and waiting list", tags: ["agenda", "visits"] },
  { key: "appointments-daily", label: "Daily Appointments", path: "/appointments", description: "Today's appointments", tags: ["today", "day"] },
  { key: "appointments-calendar", label: "Calendar", path: "/appointments/calendar", description: "Calendar view", tags: ["week", "schedule"] },
  { key: "check-in", label: "Check-in", path: "/appointments/check-in", description: "Register arriving patients", tags: ["arrival", "front desk", "walk-in"] },
  { key: "waitlist", label: "Waitlist", path: "/appointments/waitlist", description: "Patients waiting for an appointment", tags: ["waiting", "queue"] },
  { key: "consultations", label: "Consultations", path: "/consultations", description: "Visits, examinations and clinical notes", tags: ["exam", "notes"] },
  { key: "prescriptions", label: "Prescriptions", path: "/prescriptions", description: "Prescriptions and medication", tags: ["ordonnance", "medication"] },
  { key: "drugs", label: "Drug Catalogue", path: "/drugs", description: "Medication catalogue", tags: ["medicines", "pharmacy"] },
  { key: "documents", label: "Documents", path: "/documents", description: "Certificates, referrals and documents", tags: ["certificate", "referral"] },
  { key: "lab-results", permission: "labs", label: "Lab Results", path: "/lab-results", description: "Laboratory results", tags: ["laboratory", "tests"] },
  { key: "services", label: "Services", path: "/services", description: "Clinical services and billable acts", tags: ["acts", "prices"] },
  { key: "billing", label: "Payments", path: "/billing", description: "Collect and manage payments", tags: ["billing", "cash", "invoice"] },
  { key: "conventions", label: "Conventions", path: "/settings?section=conventions", description: "Insurance and third-party payment agreements", tags: ["insurance", "cnas", "casnos"] },
  { key: "reports-revenue", label: "Revenue", path: "/reports/revenue", description: "Revenue and financial reports", tags: ["income", "finance"] },
  { key: "reports-patients", label: "Patient Statistics", path: "/reports/patients", description: "Patient demographics and statistics", tags: ["demographics"] },
  { key: "reports-appointments", label: "Appointment Analytics", path: "/reports/appointments", description: "Appointment statistics", tags: ["analytics"] },
  { key: "staff", label: "Staff", path: "/staff", description: "Employees and team members", tags: ["employees", "team"] },
  { key: "activity", label: "Activity Log", path: "/staff/activity", description: "Audit and activity history", tags: ["audit", "history"] },
  { key: "practice-general", label: "Clinic", path: "/settings?section=clinic", description: "Clinic information and preferences", tags: ["settings", "business"] },
  { key: "practitioners", label: "Practitioners", path: "/staff?tab=doctors", description: "Doctors and healthcare providers", tags: ["doctors"] },
  { key: "prescription-template", label: "Prescription Template", path: "/templates?tab=prescription", description: "Prescription layout and printing", tags: ["layout", "print"] },
  { key: "document-templates", label: "Document Templates", path: "/templates?tab=documents", description: "Certificates and document templates", tags: ["certificate"] },
  { key: "data-export", label: "Data Export", path: "/settings?section=exports", description: "Export clinic data", tags: ["csv", "export"] },
  { key: "data-import", label: "Import", path: "/settings?section=import", description: "Bring data over from another system", tags: ["spreadsheet", "xlsx"] },
  { key: "backup", label: "Backup", path: "/settings?section=backup", description: "Backup and restore clinic data", tags: ["restore", "save"] },
  { key: "sync-conflicts", label: "Sync Conflicts", path: "/conflicts", description: "Review records changed on two devices at once", tags: ["sync", "conflict"] },
  { key: "profile", label: "My Profile", path: "/settings?section=account", description: "Your account and preferences", tags: ["account", "password"] },
  { key: "network", label: "Network", path: "/settings?section=network", description: "LAN server and connection controls", tags: ["server", "lan"] },
  { key: "logs", label: "Logs", path: "/logs", description: "View and send this device's log files", tags: ["log", "support"] },
];

export function isNotAvailableYet(key: string | undefined, destinations: readonly Destination[] = kDestinations): boolean {
  return key !== undefined && destinations.some((d) => d.key === key && d.notAvailable === true);
}

export const kPrimary = ["dashboard", "patients", "appointments", "check-in", "consultations", "prescriptions"];

export const kMenus: { label: string; keys: string[] }[] = [
  { label: "Clinical", keys: ["drugs", "documents", "lab-results"] },
  { label: "Operations", keys: ["appointments-calendar", "waitlist"] },
  { label: "Financial", keys: ["billing", "conventions"] },
  { label: "Reports", keys: ["reports-revenue", "reports-patients", "reports-appointments"] },
  { label: "Team", keys: ["staff", "activity"] },
  {
    label: "Practice",
    keys: ["services", "practice-general", "practitioners", "prescription-template", "document-templates", "profile", "network"],
  },
  { label: "Data", keys: ["data-export", "data-import", "backup", "sync-conflicts", "logs"] },
];
