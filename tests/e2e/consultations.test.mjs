// The consultation pages against the real program on a set-up server station: a doctor
// takes a checked-in patient from the waiting room, records the consultation, attaches an
// image and a PDF, is asked before leaving a change, saves and completes the visit (whose
// payment then exists at the desk); the history finds it by phone, the patient record
// lists it, an assistant reads it without being able to change it, and an attachment is
// deleted; in English and in Arabic. The steps depend on each other and run in order.

import assert from "node:assert/strict";
import { after, before, test as nodeTest } from "node:test";

import { kAccounts, openSecondWindow, setUpServerStation, pngImage } from "./station.mjs";

let station;
let doctor; // the doctor's window
let assistant; // the assistant's window
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("consultations-failure", doctor ?? station.page).catch(() => undefined);
      throw e;
    }
  });
}

const kPatient = { firstName: "Hélène", lastName: "Bénard-Çelik", phoneNumber: "0550123456", dateOfBirth: "1985-03-12" };
const kName = `${kPatient.lastName} ${kPatient.firstName}`;
const kConsultation = {
  weight: "68",
  height: "165",
  bloodPressure: "12/8",
  temperature: "38.4",
  motif: "Toux et fièvre depuis trois jours",
  diagnosis: "Bronchite aiguë",
  plan: "Repos, hydratation, contrôle dans une semaine",
};

let appointmentUuid = "";
let patientUuid = "";

// A small real PNG (a coloured square), so that the viewer has something to draw.
const pngSquare = (size, colour) => pngImage(size, size, () => colour);

function pdfDocument() {
  return Buffer.from(
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n" +
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
    "latin1",
  );
}

before(async () => {
  station = await setUpServerStation();
  // The doctor's practitioner profile, linked to their login.
  const staff = await station.apiOk("GET", "staff/list");
  const members = Array.isArray(staff) ? staff : staff.staff;
  const doctorEmployee = members.find((m) => m.username === kAccounts.doctor.username);
  const practitioner = await station.apiOk("POST", "practitioners/upsert", {
    fullName: kAccounts.doctor.fullName,
    specialty: "Médecine générale",
    employeeUuid: doctorEmployee.uuid,
  });
  // The patient checks in at the desk: a visit for the doctor, its service, the arrival.
  const patient = await station.apiOk("POST", "patients/upsert", kPatient);
  patientUuid = patient.uuid;
  const visit = await station.apiOk("POST", "appointments/upsert", { patientUuid, practitionerUuid: practitioner.uuid, visitType: "consultation" });
  appointmentUuid = visit.uuid;
  await station.apiOk("POST", "visit-services/upsert", { appointmentUuid, customLabel: "Consultation générale", unitPrice: 2000 });
  await station.apiOk("POST", "appointments/status", { uuid: appointmentUuid, status: "arrived" });
  doctor = await openSecondWindow(station, kAccounts.doctor);
});

after(async () => {
  await station?.close();
});

const dialog = (page = doctor) => page.getByRole("dialog").last();
const notice = (text, page = doctor) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const editor = (page = doctor) => page.getByTestId("consultation-editor").last();
const box = (label, page = doctor) => editor(page).getByRole("textbox", { name: label, exact: true });
const shot = (name, page = doctor) => station.shot(name, page);
// Dialogs fade in: the screenshot waits until the one shown is whole.
async function settledShot(name, page = doctor) {
  await page.waitForFunction(() => {
    const shown = [...document.querySelectorAll(".mantine-Modal-content")];
    const whole = (m) => {
      const style = getComputedStyle(m);
      return style.opacity === "1" && (style.transform === "none" || style.transform === "matrix(1, 0, 0, 1, 0, 0)");
    };
    return shown.length > 0 && shown.every(whole);
  }, null, { timeout: 5000 });
  await shot(name, page);
}
const deskRow = (page = station.page) => page.getByTestId("check-in-row").filter({ hasText: kName });
const visitStatus = async () => (await station.apiOk("GET", `appointments/${appointmentUuid}`)).status;

