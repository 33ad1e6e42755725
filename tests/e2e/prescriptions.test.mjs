// The prescription and drug catalogue pages against the real program on a set-up server
// station: the doctor imports the shipped catalogue and enters two drugs by hand; for a
// patient allergic to the NSAIDs, the consultation's prescription form adds a drug at once,
// holds back one the patient is allergic to until confirmed, warns of an interaction, and
// refuses a line without dose; the saved prescription is saved as a PDF whose text is read
// back, voided, listed with the voided ones and duplicated; a favourite leads the quick
// picks; a copied prescription is checked before it is saved, against an allergy recorded
// since; a drug the checks do not know is named as not checked; the printed prescription
// carries the patient's age and the visit's weight and height; in English and in Arabic.
// The steps depend on each other and run in order.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";
import { promisify } from "node:util";

import { kAccounts, openSecondWindow, setUpServerStation } from "./station.mjs";

let station;
let doctor; // the doctor's window
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("prescriptions-failure", doctor ?? station.page).catch(() => undefined);
      throw e;
    }
  });
}

const kPatient = { firstName: "Nadia", lastName: "Saïdi-Brahimi", phoneNumber: "0661234567", dateOfBirth: "1972-06-03" };
const kName = `${kPatient.lastName} ${kPatient.firstName}`;
const kAllergen = "anti-inflammatoires non stéroïdiens";
const kWarfarine = { brand: "COUMADINE", dci: "warfarine", form: "COMPRIME", dosage: "5MG" };
const kIbuprofene = { brand: "BRUFEN", dci: "ibuprofène", form: "COMPRIME", dosage: "400MG" };

let patientUuid = "";
let consultationUuid = "";
let prescription = null; // the saved one, as the server holds it

before(async () => {
  station = await setUpServerStation();
  const staff = await station.apiOk("GET", "staff/list");
  const members = Array.isArray(staff) ? staff : staff.staff;
  const doctorEmployee = members.find((m) => m.username === kAccounts.doctor.username);
  const practitioner = await station.apiOk("POST", "practitioners/upsert", {
    fullName: kAccounts.doctor.fullName,
    specialty: "Médecine générale",
    employeeUuid: doctorEmployee.uuid,
  });
  const patient = await station.apiOk("POST", "patients/upsert", kPatient);
  patientUuid = patient.uuid;
  await station.apiOk("POST", "patients/allergies/upsert", { patientUuid, allergen: kAllergen, severity: "severe" });
  const consultation = await station.apiOk("POST", "consultations/upsert", {
    patientUuid,
    practitionerUuid: practitioner.uuid,
    motif: "Lombalgie",
    diagnosis: "Lombalgie commune",
    weight: "72",
    height: "168",
  });
  consultationUuid = consultation.uuid;
  doctor = await openSecondWindow(station, kAccounts.doctor);
});

after(async () => {
  await station?.close();
});

const dialog = (page = doctor) => page.getByRole("dialog").last();
const notice = (text, page = doctor) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const form = (page = doctor) => page.getByTestId("prescription-form").last();
const lineBox = (label, page = doctor) => form(page).getByTestId("line-editor").getByRole("textbox", { name: label, exact: true });
const draftLines = (page = doctor) => form(page).getByTestId("draft-line");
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

async function countOf(locator, n) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const now = await locator.count();
    if (now === n) return;
    if (Date.now() > deadline) assert.equal(now, n);
    await doctor.waitForTimeout(100);
  }
}

// Picks a catalogue drug through the form's search: the result whose text holds `text`.
async function pickDrug(search, text, page = doctor) {
  await form(page).getByRole("textbox", { name: /^(Search the drug catalogue|البحث في دليل الأدوية)$/ }).fill(search);
  const result = form(page).getByTestId("drug-result").filter({ hasText: text }).first();
  await result.waitFor({ timeout: 10000 });
  await result.click();
}

