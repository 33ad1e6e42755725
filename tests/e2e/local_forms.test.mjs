// The interface as a French- or Arabic-speaking clinic uses it, against the real program on
// a set-up server station: an amount typed the French way is stored as it reads and one it
// cannot read is refused with an example; a birth date shown day first and then cleared is
// cleared on the server; a reload keeps the language and reaches a login that works; the
// doctor's dashboard opens the consultation editor, which shows the patient's allergy; the
// payments page and the patient record keep their side margins in Arabic. The steps depend
// on each other and run in order on one program.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";
import { promisify } from "node:util";

import { artefacts, kAccounts, kAdmin, settled, setUpServerStation } from "./station.mjs";

let station;
let page;
let doctor;
let patient;
let visit;
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("local-forms-failure").catch(() => undefined);
      if (doctor) await station?.shot("local-forms-failure-doctor", doctor).catch(() => undefined);
      throw e;
    }
  });
}

const kPatient = { firstName: "Lina", lastName: "Haddad", dateOfBirth: "1985-02-14", sex: "F", bloodType: "O+", phoneNumber: "0550123456" };
const kAllergen = "Pénicilline";

// Signs in on the login page whatever the interface's language.
async function signIn(where, account) {
  await where.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
  const other = where.getByRole("button", { name: /^(Use another account|Utiliser un autre compte|استخدام حساب آخر)$/ });
  if (await other.count()) await other.click();
  await where.getByLabel(/^(Username|Nom d'utilisateur|اسم المستخدم)$/).fill(account.username);
  await where.getByLabel(/^(Password|Mot de passe|كلمة المرور)$/).fill(account.password);
  await where.getByRole("button", { name: /^(Sign in|Se connecter|تسجيل الدخول)$/ }).click();
}

before(async () => {
  station = await setUpServerStation();
  page = station.page;
  const staff = await station.apiOk("GET", "staff/list");
  const members = Array.isArray(staff) ? staff : staff.staff;
  const doctorEmployee = members.find((m) => m.username === kAccounts.doctor.username);
  const practitioner = await station.apiOk("POST", "practitioners/upsert", {
    fullName: kAccounts.doctor.fullName,
    specialty: "Médecine générale",
    employeeUuid: doctorEmployee.uuid,
  });
  patient = await station.apiOk("POST", "patients/upsert", kPatient);
  await station.apiOk("POST", "patients/allergies/upsert", { patientUuid: patient.uuid, allergen: kAllergen, severity: "severe", reaction: "Urticaire" });
  // The patient waits at the desk for the doctor.
  visit = await station.apiOk("POST", "appointments/upsert", { patientUuid: patient.uuid, practitionerUuid: practitioner.uuid, visitType: "consultation" });
  await station.apiOk("POST", "visit-services/upsert", { appointmentUuid: visit.uuid, customLabel: "Consultation générale", unitPrice: 2000 });
  await station.apiOk("POST", "appointments/status", { uuid: visit.uuid, status: "arrived" });

  doctor = await station.browser.newPage();
  await doctor.goto(station.program.url, { waitUntil: "load" });
  await signIn(doctor, kAccounts.doctor);
  await doctor.getByTestId("role-frame").waitFor({ timeout: 20000 });
});

after(async () => {
  await station?.close();
});

const dialog = (where = page) => where.getByRole("dialog").last();
const notice = (text, where = page) => where.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
// French groups thousands with a narrow no-break space, and numbers inside a sentence are
// isolated for right-to-left reading: both are read as plain text here.
const plain = (text) => text.replace(/[\u2066-\u2069]/g, "").replace(/[\u202f\u00a0]/g, " ");
const spaced = (text) => new RegExp(text.replace(/ /g, "[\\s\\u202f\\u00a0]"));

async function servicesNamed(name) {
  const list = await station.apiOk("GET", "services/list?perPage=200");
  return (list.services ?? list.items ?? list).filter((s) => s.name === name);
}

test("in French, a price typed the French way is stored as it reads; one it cannot read is refused with an example", async () => {
  await station.setLanguage("fr");
  await station.goto("/manager/services");
  await page.getByRole("button", { name: "Nouveau service" }).click();
  await dialog().getByLabel(/^Nom\s*\*?$/).fill("Échographie abdominale");
  const price = dialog().getByLabel(/^Prix \(DA\)\s*\*?$/);

  await price.fill("2 000,5O");
  await price.press("Tab");
  const refusal = dialog().getByText(/Saisissez un montant comme/);
  await refusal.waitFor();
  assert.equal(plain(await refusal.innerText()), "Saisissez un montant comme 2 000,50");
  await station.shot("local-forms-price-refused-fr");
  await dialog().getByRole("button", { name: "Enregistrer", exact: true }).click();
  await page.waitForTimeout(500);
  assert.equal((await servicesNamed("Échographie abdominale")).length, 0, "an unreadable price was sent");

  await price.fill("2 000,50");
  await price.press("Tab");
  assert.equal(await dialog().getByText(/Saisissez un montant/).count(), 0);
  await dialog().getByRole("button", { name: "Enregistrer", exact: true }).click();
  await notice("Service créé").waitFor({ timeout: 10000 });
  const [saved] = await servicesNamed("Échographie abdominale");
  assert.equal(saved.price, 2000.5);
  // Shown back in the list as the French write it.
  await page.getByTestId("service-price").filter({ hasText: spaced("2 000,50 DA") }).first().waitFor();
  await station.shot("local-forms-services-fr");
});

test("in French, the birth date reads day first, and once cleared it is cleared on the server", async () => {
  await station.goto(`/manager/patients/details?uuid=${patient.uuid}`);
  const record = page.getByTestId("patient-record");
  await record.getByRole("button", { name: "Modifier", exact: true }).first().click();
  const birth = dialog().getByLabel(/^Date de naissance\s*\*?$/);
  assert.equal(await birth.inputValue(), "14/02/1985");
  await station.shot("local-forms-patient-form-fr");
  await birth.fill("");
  await birth.press("Tab");
  await dialog().getByRole("button", { name: "Enregistrer", exact: true }).click();
  await notice("Patient modifié").waitFor({ timeout: 10000 });
  const stored = await station.apiOk("GET", `patients/${patient.uuid}`);
  assert.ok(!stored.dateOfBirth, `the birth date is still ${JSON.stringify(stored.dateOfBirth)}`);
  assert.equal(stored.bloodType, "O+", "a field left alone changed");
});

test("a reload keeps French and reaches a login that works", async () => {
  await page.reload({ waitUntil: "load" });
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
  await page.getByRole("button", { name: "Se connecter" }).waitFor();
  await station.shot("local-forms-login-after-reload-fr");
  await signIn(page, kAdmin);
  await page.waitForURL((url) => url.pathname === "/manager/dashboard", { timeout: 20000 });
  await page.getByTestId("role-frame").waitFor();
});

test("in French, the doctor's dashboard starts the consultation in its editor, which shows the severe allergy", async () => {
  await station.setLanguage("fr", doctor);
  await station.goto("/doctor/dashboard", doctor);
  const row = doctor.getByTestId("dashboard-visit").filter({ hasText: "Lina" });
  await row.getByRole("button", { name: "Commencer la consultation" }).click();
  const sheet = doctor.getByTestId("consultation-sheet");
  await sheet.getByTestId("consultation-editor").waitFor({ timeout: 15000 });
  const allergies = sheet.getByTestId("consultation-allergies");
  await allergies.getByText(`${kAllergen} · Sévère`).waitFor({ timeout: 10000 });
  await station.shot("local-forms-editor-from-dashboard-fr", doctor);
});

test("in French, the editor stores a weight typed the French way as its number, and refuses a temperature it cannot read", async () => {
  const editor = doctor.getByTestId("consultation-editor");
  await editor.getByTestId("consultation-weight").fill("68,5");
  const temperature = editor.getByTestId("consultation-temperature");
  await temperature.fill("38,5O");
  await editor.getByText(/Saisissez un montant comme/).waitFor();
  await editor.getByRole("button", { name: "Enregistrer", exact: true }).click();
  await editor.getByTestId("consultation-error").getByText("Un nombre de ce formulaire est illisible : corrigez le champ marqué en rouge").waitFor();
  await station.shot("local-forms-editor-vitals-refused-fr", doctor);
  await temperature.fill("38,2");
  await editor.getByRole("button", { name: "Enregistrer", exact: true }).click();
  await notice("Consultation enregistrée", doctor).waitFor({ timeout: 10000 });
  const stored = await station.apiOk("GET", `consultations/by-appointment/${visit.uuid}`);
  assert.equal(stored.weight, "68.5");
  assert.equal(stored.temperature, "38.2");
  // Shown back as the French write it.
  assert.equal(await editor.getByTestId("consultation-weight").inputValue(), "68,5");
  await station.shot("local-forms-editor-vitals-fr", doctor);

  // Opened again from the consultations' workspace in Arabic, the stored number reads back.
  await doctor.keyboard.press("Escape");
  await doctor.getByTestId("consultation-editor").waitFor({ state: "detached" });
  await station.setLanguage("ar", doctor);
  await station.goto("/doctor/consultations", doctor);
  await doctor.getByTestId("waiting-row").filter({ hasText: "Lina" }).getByRole("button").click();
  const workspace = doctor.getByTestId("consultations-page").getByTestId("consultation-editor");
  await workspace.getByText("الوزن", { exact: true }).waitFor({ timeout: 10000 });
  assert.equal(await workspace.getByTestId("consultation-weight").inputValue(), "68,5");
  assert.equal(await workspace.getByTestId("consultation-temperature").inputValue(), "38,2");
  await station.shot("local-forms-editor-vitals-ar", doctor);
  await station.setLanguage("fr", doctor);
});

test("in French and Arabic, a report's period and an export's period are typed day first", async () => {
  for (const [language, custom, range, appointments] of [
    ["fr", "Période personnalisée", /^Du 1 mars 2026 au 5 mars 2026$/, "Rendez-vous"],
    ["ar", "فترة مخصصة", /2026/, "المواعيد"],
  ]) {
    await station.setLanguage(language);
    await station.goto("/manager/reports/revenue");
    await page.getByTestId("report-window").getByText(custom, { exact: true }).click();
    const [from, to] = language === "fr" ? ["Du", "Au"] : ["من", "إلى"];
    const report = page.getByTestId("report-revenue");
    await report.getByLabel(from, { exact: true }).fill("01/03/2026");
    await report.getByLabel(to, { exact: true }).fill("05/03/2026");
    await report.getByLabel(to, { exact: true }).press("Tab");
    await page.getByTestId("report-range").filter({ hasText: range }).waitFor();
    await station.shot(`local-forms-report-period-${language}`);

    await station.goto("/manager/settings?section=exports");
    const exports = page.getByTestId("exports-section");
    await exports.getByRole("radio", { name: appointments, exact: true }).check();
    const start = exports.getByLabel(from, { exact: true });
    await start.fill("1/3/2026");
    await start.press("Tab");
    assert.equal(await start.inputValue(), "01/03/2026");
    await station.shot(`local-forms-export-period-${language}`);
  }
});

// The left and right edges of an element stay inside the window with a margin.
async function assertSideMargins(locator, where = page) {
  const box = await locator.boundingBox();
  const width = where.viewportSize().width;
  assert.ok(box, "nothing drawn");
  assert.ok(box.x >= 8, `the left edge touches the window (${box.x})`);
  assert.ok(box.x + box.width <= width - 8, `the right edge touches the window (${box.x + box.width} of ${width})`);
}

// [route, the element that must keep its margins, screenshot name]
const kArabicPages = [
  ["/manager/billing", "billing-page", "payments"],
  ["/manager/dashboard", "dashboard-page", "dashboard"],
  ["/manager/appointments", "appointments-page", "appointments"],
  ["/manager/appointments/check-in", "check-in-page", "check-in"],
  ["/manager/appointments/waitlist", "waitlist-page", "waitlist"],
  ["/manager/services", "services-page", "services"],
  ["/manager/consultations", "consultations-page", "consultations"],
];

test("in Arabic, the pages and the patient record keep their side margins", async () => {
  await station.setLanguage("ar");
  for (const [route, testId, name] of kArabicPages) {
    await station.goto(route);
    const shown = page.getByTestId(testId);
    await shown.waitFor({ timeout: 10000 });
    await page.waitForTimeout(500);
    await station.shot(`local-forms-${name}-ar`);
    await assertSideMargins(shown);
  }
  await station.goto(`/manager/patients/details?uuid=${patient.uuid}`);
  const record = page.getByTestId("patient-record");
  await record.waitFor({ timeout: 10000 });
  await station.shot("local-forms-patient-record-ar");
  await assertSideMargins(record);
});

test("in Arabic, a receipt saved from the payments page is printed in Arabic, right to left", async () => {
  await station.goto("/manager/billing");
  await page.getByTestId("payment-row").filter({ hasText: kPatient.lastName }).first().click();
  const sheet = page.getByTestId("payment-sheet");
  await sheet.getByRole("button", { name: "حفظ بصيغة PDF" }).click();
  const shown = sheet.getByTestId("receipt-saved-path");
  await shown.waitFor({ timeout: 20000 });
  await station.shot("local-forms-receipt-saved-ar");
  const file = (await shown.innerText()).trim();
  await copyFile(file, path.join(artefacts, "local-forms-receipt-ar.pdf"));
  const { stdout } = await promisify(execFile)("pdftotext", [file, "-"]);
  const text = stdout.normalize("NFKC").replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, "").replace(/\s+/g, " ");
  for (const words of ["وصل الدفع", "المبلغ المدفوع", "حصة المريض"]) assert.ok(text.includes(words), `${words} is not in: ${text}`);
  assert.ok(!text.includes("Reçu"), text);
});

test("the set-up's stepper holds its five steps, the last one whole, in French and in Arabic", async () => {
  await station.goto("/onboarding");
  const paper = page.getByTestId("onboarding-step-0");
  await paper.waitFor({ timeout: 10000 });
  for (const [language, first, last] of [["fr", "Appareil", "Terminé"], ["ar", "الجهاز", "اكتمل"]]) {
    await station.setLanguage(language);
    await page.waitForTimeout(300);
    await station.shot(`local-forms-onboarding-${language}`);
    const box = await paper.boundingBox();
    const label = await page.getByText(last, { exact: true }).first().boundingBox();
    assert.ok(label && label.x >= box.x && label.x + label.width <= box.x + box.width, `"${last}" leaves the set-up's frame`);
    const start = await page.getByText(first, { exact: true }).first().boundingBox();
    assert.ok(Math.abs(start.y - label.y) < 4, `"${last}" is not on the row of "${first}"`);
  }
});

test("in French and Arabic, a doctor's settings hold their own profile alone, and a booking takes its day first and its time in 24 hours", async () => {
  for (const language of ["fr", "ar"]) {
    await station.setLanguage(language);
    await station.goto("/manager/appointments");
    await page.getByRole("button", { name: language === "fr" ? "Nouveau rendez-vous" : "موعد جديد" }).first().click();
    const form = page.getByTestId("appointment-form");
    await form.getByTestId("datetime-time").waitFor({ timeout: 10000 });
    await form.getByTestId("datetime-time").fill("2:30 PM");
    await form.getByText(language === "fr" ? "Saisissez une heure comme 14:30" : "أدخل وقتًا مثل 14:30").waitFor();
    await settled(page);
    await page.getByRole("dialog").screenshot({ path: path.join(artefacts, `local-forms-booking-time-${language}.png`) });
    await form.getByRole("button", { name: language === "fr" ? "Annuler" : "إلغاء" }).click();
  }
  await doctor.keyboard.press("Escape");
  await station.goto("/doctor/settings", doctor);
  const sections = doctor.getByTestId("settings-sections");
  await sections.waitFor({ timeout: 10000 });
  assert.deepEqual(await sections.locator("[data-testid^='settings-section-']").evaluateAll((all) => all.map((s) => s.dataset.testid)), [
    "settings-section-account",
  ]);
  await doctor.getByTestId("settings-account").waitFor();
  await station.shot("local-forms-doctor-settings-fr", doctor);
});