async function waitForValue(locator, value) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const now = await locator.inputValue().catch(() => null);
    if (now === value) return;
    if (Date.now() > deadline) assert.equal(now, value);
    await doctor.waitForTimeout(100);
  }
}

async function toConsultations(page = doctor) {
  await page.getByTestId("role-frame").getByRole("button", { name: /^(Consultations|الاستشارات)$/ }).click();
  await page.waitForURL((url) => url.pathname === "/doctor/consultations");
}

test("the doctor's workspace holds no consultation, and the checked-in patient waits", async () => {
  await toConsultations();
  await doctor.getByTestId("no-consultation-open").getByText("No consultation open").waitFor();
  await doctor.getByTestId("waiting-name").getByText(kName).waitFor({ timeout: 10000 });
  assert.equal(await visitStatus(), "arrived");
  await shot("consultations-workspace-en");
});

test("taking the patient moves the visit into consultation and opens a new consultation", async () => {
  await doctor.getByTestId("waiting-row").filter({ hasText: kName }).getByRole("button", { name: "Start Consultation" }).click();
  await editor().getByText("New consultation").waitFor({ timeout: 10000 });
  assert.equal(await editor().getByTestId("consultation-patient").innerText(), kName);
  assert.equal(await visitStatus(), "in_consultation");
  // The front desk sees the visit in consultation.
  await station.goto("/manager/appointments/check-in");
  await deskRow().and(station.page.locator('[data-status="in_consultation"]')).waitFor({ timeout: 10000 });
  // The waiting row now reads in consultation, and reopens the same visit.
  await doctor.getByTestId("waiting-row").filter({ hasText: kName }).getByRole("button", { name: "Open" }).waitFor({ timeout: 10000 });
});

test("the vitals, motif, diagnosis, plan and a follow-up date are saved", async () => {
  await box("Weight").fill(kConsultation.weight);
  await box("Height").fill(kConsultation.height);
  await box("Blood pressure").fill(kConsultation.bloodPressure);
  await box("Temperature").fill(kConsultation.temperature);
  await box("Motif").fill(kConsultation.motif);
  await box("Diagnosis").fill(kConsultation.diagnosis);
  await box("Plan").fill(kConsultation.plan);
  await editor().getByLabel("Follow-up date").fill("2027-01-05");
  await editor().getByTestId("consultation-dirty").waitFor();
  await editor().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Consultation saved").waitFor({ timeout: 10000 });
  await editor().getByText("A consultation stays editable after it is saved.").waitFor();
  await editor().getByTestId("consultation-dirty").waitFor({ state: "detached" });

  const stored = await station.apiOk("GET", `consultations/by-appointment/${appointmentUuid}`);
  for (const [k, v] of Object.entries(kConsultation)) assert.equal(stored[k], v, k);
  assert.equal(stored.followUpDate.slice(0, 10), "2027-01-05");
  assert.equal(stored.patientUuid, patientUuid);
});

test("an image and a PDF are attached, and the image opens", async () => {
  await editor().getByTestId("attachments-empty").getByText("No files attached").waitFor();
  await editor().getByTestId("attachment-input").setInputFiles([
    { name: "radio-thorax.png", mimeType: "image/png", buffer: pngSquare(96, [40, 110, 200]) },
    { name: "bilan sanguin.pdf", mimeType: "application/pdf", buffer: pdfDocument() },
  ]);
  await doctor.waitForFunction(() => document.querySelectorAll('[data-testid="attachment-row"]').length === 2, null, { timeout: 20000 });
  const names = await editor().getByTestId("attachment-name").allInnerTexts();
  assert.deepEqual(names.sort(), ["bilan sanguin.pdf", "radio-thorax.png"]);
  await editor().getByTestId("attachments").scrollIntoViewIfNeeded();
  await shot("consultations-editor-attachments-en");

  await editor().getByTestId("attachment-name").getByText("radio-thorax.png").click();
  const image = doctor.getByTestId("attachment-image");
  await image.waitFor({ timeout: 10000 });
  await doctor.waitForFunction(() => {
    const img = document.querySelector('[data-testid="attachment-image"]');
    return img && img.complete && img.naturalWidth === 96;
  }, null, { timeout: 10000 });
  await settledShot("consultations-attachment-open-en");
  await dialog().getByRole("button", { name: "Close" }).click();
  await image.waitFor({ state: "detached" });
});

