// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { backupBusyStore } from "../../lib/backupProgress";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { BackupSection } from "./BackupSection";

const kRuns = [
  { uuid: "r2", kind: "manual", origin: "local", filePath: "/b/2.zip", sizeBytes: 3 * 1024 * 1024, status: "completed", createdAt: "2026-12-16T09:00:00.000000000Z", stationName: "reception-pc", restoredAt: "2026-12-16T10:00:00.000Z" },
  { uuid: "r1", kind: "scheduled", origin: "local", filePath: "/b/1.zip", sizeBytes: 0, status: "failed", error: "no space left on device", createdAt: "2026-12-15T09:00:00.000000000Z" },
];

function asWorkstation() {
  stationStore.set({
    stationIsServer: false,
    isServerRunning: false,
    server: { server_id: "s", address: "10.0.0.5:14678", port: 14678, host: "10.0.0.5", version: "", last_seen: "", is_online: true },
  });
}

// The server's backup paths as a workstation reaches them; `run` answers backup/run.
function serverPaths(run: () => unknown = () => ({ status: 200, data: kRuns[0] })) {
  const posts: { route: string; body: unknown }[] = [];
  const program = fakeProgram(
    {
      MakeGetRequest: (url) => {
        const route = String(url).split("/api/v1/")[1];
        if (route === "backup/runs") return { status: 200, data: kRuns };
        if (route === "backup/nag-days") return { status: 200, data: 30 };
        return { status: 404, error: "not found" };
      },
      MakePostRequest: (url, body) => {
        const route = String(url).split("/api/v1/")[1];
        posts.push({ route, body });
        return route === "backup/run" ? run() : { status: 200, data: 45 };
      },
      GetSecondaryBackupFolder: () => ({ success: true, message: "Secondary backup folder retrieved", data: "" }),
    },
    new Map([["accessToken", "emp"]]),
  );
  return { program, posts };
}

afterEach(() => {
  cleanup();
  backupBusyStore.set({ progress: null, startedAt: 0 });
});

