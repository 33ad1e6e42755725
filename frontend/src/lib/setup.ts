// Pure rules of the station's set-up and sessions.

export const kKnownHostsLimit = 5;

// `knownServerIPs`: the newest host first, no repeats, at most five. A stored value that
// is not a JSON array of texts counts as empty.
export function parseKnownHosts(stored: string | null): string[] {
  if (!stored) return [];
  try {
    const value: unknown = JSON.parse(stored);
    if (!Array.isArray(value) || !value.every((v) => typeof v === "string")) return [];
    return value as string[];
  } catch {
    return [];
  }
}

export function rememberHost(known: string[], host: string): string[] {
  return [host, ...known.filter((h) => h !== host)].slice(0, kKnownHostsLimit);
}

// The host of an address "host:port".
export function hostOf(address: string): string {
  const colon = address.indexOf(":");
  return colon < 0 ? address : address.slice(0, colon);
}

export const kOnboardingSteps = ["Device", "Administrator", "Clinic", "Workstation", "Complete"] as const;

export function isOnboardingStep(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 4;
}

// The step the set-up resumes at, as the start page leaves it.
export function resumeStep(stored: unknown, restoredFromBackup: boolean): number {
  if (restoredFromBackup) return 3;
  return isOnboardingStep(stored) ? stored : 0;
}

export type AreaBase = "/manager" | "/doctor" | "/assistant";

export function areaBase(role: string | undefined): AreaBase {
  if (role === "admin" || role === "manager") return "/manager";
  if (role === "doctor") return "/doctor";
  return "/assistant";
}

// Where a login lands: an unknown role goes to the manager's dashboard, though its area
// base stays /assistant.
export function landingPath(role: string | undefined): string {
  if (role === "assistant") return "/assistant/dashboard";
  if (role === "doctor") return "/doctor/dashboard";
  return "/manager/dashboard";
}
