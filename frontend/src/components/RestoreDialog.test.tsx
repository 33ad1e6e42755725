// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { backupBusyStore } from "../lib/backupProgress";
import { fakeProgram, renderAt, type Handler } from "../testing/dom";
import { RestoreDialog, type RestoreSource } from "./RestoreDialog";

// Two hours before the test runs, in the program's nanosecond form: the dialog says how long
// ago a backup was made, which a fixed day would turn into "yesterday" a day later.
const kRunTime = new Date(Date.now() - 2 * 3600_000).toISOString().replace(/Z$/, "000000Z");
const kRun = {
  uuid: "r1",
  kind: "manual",
  origin: "local",
  filePath: "/data/backups/norvessa-backup-1.zip",
  sizeBytes: 10,
  status: "completed",
  createdAt: kRunTime,
  stationName: "reception-pc",
  snapshotCounts: { patients: 12, appointments: 7, consultations: 5, prescriptions: 4, payments: 3 },
};
const kFile = "/media/usb/other.zip";
const kElsewhere = { path: kFile, createdAt: "2026-12-01T08:00:00.000Z", kind: "transferable", madeHere: false };

afterEach(() => {
  cleanup();
  backupBusyStore.set({ progress: null, startedAt: 0 });
});

function open(source: RestoreSource, methods: Record<string, Handler>, setup?: { before: () => Promise<void>; undo: () => Promise<void> }) {
  const program = fakeProgram(methods);
  let closed = 0;
  renderAt("/manager/settings", <RestoreDialog source={source} onClose={() => (closed += 1)} setup={setup} />);
  return { program, closed: () => closed };
}

async function readFile(path = kFile) {
  fireEvent.change(await screen.findByTestId("restore-path"), { target: { value: path } });
  fireEvent.click(screen.getByTestId("restore-read"));
}

