// The billing page against the real program on a set-up server station, signed in as the
// administrator: a visit with two services paid in two steps, one step refunded, a discount
// and a convention that each give money back after a confirmed question, a refusal shown
// with its sentence, the revisions, the day's revenue by method, the receipt saved to the
// download folder and read back, the patient record's payments, and an assistant offered
// no discount; in English and in Arabic.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFile, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";
import { promisify } from "node:util";

import { artefacts, kAccounts, openSecondWindow, setUpServerStation } from "./station.mjs";

let station;
let page;
let failed = "";
const extraPages = [];
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("billing-failure").catch(() => undefined);
      for (const [i, p] of extraPages.entries()) await station?.shot(`billing-failure-${i + 1}`, p).catch(() => undefined);
      throw e;
    }
  });
}

const kPatient = { firstName: "Hélène", lastName: "Bénard" };
const kPatientName = `${kPatient.lastName} ${kPatient.firstName}`;
const kConvention = { name: "Sonelgaz Entreprise", payerType: "entreprise", coverageMode: "percentage", coverageValue: 50, isActive: true };
let paymentNumber = "";
let patientUuid = "";
let conventionUuid = "";

before(async () => {
  station = await setUpServerStation();
  page = station.page;
  const staff = await station.apiOk("GET", "staff/list");
  const members = Array.isArray(staff) ? staff : staff.staff;
  const doctor = members.find((s) => s.username === kAccounts.doctor.username);
  const practitioner = await station.apiOk("POST", "practitioners/upsert", {
    fullName: kAccounts.doctor.fullName,
    specialty: "Médecine générale",
    employeeUuid: doctor.uuid,
    isActive: true,
  });
  const patient = await station.apiOk("POST", "patients/upsert", kPatient);
  patientUuid = patient.uuid;
  // The visit with its two services, seen by the doctor: its payment is made then.
  const visit = await station.apiOk("POST", "appointments/upsert", { patientUuid, practitionerUuid: practitioner.uuid, visitType: "consultation" });
  await station.apiOk("POST", "visit-services/upsert", { appointmentUuid: visit.uuid, customLabel: "Consultation générale", unitPrice: 1500 });
  await station.apiOk("POST", "visit-services/upsert", { appointmentUuid: visit.uuid, customLabel: "Électrocardiogramme", unitPrice: 1000 });
  await station.apiOk("POST", "appointments/status", { uuid: visit.uuid, status: "arrived" });
  await station.apiOk("POST", "appointments/status", { uuid: visit.uuid, status: "in_consultation" });
  conventionUuid = (await station.apiOk("POST", "conventions/upsert", kConvention)).uuid;
});

after(async () => {
  await station?.close();
});

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const labelled = (label) => new RegExp(`^${escaped(label)}\\s*\\*?$`);
const notice = (text, p = page) => p.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const sheet = (p = page) => p.getByTestId("payment-sheet");
const stepRow = (amount, p = page) => sheet(p).getByTestId("payment-step").filter({ hasText: amount });
const question = (p = page) => p.getByTestId("refund-question");

// A dialog's screenshot once its opening fade has ended.
async function shotDialog(name, p = page) {
  await p.waitForTimeout(500);
  await station.shot(name, p);
}

async function openPayment(p = page) {
  await p.getByTestId("payment-row").filter({ hasText: kPatientName }).first().click();
  await sheet(p).getByTestId("payment-number").waitFor({ timeout: 10000 });
}

async function closeDialogs(p = page) {
  await p.keyboard.press("Escape");
  await p.getByTestId("payment-dialog").getByRole("dialog").waitFor({ state: "detached", timeout: 10000 }).catch(() => undefined);
  await p.waitForTimeout(500);
}

async function recordStep(amount, method) {
  const form = sheet().getByTestId("payment-step-form");
  await form.getByRole("textbox", { name: labelled("Amount (DA)") }).fill(amount);
  await form.getByRole("textbox", { name: "Payment method" }).click();
  await page.getByRole("option", { name: method, exact: true }).click();
  await form.getByRole("button", { name: "Record payment", exact: true }).click();
  await notice("Payment recorded").waitFor({ timeout: 10000 });
}

async function confirmStepAction(row, action) {
  await row.getByRole("button", { name: action, exact: true }).click();
  const title = action === "Refund" ? "Refund this step" : "Delete this step";
  await page.getByRole("dialog", { name: title }).getByRole("button", { name: action, exact: true }).click();
}

async function answerRefund(amount, method) {
  await question().waitFor({ timeout: 10000 });
  assert.equal(await question().getByTestId("refund-amount").innerText(), amount);
  await question().getByRole("textbox", { name: "Refund method" }).click();
  await page.getByRole("option", { name: method, exact: true }).click();
  await question().getByRole("button", { name: "Refund and apply" }).click();
}

