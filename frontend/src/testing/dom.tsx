// What page tests share: the browser pieces jsdom lacks, a fake program behind the
// bridge, and the page rendered with the window's providers.
import { MantineProvider } from "@mantine/core";
import { ModalsProvider } from "@mantine/modals";
import { Notifications } from "@mantine/notifications";
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { I18nextProvider } from "react-i18next";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { setBridge } from "../bridge";
import { i18n } from "../i18n";

if (typeof window !== "undefined") {
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener: () => undefined,
    removeListener: () => undefined,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
  window.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  window.HTMLElement.prototype.scrollIntoView ??= () => undefined;
}

export type Handler = (...args: unknown[]) => unknown;

// The program as a table of bound methods; a method it lacks fails as the real
// dispatcher does. Every call is recorded.
export function fakeProgram(methods: Record<string, Handler>, secrets = new Map<string, string>(), storage = new Map<string, unknown>()) {
  const calls: { method: string; args: unknown[] }[] = [];
  const listeners = new Map<string, Set<(data: unknown) => void>>();
  const table: Record<string, Handler> = {
    GetSecret: (k) => {
      if (!secrets.has(k as string)) throw new Error("secret not found");
      return secrets.get(k as string);
    },
    SetSecret: (k, v) => void secrets.set(k as string, v as string),
    DeleteSecret: (k) => void secrets.delete(k as string),
    GetStorage: (k) => storage.get(k as string) ?? null,
    SetStorage: (k, v) => void storage.set(k as string, v),
    DeleteStorage: (k) => void storage.delete(k as string),
    WindowSetSize: () => undefined,
    WindowMaximise: () => undefined,
    LogFrontendError: () => undefined,
    GetCurrentAppVersion: () => "1.0.17",
    ...methods,
  };
  setBridge({
    call: async <T,>(method: string, ...args: unknown[]) => {
      calls.push({ method, args });
      const fn = table[method];
      if (!fn) throw new Error(`unknown method "${method}"`);
      return (await fn(...args)) as T;
    },
    on: (event: string, fn: (data: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(fn);
      return () => void set.delete(fn);
    },
  });
  // Delivers an event of the program to the page's listeners.
  const emit = (event: string, data: unknown) => {
    for (const fn of [...(listeners.get(event) ?? [])]) fn(data);
  };
  return { calls, secrets, storage, emit, called: (m: string) => calls.filter((c) => c.method === m) };
}

function Where() {
  return <div data-testid="location">{useLocation().pathname}</div>;
}

// `path` may carry a query ("/manager/settings?section=clinic"), which the page reads.
export function renderAt(path: string, element: ReactElement, state?: unknown) {
  const [pathname, query] = path.split("?");
  const search = query === undefined ? "" : `?${query}`;
  return render(
    <I18nextProvider i18n={i18n}>
      {/* Without transitions a dialog's content is there as soon as the dialog is: a test
          never meets a frame whose content is still opening. */}
      <MantineProvider env="test">
        <ModalsProvider>
          <Notifications />
          <MemoryRouter initialEntries={[{ pathname, search, state }]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
            <Routes>
              <Route path={pathname.startsWith("/manager") ? "/manager/*" : pathname} element={element} />
              <Route path="*" element={<Where />} />
            </Routes>
          </MemoryRouter>
        </ModalsProvider>
      </MantineProvider>
    </I18nextProvider>,
  );
}
