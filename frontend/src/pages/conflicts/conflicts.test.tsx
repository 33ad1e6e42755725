// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ClockSkewBanner, skewNotice } from "../../components/ClockSkewBanner";
import { i18n } from "../../i18n";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { ConflictDifferences } from "./ConflictDetails";
import { ConflictsPage } from "./ConflictsPage";
import type { ConflictItem, ConflictOverview, FieldDiff, SyncConflict } from "./model";

// A loaded machine renders slowly; the waits allow for it.
configure({ asyncUtilTimeout: 8000 });
const kZone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Africa/Algiers";
});
afterAll(() => {
  process.env.TZ = kZone;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const kSelf = { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true };
const kBase = "https://127.0.0.1:14678/api/v1/";

type Answer = { status: number; data?: unknown; message?: string; error?: string };

// The clinic server behind the relay methods: `get` and `post` answer by path (under
// /api/v1, query included); every call is kept.
function fakeServer({ get, post = () => ({ status: 200, message: "Conflict resolved" }) }: { get: (path: string) => Answer; post?: (path: string, body: unknown) => Answer }) {
  stationStore.set({ server: kSelf });
  const program = fakeProgram({
    MakeGetRequest: (url) => get(String(url).slice(kBase.length)),
    MakePostRequest: (url, body) => post(String(url).slice(kBase.length), body),
  });
  const paths = (method: string) => program.called(method).map((c) => String(c.args[0]).slice(kBase.length));
  return { program, gets: () => paths("MakeGetRequest"), posts: () => program.called("MakePostRequest").map((c) => ({ path: String(c.args[0]).slice(kBase.length), body: c.args[1] })) };
}

function item(over: Partial<ConflictItem> & Pick<ConflictItem, "uuid">): ConflictItem {
  return { entityType: "patients", entityUuid: `e-${over.uuid}`, displayName: `Benali ${over.uuid}`, keptSource: "local", identical: false, createdAt: "2026-03-01T10:00:00.000Z", ...over };
}

function overview(over: { patients?: ConflictItem[]; consultations?: ConflictItem[]; failed?: ConflictItem[]; waiting?: number } = {}): ConflictOverview {
  const section = (entityType: string, label: string, items: ConflictItem[] = []) => ({ entityType, label, count: items.length, items });
  const sections = [
    section("patients", "Patients", over.patients),
    section("consultations", "Consultations", over.consultations),
    section("appointments", "Appointments"),
    section("payments", "Payments"),
    section("sync_quarantine", "Failed to sync", over.failed),
  ];
  return { sections, totalCount: sections.reduce((n, s) => n + s.count, 0), waitingCount: over.waiting ?? 0 };
}

function rowsOf(table: HTMLElement): string[][] {
  return within(table)
    .getAllByTestId("conflict-diff-row")
    .map((r) => within(r).getAllByRole("cell").map((c) => c.textContent ?? ""));
}

describe("a conflict's two copies", () => {
  const diff = (field: string, local: string, cloud: string): FieldDiff[] => [{ field, local, cloud }];
  it.each([
    ["patients", diff("dateOfBirth", "1990-04-02", "\u2014"), ["Date of birth", "2 Apr 1990", "\u2014"]],
    ["patients", diff("sex", "M", "F"), ["Sex", "Male", "Female"]],
    ["patients", diff("isActive", "yes", "no"), ["Active", "Yes", "No"]],
    ["patients", diff("phoneNumber", "0555 12 34 56", "0666 00 11 22"), ["Phone", "0555 12 34 56", "0666 00 11 22"]],
    ["consultations", diff("consultationDate", "2026-02-01T09:00:00.000Z", "2026-02-01T09:00:00.000Z"), ["Consultation date", "1 Feb 2026", "1 Feb 2026"]],
    ["consultations", diff("diagnosis", "angina", "bronchitis"), ["Diagnosis", "angina", "bronchitis"]],
    ["appointments", diff("scheduledAt", "2026-03-01T09:30:00.000Z", "\u2014"), ["Scheduled time", "1 Mar 2026, 10:30", "\u2014"]],
    ["appointments", diff("status", "scheduled", "no_show"), ["Status", "Waiting", "No Show"]],
    ["appointments", diff("visitType", "follow_up", "procedure"), ["Visit type", "Follow-up", "Procedure"]],
    ["payments", diff("totalAmount", "1500.00", "2000.50"), ["Total", "1,500.00 DA", "2,000.50 DA"]],
    ["payments", diff("status", "partial", "paid"), ["Status", "Partly paid", "Paid"]],
    ["payments", diff("insurerClaimStatus", "not_submitted", "submitted"), ["Claim status", "Not submitted", "Submitted"]],
    ["payment_transactions", diff("amount", "500.00", "750.00"), ["Amount", "500.00 DA", "750.00 DA"]],
    ["payment_transactions", diff("paymentMethod", "cash", "virement"), ["Payment method", "Cash", "Bank transfer"]],
    ["payment_transactions", diff("paymentDate", "2026-03-01", "2026-03-02"), ["Payment date", "1 Mar 2026", "2 Mar 2026"]],
    // A field this interface does not know shows under its own key, its values as sent.
    ["payments", diff("lateFee", "12", "13"), ["lateFee", "12", "13"]],
  ])("%s: %j", (entityType, d, expected) => {
    renderAt("/manager/conflicts", <ConflictDifferences conflict={{ entityType, keptSource: "local", diff: d }} />);
    const table = screen.getByTestId("conflict-diff");
    expect(within(table).getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Field", "This device", "Cloud"]);
    expect(rowsOf(table)).toEqual([expected]);
  });

  it.each([
    ["no list, this device's copy kept", "local", null, "This device's copy was kept -- the cloud copy was set aside."],
    ["no list, the cloud's copy kept", "cloud", null, "The cloud copy was kept -- this device's copy was set aside."],
    ["an empty list", "local", [], "Both copies are identical -- this was a timing difference, not a data conflict."],
  ])("%s says so", (_, keptSource, d, text) => {
    renderAt("/manager/conflicts", <ConflictDifferences conflict={{ entityType: "patients", keptSource, diff: d }} />);
    screen.getByText(text);
    expect(screen.queryByTestId("conflict-diff")).toBeNull();
  });
});

describe("the overview", () => {
  it("shows a failed load with the route's text and a retry, never as no conflicts", async () => {
    let fail = true;
    const server = fakeServer({ get: () => (fail ? { status: 400, error: "database disk image is malformed" } : { status: 200, data: overview() }) });
    renderAt("/manager/conflicts", <ConflictsPage />);
    const shown = await screen.findByTestId("conflicts-error");
    within(shown).getByText("Failed to load sync conflicts");
    expect(within(shown).getByTestId("conflicts-error-details").textContent).toBe("Details: database disk image is malformed");
    expect(screen.queryByTestId("conflicts-empty")).toBeNull();
    expect(screen.queryByTestId("conflicts-section-patients")).toBeNull();
    fail = false;
    fireEvent.click(screen.getByTestId("conflicts-retry"));
    await screen.findByTestId("conflicts-empty");
    expect(server.gets()).toEqual(["sync-conflicts/all", "sync-conflicts/all"]);
  });

  it("shows each section's label and count; one with no items has no rows", async () => {
    fakeServer({ get: () => ({ status: 200, data: overview({ consultations: [item({ uuid: "c1", entityType: "consultations", displayDate: "2026-02-01T09:00:00.000Z" })] }) }) });
    renderAt("/manager/conflicts", <ConflictsPage />);
    const consultations = await screen.findByTestId("conflicts-section-consultations");
    expect(within(consultations).getByTestId("section-count").textContent).toBe("1");
    within(consultations).getByText("1 Feb 2026");
    const patients = screen.getByTestId("conflicts-section-patients");
    within(patients).getByText("Patients");
    expect(within(patients).getByTestId("section-count").textContent).toBe("0");
    expect(within(patients).queryAllByTestId("conflict-row")).toEqual([]);
    expect(screen.queryByTestId("conflicts-empty")).toBeNull();
    expect(screen.queryByTestId("clear-identical")).toBeNull();
  });

  it.each([
    [50, 50, false],
    [51, 50, true],
  ])("shows %i items as %i until Show all", async (count, shown, collapsed) => {
    const items = Array.from({ length: count }, (_, n) => item({ uuid: `p${n}` }));
    fakeServer({ get: () => ({ status: 200, data: overview({ patients: items }) }) });
    renderAt("/manager/conflicts", <ConflictsPage />);
    const section = await screen.findByTestId("conflicts-section-patients");
    expect(within(section).getAllByTestId("conflict-row")).toHaveLength(shown);
    const more = within(section).queryByTestId("section-show-all");
    expect(more !== null).toBe(collapsed);
    if (more) {
      expect(more.textContent).toBe("Show all (51)");
      fireEvent.click(more);
      expect(within(section).getAllByTestId("conflict-row")).toHaveLength(count);
    }
  });

  it("reads an opened conflict's copies from its record, and a decision sends the choice and reads the overview again", async () => {
    const conflict: SyncConflict = { uuid: "p1", entityType: "patients", entityUuid: "e-p1", keptSource: "local", diff: [{ field: "phoneNumber", local: "\u2014", cloud: "0666" }], createdAt: "" };
    const other: SyncConflict = { ...conflict, uuid: "c9", entityType: "consultations", diff: [] };
    const server = fakeServer({
      get: (path) => (path === "sync-conflicts/all" ? { status: 200, data: overview({ patients: [item({ uuid: "p1" })] }) } : { status: 200, data: { conflicts: [other, conflict] } }),
    });
    renderAt("/manager/conflicts", <ConflictsPage />);
    fireEvent.click(await screen.findByTestId("conflict-toggle"));
    expect(rowsOf(await screen.findByTestId("conflict-diff"))).toEqual([["Phone", "\u2014", "0666"]]);
    expect(server.gets()[1]).toBe("sync-conflicts?entityType=patients&entityUuid=e-p1");
    fireEvent.click(screen.getByTestId("keep-theirs"));
    await screen.findByText("Conflict resolved");
    expect(server.posts()).toEqual([{ path: "sync-conflicts/p1/resolve", body: { resolution: "keep_theirs" } }]);
    await waitFor(() => expect(server.gets().filter((p) => p === "sync-conflicts/all")).toHaveLength(2));
  });

  it.each([
    ["a refusal is shown and the conflict stays", "the chosen copy could not be written", true],
    ["a conflict resolved meanwhile is said so, without its buttons", "this conflict was already resolved", false],
  ])("%s", async (_, error, buttons) => {
    const server = fakeServer({
      get: (path) =>
        path === "sync-conflicts/all"
          ? { status: 200, data: overview({ patients: [item({ uuid: "p1", identical: true })] }) }
          : { status: 500, error: "unexpected read" },
      post: () => ({ status: 400, error }),
    });
    renderAt("/manager/conflicts", <ConflictsPage />);
    fireEvent.click(await screen.findByTestId("conflict-toggle"));
    fireEvent.click(screen.getByTestId("keep-mine"));
    within(await screen.findByTestId("resolve-refusal")).getByText(error);
    expect(screen.getAllByTestId("conflict-row")).toHaveLength(1);
    expect(screen.queryByTestId("keep-mine") !== null).toBe(buttons);
    // Identical copies need no read of the record; the overview is not read again.
    expect(server.gets()).toEqual(["sync-conflicts/all"]);
  });

  it("offers both choices for a reviewable kind whose copies could not be compared", async () => {
    fakeServer({
      get: (path) =>
        path === "sync-conflicts/all"
          ? { status: 200, data: overview({ patients: [item({ uuid: "p1", keptSource: "cloud" })] }) }
          : { status: 200, data: { conflicts: [{ uuid: "p1", entityType: "patients", entityUuid: "e-p1", keptSource: "cloud", diff: null, createdAt: "" }] } },
    });
    renderAt("/manager/conflicts", <ConflictsPage />);
    fireEvent.click(await screen.findByTestId("conflict-toggle"));
    await screen.findByText("The cloud copy was kept -- this device's copy was set aside.");
    screen.getByTestId("keep-mine");
    screen.getByTestId("keep-theirs");
  });

  it("clears the identical conflicts one after another keeping the kept copy, and says how many failed", async () => {
    const identical = [
      item({ uuid: "p1", identical: true, keptSource: "local" }),
      item({ uuid: "p2", identical: true, keptSource: "cloud" }),
      item({ uuid: "c1", entityType: "consultations", identical: true, keptSource: "cloud" }),
    ];
    const server = fakeServer({
      get: () => ({ status: 200, data: overview({ patients: [...identical.slice(0, 2), item({ uuid: "p3" })], consultations: identical.slice(2) }) }),
      post: (path) => (path === "sync-conflicts/p2/resolve" ? { status: 400, error: "this conflict was already resolved" } : { status: 200, message: "Conflict resolved" }),
    });
    renderAt("/manager/conflicts", <ConflictsPage />);
    const clear = await screen.findByTestId("clear-identical");
    expect(clear.textContent).toBe("Clear 3 identical");
    fireEvent.click(clear);
    await screen.findByText("Failed to clear 1 of 3 identical conflicts");
    expect(server.posts()).toEqual([
      { path: "sync-conflicts/p1/resolve", body: { resolution: "keep_mine" } },
      { path: "sync-conflicts/p2/resolve", body: { resolution: "keep_theirs" } },
      { path: "sync-conflicts/c1/resolve", body: { resolution: "keep_theirs" } },
    ]);
    await waitFor(() => expect(server.gets()).toEqual(["sync-conflicts/all", "sync-conflicts/all"]));
  });
});

describe("rows that failed to sync", () => {
  const failed = [
    item({ uuid: "patients:p-1", kind: "quarantine", entityUuid: "p-1", displayName: "p-1", reason: "refused", keptSource: "" }),
    item({ uuid: "held:appointments:a-9", kind: "held", entityType: "appointments", entityUuid: "a-9", displayName: "a-9", reason: "Not applied on this station: no patient", keptSource: "" }),
  ];

  it.each([
    ["Retry of a held row", 1, "failed-retry", "sync-conflicts/held/appointments/a-9/retry", "Queued to sync again on the next pass"],
    ["Dismiss of a quarantined row", 0, "failed-dismiss", "sync-conflicts/quarantine/patients/p-1/dismiss", "Dismissed"],
    ["Retry of a quarantined row", 0, "failed-retry", "sync-conflicts/quarantine/patients/p-1/retry", "Queued to sync again on the next pass"],
    ["Dismiss of a held row", 1, "failed-dismiss", "sync-conflicts/held/appointments/a-9/dismiss", "Dismissed"],
  ])("%s calls its kind's route and reads the overview again", async (_, row, button, path, said) => {
    const server = fakeServer({ get: () => ({ status: 200, data: overview({ failed, waiting: 0 }) }), post: () => ({ status: 200, message: said }) });
    renderAt("/manager/conflicts", <ConflictsPage />);
    const rows = await screen.findAllByTestId("failed-row");
    fireEvent.click(within(rows[row]).getByTestId(button));
    await screen.findByText(said);
    expect(server.posts()).toEqual([{ path, body: {} }]);
    await waitFor(() => expect(server.gets()).toHaveLength(2));
  });

  it("shows a refusal on its row", async () => {
    fakeServer({ get: () => ({ status: 200, data: overview({ failed }) }), post: () => ({ status: 503, error: "Sync isn't available on this server" }) });
    renderAt("/manager/conflicts", <ConflictsPage />);
    const rows = await screen.findAllByTestId("failed-row");
    fireEvent.click(within(rows[0]).getByTestId("failed-retry"));
    within(await within(rows[0]).findByTestId("failed-refusal")).getByText("Sync isn't available on this server");
  });

  it.each([
    [4, "4 records are waiting for related records to arrive"],
    [0, null],
  ])("with %i holds waiting shows one line, not rows", async (waiting, line) => {
    fakeServer({ get: () => ({ status: 200, data: overview({ waiting }) }) });
    renderAt("/manager/conflicts", <ConflictsPage />);
    const section = await screen.findByTestId("conflicts-section-sync_quarantine");
    expect(within(section).queryByTestId("conflicts-waiting")?.textContent ?? null).toBe(line);
    expect(within(section).queryByTestId("failed-rows")).toBeNull();
    expect(screen.queryByTestId("conflicts-empty") !== null).toBe(waiting === 0);
  });
});

describe("the clock-skew banner", () => {
  it.each([
    [0, null],
    [119, null],
    [120, null],
    [-119, null],
    [121, { minutes: 2, ahead: true }],
    [-121, { minutes: 2, ahead: false }],
    [-3600, { minutes: 60, ahead: false }],
  ])("at %i s: %j", (seconds, notice) => {
    expect(skewNotice(seconds)).toEqual(notice);
  });

  it.each([
    [121, "This computer's clock is 2 minutes ahead of the cloud service."],
    [-121, "This computer's clock is 2 minutes behind the cloud service."],
  ])("on a workstation at %i s says so, reading the skew at once and every 30 seconds", async (seconds, said) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    stationStore.set({ stationIsServer: false, clockSkewSeconds: 0 });
    let skew = 0;
    const program = fakeProgram({ GetClockSkewSeconds: () => skew });
    renderAt("/manager/dashboard", <ClockSkewBanner />);
    await waitFor(() => expect(program.called("GetClockSkewSeconds")).toHaveLength(1));
    expect(screen.queryByTestId("clock-skew")).toBeNull();
    skew = seconds;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect((await screen.findByTestId("clock-skew")).textContent).toContain(said);
    expect(program.called("GetClockSkewSeconds")).toHaveLength(2);
  });

  it("is not asked for on the server station", async () => {
    stationStore.set({ stationIsServer: true, clockSkewSeconds: 600 });
    const program = fakeProgram({ GetClockSkewSeconds: () => 600 });
    renderAt("/manager/dashboard", <ClockSkewBanner />);
    await new Promise((r) => setTimeout(r, 0));
    expect(program.called("GetClockSkewSeconds")).toEqual([]);
    expect(screen.queryByTestId("clock-skew")).toBeNull();
    stationStore.set({ stationIsServer: false, clockSkewSeconds: 0 });
  });
});

describe("the page's texts", () => {
  it.each(["fr", "ar"])("are all in the catalogue in %s", async (language) => {
    const missing = new Set<string>();
    const note = (_: unknown, __: unknown, key: string) => void missing.add(key);
    i18n.options.saveMissing = true;
    i18n.on("missingKey", note);
    await i18n.changeLanguage(language);
    try {
      const conflict: SyncConflict = { uuid: "p1", entityType: "payments", entityUuid: "e-p1", keptSource: "local", diff: [{ field: "status", local: "partial", cloud: "paid" }, { field: "amountPaid", local: "1.00", cloud: "2.00" }], createdAt: "" };
      fakeServer({
        get: (path) =>
          path === "sync-conflicts/all"
            ? { status: 200, data: overview({ patients: [item({ uuid: "p1", entityType: "payments", keptSource: "cloud" }), item({ uuid: "p2", identical: true })], failed: [item({ uuid: "held:x:1", kind: "held", entityType: "uploads", reason: "r" })], waiting: 2 }) }
            : { status: 200, data: { conflicts: [conflict] } },
        post: () => ({ status: 400, error: "this conflict was already resolved" }),
      });
      renderAt("/manager/conflicts", <ConflictsPage />);
      const toggles = await screen.findAllByTestId("conflict-toggle");
      toggles.forEach((b) => fireEvent.click(b));
      await screen.findByTestId("conflict-diff");
      fireEvent.click(screen.getByTestId("clear-identical"));
      await screen.findByTestId("conflicts-waiting");
      await waitFor(() => expect(screen.getByTestId("clear-identical").hasAttribute("data-loading")).toBe(false));
      renderAt("/manager/conflicts", <ConflictDifferences conflict={{ entityType: "patients", keptSource: "local", diff: null }} />);
      renderAt("/manager/conflicts", <ConflictDifferences conflict={{ entityType: "patients", keptSource: "cloud", diff: null }} />);
      expect([...missing]).toEqual([]);
    } finally {
      i18n.off("missingKey", note);
      i18n.options.saveMissing = false;
      await i18n.changeLanguage("en");
    }
  });
});