test("the list opens on page 1 of 50 with the visit's payment, and the payment shows its two lines", async () => {
  await station.goto("/manager/billing");
  await page.getByTestId("payment-row").first().waitFor({ timeout: 10000 });
  paymentNumber = (await page.getByTestId("payment-row-number").first().innerText()).trim();
  assert.match(paymentNumber, /^98\d{11}$/);
  await openPayment();
  assert.equal(await sheet().getByTestId("payment-line").count(), 2);
  assert.equal(await sheet().getByTestId("payment-total").innerText(), "2,500.00 DA");
  await sheet().getByTestId("payment-status").getByText("Pending").waitFor();
});

test("a partial step, then one that completes it", async () => {
  await recordStep("1000", "Cash");
  await sheet().getByTestId("payment-status").getByText("Partly paid").waitFor({ timeout: 10000 });
  assert.equal(await sheet().getByTestId("payment-remaining").innerText(), "1,500.00 DA");
  // The form suggests what remains.
  assert.equal(await sheet().getByTestId("payment-step-form").getByRole("textbox", { name: labelled("Amount (DA)") }).inputValue(), "1,500"); // the remaining amount, as English writes it
  await recordStep("1500", "Card");
  await sheet().getByTestId("payment-status").getByText("Paid", { exact: true }).waitFor({ timeout: 10000 });
  assert.equal(await sheet().getByTestId("payment-paid").innerText(), "2,500.00 DA");
});

test("one step refunded once confirmed, and paid again", async () => {
  await confirmStepAction(stepRow("1,000.00 DA"), "Refund");
  await notice("Payment step refunded").waitFor({ timeout: 10000 });
  await sheet().getByTestId("payment-status").getByText("Partly paid").waitFor({ timeout: 10000 });
  await stepRow("1,000.00 DA").first().getByTestId("step-refunded").waitFor();
  assert.equal(await sheet().getByTestId("payment-paid").innerText(), "1,500.00 DA");
  await recordStep("1000", "Cash");
  await sheet().getByTestId("payment-status").getByText("Paid", { exact: true }).waitFor({ timeout: 10000 });
});

test("a manager's discount on the paid visit asks how the money goes back, then applies", async () => {
  const part = sheet().getByTestId("payment-discount-part");
  await part.getByRole("textbox", { name: "Discount (DA)" }).fill("500");
  await part.getByRole("textbox", { name: "Reason" }).fill("Fidélité");
  await part.getByRole("button", { name: "Apply discount" }).click();
  await question().waitFor({ timeout: 10000 });
  await shotDialog("billing-refund-question-en");
  await answerRefund("500.00 DA", "Cash");
  await notice("Refund recorded and discount applied").waitFor({ timeout: 10000 });
  await sheet().getByTestId("payment-discount").getByText("500.00 DA").waitFor({ timeout: 10000 });
  assert.equal(await sheet().getByTestId("payment-patient-share").innerText(), "2,000.00 DA");
  assert.equal(await sheet().getByTestId("payment-paid").innerText(), "2,000.00 DA");
});

test("the convention is applied with its confirmed refund", async () => {
  // The patient joins the convention after the visit was billed.
  await station.apiOk("POST", "patients/conventions/upsert", { patientUuid, conventionUuid, isActive: true });
  await closeDialogs();
  await openPayment();
  const part = sheet().getByTestId("payment-convention");
  await part.getByRole("button", { name: "Apply convention" }).click();
  await part.getByText("The convention is required").waitFor();
  await part.getByRole("textbox", { name: "Eligible conventions" }).click();
  await page.getByRole("option", { name: kConvention.name }).click();
  await part.getByRole("button", { name: "Apply convention" }).click();
  await answerRefund("1,250.00 DA", "Card");
  await notice("Refund recorded and convention applied").waitFor({ timeout: 10000 });
  await part.getByTestId("payment-convention-name").getByText(kConvention.name).waitFor({ timeout: 10000 });
  assert.equal(await sheet().getByTestId("payment-patient-share").innerText(), "750.00 DA");
  assert.equal(await sheet().getByTestId("payment-insurer-share").innerText(), "1,250.00 DA");
  assert.equal(await sheet().getByTestId("payment-paid").innerText(), "750.00 DA");
  await sheet().getByTestId("payment-status").getByText("Paid", { exact: true }).waitFor();
});

test("a refund that would give back more than was collected is refused with its sentence", async () => {
  await confirmStepAction(stepRow("1,500.00 DA"), "Refund");
  await sheet().getByTestId("payment-error").getByText("This change would give back more than was collected").waitFor({ timeout: 10000 });
  assert.equal(await sheet().getByTestId("payment-paid").innerText(), "750.00 DA");
});

test("the revisions list the discount and the convention with their time", async () => {
  const revisions = sheet().getByTestId("payment-revision");
  await revisions.filter({ hasText: "Convention changed" }).waitFor({ timeout: 10000 });
  await revisions.filter({ hasText: "Discount changed" }).waitFor();
  // Newest first.
  assert.match(await revisions.first().innerText(), /Convention changed/);
  await sheet().getByTestId("payment-steps-table").scrollIntoViewIfNeeded();
  await station.shot("billing-payment-en");
});

