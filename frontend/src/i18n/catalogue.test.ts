import { describe, expect, it } from "vitest";
import { i18n, resources } from "./index";
import { kRepeatedTexts } from "./texts";

// The interface texts of the start page, set-up, login, sessions and the role-area frame,
// exactly as users must see them in English.
const kQuoted = [
  "No server address found",
  "Network request failed",
  "Try Again",
  "Starting the local server",
  "Looking for the clinic server",
  "No clinic server found",
  "App versions don't match",
  "Couldn't verify this device",
  "Technical details",
  "Couldn't start as the clinic server",
  "Connection Error",
  "Change Setup Mode",
  "Device",
  "Administrator",
  "Clinic",
  "Workstation",
  "Complete",
  "Main clinic computer",
  "Additional workstation",
  "Could not start the local server",
  "Could not find a clinic server on the network",
  "Please complete the required administrator fields.",
  "Password must be at least 8 characters",
  "Please check the required clinic details.",
  "Please check the workstation details.",
  "Test page sent to printer",
  "Failed to test printer",
  "Employee ID must be at least 3 characters long",
  "Password must be at least 4 characters long",
  "Failed to login",
  "no data returned",
  "Your session has ended",
  "Sign in",
  "Signed back in",
  "Go to login page instead",
  "Logout",
  "Are you sure you want to logout",
  "Connection to the clinic server was lost. Trying to reconnect...",
  "Bring the next patient in",
  "Got it",
  "Reconnected to the clinic server",
  "The clinic's database is damaged. Stop entering data and restore the last good backup.",
  "No server found. Make sure it's up and running.",
  // Patients list, form and record
  "Patients List",
  "New Patient",
  "Search by name, phone or national ID",
  "Patient activated",
  "Patient deactivated",
  "Patient deleted",
  "No patient selected",
  "Male",
  "Female",
  "Villa",
  "Appartement",
  "First name must be at least 2 characters",
  "Allergen is required",
  "Condition is required",
  "Title is required",
  "Contact name is required",
  "Contact phone is required",
  "Vaccine name is required",
  "Administered date is required",
  "Drug name is required",
  "Convention is required",
  // Front desk
  "Waiting", "Reinstate", "Checked In", "Check In", "In Consultation", "Start Consultation",
  "Completed", "Complete Visit", "No Show", "Mark as No-Show", "Cancelled", "Cancel",
  "Consultation", "Follow-up", "Procedure", "Vaccination", "Certificate", "Other",
  "Patient is required", "Appointment is required", "A time is required", "The payment is required",
  "The amount must be greater than zero", "Today", "New Appointment", "Search patient or phone...",
  "All doctors", "Check in as walk-in", "Register a new patient", "Add services", "Record payment",
  "Add at least one service before checking in this patient", "Call the next patient",
  "Daily Appointments", "Calendar", "Check-in",
  // Consultations
  "Workspace",
  "History",
  "No consultation open",
  "Patient is required",
  "A consultation stays editable after it is saved.",
  "Unsaved consultation changes",
  "Keep editing",
  "Leave without saving",
  // Device, network, logs and the destinations still to come
  "Not available yet",
  "Workstation name is required",
  "Derived from this computer and cannot be edited.",
  "Ask every time",
  "Please select a printer first",
  "Changing mode ends the current session and requires you to sign in again.",
  "Device mode changed. Sign in to continue.",
  "No clinic server was found. This device remains in server mode.",
  "The local server could not be started. This device remains in client mode.",
  "Server reports running but health check failed",
  "Send last 24h to server",
  "No new log lines in the last 24 hours.",
  "Sent {{accepted}} new log lines ({{duplicate}} already sent before)",
  // Sync conflicts
  "Sync Conflicts",
  "Field",
  "This device",
  "Cloud",
  "The cloud copy was kept -- this device's copy was set aside.",
  "This device's copy was kept -- the cloud copy was set aside.",
  "Both copies are identical -- this was a timing difference, not a data conflict.",
  "Clear {{count}} identical",
  "Failed to clear {{count}} of {{total}} identical conflicts",
  "Failed to sync",
  "Retry",
  "Queued to sync again on the next pass",
  "Dismiss",
  "{{count}} records are waiting for related records to arrive",
  "Show all",
  "Failed to load sync conflicts",
  "this conflict was already resolved",
];

describe("catalogues", () => {
  it("hold every quoted text in English as itself, and translated in French and Arabic", () => {
    for (const text of kQuoted) {
      expect(resources.en.translation[text], text).toBe(text);
      expect(resources.fr.translation[text], text).toBeTruthy();
      expect(resources.ar.translation[text], text).toBeTruthy();
    }
  });

  it("hold each text in one page group only", () => {
    expect(kRepeatedTexts).toEqual([]);
  });

  it("translate texts holding '.' and ':' whole, and fall back to English", async () => {
    await i18n.changeLanguage("fr");
    expect(i18n.t("Please check the workstation details.")).toBe("Veuillez vérifier les informations du poste.");
    expect(i18n.t("failed to start server: address in use")).toBe("failed to start server: address in use");
    await i18n.changeLanguage("en");
  });
});

describe("the command palette", () => {
  it("describes every destination in French and Arabic", async () => {
    const { kDestinations } = await import("../nav/destinations");
    for (const d of kDestinations) {
      expect(resources.fr.translation[d.description], d.description).toBeTruthy();
      expect(resources.ar.translation[d.description], d.description).toBeTruthy();
    }
  });
});
