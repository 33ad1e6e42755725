// The component of every area page (nav/pages.ts says which bases have it), and the routes
// of one base built from both.
import type { ReactElement } from "react";
import type { RouteObject } from "react-router-dom";
import type { AreaBase } from "../lib/setup";
import { kAreaPages, type AreaPagePath } from "../nav/pages";
import { PatientDetailsPage } from "./patients/PatientDetailsPage";
import { PatientsPage } from "./patients/PatientsPage";
import { ActivityPage } from "./staff/ActivityPage";
import { StaffPage } from "./staff/StaffPage";

export const kPageComponents: Record<AreaPagePath, () => ReactElement> = {
  patients: () => <PatientsPage />,
  "patients/details": () => <PatientDetailsPage />,
  staff: () => <StaffPage />,
  "staff/activity": () => <ActivityPage />,
};

// A base's pages; any other path under the base shows the frame alone until its page lands.
export function areaRoutes(base: AreaBase): RouteObject[] {
  return [
    ...kAreaPages.filter((p) => (p.bases as readonly AreaBase[]).includes(base)).map((p) => ({ path: p.path, element: kPageComponents[p.path]() })),
    { path: "*", element: null },
  ];
}
