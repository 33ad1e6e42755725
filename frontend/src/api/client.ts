// The request client: every call to the clinic server goes through the relay methods
// of the program with the station's session token and the employee's token. Answers are
// never thrown: a refusal or a failure is an answer with its status.
import * as bridge from "../bridge";
import type { RelayResponse } from "../bridge/types";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";

export type ApiAnswer<T = unknown> = RelayResponse<T>;
export type Headers = Record<string, string>;
export type QueryValues = Record<string, string | number | boolean | null | undefined>;

// What the client needs from the program and from the window's state; tests give fakes.
export interface ClientDeps {
  GetSecret(key: string): Promise<string>;
  SetSecret(key: string, value: string): Promise<void>;
  DeleteSecret(key: string): Promise<void>;
  PerformHandshake(address: string): Promise<{ token?: string } | null>;
  MakeGetRequest(url: string, headers: Headers): Promise<RelayResponse>;
  MakePostRequest(url: string, body: unknown, headers: Headers): Promise<RelayResponse>;
  MakePostFormDataRequest(url: string, fields: Record<string, unknown>, headers: Headers): Promise<RelayResponse>;
  MakeDeleteRequest(url: string, headers: Headers): Promise<RelayResponse>;
  serverAddress(): string | null;
  signedIn(): boolean;
  // Marks the session signed out and raises sessionExpired.
  endSession(): void;
}

const kStationRefusals = new Set(["Authorization header required", "Invalid or expired token"]);
// The last one answers a token issued before the account's password changed.
const kEmployeeRefusals = new Set([
  "Employee authentication required",
  "Invalid or expired session",
  "Session expired, please log in again",
]);

// A secret that is missing reads as absent, whether the store answers empty or refuses.
export async function readSecret(deps: Pick<ClientDeps, "GetSecret">, key: string): Promise<string | null> {
  try {
    const value = await deps.GetSecret(key);
    return value ? value : null;
  } catch {
    return null;
  }
}

// A number field whose text reads as no number hands its form NaN, which JSON would send
// as null: the server would then keep or clear the value the user sees typed. Such a body
// is refused here, before it leaves.
export const kUnreadableNumber = "A number in this form cannot be read: correct the field marked in red";

export function holdsUnreadableNumber(value: unknown): boolean {
  if (typeof value === "number") return !Number.isFinite(value);
  if (Array.isArray(value)) return value.some(holdsUnreadableNumber);
  if (value && typeof value === "object") return Object.values(value).some(holdsUnreadableNumber);
  return false;
}

export interface RequestClient {
  Get<T = unknown>(path: string, query?: QueryValues, headers?: Headers): Promise<ApiAnswer<T>>;
  Post<T = unknown>(path: string, body: unknown, headers?: Headers): Promise<ApiAnswer<T>>;
  PostFormData<T = unknown>(path: string, form: Record<string, unknown>, headers?: Headers): Promise<ApiAnswer<T>>;
  Delete<T = unknown>(path: string, headers?: Headers): Promise<ApiAnswer<T>>;
  // Pairs again with the server in use; concurrent callers share one pairing.
  pairAgain(): Promise<boolean>;
}

export function createRequestClient(deps: ClientDeps): RequestClient {
  let pairing: Promise<boolean> | null = null;

  function pairAgain(): Promise<boolean> {
    if (pairing) return pairing;
    pairing = (async () => {
      const address = deps.serverAddress();
      if (!address) return false;
      try {
        const reply = await deps.PerformHandshake(address);
        if (!reply?.token) return false;
        await deps.SetSecret("serverAuthToken", reply.token);
        return true;
      } catch {
        return false;
      }
    })().finally(() => {
      pairing = null;
    });
    return pairing;
  }

  async function headersFor(form: boolean, extra?: Headers): Promise<Headers> {
    const headers: Headers = form ? {} : { "Content-Type": "application/json" };
    Object.assign(headers, extra ?? {});
    const [station, employee] = await Promise.all([
      readSecret(deps, "serverAuthToken"),
      readSecret(deps, "accessToken"),
    ]);
    if (station) headers["Authorization"] = `Bearer ${station}`;
    if (employee) headers["X-USER-TOKEN"] = `Bearer ${employee}`;
    return headers;
  }

  async function send<T>(
    path: string,
    form: boolean,
    extra: Headers | undefined,
    relay: (url: string, headers: Headers) => Promise<RelayResponse>,
  ): Promise<ApiAnswer<T>> {
    const address = deps.serverAddress();
    if (!address) return { status: 500, error: "No server address found" };
    const url = `https://${address}/api/v1/${path.replace(/^\/+/, "")}`;
    try {
      let answer = await relay(url, await headersFor(form, extra));
      if (!answer) throw new Error("empty relay answer");
      if (answer.status === 401 && kStationRefusals.has(answer.error ?? "")) {
        if (await pairAgain()) {
          answer = await relay(url, await headersFor(form, extra));
          if (!answer) throw new Error("empty relay answer");
        }
      }
      if (answer.status === 401 && kEmployeeRefusals.has(answer.error ?? "") && deps.signedIn()) {
        deps.endSession();
        try {
          await deps.DeleteSecret("accessToken");
        } catch {
          // The session is over in this window either way.
        }
      }
      return answer as ApiAnswer<T>;
    } catch (e) {
      console.error("request failed", path, e);
      return { status: 500, error: "Network request failed" };
    }
  }

  return {
    pairAgain,
    Get(path, query, headers) {
      const params = new URLSearchParams();
      for (const [k, v] of Object.entries(query ?? {})) {
        if (v !== undefined && v !== null) params.append(k, String(v));
      }
      const text = params.toString();
      const full = text ? `${path}?${text}` : path;
      return send(full, false, headers, (url, h) => deps.MakeGetRequest(url, h));
    },
    Post(path, body, headers) {
      if (holdsUnreadableNumber(body)) return Promise.resolve({ status: 400, error: kUnreadableNumber });
      return send(path, false, headers, (url, h) => deps.MakePostRequest(url, body, h));
    },
    PostFormData(path, form, headers) {
      return send(path, true, headers, (url, h) => deps.MakePostFormDataRequest(url, form, h));
    },
    Delete(path, headers) {
      return send(path, false, headers, (url, h) => deps.MakeDeleteRequest(url, h));
    },
  };
}

// The window's one client, over the program and the shared state.
export const api: RequestClient = createRequestClient({
  GetSecret: bridge.GetSecret,
  SetSecret: bridge.SetSecret,
  DeleteSecret: bridge.DeleteSecret,
  PerformHandshake: bridge.PerformHandshake,
  MakeGetRequest: bridge.MakeGetRequest,
  MakePostRequest: bridge.MakePostRequest,
  MakePostFormDataRequest: bridge.MakePostFormDataRequest,
  MakeDeleteRequest: bridge.MakeDeleteRequest,
  serverAddress: () => stationStore.get().server?.address ?? null,
  signedIn: () => sessionStore.get().authenticated,
  endSession: () => sessionStore.set({ authenticated: false, sessionExpired: true }),
});
