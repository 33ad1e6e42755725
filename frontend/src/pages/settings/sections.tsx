// The sections of the settings page, one row each, in the order the page lists them. A
// section is reached as `/settings?section=<section>` and is shown to a role when the
// navigation destination it names is shown to that role (a row without one is shown to
// every role). Only built sections have a row.
import type { ReactElement } from "react";
import { AccountSection } from "./AccountSection";
import { BackupSection } from "./BackupSection";
import { ClinicSection } from "./ClinicSection";
import { ConventionsSection } from "./ConventionsSection";
import { ExportSection } from "./ExportSection";
import { ImportSection } from "./ImportSection";
import { DeviceSection } from "./DeviceSection";
import { NetworkSection } from "./NetworkSection";

export interface SettingsSection {
  // The value of `section` in the page's query.
  section: string;
  // Its label in the page's list (an interface text).
  label: string;
  // The navigation destination key that decides whether the role sees it.
  destination?: string;
  component: () => ReactElement;
}

export const kSettingsSections: SettingsSection[] = [
  { section: "account", label: "My Profile", destination: "profile", component: () => <AccountSection /> },
  { section: "clinic", label: "Clinic", destination: "practice-general", component: () => <ClinicSection /> },
  { section: "conventions", label: "Conventions", destination: "conventions", component: () => <ConventionsSection /> },
  { section: "exports", label: "Data Export", destination: "data-export", component: () => <ExportSection /> },
  { section: "import", label: "Import", destination: "data-import", component: () => <ImportSection /> },
  { section: "backup", label: "Backup", destination: "backup", component: () => <BackupSection /> },
  { section: "device", label: "Device", component: () => <DeviceSection /> },
  { section: "network", label: "Network", destination: "network", component: () => <NetworkSection /> },
];
