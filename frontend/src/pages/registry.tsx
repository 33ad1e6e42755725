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
import { DrugsPage } from "./drugs/DrugsPage";
import { PrescriptionsPage } from "./prescriptions/PrescriptionsPage";
import { PatientDetailsPage } from "./patients/PatientDetailsPage";
import { PatientsPage } from "./patients/PatientsPage";
import { BillingPage } from "./payments/BillingPage";
import { ActivityPage } from "./staff/ActivityPage";
import { StaffPage } from "./staff/StaffPage";
import { ServicesPage } from "./services/ServicesPage";
import { kSettingsSections } from "./settings/sections";
import { SettingsPage } from "./settings/SettingsPage";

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
  prescriptions: () => <PrescriptionsPage />,
  drugs: () => <DrugsPage />,
  billing: () => <BillingPage />,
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
