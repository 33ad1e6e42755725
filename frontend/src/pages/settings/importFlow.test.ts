import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  allergensOf,
  appointmentBody,
  consultationBody,
  importLanguage,
  isEmptyPreview,
  kLinkedPatientFailed,
  localInstant,
  patientNotes,
  rowsToExport,
  runImport,
  kPatientTextPerRequest,
  type Created,
  type ImportDeps,
  type ImportPreview,
} from "./importFlow";

const kZone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Africa/Algiers";
});
afterAll(() => {
  process.env.TZ = kZone;
});

const preview = (over: Partial<ImportPreview> = {}): ImportPreview => ({
  patients: [],
  consultations: [],
  appointments: [],
  issues: [],
  knownPatients: [],
  ...over,
});

// A clinic server that numbers what it makes and refuses what `refuse` names; `requests`
// counts the patients' requests, each of which may carry several rows.
function fakeServer({ refuse = (_: Record<string, unknown>) => "" as string, stopAfter = Infinity, perRequest = 1 } = {}) {
  const sent: { route: string; body: Record<string, unknown> }[] = [];
  const requests: number[] = [];
  let n = 0;
  const make = (route: string) => async (body: Record<string, unknown>): Promise<Created> => {
    sent.push({ route, body });
    const error = refuse(body);
    return error ? { error } : { uuid: `${route}-${++n}` };
  };
  const deps: ImportDeps = {
    createPatients: async (bodies) => {
      requests.push(bodies.length);
      const answers: Created[] = [];
      for (const body of bodies) answers.push(await make("patient")(body));
      return answers;
    },
    patientsPerRequest: perRequest,
    createConsultation: make("consultation"),
    createAppointment: make("appointment"),
    stopped: () => sent.length >= stopAfter,
    progress: () => undefined,
    translate: (t) => `[${t}]`,
  };
  return { sent, requests, deps };
}

describe("the patient row's notes", () => {
  it.each([
    [{}, ""],
    [{ notes: "Vient le matin" }, "Vient le matin"],
    [{ allergies: "Pénicilline" }, "Allergies: Pénicilline"],
    [{ chronicConditions: "Asthme" }, "Chronic conditions: Asthme"],
    [{ notes: "Vient le matin", chronicConditions: "Asthme" }, "Vient le matin\n\nChronic conditions: Asthme"],
    [{ notes: "N", allergies: "A", chronicConditions: "C" }, "N\n\nAllergies: A\n\nChronic conditions: C"],
    [{ notes: "  ", allergies: "A" }, "Allergies: A"],
  ])("%j", (row, notes) => {
    expect(patientNotes(row)).toBe(notes);
  });
});

describe("a day and a time as an instant in the station's zone (Algiers, UTC+1)", () => {
  it.each([
    ["2025-11-03", "09:30", "2025-11-03T08:30:00.000Z"],
    ["2025-11-03", "9:05", "2025-11-03T08:05:00.000Z"],
    ["2025-07-14", "00:15", "2025-07-13T23:15:00.000Z"],
    ["2024-02-29", "23:59", "2024-02-29T22:59:00.000Z"],
    ["2025-11-03", "09:5", null],
    ["2025-11-3", "09:30", null],
  ])("%s %s", (day, time, instant) => {
    expect(localInstant(day, time)).toBe(instant);
  });

  it("is what a consultation's creation and an appointment's time are sent as", () => {
    const c = consultationBody({ patientImportId: "P1", rowNumber: 2, consultationDate: "2025-11-03", consultationTime: "09:30", motif: "Toux", weight: "" }, "u1");
    expect(c).toEqual({ patientUuid: "u1", consultationDate: "2025-11-03", createdAt: "2025-11-03T08:30:00.000Z", motif: "Toux" });
    const a = appointmentBody({ patientImportId: "P1", rowNumber: 2, scheduledDate: "2027-02-10", scheduledTime: "14:00", visitType: "follow_up" }, "u1");
    expect(a).toEqual({ patientUuid: "u1", scheduledAt: "2027-02-10T13:00:00.000Z", visitType: "follow_up" });
  });
});

describe("the import language", () => {
  it.each([
    ["en", "en"],
    ["fr", "fr"],
    ["ar", "ar"],
    ["de", "fr"],
    ["", "fr"],
  ])("%j gives %s", (interfaceLanguage, language) => {
    expect(importLanguage(interfaceLanguage)).toBe(language);
  });
});

