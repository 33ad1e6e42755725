// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { fakeProgram, renderAt, type Handler } from "../testing/dom";
import { CloudRestoreDialog } from "./CloudRestoreDialog";

const kEvent = "sync:restore-progress";
const frame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
const event = (stage: string, step: number, entityName?: string) => ({
  stage,
  ...(entityName ? { entityName } : {}),
  step,
  totalSteps: 74,
  progress: (step / 74) * 100,
});

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage("en");
});

// The dialog open on a station, with the run held until the test answers it.
function open(inUse: boolean, methods: Record<string, Handler> = {}) {
  let finish: (error?: Error) => void = () => undefined;
  const program = fakeProgram({
    CheckCloudRestoreAvailable: () => true,
    RestoreFromCloud: () => new Promise<void>((resolve, reject) => (finish = (e) => (e ? reject(e) : resolve()))),
    ...methods,
  });
  let closed = 0;
  renderAt("/manager/settings", <CloudRestoreDialog opened inUse={inUse} onClose={() => (closed += 1)} />);
  return { program, closed: () => closed, finish: (e?: Error) => act(async () => finish(e)) };
}

const body = () => screen.getByTestId("cloud-restore-body");

describe("the confirmation", () => {
  it.each([
    [true, /saves on every station of the clinic pause/],
    [false, /^The clinic's records come back from its cloud copy onto this computer\.$/],
  ])("on a station in use (%s) says what the restore does to it", async (inUse, text) => {
    open(inUse);
    const confirm = await screen.findByTestId("cloud-restore-confirm-text");
    expect(confirm.textContent).toMatch(text);
    if (!inUse) expect(screen.queryByText(/pause/)).toBeNull();
  });

  it("is not offered when the cloud holds no copy", async () => {
    const { program } = open(true, { CheckCloudRestoreAvailable: () => false });
    await screen.findByTestId("cloud-restore-nothing");
    expect(screen.queryByTestId("cloud-restore-start")).toBeNull();
    expect(program.called("RestoreFromCloud")).toHaveLength(0);
  });

  it("shows a failed check's outcome and, under Details, the program's error", async () => {
    open(false, { CheckCloudRestoreAvailable: () => Promise.reject(new Error("no account credentials on this station")) });
    await screen.findByTestId("cloud-restore-error");
    expect(screen.getByTestId("cloud-restore-error-message").textContent).toBe("Couldn't ask the cloud for the clinic's copy");
    expect(screen.getByTestId("cloud-restore-error-details").textContent).toBe("Details: no account credentials on this station");
    expect(screen.queryByTestId("cloud-restore-start")).toBeNull();
  });
});

describe("the run", () => {
  async function started(inUse = true, methods?: Record<string, Handler>) {
    const opened = open(inUse, methods);
    fireEvent.click(await screen.findByTestId("cloud-restore-start"));
    await screen.findByTestId("cloud-restore-progress");
    return opened;
  }

  it("shows the step's stage, kind and percentage, and cannot be closed while it runs", async () => {
    const { program, closed, finish } = await started();
    expect(screen.queryByRole("button", { name: /close/i })).toBeNull();
    fireEvent.keyDown(body(), { key: "Escape" });
    expect(closed()).toBe(0);

    act(() => program.emit(kEvent, event("applying", 37, "patients")));
    await frame();
    expect(screen.getByTestId("cloud-restore-percent").textContent).toBe("50 %");
    expect(screen.getByTestId("cloud-restore-stage").textContent).toBe("Restoring: patients");
    expect(screen.getByTestId("cloud-restore-bar").querySelector("[role=progressbar]")?.getAttribute("aria-valuenow")).toBe("50");

    act(() => program.emit(kEvent, { stage: "done", step: 74, totalSteps: 74, progress: 100 }));
    await frame();
    // The run is over only when the program answers.
    expect(body().dataset.step).toBe("running");
    await finish();
    expect((await screen.findByTestId("cloud-restore-done")).textContent).toBe(
      "The clinic's records are back from the cloud. Images load as they are opened, which needs the connection to the cloud.",
    );
    fireEvent.click(screen.getByTestId("cloud-restore-close"));
    expect(closed()).toBe(1);
    expect(program.called("RestoreFromCloud")).toHaveLength(1);
  });

  it("redraws once per frame, with the newest step", async () => {
    const { program } = await started();
    act(() => {
      for (let n = 1; n <= 30; n += 1) program.emit(kEvent, event("fetching", n, "patients"));
    });
    expect(screen.getByTestId("cloud-restore-percent").textContent).toBe("0 %");
    await frame();
    expect(screen.getByTestId("cloud-restore-percent").textContent).toBe("40 %");
  });

  it("an error shows its text under the outcome, the bar where the run stopped, and the dialog closes again", async () => {
    const { program, closed, finish } = await started(false);
    act(() => program.emit(kEvent, event("fetching", 6, "patients")));
    await frame();
    const cause = "failed to fetch appointments: GET /v1/clinics/sync/appointments/restore returned HTTP 503";
    act(() => program.emit(kEvent, { stage: "error", step: 0, totalSteps: 0, progress: 0, error: cause }));
    await finish(new Error(cause));
    await screen.findByTestId("cloud-restore-error");
    expect(screen.getByTestId("cloud-restore-error-message").textContent).toBe("The restore from the cloud did not complete");
    expect(screen.getByTestId("cloud-restore-error-details").textContent).toBe(`Details: ${cause}`);
    expect(screen.getByTestId("cloud-restore-stage").textContent).toBe("The restore stopped");
    expect(screen.getByTestId("cloud-restore-percent").textContent).toBe("8 %");
    fireEvent.click(screen.getByTestId("cloud-restore-close"));
    expect(closed()).toBe(1);
  });

  it("speaks Arabic, the program's known refusal translated", async () => {
    await i18n.changeLanguage("ar");
    const { finish } = await started();
    await finish(new Error("a cloud restore is already running"));
    await waitFor(() => expect(screen.getByTestId("cloud-restore-error-details").textContent).toBe("التفاصيل: هناك استعادة من السحابة قيد التنفيذ بالفعل"));
    expect(screen.getByTestId("cloud-restore-error-message").textContent).toBe("لم تكتمل الاستعادة من السحابة");
  });
});
