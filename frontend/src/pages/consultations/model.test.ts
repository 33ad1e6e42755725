import { describe, expect, it } from "vitest";
import type { ApiAnswer } from "../../api/client";
import { attachFile } from "./attach";
import {
  afterRemoteChange,
  afterSave,
  canCompleteVisit,
  editorFor,
  isDirty,
  leaveQuestion,
  replaceEntry,
  saveConsultation,
  vitalNumber,
  vitalText,
  type Consultation,
  type EditorState,
} from "./model";
import { waitingRoom, type Visit } from "./waiting";

const kToday = "2026-12-16";
const stored: Consultation = {
  uuid: "c1",
  patientUuid: "p1",
  appointmentUuid: "a1",
  practitionerUuid: "d1",
  consultationDate: "2026-12-16",
  motif: "Toux",
  weight: "72",
  appointmentStatus: "in_consultation",
};
const typed = (s: EditorState, patch: Partial<EditorState["form"]>): EditorState => ({ ...s, form: { ...s.form, ...patch } });

describe("unsaved changes", () => {
  const opened = editorFor(stored, {}, kToday);
  const fresh = editorFor(null, { patientUuid: "p1", appointmentUuid: "a1" }, kToday);
  const cases: [string, EditorState, boolean][] = [
    ["a stored consultation just opened", opened, false],
    ["a new consultation untouched", fresh, false],
    ["a field typed", typed(opened, { diagnosis: "Bronchite" }), true],
    ["a field typed in a new consultation", typed(fresh, { motif: "Fièvre" }), true],
    ["a field typed then restored", typed(typed(opened, { motif: "Toux grasse" }), { motif: "Toux" }), false],
    ["spaces added around a value (the server trims them)", typed(opened, { weight: " 72 " }), false],
    ["a field emptied", typed(opened, { weight: "" }), true],
    ["a form just saved", afterSave(typed(opened, { diagnosis: "Bronchite" }), { ...stored, diagnosis: "Bronchite" }), false],
  ];
  it.each(cases)("%s", (_name, state, dirty) => {
    expect(isDirty(state.start, state.form)).toBe(dirty);
    const question = leaveQuestion(isDirty(state.start, state.form));
    if (dirty) expect(question).toEqual({ title: "Unsaved consultation changes", body: expect.any(String), keep: "Keep editing", leave: "Leave without saving" });
    else expect(question).toBeNull();
  });

  it("takes another station's change of the open consultation only while nothing is typed", () => {
    const remote = { ...stored, plan: "Repos" };
    expect(afterRemoteChange(opened, remote).form.plan).toBe("Repos");
    const busy = typed(opened, { diagnosis: "Bronchite" });
    expect(afterRemoteChange(busy, remote)).toBe(busy);
    expect(afterRemoteChange(opened, { ...remote, uuid: "c2" })).toBe(opened);
  });
});

// A client that answers each POST from `answers` in turn and records what was sent.
function fakeClient(answers: ApiAnswer[]) {
  const sent: { path: string; body: unknown }[] = [];
  return {
    sent,
    Post: async <T,>(path: string, body: unknown) => {
      sent.push({ path, body });
      return (answers.shift() ?? { status: 500, error: "no answer" }) as ApiAnswer<T>;
    },
    PostFormData: async <T,>(path: string, body: Record<string, unknown>) => {
      sent.push({ path, body });
      return (answers.shift() ?? { status: 500, error: "no answer" }) as ApiAnswer<T>;
    },
  };
}

