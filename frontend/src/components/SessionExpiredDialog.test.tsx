// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { api } from "../api/client";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";
import { fakeProgram, renderAt } from "../testing/dom";
import { SessionExpiredDialog } from "./SessionExpiredDialog";

afterEach(cleanup);

it("a refused session opens the dialog naming the user; signing in again closes it on the same page", async () => {
  const employee = { id: 1, uuid: "e1", username: "amina", role: { id: 3, name: "assistant", created_at: "" } };
  let refuse = true;
  const program = fakeProgram(
    {
      MakeGetRequest: () => (refuse ? { status: 401, error: "Invalid or expired session" } : { status: 200, data: {} }),
      MakePostRequest: () => ({ status: 200, data: { token: "fresh", employee } }),
    },
    new Map([["accessToken", "old"]]),
  );
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({ authenticated: true, sessionExpired: false, user: { ...employee, employeeNumber: 1, fullName: "Amina", isActive: true, createdAt: "", updatedAt: "" } });
  renderAt("/assistant/dashboard", <SessionExpiredDialog />);

  await api.Get("whoami");
  await screen.findByText("Your session has ended");
  expect(screen.getByText(/amina/)).toBeTruthy();
  expect(program.secrets.has("accessToken")).toBe(false);

  refuse = false;
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: "secret1" } });
  fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
  await screen.findByText("Signed back in");
  await waitFor(() => expect(screen.queryByText("Your session has ended")).toBeNull());
  expect(program.secrets.get("accessToken")).toBe("fresh");
  expect(sessionStore.get().authenticated).toBe(true);
});