describe("the Backup section", () => {
  it("lists the history with the kind, size, status, error, computer and restored mark", async () => {
    asWorkstation();
    serverPaths();
    renderAt("/manager/settings?section=backup", <BackupSection />);
    const rows = await screen.findAllByTestId("backup-run");
    expect(rows).toHaveLength(2);
    expect(within(rows[0]).getByTestId("backup-run-station").textContent).toBe("reception-pc");
    expect(within(rows[0]).getByTestId("backup-run-restored")).toBeTruthy();
    expect(within(rows[0]).getByText("3.0 MB")).toBeTruthy();
    expect(within(rows[1]).getByTestId("backup-run-error").textContent).toBe("no space left on device");
    expect(within(rows[1]).getByTestId("backup-run-station").textContent).toBe("—");
  });

  it("refuses passwords that differ before any call", async () => {
    asWorkstation();
    const { posts } = serverPaths();
    renderAt("/manager/settings?section=backup", <BackupSection />);
    await screen.findAllByTestId("backup-run");
    fireEvent.change(screen.getByTestId("transferable-password"), { target: { value: "s3cret" } });
    fireEvent.change(screen.getByTestId("transferable-password-again"), { target: { value: "s3cre7" } });
    fireEvent.click(screen.getByTestId("transferable-make"));
    await screen.findByText("The passwords don't match");
    expect(posts).toEqual([]);
  });

  it.each(["0", "366", "4.5", "abc"])("refuses the reminder period %j before any call", async (typed) => {
    asWorkstation();
    const { posts } = serverPaths();
    renderAt("/manager/settings?section=backup", <BackupSection />);
    const input = await screen.findByTestId("nag-days-input");
    await waitFor(() => expect((input as HTMLInputElement).value).toBe("30"));
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.click(screen.getByTestId("nag-days-save"));
    await screen.findByText("Choose a period between 1 and 365 days");
    expect(posts).toEqual([]);
  });

  it("sends a period of 45 days to the server", async () => {
    asWorkstation();
    const { posts } = serverPaths();
    renderAt("/manager/settings?section=backup", <BackupSection />);
    const input = await screen.findByTestId("nag-days-input");
    await waitFor(() => expect((input as HTMLInputElement).value).toBe("30"));
    fireEvent.change(input, { target: { value: "45" } });
    fireEvent.click(screen.getByTestId("nag-days-save"));
    await waitFor(() => expect(posts).toEqual([{ route: "backup/nag-days", body: { days: 45 } }]));
  });

  it("on a workstation shows the operation and its elapsed time until the answer, with the button disabled", async () => {
    asWorkstation();
    let answer: (v: unknown) => void = () => undefined;
    const { posts } = serverPaths(() => new Promise((r) => (answer = r)));
    renderAt("/manager/settings?section=backup", <BackupSection />);
    await screen.findAllByTestId("backup-run");
    fireEvent.click(screen.getByTestId("backup-now"));
    await screen.findByTestId("backup-progress-elapsed");
    expect(screen.getByText("Backing up the clinic")).toBeTruthy();
    expect((screen.getByTestId("backup-now") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId("backup-now"));
    answer({ status: 400, message: "Failed to bundle the backup", error: "disk full" });
    await screen.findByTestId("backup-run-failure");
    expect(screen.getByTestId("backup-run-failure").textContent).toContain("disk full");
    expect(screen.queryByTestId("backup-progress")).toBeNull();
    expect(posts.filter((p) => p.route === "backup/run")).toHaveLength(1);
  });

  it("on the server station makes the transferable backup through the program with the token, keeping no password after the answer", async () => {
    stationStore.set({ stationIsServer: true, isServerRunning: true, server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
    const program = fakeProgram(
      {
        ListBackupRuns: () => ({ success: true, data: kRuns }),
        GetTransferableBackupNagDays: () => ({ success: true, data: 30 }),
        GetSecondaryBackupFolder: () => ({ success: true, data: "" }),
        GenerateTransferableBackup: () => ({ success: false, message: "Incorrect password", error: "incorrect password", data: "" }),
      },
      new Map([["accessToken", "emp"]]),
    );
    renderAt("/manager/settings?section=backup&focus=transferable", <BackupSection />);
    expect((await screen.findByTestId("backup-transferable")).getAttribute("data-focused")).toBe("true");
    fireEvent.change(screen.getByTestId("transferable-password"), { target: { value: "s3cret" } });
    fireEvent.change(screen.getByTestId("transferable-password-again"), { target: { value: "s3cret" } });
    fireEvent.click(screen.getByTestId("transferable-make"));
    await screen.findByTestId("transferable-error");
    expect(screen.getByTestId("transferable-error").textContent).toContain("Incorrect password");
    expect(program.called("GenerateTransferableBackup").map((c) => c.args)).toEqual([["emp", "s3cret"]]);
    expect((screen.getByTestId("transferable-password") as HTMLInputElement).value).toBe("");
    expect((screen.getByTestId("transferable-password-again") as HTMLInputElement).value).toBe("");
    expect(program.called("MakePostRequest")).toHaveLength(0);
  });

  it("on a workstation lists the server's history without restore actions, and still restores a file or the cloud copy", async () => {
    asWorkstation();
    serverPaths();
    renderAt("/manager/settings?section=backup", <BackupSection />);
    await screen.findAllByTestId("backup-run");
    expect(screen.queryAllByTestId("backup-run-restore")).toEqual([]);
    expect(screen.getByTestId("backup-restore-elsewhere").textContent).toBe("Restore backups on the clinic's main computer");
    expect(screen.getByTestId("restore-file")).toBeTruthy();
    expect(screen.getByTestId("cloud-restore-open")).toBeTruthy();
  });

  it("on the server station offers to restore each completed backup, and disables it while a backup runs", async () => {
    stationStore.set({ stationIsServer: true, isServerRunning: true, server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
    let answer: (v: unknown) => void = () => undefined;
    fakeProgram({
      ListBackupRuns: () => ({ success: true, data: kRuns }),
      RunBackupNow: () => new Promise((r) => (answer = r)),
      GetTransferableBackupNagDays: () => ({ success: true, data: 30 }),
      GetSecondaryBackupFolder: () => ({ success: true, data: "" }),
    });
    renderAt("/manager/settings?section=backup", <BackupSection />);
    const rows = await screen.findAllByTestId("backup-run");
    expect(within(rows[0]).getByTestId("backup-run-restore")).toBeTruthy();
    expect(within(rows[1]).queryByTestId("backup-run-restore")).toBeNull();
    expect(screen.queryByTestId("backup-restore-elsewhere")).toBeNull();
    fireEvent.click(screen.getByTestId("backup-now"));
    await waitFor(() => expect((within(rows[0]).getByTestId("backup-run-restore") as HTMLButtonElement).disabled).toBe(true));
    expect((screen.getByTestId("restore-file") as HTMLButtonElement).disabled).toBe(true);
    answer({ success: true, data: kRuns[0] });
    await waitFor(() => expect((screen.getByTestId("restore-file") as HTMLButtonElement).disabled).toBe(false));
  });
});
