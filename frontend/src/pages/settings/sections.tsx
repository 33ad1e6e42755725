// The sections of the settings page, one row each, in the order the page lists them. A
// section is reached as `/settings?section=<section>` and is shown to a role holding its
// navigation key (the administrator sees every one, every employee their own account).
// Only built sections have a row.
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
  // The navigation key that decides whether the role sees it.
  key: string;
  component: () => ReactElement;
}

export const kSettingsSections: SettingsSection[] = [
  { section: "account", label: "My Profile", key: "profile", component: () => <AccountSection /> },
  { section: "clinic", label: "Clinic", key: "practice-general", component: () => <ClinicSection /> },
  { section: "conventions", label: "Conventions", key: "conventions", component: () => <ConventionsSection /> },
  { section: "exports", label: "Data Export", key: "data-export", component: () => <ExportSection /> },
  { section: "import", label: "Import", key: "data-import", component: () => <ImportSection /> },
  { section: "backup", label: "Backup", key: "backup", component: () => <BackupSection /> },
  { section: "device", label: "Device", key: "network", component: () => <DeviceSection /> },
  { section: "network", label: "Network", key: "network", component: () => <NetworkSection /> },
];