describe("saving", () => {
  const cases: [string, boolean, unknown][] = [
    ["a plain save", false, undefined],
    ["save and complete", true, true],
  ];
  it.each(cases)("%s sends completeVisit %s", async (_name, complete, flag) => {
    const state = typed(editorFor(stored, {}, kToday), { diagnosis: "Bronchite", followUpDate: "2026-12-23" });
    const answer = { ...stored, diagnosis: "Bronchite", followUpDate: "2026-12-23", updatedAt: "later", appointmentStatus: complete ? "done" : "in_consultation" };
    const client = fakeClient([{ status: 200, data: answer }]);
    const outcome = await saveConsultation(client, state.target, state.form, complete);
    expect(client.sent).toHaveLength(1);
    const body = client.sent[0].body as Record<string, unknown>;
    expect(client.sent[0].path).toBe("consultations/upsert");
    expect(body.completeVisit).toBe(flag);
    expect(body).toMatchObject({ uuid: "c1", patientUuid: "p1", appointmentUuid: "a1", diagnosis: "Bronchite", followUpDate: "2026-12-23", motif: "Toux", plan: "" });
    expect(outcome.ok).toBe(true);
    if (!outcome.ok) return;

    // The answer becomes the open consultation and takes its entry's place in the list.
    const after = afterSave(state, outcome.saved);
    expect(after.open).toBe(outcome.saved);
    expect(isDirty(after.start, after.form)).toBe(false);
    const list = [{ ...stored, uuid: "c0" }, stored, { ...stored, uuid: "c2" }];
    expect(replaceEntry(list, outcome.saved).map((c) => [c.uuid, c.diagnosis])).toEqual([
      ["c0", undefined],
      ["c1", "Bronchite"],
      ["c2", undefined],
    ]);
    expect(canCompleteVisit(after.open, after.target)).toBe(!complete);
  });

  it("leaves a list without the consultation as it is", () => {
    const list = [{ ...stored, uuid: "c0" }];
    expect(replaceEntry(list, stored)).toBe(list);
  });

  const refused: [string, { patientUuid?: string }][] = [
    ["no patient", {}],
    ["a blank patient", { patientUuid: "  " }],
  ];
  it.each(refused)("refuses %s with \"Patient is required\" before any call", async (_name, target) => {
    const client = fakeClient([]);
    const state = typed(editorFor(null, target, kToday), { motif: "Fièvre" });
    expect(await saveConsultation(client, state.target, state.form, false)).toEqual({ ok: false, error: "Patient is required" });
    expect(client.sent).toHaveLength(0);
  });

  it("keeps a saved consultation whose payment failed, with the server's warning, and a retry sends it whole again", async () => {
    const warning = "Consultation saved, but failed to prepare its payment";
    const client = fakeClient([
      { status: 200, data: stored, warning },
      { status: 200, data: stored },
    ]);
    const state = editorFor(stored, {}, kToday);
    expect(await saveConsultation(client, state.target, state.form, false)).toEqual({ ok: true, saved: stored, warning });
    expect(await saveConsultation(client, state.target, state.form, false)).toEqual({ ok: true, saved: stored });
    expect(client.sent[1].body).toEqual(client.sent[0].body);
    expect(client.sent[1].body).toMatchObject({ uuid: "c1", appointmentUuid: "a1" });
  });

  it("creates a new consultation without a uuid, for its visit, and shows the server's refusal as sent", async () => {
    const client = fakeClient([{ status: 403, error: "You don't have access to this" }]);
    const state = editorFor(null, { patientUuid: "p1", appointmentUuid: "a1", practitionerUuid: "d1" }, kToday);
    const outcome = await saveConsultation(client, state.target, state.form, false);
    expect(outcome).toEqual({ ok: false, error: "You don't have access to this" });
    const body = client.sent[0].body as Record<string, unknown>;
    expect(body.uuid).toBeUndefined();
    expect(body).toMatchObject({ patientUuid: "p1", appointmentUuid: "a1", practitionerUuid: "d1", consultationDate: kToday });
  });
});