async function addLine({ dose, evening = false }) {
  if (dose !== undefined) await lineBox("Dose").fill(dose);
  // The dose suggestions' list closes before the next field.
  await doctor.keyboard.press("Escape");
  if (evening) await form().getByTestId("line-editor").getByRole("checkbox", { name: "Soir" }).check();
  await form().getByRole("button", { name: "Add to prescription" }).click();
}

test("the drugs page imports the shipped catalogue and shows its counts", async () => {
  await station.goto("/doctor/drugs", doctor);
  await doctor.getByTestId("drugs-empty").getByText("The catalogue is empty").waitFor({ timeout: 10000 });
  assert.equal(await doctor.getByTestId("drug-stat-total").innerText(), "0");
  await doctor.getByRole("button", { name: "Import the national nomenclature" }).click();
  await doctor.locator(".mantine-Notification-root").getByText(/drugs imported from the/).waitFor({ timeout: 60000 });
  const stats = await station.apiOk("GET", "drugs/stats");
  // The build embeds the sample catalogue unless told to convert the official files.
  assert.ok(stats.total >= 6, `the catalogue holds ${stats.total} drugs`);
  assert.equal(stats.manual, 0);
  // The import's own counts replace the ones shown.
  assert.equal((await doctor.getByTestId("drug-stat-total").innerText()).replace(/\D/g, ""), String(stats.total));
  await doctor.getByTestId("drug-row").first().waitFor({ timeout: 10000 });
});

test("a drug without name is refused, and warfarine and ibuprofène are entered by hand", async () => {
  await doctor.getByRole("button", { name: "Add a drug" }).click();
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await dialog().getByTestId("drug-form-error").getByText("A drug name is required").waitFor();
  for (const drug of [kWarfarine, kIbuprofene]) {
    if (!(await dialog().count())) await doctor.getByRole("button", { name: "Add a drug" }).click();
    await dialog().getByRole("textbox", { name: "Brand", exact: false }).first().fill(drug.brand);
    await dialog().getByRole("textbox", { name: "Molecule (DCI)" }).fill(drug.dci);
    await dialog().getByRole("textbox", { name: "Form", exact: true }).fill(drug.form);
    await dialog().getByRole("textbox", { name: "Dosage", exact: true }).fill(drug.dosage);
    await dialog().getByRole("button", { name: "Save", exact: true }).click();
    await notice("Drug saved successfully").waitFor({ timeout: 10000 });
    await dialog().waitFor({ state: "detached" });
  }
  await doctor.getByRole("checkbox", { name: "Entered by hand only" }).check();
  await countOf(doctor.getByTestId("drug-row"), 2);
  assert.deepEqual((await doctor.getByTestId("drug-row-brand").allInnerTexts()).sort(), ["BRUFEN", "COUMADINE"]);
  assert.equal(await doctor.getByTestId("drug-stat-manual").innerText(), "2");
  await doctor.getByRole("checkbox", { name: "Entered by hand only" }).uncheck();
  await shot("drugs-page-en");
});

test("the consultation's prescription form adds warfarine at once", async () => {
  await station.goto(`/doctor/patients/details?uuid=${patientUuid}`, doctor);
  await doctor.getByTestId("patient-record").getByRole("tab", { name: "Consultations", exact: true }).click();
  await doctor.getByTestId("record-consultation-row").first().click();
  await doctor.getByTestId("consultation-editor").getByRole("tab", { name: "Prescription", exact: true }).click();
  await form().waitFor({ timeout: 10000 });
  await form().getByTestId("draft-lines-empty").waitFor();

  await pickDrug("COUMADINE", "COUMADINE — warfarine");
  assert.equal(await lineBox("Molecule (DCI)").inputValue(), "warfarine");
  assert.equal(await lineBox("Duration").inputValue(), "7 jours");
  await addLine({ dose: "1 cp", evening: true });
  await countOf(draftLines(), 1);
  assert.equal(await doctor.getByTestId("review-body").count(), 0);
  assert.equal(
    await form().getByTestId("draft-line-posology").first().innerText(),
    "1 cp -> 1 fois / jour -> soir -> Durée : 7 jours",
  );
});