describe("the allergies an imported patient gets", () => {
  it.each<[string | undefined, string[]]>([
    [undefined, []],
    ["  ", []],
    ["Pénicilline", ["Pénicilline"]],
    ["Pénicilline, aspirine ; Iode", ["Pénicilline", "aspirine", "Iode"]],
    ["Iode;iode, ,IODE;", ["Iode"]],
  ])("%j gives %j", (text, want) => {
    expect(allergensOf(text)).toEqual(want);
  });

  it("records each allergen of a created patient as an allergy of unknown severity, beside the notes", async () => {
    const { sent, deps } = fakeServer({ refuse: (b) => (b.allergen === "Iode" ? "allergen refused" : "") });
    deps.createAllergy = async (body) => {
      sent.push({ route: "allergy", body });
      return body.allergen === "Iode" ? { error: "allergen refused" } : { uuid: "a" };
    };
    const rows = preview({ patients: [{ importId: "P1", rowNumber: 2, firstName: "Hélène", allergies: "Pénicilline; Iode" }] });
    const out = await runImport(rows, "en", deps);
    expect(sent.map((s) => s.route)).toEqual(["patient", "allergy", "allergy"]);
    expect(sent[0].body.notes).toBe("Allergies: Pénicilline; Iode");
    expect(sent[1].body).toEqual({ patientUuid: "patient-1", allergen: "Pénicilline", severity: "unknown" });
    expect([out.patients, out.allergies, out.allergyFailures]).toEqual([1, 1, ["Iode: [allergen refused]"]]);
    expect(out.failed).toEqual([]);
  });
});

describe("picking a file", () => {
  it.each([
    [preview(), true],
    [{ patients: null, consultations: null, appointments: null, issues: null, knownPatients: null }, true],
    [preview({ issues: [{ sheet: "Patients", rowNumber: 2, severity: "error", message: "x" }] }), false],
    [preview({ appointments: [{ patientImportId: "P1", rowNumber: 2, scheduledDate: "2027-01-01", scheduledTime: "10:00" }] }), false],
  ])("%j holds nothing: %s", (p, empty) => {
    expect(isEmptyPreview(p)).toBe(empty);
  });
});

