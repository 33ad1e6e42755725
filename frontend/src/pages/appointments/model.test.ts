import { describe, expect, it } from "vitest";
import {
  appointmentBody,
  canMove,
  canRecordPayment,
  checkAppointment,
  checkPaymentStep,
  checkSlotRequest,
  dayRows,
  hourMinute,
  kStatuses,
  listFilter,
  needsPayment,
  paymentStepBody,
  rowActions,
  rowTime,
  slotCheckBody,
  weekColumns,
  type Appointment,
  type AppointmentStatus,
} from "./model";

describe("the status table", () => {
  // Every pair of statuses: offered or not.
  const offered: Record<AppointmentStatus, AppointmentStatus[]> = {
    scheduled: ["arrived", "no_show", "cancelled"],
    arrived: ["in_consultation", "done", "no_show", "cancelled"],
    in_consultation: ["done", "cancelled"],
    done: ["cancelled"],
    no_show: ["scheduled"],
    cancelled: [],
  };
  const pairs = kStatuses.flatMap((from) => kStatuses.map((to) => [from, to, offered[from].includes(to)] as const));
  it.each(pairs)("%s -> %s offered: %s", (from, to, expected) => {
    expect(canMove(from, to)).toBe(expected);
  });

  it("never offers a finished visit back to the desk, nor reopens a cancelled one", () => {
    expect(canMove("done", "arrived")).toBe(false);
    expect(canMove("cancelled", "scheduled")).toBe(false);
    expect(canMove("unknown", "arrived")).toBe(false);
    expect(canMove("scheduled", "bogus")).toBe(false);
  });

  const primaries: [string, AppointmentStatus | null, AppointmentStatus[]][] = [
    ["scheduled", "arrived", ["no_show", "cancelled"]],
    ["arrived", "in_consultation", ["done", "no_show", "cancelled"]],
    ["in_consultation", "done", ["cancelled"]],
    ["done", null, ["cancelled"]],
    ["no_show", null, ["scheduled"]],
    ["cancelled", null, []],
    ["whatever", null, []],
  ];
  it.each(primaries)("a %s row: primary %s, then %j", (status, primary, secondary) => {
    expect(rowActions(status)).toEqual({ primary, secondary });
  });

  it.each([
    ["in_consultation", true],
    ["done", true],
    ["arrived", false],
    ["scheduled", false],
    ["no_show", false],
    ["cancelled", false],
  ] as const)("a payment can be recorded at %s: %s", (status, expected) => {
    expect(canRecordPayment(status)).toBe(expected);
  });
});

describe("the records' checks", () => {
  it.each([
    [{}, "Patient is required"],
    [{ patientUuid: "  " }, "Patient is required"],
    [{ patientUuid: "p1" }, null],
  ])("appointment %j: %s", (record, message) => {
    expect(checkAppointment(record)?.message ?? null).toBe(message);
  });

  it("sends only what the form defines, without an empty uuid", () => {
    expect(appointmentBody({ uuid: "", patientUuid: " p1 ", practitionerUuid: undefined, arrived: true })).toEqual({ patientUuid: "p1", arrived: true });
  });

  const slots: [string, Parameters<typeof checkSlotRequest>[0], string | null][] = [
    ["no time", {}, "A time is required"],
    ["a blank time", { scheduledAt: " " }, "A time is required"],
    ["the defaults", { scheduledAt: "2026-12-16T09:00:00Z" }, null],
    ["300 window minutes", { scheduledAt: "2026-12-16T09:00:00Z", windowMinutes: 300 }, "The window must be 1 to 240 minutes"],
    ["0 window minutes", { scheduledAt: "2026-12-16T09:00:00Z", windowMinutes: 0 }, "The window must be 1 to 240 minutes"],
    ["240 window minutes", { scheduledAt: "2026-12-16T09:00:00Z", windowMinutes: 240 }, null],
    ["a preview of 21", { scheduledAt: "2026-12-16T09:00:00Z", previewLimit: 21 }, "The preview must list 1 to 20 visits"],
    ["a preview of 0", { scheduledAt: "2026-12-16T09:00:00Z", previewLimit: 0 }, "The preview must list 1 to 20 visits"],
  ];
  it.each(slots)("slot check with %s", (_name, request, message) => {
    expect(checkSlotRequest(request)?.message ?? null).toBe(message);
  });

  it("a slot check sends its defaults and the visit it leaves out", () => {
    expect(slotCheckBody({ scheduledAt: "2026-12-16T09:00:00Z", excludeUuid: "a1" })).toEqual({
      scheduledAt: "2026-12-16T09:00:00Z",
      windowMinutes: 15,
      previewLimit: 5,
      excludeUuid: "a1",
    });
  });

  const steps: [string, Parameters<typeof checkPaymentStep>[0], string | null][] = [
    ["no payment", { amount: 100 }, "The payment is required"],
    ["no amount", { paymentUuid: "pay1" }, "The amount must be greater than zero"],
    ["a zero amount", { paymentUuid: "pay1", amount: 0 }, "The amount must be greater than zero"],
    ["a negative amount", { paymentUuid: "pay1", amount: -5 }, "The amount must be greater than zero"],
    ["an amount", { paymentUuid: "pay1", amount: 0.01 }, null],
    ["a method off the list", { paymentUuid: "pay1", amount: 10, paymentMethod: "bitcoin" }, "Choose a payment method from the list"],
    ["third-party payment", { paymentUuid: "pay1", amount: 10, paymentMethod: "tiers_payant" }, null],
    ["a date that is not a day", { paymentUuid: "pay1", amount: 10, paymentDate: "16/12/2026" }, "Payment date must be a valid date"],
  ];
  it.each(steps)("payment step with %s", (_name, step, message) => {
    expect(checkPaymentStep(step)?.message ?? null).toBe(message);
  });

  it("a payment step is paid in cash unless told otherwise", () => {
    expect(paymentStepBody({ paymentUuid: "pay1", amount: 500 })).toEqual({ paymentUuid: "pay1", amount: 500, paymentMethod: "cash" });
  });

  it("the list filter takes its defaults, and at least one day", () => {
    expect(listFilter({ day: "2026-12-16", days: 7 })).toEqual({
      day: "2026-12-16",
      days: 7,
      from: "",
      to: "",
      patientUuid: "",
      practitionerUuid: "",
      status: "",
      visitType: "",
      search: "",
      walkInsOnly: false,
      scheduledOnly: false,
      activeOnly: false,
      limit: 0,
    });
    expect(listFilter({ days: 0 }).days).toBe(1);
  });
});

