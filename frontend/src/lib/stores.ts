// Reads of the settings and secrets stores that treat a missing or unreadable value as
// absent, so a page's decision never hangs on a store error.
import * as bridge from "../bridge";

export async function storageValue(key: string): Promise<unknown> {
  try {
    return (await bridge.GetStorage(key)) ?? null;
  } catch {
    return null;
  }
}

export async function secretValue(key: string): Promise<string | null> {
  try {
    const v = await bridge.GetSecret(key);
    return v ? v : null;
  } catch {
    return null;
  }
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}