test("leaving with a change asks: keeping it stays, leaving without saving drops it", async () => {
  await box("Plan").fill("Changement non enregistré");
  await doctor.getByTestId("role-frame").getByRole("button", { name: "Patients", exact: true }).click();
  await doctor.getByText("Unsaved consultation changes").waitFor({ timeout: 5000 });
  await settledShot("consultations-unsaved-en");
  await doctor.getByRole("button", { name: "Keep editing" }).click();
  await doctor.getByText("Unsaved consultation changes").waitFor({ state: "detached" });
  assert.equal(new URL(doctor.url()).pathname, "/doctor/consultations");
  assert.equal(await box("Plan").inputValue(), "Changement non enregistré");

  await doctor.getByTestId("role-frame").getByRole("button", { name: "Patients", exact: true }).click();
  await doctor.getByRole("button", { name: "Leave without saving" }).click();
  await doctor.waitForURL((url) => url.pathname === "/doctor/patients");
  await toConsultations();
  // The workspace still holds the consultation, read again as stored.
  await waitForValue(box("Plan"), kConsultation.plan);
  assert.equal(await box("Plan").inputValue(), kConsultation.plan);
});

test("save and complete ends the visit, and its payment is at the desk", async () => {
  await box("Examination notes").fill("Râles bronchiques à droite");
  await editor().getByRole("button", { name: "Save and complete visit" }).click();
  await notice("Consultation saved and visit completed").waitFor({ timeout: 10000 });
  assert.equal(await visitStatus(), "done");
  await editor().getByRole("button", { name: "Save and complete visit" }).waitFor({ state: "detached" });
  await editor().getByTestId("consultation-visit-status").getByText("Completed").waitFor();
  // The completed visit leaves the waiting room.
  await doctor.getByTestId("waiting-empty").waitFor({ timeout: 10000 });
  // At the desk the visit is done and waits for its payment.
  await deskRow().and(station.page.locator('[data-status="done"]')).waitFor({ timeout: 10000 });
  await deskRow().getByTestId("needs-payment").waitFor({ timeout: 10000 });
  await deskRow().getByRole("button", { name: "Record payment" }).waitFor();
  const payments = await station.apiOk("GET", `payments/list?appointmentUuid=${appointmentUuid}&perPage=1`);
  assert.equal(payments.payments.length, 1);
  assert.equal(payments.payments[0].appointmentUuid, appointmentUuid);
});

test("the history finds the consultation by phone over the date range", async () => {
  await doctor.getByRole("tab", { name: "History" }).click();
  await doctor.getByRole("textbox", { name: "Search", exact: true }).fill(kPatient.phoneNumber);
  await doctor.getByTestId("history-patient").getByText(kName).waitFor({ timeout: 10000 });
  assert.equal(await doctor.getByTestId("history-row").count(), 1);
  assert.equal(await doctor.getByTestId("history-diagnosis").innerText(), kConsultation.diagnosis);
  await shot("consultations-history-en");

  // A range that ends before today finds nothing.
  const from = doctor.getByLabel("From", { exact: true });
  const to = doctor.getByLabel("To", { exact: true });
  const keep = [await from.inputValue(), await to.inputValue()];
  await from.fill("2020-01-01");
  await to.fill("2020-01-31");
  await doctor.getByTestId("history-empty").getByText("No consultation matches this search").waitFor({ timeout: 10000 });
  await from.fill(keep[0]);
  await to.fill(keep[1]);
  await doctor.getByTestId("history-row").first().waitFor({ timeout: 10000 });
});