test("ibuprofène is held back for the allergy and the interaction, and not added when cancelled", async () => {
  await pickDrug("BRUFEN", "BRUFEN — ibuprofène");
  await addLine({ dose: "1 cp" });
  await dialog().getByText("Review before prescribing").waitFor({ timeout: 10000 });
  assert.equal(await dialog().getByTestId("review-drug").innerText(), "ibuprofène (BRUFEN)");
  assert.match(await dialog().getByTestId("review-allergies").innerText(), new RegExp(kAllergen));
  assert.match(await dialog().getByTestId("review-interactions").innerText(), /Association déconseillée/);
  assert.match(await dialog().getByTestId("review-interactions").innerText(), /warfarine \(COUMADINE\)/);
  await settledShot("prescriptions-review-en");
  await dialog().getByRole("button", { name: "Cancel" }).click();
  await doctor.getByTestId("review-body").waitFor({ state: "detached" });
  await countOf(draftLines(), 1);
});

test("DOLIPRANE warns of the antivitamine K interaction and is added once confirmed", async () => {
  await pickDrug("DOLIPRANE", "DOLIPRANE");
  await addLine({ dose: "1 cp" });
  await dialog().getByText("Review before prescribing").waitFor({ timeout: 10000 });
  assert.match(await dialog().getByTestId("review-drug").innerText(), /\(DOLIPRANE/);
  assert.equal(await dialog().getByTestId("review-allergies").count(), 0);
  const interactions = await dialog().getByTestId("review-interactions").innerText();
  assert.match(interactions, /warfarine \(COUMADINE\)/);
  assert.match(interactions.toLowerCase(), /antivitamine|avk|anticoagulant/);
  await dialog().getByRole("button", { name: "Prescribe anyway" }).click();
  await countOf(draftLines(), 2);
});

test("a line without dose is refused, and nothing reaches the server", async () => {
  await lineBox("Molecule (DCI)").fill("amoxicilline");
  await lineBox("Dose").fill("");
  await addLine({});
  await form().getByTestId("line-error").getByText("Enter the dose to take at each intake").waitFor();
  await countOf(draftLines(), 2);
  await lineBox("Molecule (DCI)").fill("");
  await form().getByRole("textbox", { name: "Search the drug catalogue" }).scrollIntoViewIfNeeded();
  await shot("prescriptions-form-en");
});

test("the prescription is saved with its two lines, and its PDF holds the patient, number, drugs and posology", async () => {
  await form().getByRole("button", { name: "Save prescription" }).click();
  await notice("Prescription saved").waitFor({ timeout: 10000 });
  const details = doctor.getByTestId("prescription-details").last();
  await details.waitFor();
  const number = await details.getByTestId("prescription-number").innerText();
  const list = await station.apiOk("GET", `prescriptions/list?consultationUuid=${consultationUuid}`);
  assert.equal(list.prescriptions.length, 1);
  assert.equal(list.prescriptions[0].itemCount, 2);
  assert.equal(list.prescriptions[0].ordonnanceNumber, number);
  prescription = await station.apiOk("GET", `prescriptions/${list.prescriptions[0].uuid}`);
  assert.deepEqual(prescription.items.map((i) => i.dci.toLowerCase()).sort()[1], "warfarine");
  await doctor.getByTestId("consultation-prescription-row").first().waitFor();

  await details.getByRole("button", { name: "Save as PDF" }).click();
  await notice(/^Saved to .*\.pdf/).waitFor({ timeout: 20000 });
  const folder = path.join(station.program.home, "Downloads");
  const files = (await readdir(folder)).filter((f) => f.endsWith(".pdf"));
  assert.equal(files.length, 1);
  const { stdout } = await promisify(execFile)("pdftotext", ["-layout", path.join(folder, files[0]), "-"]);
  const text = stdout.replace(/\s+/g, " ");
  // The age on the day of printing, and the consultation's weight and height.
  const born = new Date(kPatient.dateOfBirth);
  const today = new Date();
  const birthdayPassed = today.getMonth() > born.getMonth() || (today.getMonth() === born.getMonth() && today.getDate() >= born.getDate());
  const age = today.getFullYear() - born.getFullYear() - (birthdayPassed ? 0 : 1);
  assert.equal(prescription.patientAge, age);
  const facts = [`${age} ans`, "Poids : 72 kg", "Taille : 168 cm"];
  for (const expected of [kPatient.firstName, kPatient.lastName, number, "warfarine", ...prescription.items.map((i) => i.dci), "1 fois / jour", ...facts]) {
    assert.ok(text.includes(expected), `the PDF holds ${expected}: ${text}`);
  }
  await doctor.getByTestId("consultation-sheet").getByRole("button", { name: "Close" }).first().click();
});

test("the prescriptions page voids it with a reason, and lists it again with the voided ones", async () => {
  await station.goto("/doctor/prescriptions", doctor);
  const row = doctor.getByTestId("prescription-row").filter({ hasText: prescription.ordonnanceNumber });
  await row.waitFor({ timeout: 10000 });
  assert.equal(await row.getByTestId("prescription-row-count").innerText(), "2");
  await row.getByTestId("prescription-row-patient").click();
  const sheet = doctor.getByTestId("prescription-sheet");
  await sheet.getByTestId("prescription-details").waitFor({ timeout: 10000 });
  await sheet.getByRole("button", { name: "Void", exact: true }).click();
  await dialog().getByRole("textbox", { name: "Void reason" }).fill("Erreur de posologie");
  await dialog().getByRole("button", { name: "Void", exact: true }).click();
  await notice("Prescription voided").waitFor({ timeout: 10000 });
  await sheet.getByTestId("prescription-voided").waitFor();
  const stored = await station.apiOk("GET", `prescriptions/${prescription.uuid}`);
  assert.equal(stored.isVoided, true);
  assert.equal(stored.voidReason, "Erreur de posologie");

  // Without the voided ones the list no longer holds it.
  await doctor.keyboard.press("Escape");
  await sheet.getByTestId("prescription-details").waitFor({ state: "detached" });
  await countOf(row, 0);
  // The switch's input lies hidden under its track; a click on it is the click on the track.
  await doctor.getByRole("switch", { name: "Show voided" }).dispatchEvent("click");
  await row.waitFor({ timeout: 10000 });
  assert.equal(await row.getAttribute("data-voided"), "true");
  await shot("prescriptions-page-en");
});

test("duplicating writes a new prescription with the same lines", async () => {
  const row = doctor.getByTestId("prescription-row").filter({ hasText: prescription.ordonnanceNumber });
  await row.getByTestId("prescription-row-patient").click();
  const sheet = doctor.getByTestId("prescription-sheet");
  await sheet.getByRole("button", { name: "Duplicate" }).click();
  await countOf(sheet.getByTestId("draft-line"), 2);
  // The copied lines did not pass the checks in this form: the save checks them first.
  await sheet.getByRole("button", { name: "Save prescription" }).click();
  await dialog().getByText("Review before prescribing").waitFor({ timeout: 10000 });
  assert.match(await dialog().getByTestId("review-interactions").innerText(), /warfarine/);
  await dialog().getByRole("button", { name: "Prescribe anyway" }).click();
  await notice("Prescription saved").waitFor({ timeout: 10000 });
  const copyNumber = await sheet.getByTestId("prescription-number").innerText();
  assert.notEqual(copyNumber, prescription.ordonnanceNumber);
  const list = await station.apiOk("GET", `prescriptions/list?patientUuid=${patientUuid}`);
  const copy = list.prescriptions.find((p) => p.ordonnanceNumber === copyNumber);
  assert.equal(copy.duplicatedFromUuid, prescription.uuid);
  assert.equal(copy.itemCount, 2);
  await doctor.keyboard.press("Escape");
  await doctor.getByTestId("prescription-row").filter({ hasText: copyNumber }).waitFor({ timeout: 10000 });
});

test("a copy for a patient now allergic to penicillin shows the allergy before it is saved", async () => {
  // An amoxicillin prescription of the past, then an allergy typed by name, in the singular.
  const found = await station.apiOk("GET", "drugs/list?search=AMOXICILLINE&perPage=5");
  const amox = found.drugs.find((d) => /AMOXICILLINE/.test(d.dci ?? ""));
  assert.ok(amox, "the catalogue holds an amoxicillin");
  const old = await station.apiOk("POST", "prescriptions/create", {
    consultationUuid,
    patientUuid,
    items: [
      {
        drugUuid: amox.uuid,
        dci: amox.dci,
        brand: amox.brand,
        quantity: 1,
        dose: "1 cp",
        morning: true,
        noon: false,
        evening: true,
        bedtime: false,
        asNeeded: false,
        mealTiming: "none",
        duration: "7 jours",
        renewals: 0,
        doNotSubstitute: false,
      },
    ],
  });
  await station.apiOk("POST", "patients/allergies/upsert", { patientUuid, allergen: "Pénicilline", severity: "severe" });

  await station.goto("/doctor/prescriptions", doctor);
  const row = doctor.getByTestId("prescription-row").filter({ hasText: old.ordonnanceNumber });
  await row.waitFor({ timeout: 10000 });
  await row.getByTestId("prescription-row-patient").click();
  const sheet = doctor.getByTestId("prescription-sheet");
  await sheet.getByRole("button", { name: "Duplicate" }).click();
  await countOf(sheet.getByTestId("draft-line"), 1);
  await sheet.getByRole("button", { name: "Save prescription" }).click();
  await dialog().getByText("Review before prescribing").waitFor({ timeout: 10000 });
  assert.match(await dialog().getByTestId("review-allergies").innerText(), /Pénicilline/);
  assert.match(await dialog().getByTestId("review-drug").innerText(), /AMOXICILLINE/);
  await settledShot("prescriptions-copy-allergy-en");
  // Nothing is saved until confirmed.
  let list = await station.apiOk("GET", `prescriptions/list?patientUuid=${patientUuid}`);
  const before = list.prescriptions.length;
  await dialog().getByRole("button", { name: "Cancel" }).click();
  await doctor.getByTestId("review-body").waitFor({ state: "detached" });
  list = await station.apiOk("GET", `prescriptions/list?patientUuid=${patientUuid}`);
  assert.equal(list.prescriptions.length, before);
  await sheet.getByRole("button", { name: "Save prescription" }).click();
  await dialog().getByRole("button", { name: "Prescribe anyway" }).click();
  await notice("Prescription saved").waitFor({ timeout: 10000 });
  await doctor.keyboard.press("Escape");
});

test("a favourite leads the quick picks", async () => {
  await station.goto(`/doctor/patients/details?uuid=${patientUuid}`, doctor);
  await doctor.getByTestId("patient-record").getByRole("tab", { name: "Prescriptions", exact: true }).click();
  // The duplicate, and the amoxicillin prescription with its copy.
  await countOf(doctor.getByTestId("record-prescription-row"), 3);
  await doctor.getByTestId("patient-record").getByRole("tab", { name: "Consultations", exact: true }).click();
  await doctor.getByTestId("record-consultation-row").first().click();
  await doctor.getByTestId("consultation-editor").getByRole("tab", { name: "Prescription", exact: true }).click();
  // A consultation that can still be written opens on a new prescription.
  const picks = form().getByTestId("quick-pick");
  await picks.nth(1).waitFor({ timeout: 10000 });
  const second = (await picks.nth(1).innerText()).replace(/[★☆]/g, "").trim();
  await picks.nth(1).getByRole("button", { name: `Add ${second} to the favourites` }).click();
  await doctor.waitForFunction(
    (brand) => {
      const first = document.querySelector('[data-testid="quick-pick"]');
      return first?.getAttribute("data-favorite") === "true" && first.textContent.includes(brand);
    },
    second,
    { timeout: 10000 },
  );
  // The favourite is the practitioner's: the server's quick picks begin with it.
  const stored = await station.apiOk("GET", "prescriptions/quick-picks?limit=20");
  assert.equal(stored.drugs[0].brand, second);
  assert.equal(stored.drugs[0].isFavorite, true);
});

test("a drug the checks do not know is named as not checked before it joins", async () => {
  // The built-in sample catalogue says so on the form.
  await form().getByTestId("sample-catalogue").waitFor({ timeout: 10000 });
  await lineBox("Molecule (DCI)").fill("TISANE MAISON");
  await addLine({ dose: "1 tasse" });
  await dialog().getByText("Review before prescribing").waitFor({ timeout: 10000 });
  assert.equal(
    await dialog().getByTestId("review-unrecognised").innerText(),
    "Not checked: TISANE MAISON is not recognised by the interaction and allergy checks",
  );
  await settledShot("prescriptions-unrecognised-en");
  await dialog().getByRole("button", { name: "Cancel" }).click();
  await doctor.getByTestId("review-body").waitFor({ state: "detached" });
  await lineBox("Molecule (DCI)").fill("");
  await lineBox("Dose").fill("");
  await doctor.keyboard.press("Escape");
});

test("in Arabic the form, the review and the drugs page run right to left", async () => {
  // The language is chosen in the frame's header, which the consultation drawer covers:
  // choose it on the record, then open the consultation's new prescription again.
  await doctor.locator(".mantine-Drawer-close").click();
  await doctor.getByTestId("consultation-editor").waitFor({ state: "hidden" });
  await station.setLanguage("ar", doctor);
  await doctor.getByTestId("patient-record").locator('[role="tab"][id$="-tab-consultations"]').click();
  await doctor.getByTestId("record-consultation-row").first().click();
  await doctor.getByTestId("consultation-editor").locator('[role="tab"][id$="-tab-prescription"]').click();
  assert.equal(await form().evaluate((el) => getComputedStyle(el).direction), "rtl");
  await pickDrug("COUMADINE", "COUMADINE — warfarine");
  await lineBox("الجرعة").fill("1 cp");
  await doctor.keyboard.press("Escape");
  await form().getByRole("button", { name: "إضافة إلى الوصفة" }).click();
  await countOf(draftLines(), 1);
  await pickDrug("BRUFEN", "BRUFEN — ibuprofène");
  await lineBox("الجرعة").fill("1 cp");
  await doctor.keyboard.press("Escape");
  await form().getByRole("textbox", { name: "البحث في دليل الأدوية" }).scrollIntoViewIfNeeded();
  await shot("prescriptions-form-ar");
  await form().getByRole("button", { name: "إضافة إلى الوصفة" }).click();
  await dialog().getByText("مراجعة قبل الوصف").waitFor({ timeout: 10000 });
  await settledShot("prescriptions-review-ar");
  await dialog().getByRole("button", { name: "إلغاء" }).click();
  await doctor.getByTestId("review-body").waitFor({ state: "detached" });
  await doctor.getByTestId("consultation-sheet").getByRole("button", { name: "إغلاق" }).first().click();
  await doctor.getByText("تغييرات غير محفوظة في الاستشارة").waitFor({ timeout: 2000 }).then(
    () => doctor.getByRole("button", { name: "مغادرة دون حفظ" }).click(),
    () => undefined,
  );
  await station.goto("/doctor/drugs", doctor);
  await doctor.getByTestId("drug-row").first().waitFor({ timeout: 10000 });
  await shot("drugs-page-ar");
  await station.setLanguage("en", doctor);
});