describe("Restore this backup?", () => {
  it("for a listed backup shows its time, computer, kind and counts, then restores it by its path", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const { program } = open({ from: "run", run: kRun }, { RestoreFromBackup: () => new Promise((r) => (answer = r)) });
    const details = await screen.findByTestId("restore-details");
    expect(within(details).getByTestId("restore-time").textContent).toMatch(/ago\)$/);
    expect(within(details).getByTestId("restore-station").textContent).toBe("reception-pc");
    expect(within(details).getByTestId("restore-kind").textContent).toBe("Manual");
    expect(within(details).getByTestId("restore-count-patients").textContent).toBe("Patients12");
    expect(within(details).getAllByRole("row")).toHaveLength(5);
    expect(screen.getByTestId("restore-warning").textContent).toBe(
      "This replaces the clinic's current data. A backup of the current data is made first, and Norvessa restarts.",
    );
    fireEvent.click(screen.getByTestId("restore-confirm"));
    await screen.findByTestId("backup-progress");
    expect(screen.queryByTestId("restore-confirm")).toBeNull();
    // The restart is announced as the program begins it, before its answer.
    program.emit("backup:progress", { operation: "restore", backupUuid: "r1", phase: "restarting", bytesDone: 0, bytesTotal: -1 });
    expect((await screen.findByTestId("restore-scheduled-message")).textContent).toBe("Norvessa is restarting to finish the restore");
    answer({ success: true, message: "Restore scheduled -- the app will restart", data: "" });
    await waitFor(() => expect(screen.getByTestId("restore-scheduled-message").textContent).toBe("Restore scheduled -- the app will restart"));
    expect(program.called("RestoreFromBackup")).toEqual([{ method: "RestoreFromBackup", args: [kRun.filePath] }]);
  });

  it("at set-up keeps the mark when the restore was scheduled but the program could not restart itself", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const storage: string[] = [];
    const { program } = open({ from: "file" }, {
      DescribeBackupFile: () => ({ success: true, data: { ...kElsewhere, recoverable: true } }),
      PickAndRecoverBackupFile: () => new Promise((r) => (answer = r)),
    }, { before: async () => void storage.push("set"), undo: async () => void storage.push("removed") });
    await readFile();
    fireEvent.click(await screen.findByTestId("restore-confirm"));
    await screen.findByTestId("backup-progress");
    program.emit("backup:progress", { operation: "restore", backupUuid: "b", phase: "restarting", bytesDone: 0, bytesTotal: -1 });
    answer({ success: false, message: "Recovery was scheduled, but Norvessa couldn't restart automatically. Start it again manually to finish restoring", error: "restart helper: not found", data: "" });
    expect((await screen.findByTestId("restore-error")).textContent).toContain("Details: restart helper: not found");
    expect(storage).toEqual(["set"]);
    expect(screen.queryByTestId("restore-confirm")).toBeNull();
  });

  it("reads a file first and says when the backup names neither its computer nor its counts", async () => {
    const { program } = open({ from: "file" }, {
      DescribeBackupFile: () => ({ success: true, message: "Backup file read", data: { path: kFile, createdAt: "2026-12-01T08:00:00.000Z", kind: "legacy", madeHere: true, recoverable: false } }),
      PickAndRestoreBackupFile: () => ({ success: true, message: "Restore scheduled -- the app will restart", data: "" }),
    });
    await readFile();
    await screen.findByTestId("restore-details");
    expect(program.called("DescribeBackupFile")[0].args).toEqual([kFile]);
    expect(screen.getByTestId("restore-station").textContent).toBe("Not named in the backup");
    expect(screen.getByTestId("restore-counts-none")).toBeTruthy();
    fireEvent.click(screen.getByTestId("restore-confirm"));
    await screen.findByTestId("restore-scheduled");
    expect(program.called("PickAndRestoreBackupFile")[0].args).toEqual([kFile]);
  });

  it("shows the reading's refusal and nothing else happens", async () => {
    const { program } = open({ from: "file" }, {
      DescribeBackupFile: () => ({ success: false, message: "This doesn't look like a Norvessa backup file", error: "zip: not a valid zip file", data: {} }),
    });
    await readFile("/home/me/notes.txt");
    const refusal = await screen.findByTestId("restore-error");
    expect(within(refusal).getByTestId("restore-error-message").textContent).toBe("This doesn't look like a Norvessa backup file");
    expect(within(refusal).getByTestId("restore-error-details").textContent).toBe("Details: zip: not a valid zip file");
    expect(screen.queryByTestId("restore-details")).toBeNull();
    expect(program.calls.filter((c) => c.method.startsWith("Pick") || c.method === "RestoreFromBackup")).toEqual([]);
  });

  it("for another computer's file that carries its keys offers Recover with the path", async () => {
    const { program } = open({ from: "file" }, {
      DescribeBackupFile: () => ({ success: true, data: { ...kElsewhere, recoverable: true } }),
      PickAndRecoverBackupFile: () => ({ success: true, message: "Recovered -- the app will restart to finish restoring", data: "" }),
    });
    await readFile();
    expect((await screen.findByTestId("restore-elsewhere")).textContent).toContain("This backup was made on another computer.");
    expect(screen.getByTestId("restore-confirm").textContent).toBe("Recover");
    fireEvent.click(screen.getByTestId("restore-confirm"));
    await screen.findByTestId("restore-scheduled");
    expect(program.called("PickAndRecoverBackupFile")[0].args).toEqual([kFile]);
    expect(program.called("PickAndRestoreBackupFile")).toEqual([]);
  });

  it("for another computer's file without keys explains what can be moved and offers nothing that would fail", async () => {
    const { program } = open({ from: "file" }, { DescribeBackupFile: () => ({ success: true, data: { ...kElsewhere, kind: "manual", recoverable: false } }) });
    await readFile();
    const said = await screen.findByTestId("restore-elsewhere-unusable");
    expect(said.textContent).toContain("Only a transferable backup, or the clinic's cloud copy, can be brought onto a new computer.");
    expect(screen.queryByTestId("restore-confirm")).toBeNull();
    expect(screen.queryByTestId("restore-warning")).toBeNull();
    expect(screen.getByTestId("restore-cancel").textContent).toBe("Close");
    expect(program.calls.filter((c) => c.method.startsWith("Pick"))).toEqual([]);
  });

  it("shows the program's refusal with its details, retried only by another click", async () => {
    const { program } = open({ from: "run", run: kRun }, {
      RestoreFromBackup: () => ({ success: false, message: "A restore is already being prepared", error: "a restore is already being prepared", data: "" }),
    });
    fireEvent.click(await screen.findByTestId("restore-confirm"));
    const refusal = await screen.findByTestId("restore-error");
    expect(refusal.textContent).toBe("A restore is already being preparedDetails: a restore is already being prepared");
    expect(screen.getByTestId("restore-confirm")).toBeTruthy();
    expect(program.called("RestoreFromBackup")).toHaveLength(1);
  });

  it("keeps the restore button disabled while another operation of the window runs", async () => {
    backupBusyStore.set({ progress: { operation: "backup", backupUuid: "", phase: null, fraction: null, error: null }, startedAt: 0 });
    open({ from: "run", run: kRun }, {});
    expect(((await screen.findByTestId("restore-confirm")) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["a refusal", () => ({ success: false, message: "This backup couldn't be used here: this computer must work under the same clinic account as the backup", error: "wrong key", data: "" })],
    ["a thrown failure", () => Promise.reject(new Error("bridge closed"))],
  ])("at set-up marks the restore before the recovery and removes the mark after %s", async (_name, recover) => {
    const storage: string[] = [];
    open({ from: "file" }, { DescribeBackupFile: () => ({ success: true, data: { ...kElsewhere, recoverable: true } }), PickAndRecoverBackupFile: recover as Handler }, {
      before: async () => void storage.push("set"),
      undo: async () => void storage.push("removed"),
    });
    await readFile();
    fireEvent.click(await screen.findByTestId("restore-confirm"));
    await screen.findByTestId("restore-error");
    expect(storage).toEqual(["set", "removed"]);
  });

  it("at set-up recovers even this computer's own file, leaving the mark for the restart", async () => {
    const storage: string[] = [];
    const { program } = open({ from: "file" }, {
      DescribeBackupFile: () => ({ success: true, data: { ...kElsewhere, madeHere: true, recoverable: false } }),
      PickAndRecoverBackupFile: () => ({ success: true, message: "Recovery scheduled -- restart the development app to finish restoring", data: "" }),
    }, { before: async () => void storage.push("set"), undo: async () => void storage.push("removed") });
    await readFile();
    fireEvent.click(await screen.findByTestId("restore-confirm"));
    await screen.findByTestId("restore-scheduled");
    await waitFor(() => expect(storage).toEqual(["set"]));
    expect(program.called("PickAndRecoverBackupFile")).toHaveLength(1);
  });
});