describe("needs payment", () => {
  it.each([
    ["1,500 expected, 1,000 paid", 1500, 1000, true],
    ["nothing expected, nothing paid", 0, 0, true],
    ["0.10 + 0.20 paid on 0.30", 0.3, 0.1 + 0.2, false],
    ["paid in full", 1500, 1500, false],
    ["paid more", 1500, 2000, false],
    ["a centime short", 1500, 1499.99, true],
  ])("%s: %s", (_name, expected, paid, owing) => {
    expect(needsPayment(expected, paid)).toBe(owing);
  });
});

describe("the day list", () => {
  let n = 0;
  const visit = (status: string, times: Partial<Pick<Appointment, "scheduledAt" | "arrivedAt" | "createdAt">>, extra: Partial<Appointment> = {}): Appointment => ({
    uuid: `a${++n}`,
    patientUuid: `p${n}`,
    practitionerUuid: "dr1",
    status,
    visitType: "consultation",
    createdAt: "2026-12-16T07:00:00",
    patientName: `Patient ${n}`,
    expectedAmount: 0,
    amountPaid: 0,
    ...times,
    ...extra,
  });

  const late = visit("scheduled", { scheduledAt: "2026-12-16T11:00:00" }, { patientName: "Haddad Karim", patientPhone: "0550123456" });
  const early = visit("scheduled", { scheduledAt: "2026-12-16T09:15:00" }, { patientName: "Bénard Hélène", practitionerName: "Dr Salima Ouali" });
  const seen = visit("in_consultation", { scheduledAt: "2026-12-16T10:00:00" }, { expectedAmount: 1500, amountPaid: 1500 });
  const walkInArrived = visit("arrived", { arrivedAt: "2026-12-16T08:05:00", createdAt: "2026-12-16T08:04:00" });
  const walkInCreated = visit("arrived", { createdAt: "2026-12-16T08:30:00" });
  const bookedArrived = visit("arrived", { scheduledAt: "2026-12-16T09:00:00", arrivedAt: "2026-12-16T08:50:00" });
  const done = visit("done", { scheduledAt: "2026-12-16T08:00:00" }, { expectedAmount: 1500, amountPaid: 1000 });
  const gone = visit("no_show", { scheduledAt: "2026-12-16T07:30:00" });
  const off = visit("cancelled", { scheduledAt: "2026-12-16T07:00:00" });
  const board = { scheduled: [late, early, seen, bookedArrived, done, gone, off], walkIns: [walkInCreated, walkInArrived] };
  const uuids = (rows: Appointment[]) => rows.map((a) => a.uuid);

  it("joins the scheduled visits and the walk-ins, by status then by their time", () => {
    expect(uuids(dayRows(board))).toEqual(uuids([seen, walkInArrived, walkInCreated, bookedArrived, early, late, done, gone, off]));
  });

  it("a walk-in is timed by its arrival, else its creation; a booked visit by its booking", () => {
    expect([walkInArrived, walkInCreated, bookedArrived].map((a) => hourMinute(rowTime(a)))).toEqual(["08:05", "08:30", "09:00"]);
    expect(hourMinute("not a time")).toBe("");
  });

  it.each([
    ["active", [seen, walkInArrived, walkInCreated, bookedArrived, early, late]],
    ["payment_missing", [done]],
    ["no_show", [gone]],
    ["cancelled", [off]],
  ] as const)("the %s filter", (filter, expected) => {
    expect(uuids(dayRows(board, { filter }))).toEqual(uuids([...expected]));
  });

  it.each([
    ["the patient's name in any case", "HÉLÈNE", [early]],
    ["the phone", "0550", [late]],
    ["the practitioner", "ouali", [early]],
    ["spaces around", "  karim ", [late]],
    ["nothing", "zzz", []],
  ] as const)("searches %s", (_name, search, expected) => {
    expect(uuids(dayRows(board, { search }))).toEqual(uuids([...expected]));
  });

  it("an empty board is an empty list", () => {
    expect(dayRows(null)).toEqual([]);
    expect(dayRows({ scheduled: null, walkIns: null })).toEqual([]);
  });

  it("the week files each visit under its local day, seven days from the first", () => {
    const columns = weekColumns("2026-12-14", [late, walkInArrived, visit("scheduled", { scheduledAt: "2026-12-20T23:30:00" })]);
    expect(columns.map((c) => c.day)).toEqual(["2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17", "2026-12-18", "2026-12-19", "2026-12-20"]);
    expect(columns.map((c) => c.rows.length)).toEqual([0, 0, 2, 0, 0, 0, 1]);
    expect(uuids(columns[2].rows)).toEqual(uuids([walkInArrived, late]));
  });
});
