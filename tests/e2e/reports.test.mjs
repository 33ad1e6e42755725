// The reports pages and the Data Export section against the real program on a set-up
// server station: a visit paid at the desk today shows in the revenue report for "Today";
// the patients and appointments reports count it; the patients CSV is saved to the
// download folder and read back by Python's csv module; in English and in Arabic. The
// steps depend on each other and run in order.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";

import { setUpServerStation } from "./station.mjs";
import { readCsv } from "./workbooks.mjs";

let station;
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("reports-failure").catch(() => undefined);
      throw e;
    }
  });
}

const pad = (n) => String(n).padStart(2, "0");
const today = (() => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
})();
const kPatient = { firstName: "Hélène", lastName: "Bénard, dite \"Lina\"", phoneNumber: "0550123456" };

before(async () => {
  station = await setUpServerStation();
  const practitioner = await station.apiOk("POST", "practitioners/upsert", { fullName: "Dr Salima Ouali", specialty: "Médecine générale" });
  const patient = await station.apiOk("POST", "patients/upsert", kPatient);
  const visit = await station.apiOk("POST", "appointments/upsert", { patientUuid: patient.uuid, practitionerUuid: practitioner.uuid, visitType: "procedure" });
  await station.apiOk("POST", "visit-services/upsert", { appointmentUuid: visit.uuid, customLabel: "Pansement", unitPrice: 2500 });
  await station.apiOk("POST", "appointments/status", { uuid: visit.uuid, status: "arrived" });
  const payments = await station.apiOk("GET", `payments/list?appointmentUuid=${visit.uuid}&perPage=1`);
  await station.apiOk("POST", "payments/transactions/upsert", { paymentUuid: payments.payments[0].uuid, amount: 1500, paymentMethod: "cash", paymentDate: today });
});

after(async () => {
  await station?.close();
});

const report = (kind) => station.page.getByTestId(`report-${kind}`);
const value = (id) => station.page.getByTestId(`${id}-value`);
async function waitForText(locator, text) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const now = await locator.innerText().catch(() => null);
    if (now === text) return;
    if (Date.now() > deadline) assert.equal(now, text);
    await station.page.waitForTimeout(100);
  }
}

test("the revenue report for Today shows the day's payment", async () => {
  await station.goto("/manager/reports");
  await station.page.getByTestId("report-choice-revenue").click();
  await station.page.waitForURL((url) => url.pathname === "/manager/reports/revenue");
  await report("revenue").getByTestId("report-window").getByText("Today", { exact: true }).click();
  await waitForText(value("revenue-total"), "1,500.00 DA");
  assert.equal(await value("revenue-billed").innerText(), "2,500.00 DA");
  assert.equal(await value("revenue-outstanding").innerText(), "1,000.00 DA");
  assert.equal(await value("revenue-payment-count").innerText(), "1");
  const payments = await report("revenue").getByTestId("revenue-transactions").innerText();
  assert.match(payments, /Bénard/);
  assert.match(payments, /1,500\.00 DA/);
  assert.match(payments, /Cash/);
  await station.shot("report-revenue-en");
});

test("a custom range that ends before it starts is not asked for", async () => {
  await report("revenue").getByTestId("report-window").getByText("Custom range", { exact: true }).click();
  await report("revenue").getByLabel("From", { exact: true }).fill("10/03/2026");
  await report("revenue").getByLabel("To", { exact: true }).fill("05/03/2026");
  await report("revenue").getByTestId("report-range-problem").getByText("The end day is before the start day").waitFor();
  await report("revenue").getByLabel("From", { exact: true }).fill(today);
  await report("revenue").getByLabel("To", { exact: true }).fill(today);
  await waitForText(value("revenue-total"), "1,500.00 DA");
});

test("the patients and appointments reports count the day's visit", async () => {
  await station.goto("/manager/reports/patients");
  await waitForText(value("patients-total"), "1");
  assert.equal(await value("patients-new").innerText(), "1");
  await station.goto("/manager/reports/appointments");
  await waitForText(value("appointments-total"), "1");
  assert.equal(await value("appointments-walk-ins").innerText(), "1");
});

test("the patients CSV is saved to the download folder and read back by Python's csv", async () => {
  await station.goto("/manager/settings?section=exports");
  const exports = station.page.getByTestId("exports-section");
  await exports.getByText("Every patient record, all fields").waitFor();
  await station.shot("exports-en");
  await exports.getByTestId("export-run").click();
  const file = path.join(station.program.home, "Downloads", "patients.csv");
  await station.page.locator(".mantine-Notification-root").getByText(`Exported to ${file}`).waitFor({ timeout: 10000 });
  const [header, ...rows] = await readCsv(file);
  assert.deepEqual(header.slice(0, 3), ["Nom", "Prenom", "Date de naissance"]);
  assert.equal(rows.length, 1);
  assert.equal(rows[0][0], kPatient.lastName);
  assert.equal(rows[0][1], kPatient.firstName);
  assert.equal(rows[0][header.indexOf("Telephone")], kPatient.phoneNumber);

  // A period is offered for the other files only, typed day first, and one that ends before
  // it starts is refused before asking.
  assert.equal(await exports.getByLabel("From", { exact: true }).count(), 0);
  await exports.getByTestId("export-appointments").getByRole("radio").check();
  await exports.getByLabel("From", { exact: true }).fill("10/03/2026");
  await exports.getByLabel("To", { exact: true }).fill("05/03/2026");
  await exports.getByTestId("export-run").click();
  await exports.getByTestId("export-error").getByText("The end day is before the start day").waitFor();
});

test("in Arabic the export section and the revenue report run right to left", async () => {
  await station.setLanguage("ar");
  const exports = station.page.getByTestId("exports-section");
  await exports.getByText("كل سجلات المرضى بجميع الحقول").waitFor();
  assert.equal(await exports.evaluate((el) => getComputedStyle(el).direction), "rtl");
  await station.shot("exports-ar");
  await station.goto("/manager/reports/revenue");
  await report("revenue").getByTestId("report-window").getByText("اليوم", { exact: true }).click();
  await report("revenue").getByTestId("revenue-transactions").waitFor({ timeout: 10000 });
  assert.match(await value("revenue-total").innerText(), /DA/);
  await station.shot("report-revenue-ar");
  await station.setLanguage("en");
});
