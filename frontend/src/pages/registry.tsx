// The component of every area page (nav/pages.ts says which bases have it), and the routes
// of one base built from both.
import type { ReactElement } from "react";
import type { RouteObject } from "react-router-dom";
import type { AreaBase } from "../lib/setup";
import { kDestinations } from "../nav/destinations";
import { builtPagesByBase, kAreaPages, type AreaPagePath } from "../nav/pages";
import { AppointmentsPage } from "./appointments/AppointmentsPage";
import { CalendarPage } from "./appointments/CalendarPage";
import { CheckInPage } from "./appointments/CheckInPage";
import { ConsultationsPage } from "./consultations/ConsultationsPage";
import { DocumentsPage } from "./documents/DocumentsPage";
import { LabResultsPage } from "./lab/LabResultsPage";
import { LogsPage } from "./logs/LogsPage";
import { ConflictsPage } from "./conflicts/ConflictsPage";
import { DrugsPage } from "./drugs/DrugsPage";
import { PrescriptionsPage } from "./prescriptions/PrescriptionsPage";
import { PatientDetailsPage } from "./patients/PatientDetailsPage";
import { PatientsPage } from "./patients/PatientsPage";
import { BillingPage } from "./payments/BillingPage";
import { ActivityPage } from "./staff/ActivityPage";
import { StaffPage } from "./staff/StaffPage";
import { ServicesPage } from "./services/ServicesPage";
import { AppointmentsReportPage, PatientsReportPage, ReportsPage, RevenueReportPage } from "./reports/ReportsPage";
import { kSettingsSections } from "./settings/sections";
import { SettingsPage } from "./settings/SettingsPage";
import { DashboardPage } from "./dashboard/DashboardPage";
import { WaitlistPage } from "./waitlist/WaitlistPage";
import { TemplatesPage } from "./templates/TemplatesPage";

export const kPageComponents: Record<AreaPagePath, () => ReactElement> = {
  patients: () => <PatientsPage />,
  "patients/details": () => <PatientDetailsPage />,
  appointments: () => <AppointmentsPage />,
  "appointments/calendar": () => <CalendarPage />,
  "appointments/check-in": () => <CheckInPage />,
  staff: () => <StaffPage />,
  "staff/activity": () => <ActivityPage />,
  settings: () => <SettingsPage />,
  services: () => <ServicesPage />,
  consultations: () => <ConsultationsPage />,
  billing: () => <BillingPage />,
  "appointments/waitlist": () => <WaitlistPage />,
  dashboard: () => <DashboardPage />,
  reports: () => <ReportsPage />,
  "reports/revenue": () => <RevenueReportPage />,
  "reports/patients": () => <PatientsReportPage />,
  "reports/appointments": () => <AppointmentsReportPage />,
  documents: () => <DocumentsPage />,
  "lab-results": () => <LabResultsPage />,
  conflicts: () => <ConflictsPage />,
  logs: () => <LogsPage />,
  prescriptions: () => <PrescriptionsPage />,
  drugs: () => <DrugsPage />,
  templates: () => <TemplatesPage />,
};

// The destinations whose page each role base has: a destination is offered only where its
// page (and, for settings, its section) exists, so role access alone never leads to a base
// that lacks the page (a doctor allowed `practitioners` has no staff page).
export const kBuiltPages: Record<AreaBase, Set<string>> = builtPagesByBase(
  kAreaPages,
  kDestinations,
  new Set(kSettingsSections.map((s) => s.section)),
);

// A base's pages; any other path under the base shows the frame alone until its page lands.
export function areaRoutes(base: AreaBase): RouteObject[] {
  return [
    ...kAreaPages.filter((p) => (p.bases as readonly AreaBase[]).includes(base)).map((p) => ({ path: p.path, element: kPageComponents[p.path]() })),
    { path: "*", element: null },
  ];
}