describe("running the import", () => {
  const rows = preview({
    patients: [
      { importId: "P1", rowNumber: 2, firstName: "Hélène", lastName: "Bénard", allergies: "Pénicilline" },
      { importId: "P2", rowNumber: 3, firstName: "A" },
      { importId: "P3", rowNumber: 4, firstName: "Omar", phoneNumber: "0661" },
    ],
    consultations: [
      { patientImportId: "P2", rowNumber: 2, consultationDate: "2025-10-01", consultationTime: "10:00", motif: "Fièvre" },
      { patientImportId: "P1", rowNumber: 3, consultationDate: "2025-11-03", consultationTime: "09:30" },
    ],
    appointments: [{ patientImportId: "P3", rowNumber: 2, scheduledDate: "2027-02-10", scheduledTime: "14:00" }],
  });

  it("creates patients, then consultations, then appointments, each linked to its patient", async () => {
    const { sent, deps } = fakeServer();
    const out = await runImport(rows, "en", deps);
    expect(sent.map((s) => s.route)).toEqual(["patient", "patient", "consultation", "appointment"]);
    expect(sent[0].body).toEqual({ firstName: "Hélène", lastName: "Bénard", notes: "Allergies: Pénicilline" });
    expect(sent[2].body.patientUuid).toBe("patient-1");
    expect(sent[3].body.patientUuid).toBe("patient-2");
    expect([out.patients, out.consultations, out.appointments, out.stopped]).toEqual([2, 1, 1, false]);
  });

  it("records a patient failing the form's checks, and skips its consultation without sending it", async () => {
    const { sent, deps } = fakeServer();
    const out = await runImport(rows, "fr", deps);
    expect(sent.some((s) => s.body.motif === "Fièvre")).toBe(false);
    expect(out.failed).toEqual([
      { sheet: "Patients", rowNumber: 3, values: { "ID d'import patient": "P2", Prénom: "A" }, reason: "[First name must be at least 2 characters]", status: "failed" },
      {
        sheet: "Consultations",
        rowNumber: 2,
        values: { "ID d'import patient": "P2", "Date de consultation (AAAA-MM-JJ)": "2025-10-01", "Heure de consultation (HH:MM)": "10:00", Motif: "Fièvre" },
        reason: `[${kLinkedPatientFailed}]`,
        status: "failed",
      },
    ]);
  });

  it("records a patient the server refuses with its text, and skips the appointment linked to it", async () => {
    const { deps } = fakeServer({ refuse: (b) => (b.phoneNumber === "0661" ? "Phone number is invalid" : "") });
    const out = await runImport(rows, "ar", deps);
    expect(out.failed.map((f) => [f.sheet, f.rowNumber, f.reason])).toEqual([
      ["المرضى", 3, "[First name must be at least 2 characters]"],
      ["المرضى", 4, "[Phone number is invalid]"],
      ["الاستشارات", 2, `[${kLinkedPatientFailed}]`],
      ["المواعيد", 2, `[${kLinkedPatientFailed}]`],
    ]);
    expect(out.appointments).toBe(0);
  });

  it("after a stop leaves every later row untried, and keeps the patients made", async () => {
    const { sent, deps } = fakeServer({ stopAfter: 2 });
    const out = await runImport(rows, "en", deps);
    expect(sent.map((s) => s.route)).toEqual(["patient", "patient"]);
    expect(out.stopped).toBe(true);
    expect(out.created.map((c) => [c.rowNumber, c.status, c.patientUuid])).toEqual([
      [2, "created", "patient-1"],
      [4, "created", "patient-2"],
    ]);
    expect(out.notTried.map((r) => [r.sheet, r.rowNumber, r.status])).toEqual([
      ["Consultations", 2, "not_imported"],
      ["Consultations", 3, "not_imported"],
      ["Appointments", 2, "not_imported"],
    ]);
  });

  it("a stop among the patients leaves the remaining patients untried too", async () => {
    const { deps } = fakeServer({ stopAfter: 1 });
    const out = await runImport(rows, "en", deps);
    expect(out.notTried.map((r) => [r.sheet, r.rowNumber])).toEqual([
      ["Patients", 3],
      ["Patients", 4],
      ["Consultations", 2],
      ["Consultations", 3],
      ["Appointments", 2],
    ]);
    expect(out.failed).toEqual([]);
  });

  it("sends the patients several to a request, each row answered on its own", async () => {
    const { sent, requests, deps } = fakeServer({ perRequest: 50, refuse: (b) => (b.phoneNumber === "0661" ? "Phone number is invalid" : "") });
    const out = await runImport(rows, "en", deps);
    // The row the form refuses is not sent; the other two go in one request.
    expect(requests).toEqual([2]);
    expect(sent.filter((s) => s.route === "patient").map((s) => s.body.firstName)).toEqual(["Hélène", "Omar"]);
    expect(out.created.map((c) => [c.rowNumber, c.patientUuid])).toEqual([[2, "patient-1"]]);
    expect(out.failed.map((f) => [f.sheet, f.rowNumber, f.reason])).toEqual([
      ["Patients", 3, "[First name must be at least 2 characters]"],
      ["Patients", 4, "[Phone number is invalid]"],
      ["Consultations", 2, `[${kLinkedPatientFailed}]`],
      ["Appointments", 2, `[${kLinkedPatientFailed}]`],
    ]);
    expect(out.consultations).toBe(1);
  });

  it("keeps a request of long rows within its bound on the text sent", async () => {
    const long = "x".repeat(kPatientTextPerRequest / 3);
    const many = preview({
      patients: [2, 3, 4, 5].map((rowNumber) => ({ importId: `P${rowNumber}`, rowNumber, firstName: "Karim", notes: long })),
    });
    const { requests, deps } = fakeServer({ perRequest: 50 });
    const out = await runImport(many, "en", deps);
    expect(requests).toEqual([2, 2]);
    expect(out.patients).toBe(4);
  });

  it("links rows to the known patients of an earlier import without making them again", async () => {
    const { sent, deps } = fakeServer();
    const again = preview({
      knownPatients: [{ importId: "P1", uuid: "earlier-uuid" }],
      consultations: [{ patientImportId: "P1", rowNumber: 3, consultationDate: "2025-11-03", consultationTime: "09:30" }],
    });
    const out = await runImport(again, "en", deps);
    expect(sent.map((s) => [s.route, s.body.patientUuid])).toEqual([["consultation", "earlier-uuid"]]);
    expect(out.patients).toBe(0);
    // They stay known in the next failures workbook.
    expect(out.created).toEqual([{ sheet: "Patients", rowNumber: 0, values: { "Patient Import ID": "P1" }, reason: "", status: "created", patientUuid: "earlier-uuid" }]);
  });
});

describe("the rows of the failures workbook", () => {
  it("holds the parse's errors and the import's rows, sheet by sheet and by row", async () => {
    const { deps } = fakeServer({ stopAfter: 1 });
    const p = preview({
      patients: [{ importId: "P1", rowNumber: 2, firstName: "Hélène" }],
      consultations: [{ patientImportId: "P1", rowNumber: 2, consultationDate: "2025-11-03", consultationTime: "09:30" }],
      issues: [
        { sheet: "Consultations", rowNumber: 3, severity: "error", message: "Consultation Date is required", values: { "Patient Import ID": "P1" } },
        { sheet: "Patients", rowNumber: 3, severity: "error", message: "Sex must be M or F" },
        { sheet: "Patients", rowNumber: 4, severity: "warning", message: "ignored" },
      ],
    });
    const out = await runImport(p, "en", deps);
    expect(rowsToExport(p, out).map((r) => [r.sheet, r.rowNumber, r.status, r.reason])).toEqual([
      ["Patients", 2, "created", ""],
      ["Patients", 3, "failed", "Sex must be M or F"],
      ["Consultations", 2, "not_imported", ""],
      ["Consultations", 3, "failed", "Consultation Date is required"],
    ]);
  });
});
