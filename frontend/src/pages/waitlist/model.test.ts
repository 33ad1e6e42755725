import { describe, expect, it } from "vitest";
import { boardQuery, canBook, checkWaitlistEntry, checkWaitlistStatus, waitlistBody, waitlistMoves } from "./model";

const kPatient = "0190a0b0-0000-7000-8000-0000000000a1";

describe("status moves offered on an entry", () => {
  it.each<[string, string[]]>([
    ["waiting", ["contacted", "cancelled"]],
    // Each further call is one more attempt, counted by the server.
    ["contacted", ["contacted", "waiting", "cancelled"]],
    ["scheduled", ["waiting"]],
    ["cancelled", ["waiting"]],
    ["archived", []],
    ["", []],
  ])("from %s", (status, targets) => {
    const moves = waitlistMoves(status);
    expect(moves.map((m) => m.target)).toEqual(targets);
    expect(moves.map((m) => m.target)).not.toContain("scheduled");
    expect(new Set(moves.map((m) => m.label)).size).toBe(moves.length);
  });
});

describe("booking is offered", () => {
  it.each<[string, string | undefined, boolean]>([
    ["waiting", undefined, true],
    ["contacted", undefined, true],
    ["contacted", "", true],
    ["scheduled", "0190a0b0-0000-7000-8000-0000000000c1", false],
    // Reopened after its booking: it keeps its appointment and is not booked twice.
    ["waiting", "0190a0b0-0000-7000-8000-0000000000c1", false],
    ["cancelled", undefined, false],
  ])("for a %s entry with appointment %s: %s", (status, appointmentUuid, offered) => {
    expect(canBook({ status, appointmentUuid })).toBe(offered);
  });
});

describe("checks before sending", () => {
  it.each<[string, Parameters<typeof checkWaitlistEntry>[0], string | null]>([
    ["no patient", { priority: "urgent" }, "Patient is required"],
    ["a blank patient", { patientUuid: "   " }, "Patient is required"],
    ["an unknown priority", { patientUuid: kPatient, priority: "asap" }, "Priority must be urgent, soon or routine"],
    ["an unknown period", { patientUuid: kPatient, preferredPeriod: "evening" }, "Preferred period must be any, morning or afternoon"],
    ["an unreadable earliest date", { patientUuid: kPatient, preferredFrom: "16/12/2026" }, "Earliest date must be a valid date"],
    ["an unreadable latest date", { patientUuid: kPatient, preferredTo: "tomorrow" }, "Latest date must be a valid date"],
    ["cleared dates", { patientUuid: kPatient, preferredFrom: "", preferredTo: "" }, null],
    ["a full entry", { patientUuid: kPatient, priority: "soon", preferredPeriod: "morning", preferredFrom: "2026-12-20", preferredTo: "2026-12-31" }, null],
  ])("%s", (_name, record, message) => {
    expect(checkWaitlistEntry(record)?.message ?? null).toBe(message);
  });

  it.each<[string, { uuid: string; status: string }, string | null]>([
    ["no entry", { uuid: "", status: "contacted" }, "Waitlist entry is required"],
    ["a blank entry", { uuid: "  ", status: "waiting" }, "Waitlist entry is required"],
    ["an unknown status", { uuid: kPatient, status: "done" }, "Status must be waiting, contacted, scheduled or cancelled"],
    ["a move", { uuid: kPatient, status: "cancelled" }, null],
  ])("status change with %s", (_name, change, message) => {
    expect(checkWaitlistStatus(change)?.message ?? null).toBe(message);
  });
});

describe("what is sent", () => {
  it("leaves out undefined fields, an empty uuid and no doctor, and sends a cleared text empty", () => {
    expect(
      waitlistBody({ uuid: "", patientUuid: ` ${kPatient} `, practitionerUuid: "", priority: "urgent", reason: "  knee pain ", notes: "", preferredTo: undefined }),
    ).toEqual({ patientUuid: kPatient, priority: "urgent", reason: "knee pain", notes: "" });
  });

  it.each<[string, boolean, Record<string, string>]>([
    ["", false, {}],
    ["   ", true, { priority: "urgent" }],
    [" 0550 ", false, { search: "0550" }],
    ["Bénard", true, { search: "Bénard", priority: "urgent" }],
  ])("the board for search %j, urgent only %s", (search, urgent, query) => {
    expect(boardQuery(search, urgent)).toEqual(query);
  });
});