test("the patient record lists the consultation, which opens in the editor", async () => {
  await station.goto(`/doctor/patients/details?uuid=${patientUuid}`, doctor);
  await doctor.getByTestId("patient-record").getByRole("tab", { name: "Consultations", exact: true }).click();
  const row = doctor.getByTestId("record-consultation-row");
  await row.first().waitFor({ timeout: 10000 });
  assert.equal(await row.count(), 1);
  assert.match(await row.innerText(), new RegExp(kConsultation.diagnosis));
  await row.click();
  await box("Diagnosis").waitFor({ timeout: 10000 });
  assert.equal(await box("Diagnosis").inputValue(), kConsultation.diagnosis);
  await doctor.getByTestId("consultation-sheet").getByRole("button", { name: "Close" }).first().click();
  await editor().waitFor({ state: "detached" });
});

test("in Arabic the workspace, the editor, the question and the history run right to left", async () => {
  await toConsultations();
  await station.setLanguage("ar", doctor);
  await doctor.getByRole("tab", { name: "مساحة العمل" }).click();
  await editor().waitFor();
  assert.equal(await editor().evaluate((el) => getComputedStyle(el).direction), "rtl");
  await shot("consultations-workspace-ar");
  await editor().getByTestId("attachments").scrollIntoViewIfNeeded();
  await shot("consultations-editor-attachments-ar");

  await box("الخطة العلاجية").fill("تغيير غير محفوظ");
  await doctor.getByTestId("role-frame").getByRole("button", { name: "المرضى", exact: true }).click();
  await doctor.getByText("تغييرات غير محفوظة في الاستشارة").waitFor({ timeout: 5000 });
  await settledShot("consultations-unsaved-ar");
  await doctor.getByRole("button", { name: "متابعة التعديل" }).click();
  await box("الخطة العلاجية").fill(kConsultation.plan);

  await doctor.getByRole("tab", { name: "السجل" }).click();
  await doctor.getByTestId("history-patient").getByText(kName).waitFor({ timeout: 10000 });
  await shot("consultations-history-ar");
  await station.setLanguage("en", doctor);
  await doctor.getByRole("tab", { name: "Workspace" }).click();
});

test("an attachment is deleted after a confirmation", async () => {
  const row = editor().getByTestId("attachment-row").filter({ hasText: "bilan sanguin.pdf" });
  await row.getByRole("button", { name: "Actions for bilan sanguin.pdf" }).click();
  await doctor.getByRole("menuitem", { name: "Delete" }).click();
  await dialog().getByText("Delete bilan sanguin.pdf from this consultation?").waitFor();
  await dialog().getByRole("button", { name: "Delete" }).click();
  await notice("Attachment deleted").waitFor({ timeout: 10000 });
  await doctor.waitForFunction(() => document.querySelectorAll('[data-testid="attachment-row"]').length === 1, null, { timeout: 10000 });
  const consultation = await station.apiOk("GET", `consultations/by-appointment/${appointmentUuid}`);
  const left = await station.apiOk("GET", `consultation-attachments/by-consultation/${consultation.uuid}`);
  assert.deepEqual(left.map((a) => a.label), ["radio-thorax.png"]);
});

// Last: one station holds one employee session, so the doctor's window acts as the
// assistant from here on.
test("an assistant's check-in link opens the consultation read-only", async () => {
  assistant = await openSecondWindow(station, kAccounts.assistant);
  await station.goto("/assistant/appointments/check-in", assistant);
  await deskRow(assistant).getByTestId("consultation-link").click();
  await box("Diagnosis", assistant).waitFor({ timeout: 10000 });
  assert.equal(await box("Diagnosis", assistant).getAttribute("readonly"), "");
  assert.equal(await editor(assistant).getByRole("button", { name: "Save", exact: true }).count(), 0);
  assert.equal(await editor(assistant).getByRole("button", { name: "Attach a file" }).count(), 0);
  await editor(assistant).getByTestId("attachment-row").first().waitFor({ timeout: 10000 });
  assert.equal(await editor(assistant).getByTestId("attachment-row").count(), 1);
  await shot("consultations-assistant-readonly-en", assistant);
  // The server refuses an assistant's write all the same (the station now holds the
  // assistant's session).
  const refused = await station.api("POST", "consultations/upsert", { patientUuid, motif: "x" });
  assert.equal(refused.status, 403);
  await assistant.getByTestId("consultation-sheet").getByRole("button", { name: "Close" }).first().click();
});