test("the receipt is saved to the download folder and holds the number and the total", async () => {
  await sheet().getByRole("button", { name: "Save as PDF" }).click();
  const shown = sheet().getByTestId("receipt-saved-path");
  await shown.waitFor({ timeout: 20000 });
  const file = (await shown.innerText()).trim();
  assert.equal(path.dirname(file), path.join(station.program.home, "Downloads"));
  assert.equal(path.basename(file), `recu-${paymentNumber}.pdf`);
  assert.equal((await readFile(file)).subarray(0, 5).toString(), "%PDF-");
  const { stdout } = await promisify(execFile)("pdftotext", ["-layout", file, "-"]);
  const text = stdout.normalize("NFKC").replace(/\s+/g, " ");
  assert.ok(text.includes(paymentNumber), text);
  // Printed from an English screen, the receipt is in English.
  assert.match(text, /Payment receipt/);
  assert.match(text, /Total 2,000\.00 DA/);
  assert.ok(text.includes(kPatientName), text);
  // Kept beside the screenshots to be looked at.
  await copyFile(file, path.join(artefacts, "billing-receipt.pdf"));
});

test("the day's revenue by method, and the list of payments", async () => {
  await closeDialogs();
  const today = page.getByTestId("revenue-today");
  // 1000 + 1500 - 1000 + 1000 in steps, then 500 in cash and 1250 by card given back.
  await today.getByTestId("revenue-total").getByText("750.00 DA").waitFor({ timeout: 10000 });
  assert.match(await today.getByTestId("revenue-count").innerText(), /6/);
  assert.match(await today.getByTestId("revenue-cash").innerText(), /500\.00 DA/);
  assert.match(await today.getByTestId("revenue-card").innerText(), /250\.00 DA/);
  assert.match(await today.getByTestId("revenue-cheque").innerText(), /0\.00 DA/);
  await page.getByTestId("payment-row").first().getByTestId("payment-row-status").getByText("Paid").waitFor();
  await station.shot("billing-list-en");
});

test("the patient record lists the patient's payments, each opening its payment", async () => {
  await station.goto(`/manager/patients/details?uuid=${patientUuid}`);
  await page.getByRole("tab", { name: "Payments" }).click();
  const row = page.getByTestId("record-payments").getByTestId("payment-row");
  await row.first().waitFor({ timeout: 10000 });
  assert.equal(await row.count(), 1);
  await row.first().click();
  await sheet().getByTestId("payment-number").getByText(paymentNumber).waitFor({ timeout: 10000 });
  await closeDialogs();
});

test("the list, the payment and the refund question in Arabic", async () => {
  await station.setLanguage("ar");
  await station.goto("/manager/billing");
  await page.getByTestId("payment-row").first().waitFor({ timeout: 10000 });
  await page.getByTestId("revenue-today").getByTestId("revenue-total").getByText("750,00 DA").waitFor({ timeout: 10000 });
  await station.shot("billing-list-ar");
  await openPayment();
  await sheet().getByTestId("payment-status").getByText("مدفوع").waitFor();
  await shotDialog("billing-payment-ar");
  // A larger discount would give back 200 DA: the question is asked, then cancelled.
  const part = sheet().getByTestId("payment-discount-part");
  await part.getByRole("textbox", { name: "التخفيض (DA)" }).fill("700");
  await part.getByRole("textbox", { name: "السبب" }).fill("تضامن");
  await part.getByRole("button", { name: "تطبيق التخفيض" }).click();
  await question().waitFor({ timeout: 10000 });
  assert.equal(await question().getByTestId("refund-amount").innerText(), "200,00 DA");
  await shotDialog("billing-refund-question-ar");
  await question().getByRole("button", { name: "إلغاء" }).click();
  await question().waitFor({ state: "detached", timeout: 10000 });
  assert.equal(await sheet().getByTestId("payment-paid").innerText(), "750,00 DA");
  await closeDialogs();
  await station.setLanguage("en");
});

// Last: the assistant's sign-in is the station's session from then on.
test("an assistant sees the payment and is offered no discount", async () => {
  const desk = await openSecondWindow(station, kAccounts.assistant);
  extraPages.push(desk);
  await station.goto("/assistant/billing", desk);
  await desk.getByTestId("payment-row").first().waitFor({ timeout: 10000 });
  await openPayment(desk);
  await sheet(desk).getByTestId("payment-convention").waitFor();
  assert.equal(await sheet(desk).getByTestId("payment-discount-part").count(), 0);
  assert.equal(await sheet(desk).getByRole("button", { name: "Apply discount" }).count(), 0);
  await desk.close();
  extraPages.pop();
});
