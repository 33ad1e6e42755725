// The documents and laboratory pages against the real program on a set-up server station:
// from a saved consultation a doctor issues a rest certificate from its template (the
// preview resolves the patient and the rest days), saves its PDF and reads it back, prints
// a body holding markup literally, voids the certificate and finds it on the documents
// page; requests two analyses for the visit, urgent, enters one result as text and one as
// an image, filters what is pending and saves the request's PDF; an assistant then reads
// and prints without being offered any write. In English and in Arabic. The steps depend
// on each other and run in order.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";

import { kAccounts, openSecondWindow, setUpServerStation, pngImage } from "./station.mjs";

let station;
let doctor;
let assistant;
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("clinical-documents-failure", assistant ?? doctor ?? station.page).catch(() => undefined);
      throw e;
    }
  });
}

const kPatient = { firstName: "Hélène", lastName: "Bénard", phoneNumber: "0550987654", dateOfBirth: "1985-03-12" };
const kAnalyses = [
  { name: "FNS (hémogramme)", labPanel: "hematologie", panel: "Hematologie", word: "FNS" },
  { name: "Glycémie à jeun", labPanel: "bilan_glucidique", panel: "Bilan glucidique / Diabete", word: "jeun" },
];
const kMarkup = "Note <b>importante</b> & suivi de [PATIENT_LAST_NAME]";

let patientUuid = "";
let appointmentUuid = "";
let certificate = null; // the issued rest certificate
let request = null; // the laboratory request

const pngSquare = (size, colour) => pngImage(size, size, () => colour);

before(async () => {
  station = await setUpServerStation();
  const staff = await station.apiOk("GET", "staff/list");
  const members = Array.isArray(staff) ? staff : staff.staff;
  const doctorEmployee = members.find((m) => m.username === kAccounts.doctor.username);
  const practitioner = await station.apiOk("POST", "practitioners/upsert", {
    fullName: kAccounts.doctor.fullName,
    specialty: "Médecine générale",
    ordreNumber: "ORD-16-4521",
    employeeUuid: doctorEmployee.uuid,
  });
  const patient = await station.apiOk("POST", "patients/upsert", kPatient);
  patientUuid = patient.uuid;
  for (const a of kAnalyses) {
    await station.apiOk("POST", "services/upsert", { name: a.name, category: "analyse", price: 800, isActive: true, metadata: { labPanel: a.labPanel } });
  }
  const visit = await station.apiOk("POST", "appointments/upsert", { patientUuid, practitionerUuid: practitioner.uuid, visitType: "consultation" });
  appointmentUuid = visit.uuid;
  await station.apiOk("POST", "consultations/upsert", {
    patientUuid,
    appointmentUuid,
    practitionerUuid: practitioner.uuid,
    motif: "Lombalgie aiguë",
    diagnosis: "Lumbago",
  });
  doctor = await openSecondWindow(station, kAccounts.doctor);
});

after(async () => {
  await station?.close();
});

const dialog = (page = doctor) => page.getByRole("dialog").last();
const notice = (text, page = doctor) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const shot = (name, page = doctor) => station.shot(name, page);
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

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

