// What the dashboard picks out of its sources: the signed-in practitioner's unfinished
// visits and planned follow-ups, and the set-up reminders with the page each leads to.
import { isShown } from "../../nav/access";
import { kDestinations } from "../../nav/destinations";

export interface DashboardConsultation {
  uuid: string;
  patientUuid: string;
  patientName: string;
  practitionerUuid: string;
  appointmentUuid?: string;
  appointmentStatus?: string;
  consultationDate: string;
  followUpDate?: string;
  motif?: string;
  createdAt: string;
}

export type ClinicalSelection =
  | { linked: false }
  | { linked: true; unfinished: DashboardConsultation[]; followUps: DashboardConsultation[] };

export const kLinkProfileText = "Link your practitioner profile to see your clinical follow-ups.";
export const kConsultationWindow = 100;

// The day a follow-up is planned for, as written (a date carries no time zone); "" when
// it is not a date.
export function followUpDay(value: string | undefined | null): string {
  const m = /^(\d{4}-\d{2}-\d{2})/.exec(value ?? "");
  return m ? m[1] : "";
}

// Among the consultations read, the practitioner's own: those whose visit is still in
// consultation, and those with a follow-up today or later, soonest first. Without a
// profile there is nothing of one's own to pick.
export function clinicalSelection(rows: DashboardConsultation[] | null, practitionerUuid: string | null, today: string): ClinicalSelection {
  if (!practitionerUuid) return { linked: false };
  const own = (rows ?? []).filter((c) => c.practitionerUuid === practitionerUuid);
  const unfinished = own.filter((c) => c.appointmentStatus === "in_consultation");
  const followUps = own
    .filter((c) => {
      const day = followUpDay(c.followUpDate);
      return day !== "" && day >= today;
    })
    .sort((a, b) => followUpDay(a.followUpDate).localeCompare(followUpDay(b.followUpDate)) || a.patientName.localeCompare(b.patientName));
  return { linked: true, unfinished, followUps };
}

export interface Reminder {
  text: string;
  // The navigation destination that fixes it.
  destination: string;
}

// What a reminder needs to know; null while its source is unknown (loading or failed), in
// which case the reminder is not shown.
export interface ReminderSources {
  drugCount: number | null;
  serviceCount: number | null;
  hasProfile: boolean | null;
}

// Who the practitioner cards (one's clinical follow-ups, the reminder to complete one's
// profile) speak to: an account linked to a practitioner, or one whose role a practitioner
// signs in with. An assistant is told nothing of a profile that is not theirs to have.
const kPractitionerRoles: ReadonlySet<string> = new Set(["doctor", "admin", "manager"]);

export function seesPractitionerCards(role: string | undefined, linked: boolean): boolean {
  return linked || (role !== undefined && kPractitionerRoles.has(role));
}

export function setupReminders(s: ReminderSources): Reminder[] {
  const out: Reminder[] = [];
  if (s.drugCount === 0) out.push({ text: "Add drugs to the catalogue", destination: "drugs" });
  if (s.serviceCount === 0) out.push({ text: "Add billable services", destination: "services" });
  if (s.hasProfile === false) out.push({ text: "Complete the practitioner profile", destination: "profile" });
  return out;
}

// The path under the base a destination (a reminder's, the payments) opens, when the role may open it and
// its base has the page; null otherwise.
export function destinationLink(destination: string, allowed: Set<string> | null, built: Set<string>): string | null {
  const d = kDestinations.find((x) => x.key === destination);
  if (!d || !built.has(d.key) || !isShown(d, allowed)) return null;
  return d.path;
}
