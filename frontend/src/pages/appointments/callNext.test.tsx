// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { callNextStore } from "../../live/live";
import { entityKey } from "../../live/entities";
import { queryClient } from "../../state/queryClient";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { RoleFrame } from "../RoleFrame";
import { CallNextButton } from "./CallNext";

const route = (url: unknown) => String(url).replace("https://127.0.0.1:14678/api/v1/", "");
const user = (role: string) => ({ id: 1, uuid: "e1", username: "u", employeeNumber: 2, fullName: "U", role: { id: 2, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" });

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
});
afterEach(() => {
  cleanup();
  callNextStore.set({ call: null });
  queryClient.removeQueries({ queryKey: entityKey("myPractitioner") });
});

it("the doctor calls with their own practitioner profile", async () => {
  sessionStore.set({ authenticated: true, sessionExpired: false, user: user("doctor") });
  queryClient.setQueryData(entityKey("myPractitioner"), { uuid: "dr-1", fullName: "Dr Salima Ouali" });
  const posts: { path: string; body: unknown }[] = [];
  fakeProgram({
    MakePostRequest: (url, body) => {
      posts.push({ path: route(url), body });
      return { status: 200, message: "Next patient found", data: { called: true, appointment: { uuid: "a1", patientName: "Saadi Nour" } } };
    },
  });
  renderAt("/doctor/appointments", <CallNextButton />);
  fireEvent.click(await screen.findByRole("button", { name: "Call the next patient" }));
  await screen.findByText("Saadi Nour is called in");
  expect(posts).toEqual([{ path: "appointments/call-next", body: { practitionerUuid: "dr-1" } }]);
});

it("the assistant's dialog starts the called visit's consultation and closes", async () => {
  sessionStore.set({ authenticated: true, sessionExpired: false, user: user("assistant") });
  const posts: { path: string; body: unknown }[] = [];
  fakeProgram({
    WSConnect: () => undefined,
    WSSend: () => undefined,
    WSDisconnect: () => undefined,
    MakeGetRequest: () => ({ status: 200, data: [] }),
    MakePostRequest: (url, body) => {
      posts.push({ path: route(url), body });
      return { status: 200, message: "Appointment updated successfully", data: { uuid: "a1", status: "in_consultation" } };
    },
  });
  renderAt("/assistant/dashboard", <RoleFrame />);
  callNextStore.set({ call: { uuid: "a1", patientName: "Saadi Nour", practitionerName: "Dr Salima Ouali" } });
  const dialog = await screen.findByRole("dialog", {}, { timeout: 10000 });
  within(dialog).getByText("Saadi Nour to Dr Salima Ouali");
  fireEvent.click(within(dialog).getByRole("button", { name: "Start Consultation" }));
  await waitFor(() => expect(callNextStore.get().call).toBeNull());
  expect(posts.filter((p) => p.path === "appointments/status")).toEqual([{ path: "appointments/status", body: { uuid: "a1", status: "in_consultation" } }]);
}, 30000);