async function pick(scope, label, option, page = doctor) {
  await scope.getByRole("textbox", { name: label, exact: true }).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

// The PDF a save put in the download folder, as text.
async function savedPdfText(prefix, before) {
  const folder = path.join(station.program.home, "Downloads");
  const deadline = Date.now() + 15000;
  for (;;) {
    const names = (await readdir(folder).catch(() => [])).filter((n) => n.startsWith(prefix) && n.endsWith(".pdf") && !before.includes(n));
    if (names.length) return execFileSync("pdftotext", ["-layout", path.join(folder, names[0]), "-"], { encoding: "utf8" });
    if (Date.now() > deadline) throw new Error(`no ${prefix} PDF was saved`);
    await new Promise((r) => setTimeout(r, 200));
  }
}
const downloads = async () => readdir(path.join(station.program.home, "Downloads")).catch(() => []);

// Opens the visit's consultation from the patient record, on the editor's tab `tab`.
async function openConsultation(tab, page = doctor, base = "/doctor") {
  await station.goto(`${base}/patients/details?uuid=${patientUuid}`, page);
  await page.getByTestId("patient-record").getByRole("tab", { name: /^(Consultations|الاستشارات)$/ }).click();
  await page.getByTestId("record-consultation-row").first().click();
  const sheet = page.getByTestId("consultation-sheet");
  await sheet.getByTestId("consultation-editor").waitFor({ timeout: 10000 });
  await sheet.getByRole("tab", { name: tab }).click();
  return sheet;
}
async function closeConsultation(page = doctor) {
  await page.getByTestId("consultation-sheet").getByRole("button", { name: /^(Close|إغلاق)$/ }).first().click();
  await page.getByTestId("consultation-editor").waitFor({ state: "detached" });
}

test("from the consultation, a rest certificate from its template previews the patient and the rest days", async () => {
  const sheet = await openConsultation("Documents");
  await sheet.getByTestId("consultation-documents-empty").getByText("No documents issued yet").waitFor({ timeout: 10000 });
  await sheet.getByRole("button", { name: "New document" }).click();
  const form = doctor.getByTestId("document-form");
  await pick(form, "Document type", "Rest / sick leave certificate");
  await form.getByRole("textbox", { name: "Template", exact: true }).and(doctor.locator('[value="Certificat de repos (arrêt de travail)"]')).waitFor({ timeout: 10000 });
  assert.match(await form.getByTestId("document-body-input").inputValue(), /\[REST_DAYS\]/);
  await form.getByLabel("Rest from", { exact: true }).fill("2027-01-04");
  await form.getByLabel("Rest until", { exact: true }).fill("2027-01-06");
  // A blank body is refused before any call.
  const body = await form.getByTestId("document-body-input").inputValue();
  await form.getByTestId("document-body-input").fill("   ");
  await form.getByRole("button", { name: "Preview" }).click();
  await form.getByTestId("document-form-error").getByText("Body is required").waitFor();
  await form.getByTestId("document-body-input").fill(body);

  await form.getByRole("button", { name: "Preview" }).click();
  const preview = form.getByTestId("document-preview-body");
  await preview.waitFor({ timeout: 10000 });
  const text = await preview.innerText();
  assert.match(text, /Hélène Bénard/);
  assert.match(text, /du 04\/01\/2027 au 06\/01\/2027 inclus, soit 3 jour\(s\)/);
  assert.match(text, /ORD-16-4521/);
  assert.doesNotMatch(text, /\[[A-Z_]+\]/);
  await preview.scrollIntoViewIfNeeded();
  await settledShot("document-form-preview-en");
});

test("the certificate is issued and its saved PDF holds the resolved text", async () => {
  await doctor.getByTestId("document-form").getByRole("button", { name: "Issue document" }).click();
  await notice("Document issued successfully").waitFor({ timeout: 10000 });
  const view = doctor.getByTestId("document-view");
  await view.waitFor({ timeout: 10000 });
  assert.match(await view.getByTestId("document-body").innerText(), /soit 3 jour\(s\)/);
  const listed = await station.apiOk("GET", `documents/list?patientUuid=${patientUuid}`);
  assert.equal(listed.documents.length, 1);
  certificate = await station.apiOk("GET", `documents/${listed.documents[0].uuid}`);
  assert.equal(certificate.docType, "certificate_rest");
  assert.ok(certificate.templateUuid, "the certificate names its template");

  const before = await downloads();
  await view.getByRole("button", { name: "Save as PDF" }).click();
  await notice(/^Saved to .*\.pdf/).waitFor({ timeout: 15000 });
  const pdf = await savedPdfText("document-", before);
  assert.match(pdf, /soit 3 jour\(s\)/);
  assert.match(pdf, /04\/01\/2027/);
  assert.match(pdf, /ORD-16-4521/);
  assert.match(pdf, new RegExp(certificate.documentNumber));
});

test("a body with markup is shown and printed literally", async () => {
  await dialog().getByRole("button", { name: "Close" }).click();
  await doctor.getByTestId("document-viewer").waitFor({ state: "hidden" });
  const sheet = doctor.getByTestId("consultation-sheet");
  await sheet.getByRole("button", { name: "New document" }).click();
  const form = doctor.getByTestId("document-form");
  await pick(form, "Document type", "Custom document");
  await form.getByRole("textbox", { name: "Document title", exact: true }).fill("Note de suivi");
  await form.getByTestId("document-body-input").fill(kMarkup);
  await form.getByRole("button", { name: "Issue document" }).click();
  const view = doctor.getByTestId("document-view");
  // The viewer opens at once and shows the body once the issued document is read back.
  await view.getByTestId("document-body").filter({ hasText: "importante" }).waitFor({ timeout: 10000 });
  assert.equal(await view.getByTestId("document-body").innerText(), "Note <b>importante</b> & suivi de Bénard");
  assert.equal(await view.getByTestId("document-body").locator("b").count(), 0);
  const before = await downloads();
  await view.getByRole("button", { name: "Save as PDF" }).click();
  await notice(/^Saved to .*\.pdf/).waitFor({ timeout: 15000 });
  assert.match(await savedPdfText("document-", before), /Note <b>importante<\/b> & suivi de B/);
  await dialog().getByRole("button", { name: "Close" }).click();
});

test("the certificate is voided with a reason", async () => {
  const sheet = doctor.getByTestId("consultation-sheet");
  await sheet.getByTestId("document-row").filter({ hasText: "Certificat de repos" }).click();
  const view = doctor.getByTestId("document-view");
  await view.getByRole("button", { name: "Void" }).click();
  const ask = doctor.getByTestId("void-dialog");
  await ask.getByLabel("Void reason").fill("Dates erronées");
  await ask.getByRole("button", { name: "Void" }).click();
  await view.getByTestId("document-voided").waitFor({ timeout: 10000 });
  await view.getByTestId("document-void-reason").getByText(/Dates erronées/).waitFor();
  assert.equal(await view.getByRole("button", { name: "Void" }).count(), 0);
  const stored = await station.apiOk("GET", `documents/${certificate.uuid}`);
  assert.equal(stored.voidReason, "Dates erronées");
  assert.ok(stored.voidedAt);
  await dialog().getByRole("button", { name: "Close" }).click();
  await closeConsultation();
});

test("the documents page finds them by search over the range, the voided one on demand", async () => {
  await station.goto("/doctor/documents", doctor);
  await doctor.getByRole("textbox", { name: "Search", exact: true }).fill("Bénard");
  await doctor.getByTestId("documents-row").first().waitFor({ timeout: 10000 });
  assert.deepEqual(await doctor.getByTestId("documents-row").allInnerTexts().then((r) => r.map((t) => /Note de suivi/.test(t))), [true]);
  await doctor.getByLabel("Show voided").dispatchEvent("click");
  await doctor.waitForFunction(() => document.querySelectorAll('[data-testid="documents-row"]').length === 2, null, { timeout: 10000 });
  const voided = doctor.getByTestId("documents-row").filter({ hasText: "Certificat de repos" });
  await voided.getByText("Voided").waitFor();
  await shot("documents-page-en");
  await doctor.getByLabel("From", { exact: true }).fill("2020-01-01");
  await doctor.getByLabel("To", { exact: true }).fill("2020-01-31");
  await doctor.getByTestId("documents-empty").getByText("No document matches this search").waitFor({ timeout: 10000 });
});

test("two analyses are requested for the visit, urgent, and the form then shows them as requested", async () => {
  const sheet = await openConsultation("Laboratory");
  await sheet.getByRole("button", { name: "New lab request" }).click();
  const form = doctor.getByTestId("lab-request-form");
  await form.getByTestId("lab-already-empty").waitFor({ timeout: 10000 });
  // Nothing picked is refused before any call.
  await form.getByRole("button", { name: "Request analyses" }).click();
  await form.getByTestId("lab-request-error").getByText("Pick at least one analysis").waitFor();
  for (const a of kAnalyses) await form.getByLabel(a.name, { exact: true }).check();
  await form.getByLabel("Urgent").dispatchEvent("click");
  await form.getByLabel("Clinical information").fill("Asthénie, bilan de contrôle");
  await settledShot("lab-request-form-en");
  await form.getByRole("button", { name: "Request analyses" }).click();
  await notice("Lab request issued successfully").waitFor({ timeout: 10000 });
  const view = doctor.getByTestId("lab-request-view");
  await view.waitFor({ timeout: 10000 });
  assert.deepEqual((await view.getByTestId("lab-item-name").allTextContents()).sort(), kAnalyses.map((a) => a.name).sort());
  await view.getByText("Urgent", { exact: true }).waitFor();
  const listed = await station.apiOk("GET", `lab-requests/list?patientUuid=${patientUuid}`);
  request = await station.apiOk("GET", `lab-requests/${listed.labRequests[0].uuid}`);
  assert.equal(request.urgent, true);
  assert.equal(request.appointmentUuid, appointmentUuid);
  assert.deepEqual(request.items.map((i) => i.category).sort(), ["bilan_glucidique", "hematologie"]);
  await dialog().getByRole("button", { name: "Close" }).click();

  await sheet.getByRole("button", { name: "New lab request" }).click();
  await form.getByTestId("lab-already-item").first().waitFor({ timeout: 10000 });
  assert.deepEqual((await form.getByTestId("lab-already-item").allTextContents()).sort(), kAnalyses.map((a) => a.name).sort());
  await form.getByTestId("lab-analyses-empty").getByText("No analysis left to request").waitFor();
  await dialog().getByRole("button", { name: "Close" }).click();
  await closeConsultation();
});

test("one result as text, one as an image; the pending filter shows what is left", async () => {
  await station.goto("/doctor/lab-results", doctor);
  await doctor.waitForFunction(() => document.querySelectorAll('[data-testid="lab-result-row"]').length === 2, null, { timeout: 10000 });
  await shot("lab-results-page-en");

  const enter = async (name) => {
    await doctor.getByTestId("lab-result-row").filter({ hasText: name }).click();
    const view = doctor.getByTestId("lab-request-view");
    await view.getByTestId("lab-item").filter({ hasText: name }).getByRole("button", { name: "Enter result" }).click();
    return doctor.getByTestId("lab-result-dialog");
  };
  let result = await enter(kAnalyses[0].name);
  await result.getByLabel("Result", { exact: true }).fill("Hb 13,2 g/dL ; GB 6 800/mm³");
  await result.getByRole("button", { name: "Save result" }).click();
  await notice("Result saved").waitFor({ timeout: 10000 });
  await doctor.getByTestId("lab-item-result").getByText("Hb 13,2 g/dL ; GB 6 800/mm³").waitFor();
  await doctor.getByTestId("lab-request-viewer").getByRole("button", { name: "Close" }).first().click();

  await doctor.getByLabel("Pending only").dispatchEvent("click");
  await doctor.waitForFunction(() => document.querySelectorAll('[data-testid="lab-result-row"]').length === 1, null, { timeout: 10000 });
  assert.deepEqual(await doctor.getByTestId("lab-result-name").allTextContents(), [kAnalyses[1].name]);

  result = await enter(kAnalyses[1].name);
  await result.locator('input[type="file"]').setInputFiles({ name: "glycemie.png", mimeType: "image/png", buffer: pngSquare(64, [200, 60, 40]) });
  await result.getByTestId("lab-result-image").waitFor({ timeout: 15000 });
  await result.getByRole("button", { name: "Save result" }).click();
  await notice("Result saved").waitFor({ timeout: 10000 });
  await doctor.waitForFunction(() => {
    const img = document.querySelector('[data-testid="lab-request-view"] [data-testid="lab-result-image"]');
    return img && img.complete && img.naturalWidth === 64;
  }, null, { timeout: 10000 });
  const stored = await station.apiOk("GET", `lab-requests/${request.uuid}`);
  const byName = Object.fromEntries(stored.items.map((i) => [i.name, i]));
  assert.equal(byName[kAnalyses[0].name].resultText, "Hb 13,2 g/dL ; GB 6 800/mm³");
  assert.ok(byName[kAnalyses[1].name].resultUpload?.filename);
  await doctor.getByTestId("lab-request-viewer").getByRole("button", { name: "Close" }).first().click();
  await doctor.getByTestId("lab-results-empty").getByText("No pending analysis").waitFor({ timeout: 10000 });
});

test("the request's PDF lists both analyses under their panels", async () => {
  await doctor.getByLabel("Pending only").dispatchEvent("click");
  await doctor.getByTestId("lab-result-row").first().click();
  const view = doctor.getByTestId("lab-request-view");
  const before = await downloads();
  await view.getByRole("button", { name: "Save as PDF" }).click();
  await notice(/^Saved to .*\.pdf/).waitFor({ timeout: 15000 });
  const pdf = await savedPdfText("analyses-", before);
  for (const a of kAnalyses) {
    assert.match(pdf, new RegExp(escaped(a.panel)), a.panel);
    assert.match(pdf, new RegExp(a.word), a.name);
    assert.ok(pdf.indexOf(a.panel) < pdf.lastIndexOf(a.word), `${a.name} after ${a.panel}`);
  }
  assert.match(pdf, new RegExp(request.requestNumber));
  await doctor.getByTestId("lab-request-viewer").getByRole("button", { name: "Close" }).first().click();
});

test("in Arabic the document form, the lab-results page and the request form run right to left", async () => {
  await station.setLanguage("ar", doctor);
  await doctor.getByTestId("lab-results-page").waitFor();
  assert.equal(await doctor.getByTestId("lab-results-page").evaluate((el) => getComputedStyle(el).direction), "rtl");
  await shot("lab-results-page-ar");

  const sheet = await openConsultation("المستندات");
  await sheet.getByRole("button", { name: "مستند جديد" }).click();
  const form = doctor.getByTestId("document-form");
  await pick(form, "نوع المستند", "شهادة راحة / عطلة مرضية");
  await form.getByRole("textbox", { name: "القالب", exact: true }).and(doctor.locator('[value="Certificat de repos (arrêt de travail)"]')).waitFor({ timeout: 10000 });
  await form.getByLabel("الراحة من", { exact: true }).fill("2027-01-04");
  await form.getByLabel("الراحة إلى غاية", { exact: true }).fill("2027-01-05");
  await form.getByRole("button", { name: "معاينة" }).click();
  await form.getByTestId("document-preview-body").getByText(/soit 2 jour\(s\)/).waitFor({ timeout: 10000 });
  await form.getByTestId("document-preview").scrollIntoViewIfNeeded();
  await settledShot("document-form-preview-ar");
  await dialog().getByRole("button", { name: "إغلاق" }).click();

  await sheet.getByRole("tab", { name: "المخبر" }).click();
  await sheet.getByRole("button", { name: "طلب تحاليل جديد" }).click();
  await doctor.getByTestId("lab-already-item").first().waitFor({ timeout: 10000 });
  await settledShot("lab-request-form-ar");
  await dialog().getByRole("button", { name: "إغلاق" }).click();
  await closeConsultation();
  await station.setLanguage("en", doctor);
});

// Last: one station holds one employee session, so the station acts as the assistant from
// here on.
test("an assistant reads and prints, and is offered no request, result or void", async () => {
  assistant = await openSecondWindow(station, kAccounts.assistant);
  await station.goto("/assistant/lab-results", assistant);
  await assistant.waitForFunction(() => document.querySelectorAll('[data-testid="lab-result-row"]').length === 2, null, { timeout: 10000 });
  await assistant.getByTestId("lab-result-row").first().click();
  const view = assistant.getByTestId("lab-request-view");
  await view.getByTestId("lab-item").first().waitFor({ timeout: 10000 });
  assert.equal(await view.getByRole("button", { name: /Enter result|Change result/ }).count(), 0);
  assert.equal(await view.getByRole("button", { name: "Void" }).count(), 0);
  const before = await downloads();
  await view.getByRole("button", { name: "Save as PDF" }).click();
  await notice(/^Saved to .*\.pdf/, assistant).waitFor({ timeout: 15000 });
  assert.match(await savedPdfText("analyses-", before), new RegExp(request.requestNumber));
  await shot("lab-request-assistant-en", assistant);
  await assistant.getByTestId("lab-request-viewer").getByRole("button", { name: "Close" }).first().click();

  // The record shows the documents and requests without a form to write one.
  await station.goto(`/assistant/patients/details?uuid=${patientUuid}`, assistant);
  await assistant.getByTestId("patient-record").getByRole("tab", { name: "Documents", exact: true }).click();
  await assistant.getByTestId("record-documents").getByTestId("document-row").first().waitFor({ timeout: 10000 });
  await assistant.getByTestId("record-documents").getByTestId("lab-request-row").first().waitFor();
  assert.equal(await assistant.getByRole("button", { name: "New document" }).count(), 0);
  assert.equal(await assistant.getByRole("button", { name: "New lab request" }).count(), 0);
  await assistant.getByTestId("record-documents").getByTestId("document-row").filter({ hasText: "Note de suivi" }).click();
  await assistant.getByTestId("document-view").getByRole("button", { name: "Print" }).waitFor();
  assert.equal(await assistant.getByTestId("document-view").getByRole("button", { name: "Void" }).count(), 0);
  // The server refuses the assistant's write all the same.
  const refused = await station.api("POST", "lab-requests/create", { patientUuid, items: [{ name: "CRP", category: "inflammation" }] });
  assert.equal(refused.status, 403);
});