describe("weight, height and temperature", () => {
  // [language, what the form holds, what the number field is given, what is sent or null for a refusal]
  const cases: [string, string, number | string, string | null][] = [
    ["fr", "68.5", 68.5, "68.5"],
    ["en", "68.5", 68.5, "68.5"],
    ["fr", "", "", ""],
    // Texts stored by an import or an older station: read in the interface language.
    ["fr", "37,5", "37,5", "37.5"],
    ["en", "37,5", "37,5", null],
    ["fr", "68 kg", "68 kg", null],
    // Typed and unreadable, or beyond the field's rules.
    ["fr", "68,5O", "68,5O", null],
    ["fr", "68,555", "68,555", null],
  ];
  it.each(cases)("%s %j is given to the field as %j and sent as %j", async (language, held, given, sent) => {
    expect(vitalNumber(held)).toEqual(given);
    const client = fakeClient([{ status: 200, data: stored }]);
    const state = typed(editorFor(stored, {}, kToday), { temperature: held });
    const outcome = await saveConsultation(client, state.target, state.form, false, language);
    if (sent === null) {
      expect(outcome).toEqual({ ok: false, error: "A number in this form cannot be read: correct the field marked in red" });
      expect(client.sent).toHaveLength(0);
    } else {
      expect((client.sent[0].body as Record<string, unknown>).temperature).toBe(sent);
    }
  });

  // [the number the field read, the text typed, what the form keeps]
  const typedCases: [number | "", string, string][] = [
    [2000.5, "2 000,50", "2000.5"],
    [37, "37,0", "37"],
    ["", "", ""],
    [Number.NaN, "37,5x", "37,5x"],
  ];
  it.each(typedCases)("the field's %j typed as %j is kept as %j", (value, text, kept) => {
    expect(vitalText(value, text)).toBe(kept);
  });
});

describe("attaching a file", () => {
  const image = { status: 200, data: { url: "https://h/images/1_ab.png", filename: "1_ab.png", size: 4, mime_type: "image/png" } };
  const upload = { status: 201, data: { uuid: "u1" } };
  const linked = { status: 200, data: { uuid: "att1" } };
  const cases: [string, ApiAnswer[], string[], string | null][] = [
    ["stores the file, records it, then links it", [image, upload, linked], ["images/upload", "uploads/upsert", "consultation-attachments/create"], null],
    ["stops when the store refuses the file", [{ status: 400, error: "Invalid file type. Supported types: JPEG" }], ["images/upload"], "Invalid file type. Supported types: JPEG"],
    ["stops when the upload record fails", [image, { status: 400, error: "Filename is required" }], ["images/upload", "uploads/upsert"], "Filename is required"],
    ["reports the link's refusal", [image, upload, { status: 403, error: "You don't have access to this" }], ["images/upload", "uploads/upsert", "consultation-attachments/create"], "You don't have access to this"],
  ];
  it.each(cases)("%s", async (_name, answers, paths, error) => {
    const client = fakeClient(answers);
    const outcome = await attachFile(client, "c1", { name: "radio thorax.png", base64: "iVBORw==" });
    expect(client.sent.map((s) => s.path)).toEqual(paths);
    expect(outcome.ok ? null : outcome.error).toBe(error);
    expect(client.sent[0].body).toEqual({ image: { _type: "file", name: "radio thorax.png", data: "iVBORw==" } });
    if (paths.length > 1) expect(client.sent[1].body).toEqual({ filename: "1_ab.png", mimeType: "image/png", size: 4 });
    if (paths.length > 2) expect(client.sent[2].body).toEqual({ consultationUuid: "c1", uploadUuid: "u1", label: "radio thorax.png" });
  });
});

describe("the waiting room", () => {
  const visit = (uuid: string, status: string, practitionerUuid: string, arrivedAt: string): Visit => ({
    uuid,
    status,
    practitionerUuid,
    arrivedAt,
    patientUuid: `p-${uuid}`,
    patientName: uuid,
    createdAt: "2026-12-16T07:00:00Z",
  });
  const board = {
    day: kToday,
    scheduled: [visit("late", "arrived", "d1", "2026-12-16T09:30:00Z"), visit("done", "done", "d1", "2026-12-16T08:00:00Z"), visit("other", "arrived", "d2", "2026-12-16T08:10:00Z")],
    walkIns: [visit("early", "arrived", "d1", "2026-12-16T08:05:00Z"), visit("inside", "in_consultation", "d1", "2026-12-16T09:50:00Z"), visit("booked", "scheduled", "d1", "")],
  };
  const cases: [string, string | null, string[]][] = [
    ["the practitioner's, in consultation first, then by arrival", "d1", ["inside", "early", "late"]],
    ["another practitioner's", "d2", ["other"]],
    ["everyone's without a practitioner", null, ["inside", "early", "other", "late"]],
  ];
  it.each(cases)("%s", (_name, practitioner, names) => {
    expect(waitingRoom(board, practitioner).map((v) => v.uuid)).toEqual(names);
  });
  it("is empty without a board", () => {
    expect(waitingRoom(null, "d1")).toEqual([]);
  });
});
