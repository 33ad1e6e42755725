// The checks the Backup section makes before it calls anything, and how it words a backup.
import type { SecondaryFolder } from "../../lib/backupChannel";

export const kNagDaysRange = "Choose a period between 1 and 365 days";
export const kPasswordsDiffer = "The passwords don't match";
export const kPasswordRequired = "Enter your password";

// A reminder period as typed: a whole number of days from 1 to 365.
export function checkNagDays(typed: string | number): { days: number } | { error: string } {
  const text = String(typed).trim();
  if (!/^\d+$/.test(text)) return { error: kNagDaysRange };
  const days = Number(text);
  if (days < 1 || days > 365) return { error: kNagDaysRange };
  return { days };
}

// The transferable backup's password, entered twice.
export function checkPasswords(password: string, again: string): { error: string } | null {
  if (!password) return { error: kPasswordRequired };
  if (password !== again) return { error: kPasswordsDiffer };
  return null;
}

// The line under the secondary folder about the last copy into it; null before any copy.
export function lastMirrorLine(folder: SecondaryFolder | null): { ok: boolean; text: string; values: Record<string, string> } | null {
  if (!folder?.lastMirrorAt) return null;
  if (folder.lastMirrorError) {
    return { ok: false, text: "The second copy could not be written: {{error}}", values: { error: folder.lastMirrorError } };
  }
  return { ok: true, text: "Last second copy: {{time}}", values: { time: folder.lastMirrorAt } };
}

// The kinds of backup as the history names them; a kind this version does not know is
// shown as the backup names it.
export const kKindTexts: Record<string, string> = {
  scheduled: "Scheduled backup",
  manual: "Manual",
  pre_restore: "Before a restore",
  imported: "Imported backup",
  legacy: "Older backup",
  transferable: "Transferable",
};

export function kindText(kind: string): string {
  return kKindTexts[kind] ?? kind;
}
