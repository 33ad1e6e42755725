// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within, configure } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Station } from "../../bridge/types";
import { sessionStore } from "../../state/session";
import { defaultStation, stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { SettingsPage } from "./SettingsPage";
import { checkDevice, completeStation } from "./device";

// A loaded machine renders slowly; the waits allow for it.
configure({ asyncUtilTimeout: 8000 });

const kBase = "https://127.0.0.1:14678/api/v1/";
const kMachine = "3f2a9c1e-77b0-4d2e-9a41-0c5e8b7d6f10";
const route = (url: unknown) => String(url).replace(kBase, "");
const kSelf = { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true };
const kRemote = { ...kSelf, server_id: "srv-1", address: "127.0.0.1:14678" };

const stored: Station = {
  id: 4,
  uuid: kMachine,
  name: "Accueil",
  isPrimary: false,
  settings: { printing: { printerName: "EPSON-TM", paperSize: "A5", printPrescriptionAutomatically: true, includeClinicHeader: false, includeSignatureArea: true, copies: 3 } },
};

beforeEach(() => {
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "amina", employeeNumber: 1, fullName: "Amina B.", role: { id: 1, name: "admin", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  stationStore.set({ station: null });
});
afterEach(cleanup);

describe("the device checks", () => {
  const printing = defaultStation(kMachine).settings.printing;
  it.each([
    ["a name and one copy", "Accueil", 1, {}],
    ["five copies", "Accueil", 5, {}],
    ["an empty name", "", 1, { name: "Workstation name is required" }],
    ["a name of blanks", "   ", 1, { name: "Workstation name is required" }],
    ["no copy", "Accueil", 0, { copies: "Copies must be a whole number from 1 to 5" }],
    ["six copies", "Accueil", 6, { copies: "Copies must be a whole number from 1 to 5" }],
    ["half a copy", "Accueil", 1.5, { copies: "Copies must be a whole number from 1 to 5" }],
    ["a cleared copies field", "Accueil", Number.NaN, { copies: "Copies must be a whole number from 1 to 5" }],
  ])("%s", (_, name, copies, expected) => {
    expect(checkDevice({ name, settings: { printing: { ...printing, copies } } })).toEqual(expected);
  });

  it("reads a stored record whole, with the defaults for what it lacks and A4 for an unknown paper", () => {
    const partial = { name: "Labo", isPrimary: false, settings: { printing: { paperSize: "Letter", copies: 2 } } } as unknown as Station;
    expect(completeStation(kMachine, partial).settings.printing).toEqual({
      printerName: "",
      paperSize: "A4",
      printPrescriptionAutomatically: false,
      includeClinicHeader: true,
      includeSignatureArea: true,
      copies: 2,
    });
    expect(completeStation(kMachine, null)).toEqual(defaultStation(kMachine));
  });
});

function deviceProgram(extra: Record<string, (...args: unknown[]) => unknown> = {}) {
  return fakeProgram({
    GetDeviceID: () => ({ machine_id: kMachine }),
    ListPrinters: () => [{ name: "EPSON-TM", isDefault: true }, { name: "HP-Office" }],
    IsAutostartEnabled: () => false,
    EnableAutostart: () => undefined,
    DisableAutostart: () => undefined,
    ...extra,
  });
}

async function openDevice() {
  renderAt("/manager/settings?section=device", <SettingsPage />);
  return screen.findByTestId("device-section");
}

describe("the device section", () => {
  it("on the server station reads and saves through the program, and the window's station follows at once", async () => {
    stationStore.set({ stationIsServer: true, server: kSelf });
    const saved: unknown[] = [];
    const program = deviceProgram({
      GetStationByUUID: () => ({ success: true, message: "Station retrieved successfully", data: { station: stored } }),
      CreateOrUpdateStation: (request) => {
        saved.push(request);
        return { success: true, message: "Station updated successfully", data: { id: 4, uuid: kMachine } };
      },
    });
    const section = await openDevice();
    expect((within(section).getByTestId("device-id") as HTMLInputElement).value).toBe(kMachine);
    screen.getByText("Derived from this computer and cannot be edited.");
    expect((screen.getByTestId("device-paper") as HTMLInputElement).value).toBe("A5");
    fireEvent.change(screen.getByTestId("device-copies"), { target: { value: "2" } });
    fireEvent.change(screen.getByRole("textbox", { name: /Workstation name/ }), { target: { value: "  Accueil 2 " } });
    fireEvent.click(screen.getByTestId("device-save"));
    await screen.findByText("Device settings saved");
    expect(program.called("GetStationByUUID")[0].args).toEqual([kMachine]);
    expect(saved).toEqual([{ uuid: kMachine, name: "Accueil 2", isPrimary: false, settings: { printing: { ...stored.settings.printing, copies: 2 } } }]);
    expect(program.called("MakeGetRequest")).toEqual([]);
    expect(stationStore.get().station?.settings.printing).toMatchObject({ copies: 2, paperSize: "A5", printerName: "EPSON-TM" });
    expect(stationStore.get().station?.name).toBe("Accueil 2");
  });

  it("on a workstation asks the server, starts a machine it has no record of from the defaults, and keeps the window's station when the save is refused", async () => {
    stationStore.set({ stationIsServer: false, server: kRemote });
    const posts: { path: string; body: unknown }[] = [];
    let refuse = true;
    const program = deviceProgram({
      MakeGetRequest: (url) => (route(url) === `stations/uuid/${kMachine}` ? { status: 404, error: "not found", message: "Station not found" } : { status: 500, error: "unexpected" }),
      MakePostRequest: (url, body) => {
        posts.push({ path: route(url), body });
        return refuse ? { status: 400, error: "", message: "Station name must be at least 2 characters" } : { status: 200, data: { id: 9, uuid: kMachine } };
      },
    });
    await openDevice();
    expect((screen.getByRole("textbox", { name: /Workstation name/ }) as HTMLInputElement).value).toBe("Main Workstation");
    expect((screen.getByTestId("device-paper") as HTMLInputElement).value).toBe("A4");
    fireEvent.change(screen.getByRole("textbox", { name: /Workstation name/ }), { target: { value: "X" } });
    fireEvent.click(screen.getByTestId("device-save"));
    await within(await screen.findByTestId("device-problem")).findByText("Station name must be at least 2 characters");
    expect(stationStore.get().station).toBeNull();
    refuse = false;
    fireEvent.change(screen.getByRole("textbox", { name: /Workstation name/ }), { target: { value: "Salle 2" } });
    fireEvent.click(screen.getByTestId("device-save"));
    await screen.findByText("Device settings saved");
    expect(posts.map((p) => p.path)).toEqual(["stations/upsert", "stations/upsert"]);
    expect(posts[1].body).toMatchObject({ uuid: kMachine, name: "Salle 2", isPrimary: true, settings: { printing: { copies: 1, paperSize: "A4" } } });
    expect(program.called("CreateOrUpdateStation")).toEqual([]);
    expect(stationStore.get().station?.name).toBe("Salle 2");
  });

  it("sends nothing for a form that fails its checks", async () => {
    stationStore.set({ stationIsServer: true, server: kSelf });
    const program = deviceProgram({ GetStationByUUID: () => ({ success: true, data: { station: stored } }), CreateOrUpdateStation: () => ({ success: true }) });
    await openDevice();
    fireEvent.change(screen.getByRole("textbox", { name: /Workstation name/ }), { target: { value: "" } });
    fireEvent.change(screen.getByTestId("device-copies"), { target: { value: "6" } });
    fireEvent.click(screen.getByTestId("device-save"));
    await screen.findByText("Workstation name is required");
    screen.getByText("Copies must be a whole number from 1 to 5");
    expect(program.called("CreateOrUpdateStation")).toEqual([]);
  });

  it.each([
    ["no printer chosen", "", undefined, "Please select a printer first", 0],
    ["a printer that prints", "EPSON-TM", undefined, "Test page sent to printer", 1],
    ["a printer that refuses", "EPSON-TM", "failed to open printer \"EPSON-TM\": not found", "Failed to test printer", 1],
  ])("a test page with %s", async (_, printerName, failure, said, calls) => {
    stationStore.set({ stationIsServer: true, server: kSelf });
    const program = deviceProgram({
      GetStationByUUID: () => ({ success: true, data: { station: { ...stored, settings: { printing: { ...stored.settings.printing, printerName } } } } }),
      TestPrint: () => {
        if (failure) throw new Error(failure);
      },
    });
    await openDevice();
    fireEvent.click(screen.getByTestId("device-test-page"));
    await screen.findByText(said);
    expect(program.called("TestPrint").map((c) => c.args)).toEqual(calls ? [[printerName]] : []);
  });

  it("shows a refused read as the program says it, and starts with the computer when switched on", async () => {
    stationStore.set({ stationIsServer: true, server: kSelf });
    let readFails = true;
    const program = deviceProgram({
      GetStationByUUID: () => (readFails ? { success: false, message: "Failed to retrieve station", error: "database is locked" } : { success: true, data: { station: stored } }),
    });
    renderAt("/manager/settings?section=device", <SettingsPage />);
    await within(await screen.findByTestId("device-error")).findByText("Failed to retrieve station");
    cleanup();
    readFails = false;
    await openDevice();
    fireEvent.click(screen.getByTestId("device-autostart"));
    await waitFor(() => expect(program.called("EnableAutostart")).toHaveLength(1));
    expect((screen.getByTestId("device-autostart") as HTMLInputElement).checked).toBe(true);
  });

  it("a computer without a printer service says so in words, with the system's own text below; copies beyond 5 are refused, not moved", async () => {
    stationStore.set({ stationIsServer: true, server: kSelf });
    const saved: unknown[] = [];
    deviceProgram({
      ListPrinters: () => Promise.reject(new Error("failed to list printers: Bad file descriptor")),
      GetStationByUUID: () => ({ success: true, message: "Station retrieved successfully", data: { station: stored } }),
      CreateOrUpdateStation: (request) => void saved.push(request),
    });
    await openDevice();
    await screen.findByText("No printer service on this computer");
    expect(screen.getByTestId("device-printers-detail").textContent).toBe("failed to list printers: Bad file descriptor");
    const copies = screen.getByTestId("device-copies");
    fireEvent.change(copies, { target: { value: "7" } });
    fireEvent.blur(copies);
    expect((copies as HTMLInputElement).value).toBe("7");
    fireEvent.click(screen.getByTestId("device-save"));
    await screen.findByText("Copies must be a whole number from 1 to 5");
    expect(saved).toEqual([]);
  });
});
