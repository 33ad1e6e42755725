// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { notifications } from "@mantine/notifications";
import { afterEach, describe, expect, it } from "vitest";
import { fakeProgram, renderAt } from "../testing/dom";
import { checkForUpdate, UpdateDialog, updateStore } from "./UpdateDialog";

afterEach(() => {
  cleanup();
  notifications.clean();
  updateStore.set({ offer: null });
});

const kRestartNote = "Installing restarts this computer's Norvessa. The other computers lose the connection for a moment and reconnect by themselves.";
const release = { version: "1.0.18", releaseDate: "2026-12-01", downloadUrl: "https://x/p", releaseNotes: "Faster start\n<img src=x onerror=alert(1)>" };
const credentials = (mode: string) => new Map([["account_id", "a"], ["api_key", "k"], ["server_mode", mode]]);
const frame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));

describe("update dialog", () => {
  it.each([
    ["server", true],
    ["client", false],
  ])("on a %s station the restart note shows: %s", async (mode, shown) => {
    const program = fakeProgram({ CheckForUpdate: () => release }, credentials(mode));
    renderAt("/", <UpdateDialog />);
    await act(checkForUpdate);
    await screen.findByTestId("update-dialog");
    expect(program.called("CheckForUpdate")[0].args).toEqual(["a", "k"]);
    expect(!!screen.queryByText(kRestartNote)).toBe(shown);
    // Release notes are text: the markup is shown, not run.
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
  });

  it.each([
    ["no release", null],
    ["a check that fails", () => Promise.reject(new Error("offline"))],
  ])("%s shows nothing", async (_, answer) => {
    fakeProgram({ CheckForUpdate: typeof answer === "function" ? answer : () => answer }, credentials("server"));
    renderAt("/", <UpdateDialog />);
    await act(checkForUpdate);
    expect(screen.queryByTestId("update-dialog")).toBeNull();
  });

  it("Later stores the dismissed version; a mandatory offer has no Later", async () => {
    const program = fakeProgram({ CheckForUpdate: () => release }, credentials("client"));
    renderAt("/", <UpdateDialog />);
    await act(checkForUpdate);
    fireEvent.click(await screen.findByRole("button", { name: "Later" }));
    await waitFor(() => expect(screen.queryByTestId("update-dialog")).toBeNull());
    expect(program.storage.get("dismissedUpdate")).toBe("1.0.18");

    fakeProgram({ CheckForUpdate: () => ({ ...release, version: "2.0.0" }) }, credentials("client"), new Map([["dismissedUpdate", "2.0.0"]]));
    await act(checkForUpdate);
    await screen.findByText("Required update");
    expect(screen.queryByRole("button", { name: "Later" })).toBeNull();
  });

  it("shows the progress, the warning from when it comes, and the error with its text; Install waits while it runs", async () => {
    const program = fakeProgram({ CheckForUpdate: () => release, DownloadAndInstall: () => new Promise(() => undefined) }, credentials("server"));
    renderAt("/", <UpdateDialog />);
    await act(checkForUpdate);
    const install = await screen.findByRole("button", { name: "Install" });
    fireEvent.click(install);
    await waitFor(() => expect(install).toHaveProperty("disabled", true));

    act(() => program.emit("update:progress", { state: "downloading", progress: 50, bytesDone: 31457280, bytesTotal: 62914560 }));
    await frame();
    expect(screen.getByTestId("update-bytes").textContent).toBe("30.0 MB / 60.0 MB (50%)");
    expect(screen.queryByTestId("update-warning")).toBeNull();

    const warning = "The backup before the update failed: no space. The update goes on; the earlier backups are kept.";
    act(() => program.emit("update:progress", { state: "backing_up", progress: 100, warning }));
    await frame();
    expect(screen.getByTestId("update-progress").dataset.state).toBe("backing_up");
    expect(screen.getByTestId("update-warning").textContent).toBe(warning);

    act(() => program.emit("update:progress", { state: "error", progress: 0, error: "this program cannot install updates yet", warning }));
    await frame();
    expect(screen.getByTestId("update-error").textContent).toContain("this program cannot install updates yet");
    expect(screen.getByTestId("update-warning")).toBeTruthy();
  });

  it("a refused call is shown as it comes", async () => {
    fakeProgram(
      { CheckForUpdate: () => release, DownloadAndInstall: () => Promise.reject(new Error("An update can't start while a restore is being prepared")) },
      credentials("server"),
    );
    renderAt("/", <UpdateDialog />);
    await act(checkForUpdate);
    fireEvent.click(await screen.findByRole("button", { name: "Install" }));
    expect((await screen.findByTestId("update-error")).textContent).toContain("An update can't start while a restore is being prepared");
    expect(screen.getByRole("button", { name: "Install" })).toHaveProperty("disabled", false);
  });

  it.each([
    ["a rolled-back update", { state: "error", progress: 0, error: "the update to 1.0.18 didn't start, so 1.0.17 was put back" }, true],
    ["nothing left", { state: "idle", progress: 0 }, false],
  ])("at start, %s is reported before the check", async (_, status, shown) => {
    const program = fakeProgram({ GetUpdateStatus: () => status, CheckForUpdate: () => null }, credentials("client"));
    renderAt("/", <UpdateDialog />);
    await act(checkForUpdate);
    expect(!!screen.queryByText("the update to 1.0.18 didn't start, so 1.0.17 was put back")).toBe(shown);
    expect(program.calls.map((c) => c.method).filter((m) => m.endsWith("Update") || m === "GetUpdateStatus")).toEqual(["GetUpdateStatus", "CheckForUpdate"]);
  });
});
