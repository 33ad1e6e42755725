// Employee sessions: login, the practitioner lists that follow it, and logout.
import { api } from "../api/client";
import * as bridge from "../bridge";
import { entityKey } from "../live/entities";
import { queryClient } from "./queryClient";
import { sessionStore, type SessionUser } from "./session";

export type LoginOutcome = { ok: true; user: SessionUser } | { ok: false; error: string };

export async function loadPractitioners(): Promise<void> {
  const [count, list, me] = await Promise.all([
    api.Get<number | { count?: number }>("practitioners/active-count"),
    api.Get<{ practitioners?: unknown[] }>("practitioners/list"),
    api.Get<unknown>("practitioners/me"),
  ]);
  if (count.status === 200) {
    const n = typeof count.data === "number" ? count.data : (count.data?.count ?? 0);
    queryClient.setQueryData(entityKey("practitionerActiveCount"), n);
  }
  if (list.status === 200) queryClient.setQueryData(entityKey("practitioners"), list.data?.practitioners ?? []);
  queryClient.setQueryData(entityKey("myPractitioner"), me.status === 200 ? (me.data ?? null) : null);
}

// Checks the form's values, then logs in with the user name trimmed and lower-cased.
export async function login(username: string, password: string): Promise<LoginOutcome> {
  if (username.trim().length < 3) return { ok: false, error: "Employee ID must be at least 3 characters long" };
  if (password.length < 4) return { ok: false, error: "Password must be at least 4 characters long" };
  const answer = await api.Post<{ token?: string; employee?: SessionUser }>("auth/login", {
    username: username.trim().toLowerCase(),
    password,
  });
  if (answer.status !== 200) return { ok: false, error: answer.message || "Failed to login" };
  const token = answer.data?.token;
  const employee = answer.data?.employee;
  if (!token || !employee) return { ok: false, error: "no data returned" };
  await bridge.SetSecret("accessToken", token);
  sessionStore.set({ authenticated: true, user: employee, sessionExpired: false });
  await loadPractitioners();
  return { ok: true, user: employee };
}

// No server call: the token is forgotten here and expires on its own.
export async function logout(): Promise<void> {
  try {
    await bridge.DeleteSecret("accessToken");
  } catch {
    // Signed out in this window either way.
  }
  sessionStore.set({ authenticated: false, user: null, sessionExpired: false });
  for (const list of ["practitioners", "practitionerActiveCount", "myPractitioner"]) {
    queryClient.removeQueries({ queryKey: entityKey(list) });
  }
}
