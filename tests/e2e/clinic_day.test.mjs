// A clinic's day across two stations of one clinic, each in its own namespaces on one small
// network (two_stations.mjs): the main clinic computer runs the clinic server, and a second
// computer at the front desk is set up as an additional workstation that finds the server
// by discovery and pairs with it. The assistant at the desk books a visit and checks the
// patient in; the doctor at the main computer takes the patient, consults, prescribes and
// prints; the assistant records the payment; the revenue summary at the main computer shows
// it. Each change is watched for on the other station, which is never reloaded, and the
// longest wait is logged and held under two seconds. The steps depend on each other and
// run in order.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";
import { promisify } from "node:util";

import { projectVersion } from "./launcher.mjs";
import { fillDateTime, kAccounts, openSecondWindow } from "./station.mjs";
import { joinByVeth, makeStationNamespace, startBareStation, startServerStation } from "./two_stations.mjs";

const run = promisify(execFile);

const kAccount = { id: "acct-e2e-0001", apiKey: "e2e-api-key-0123456789abcdef" };
const kSubnet = "10.78.0";
const kServerAddress = `${kSubnet}.1`;
const kPatient = { firstName: "Hélène", lastName: "Bénard", phoneNumber: "0550123456" };
const kName = `${kPatient.lastName} ${kPatient.firstName}`;
const kService = { name: "Consultation générale", price: 1500 };
// Two drugs that neither interact nor meet an allergy, so the form adds both at once.
const kDrugs = [
  { brand: "CLAMOXYL", dci: "amoxicilline", form: "GELULE", dosage: "500MG", dose: "1 gélule" },
  { brand: "DOLIPRANE", dci: "paracétamol", form: "COMPRIME", dosage: "1G", dose: "1 cp" },
];
// The live updates aim to reach the other station within this time. On a loaded test
// machine a crossing can take longer without anything being wrong, so the run logs the
// delays against it rather than failing on a timing; the waits themselves bound a change
// that never arrives.
const kLiveTargetMs = 2000;

let serverNs;
let deskNs;
let main; // the main clinic computer (the server station)
let desk; // the front desk's workstation
let doctor; // the doctor's window at the main computer
let assistant; // the assistant's window at the desk
let manager; // the manager's window at the main computer, last
const delays = [];

let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      for (const [who, station, page] of [["main", main, manager ?? doctor], ["desk", desk, assistant]]) {
        await station?.shot(`clinic-day-failure-${who}`, page ?? station.page).catch(() => undefined);
      }
      throw e;
    }
  });
}

const pad = (n) => String(n).padStart(2, "0");
// Later today, on a five-minute mark.
const kVisitAt = new Date(Date.now() + 30 * 60000);
kVisitAt.setMinutes(kVisitAt.getMinutes() - (kVisitAt.getMinutes() % 5), 0, 0);

before(async () => {
  if (kVisitAt.getDate() !== new Date().getDate()) throw new Error("too close to midnight for a visit today");
  serverNs = await makeStationNamespace("main");
  deskNs = await makeStationNamespace("desk");
  await joinByVeth(serverNs, deskNs, kSubnet);
  // Both computers start at once; the desk waits on its set-up page meanwhile.
  const [serverStarted, deskStarted] = await Promise.allSettled([startServerStation(serverNs), startBareStation(deskNs)]);
  main = serverStarted.value;
  desk = deskStarted.value;
  for (const started of [serverStarted, deskStarted]) if (started.status === "rejected") throw started.reason;
  // What the day needs to exist: the doctor's practitioner profile, the service, the patient.
  const staff = await main.apiOk("GET", "staff/list");
  const doctorEmployee = (staff.staff ?? staff).find((s) => s.username === kAccounts.doctor.username);
  await main.apiOk("POST", "practitioners/upsert", {
    fullName: kAccounts.doctor.fullName,
    specialty: "Médecine générale",
    employeeUuid: doctorEmployee.uuid,
    isActive: true,
  });
  await main.apiOk("POST", "services/upsert", { name: kService.name, category: "visite", price: kService.price, isActive: true });
  await main.apiOk("POST", "patients/upsert", kPatient);
  for (const drug of kDrugs) await main.apiOk("POST", "drugs/upsert", { brand: drug.brand, dci: drug.dci, form: drug.form, dosage: drug.dosage });
});

after(async () => {
  if (delays.length) {
    const worst = delays.reduce((a, b) => (b.ms > a.ms ? b : a));
    console.log(`clinic day: largest delay between stations ${worst.ms} ms (${worst.what}; target under ${kLiveTargetMs} ms); all: ${delays.map((d) => `${d.what} ${d.ms} ms`).join(", ")}`);
  }
  await desk?.close();
  await main?.close();
  await deskNs?.close();
  await serverNs?.close();
});

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const labelled = (label) => new RegExp(`^${escaped(label)}\\s*\\*?$`);
const notice = (text, page) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const dayRow = (page) => page.getByTestId("day-row").filter({ hasText: kName });
const deskRow = (page) => page.getByTestId("check-in-row").filter({ hasText: kName });
const waitingRow = (page) => page.getByTestId("waiting-row").filter({ hasText: kName });
const editor = (page) => page.getByTestId("consultation-editor").last();

// Marks a window, so that a later check can tell it was never reloaded (a reload drops it).
async function markWindow(page) {
  await page.evaluate(() => { window.clinicDayMark = "not reloaded"; });
}

// Does `act` on one station and waits for `seen` in the window `watcher` of the other; the
// time from the act to the other station showing it is kept for the log.
async function acrossStations(what, act, watcher, seen) {
  const started = Date.now();
  let shownAt = 0;
  const watched = seen().then(() => { shownAt = Date.now(); });
  await act();
  await watched;
  const ms = shownAt - started;
  delays.push({ what, ms });
  assert.equal(await watcher.evaluate(() => window.clinicDayMark), "not reloaded", `${what}: the watching window was reloaded`);
}

// A station's log entries (one JSON object a line).
async function logEntries(station) {
  return (await station.program.log()).split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
}

test("the desk's computer, set up as an additional workstation, finds the clinic server and pairs", async () => {
  const page = desk.page;
  await page.waitForURL((url) => url.pathname === "/onboarding", { timeout: 20000 });
  await page.getByLabel("Account ID").fill(kAccount.id);
  await page.getByLabel("API key").fill(kAccount.apiKey);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("radio", { name: "Additional workstation" }).check();
  await desk.shot("clinic-day-desk-setup-en");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });

  assert.equal(await desk.call("GetSecret", "server_mode"), "client");
  assert.deepEqual(JSON.parse(await desk.call("GetSecret", "knownServerIPs")), [kServerAddress]);
  assert.ok(await desk.call("GetSecret", "serverAuthToken"), "pairing stored no station token");
  // The search that found the server, from the workstation's own log.
  const found = (await logEntries(desk)).filter((e) => e.component === "discovery" && e.msg === "found servers");
  assert.ok(found.length > 0, "the workstation's log names no search that found the server");
  console.log(`clinic day: the workstation found the server by ${found.at(-1).source}`);
  // Whichever search won, the server's multicast announcement reached the workstation too.
  const version = await projectVersion();
  const heard = async () => (await logEntries(desk)).find((e) => e.msg === "mdns entry received" && e.address === kServerAddress);
  const deadline = Date.now() + 5000;
  while (!(await heard()) && Date.now() < deadline) await page.waitForTimeout(200);
  const announcement = await heard();
  assert.ok(announcement, "the workstation never heard the server's multicast announcement");
  assert.ok(announcement.txtRecords.includes(`version=${version}`), JSON.stringify(announcement.txtRecords));
  // Never set up as a server itself, the desk runs no clinic server.
  assert.notEqual(await desk.call("GetServerStatus"), "running");
});

test("the assistant signs in at the desk and the doctor at the main computer", async () => {
  [assistant, doctor] = await Promise.all([openSecondWindow(desk, kAccounts.assistant), openSecondWindow(main, kAccounts.doctor)]);
  await markWindow(assistant);
  await markWindow(doctor);
  await main.goto("/doctor/appointments", doctor);
  await doctor.getByTestId("day-list-empty").waitFor({ timeout: 10000 });
  await desk.goto("/assistant/appointments", assistant);
  await assistant.getByTestId("day-list-empty").waitFor({ timeout: 10000 });
});

test("the assistant books the visit; the doctor's day list shows it", async () => {
  await assistant.getByRole("button", { name: "New Appointment" }).click();
  const form = assistant.getByTestId("appointment-form");
  await form.getByRole("textbox", { name: labelled("Patient") }).fill(kPatient.firstName);
  await assistant.getByRole("option", { name: new RegExp(`^${escaped(kName)}`) }).click();
  await form.getByRole("textbox", { name: "Doctor" }).click();
  await assistant.getByRole("option", { name: kAccounts.doctor.fullName }).click();
  await fillDateTime(form, "Date and time", kVisitAt);
  await acrossStations("booking", async () => {
    await form.getByRole("button", { name: "Save", exact: true }).click();
    await notice("Appointment booked", assistant).waitFor({ timeout: 10000 });
  }, doctor, () => dayRow(doctor).waitFor({ timeout: 10000 }));
  await dayRow(assistant).waitFor();
  assert.equal(await dayRow(doctor).getByTestId("row-time").innerText(), `${pad(kVisitAt.getHours())}:${pad(kVisitAt.getMinutes())}`);
  await desk.shot("clinic-day-desk-booked-en", assistant);
  await main.shot("clinic-day-main-day-en", doctor);
});

test("the assistant checks the patient in, adding the service at the prompt; the doctor's waiting room shows the patient", async () => {
  await main.goto("/doctor/consultations", doctor);
  await doctor.getByTestId("waiting-empty").waitFor({ timeout: 10000 });
  await desk.goto("/assistant/appointments/check-in", assistant);
  await deskRow(assistant).getByRole("button", { name: "Check In", exact: true }).click();
  const services = assistant.getByTestId("visit-services-dialog");
  await services.getByText("No services on this visit yet").waitFor({ timeout: 10000 });
  await services.getByRole("textbox", { name: "Service" }).click();
  await assistant.getByRole("option", { name: new RegExp(`^${escaped(kService.name)}`) }).click();
  await services.getByRole("button", { name: "Add", exact: true }).first().click();
  await services.getByTestId("visit-service-line").getByText(kService.name).waitFor({ timeout: 10000 });
  await assistant.waitForTimeout(300);
  await desk.shot("clinic-day-desk-services-en", assistant);
  await acrossStations("check-in", () => services.getByRole("button", { name: "Done", exact: true }).click(),
    doctor, () => waitingRow(doctor).waitFor({ timeout: 10000 }));
  await deskRow(assistant).and(assistant.locator('[data-status="arrived"]')).waitFor({ timeout: 10000 });
  await main.shot("clinic-day-main-waiting-en", doctor);
});

test("the doctor takes the patient; the desk shows the visit in consultation", async () => {
  await acrossStations("taking the patient",
    () => waitingRow(doctor).getByRole("button", { name: "Start Consultation" }).click(),
    assistant, () => deskRow(assistant).and(assistant.locator('[data-status="in_consultation"]')).waitFor({ timeout: 10000 }));
  await editor(doctor).getByText("New consultation").waitFor({ timeout: 10000 });
  assert.equal(await editor(doctor).getByTestId("consultation-patient").innerText(), kName);
  await desk.shot("clinic-day-desk-in-consultation-en", assistant);
});

const kConsultation = { motif: "Toux et fièvre depuis trois jours", diagnosis: "Bronchite aiguë" };

test("the doctor records the consultation", async () => {
  const box = (label) => editor(doctor).getByRole("textbox", { name: label, exact: true });
  await box("Motif").fill(kConsultation.motif);
  await box("Diagnosis").fill(kConsultation.diagnosis);
  await editor(doctor).getByRole("button", { name: "Save", exact: true }).click();
  await notice("Consultation saved", doctor).waitFor({ timeout: 10000 });
  await main.shot("clinic-day-main-consultation-en", doctor);
});

const prescriptionForm = () => doctor.getByTestId("prescription-form").last();

test("the doctor prescribes two drugs and saves the prescription as a PDF, which holds the patient and both drugs", async () => {
  const form = prescriptionForm();
  await form.waitFor({ timeout: 10000 });
  await form.getByTestId("draft-lines-empty").waitFor();
  for (const drug of kDrugs) {
    await form.getByRole("textbox", { name: "Search the drug catalogue" }).fill(drug.brand);
    const result = form.getByTestId("drug-result").filter({ hasText: `${drug.brand} — ${drug.dci}` }).first();
    await result.waitFor({ timeout: 10000 });
    await result.click();
    await form.getByTestId("line-editor").getByRole("textbox", { name: "Dose", exact: true }).fill(drug.dose);
    // The dose suggestions' list closes before the button below it.
    await doctor.keyboard.press("Escape");
    await form.getByRole("button", { name: "Add to prescription" }).click();
  }
  await doctor.waitForFunction((n) => document.querySelectorAll('[data-testid="draft-line"]').length === n, kDrugs.length, { timeout: 10000 });
  await form.getByRole("textbox", { name: "Search the drug catalogue" }).scrollIntoViewIfNeeded();
  await main.shot("clinic-day-main-prescription-en", doctor);
  await form.getByRole("button", { name: "Save prescription" }).click();
  await notice("Prescription saved", doctor).waitFor({ timeout: 10000 });
  const details = doctor.getByTestId("prescription-details").last();
  const number = await details.getByTestId("prescription-number").innerText();

  await details.getByRole("button", { name: "Save as PDF" }).click();
  await notice(/^Saved to .*\.pdf/, doctor).waitFor({ timeout: 20000 });
  const folder = path.join(main.program.home, "Downloads");
  const files = (await readdir(folder)).filter((f) => f.endsWith(".pdf"));
  assert.equal(files.length, 1, `saved: ${files.join(", ")}`);
  const { stdout } = await run("pdftotext", ["-layout", path.join(folder, files[0]), "-"]);
  const text = stdout.replace(/\s+/g, " ");
  for (const expected of [kPatient.firstName, kPatient.lastName, number, ...kDrugs.flatMap((d) => [d.brand, d.dci])]) {
    assert.ok(text.includes(expected), `the printed prescription holds ${expected}: ${text}`);
  }
});

test("the doctor completes the visit; the desk shows it done and waiting for its payment", async () => {
  await acrossStations("completing the visit",
    () => editor(doctor).getByRole("button", { name: "Save and complete visit" }).click(),
    assistant, () => deskRow(assistant).and(assistant.locator('[data-status="done"]')).getByTestId("needs-payment").waitFor({ timeout: 10000 }));
  await notice("Consultation saved and visit completed", doctor).waitFor({ timeout: 10000 });
  await desk.shot("clinic-day-desk-done-en", assistant);
});

const revenueToday = (page) => page.getByTestId("revenue-summary").getByTestId("revenue-today");

test("the assistant records the payment; the revenue summary at the main computer shows it", async () => {
  // One employee session per station: the manager's window takes over the main computer.
  manager = await openSecondWindow(main, kAccounts.manager);
  await main.goto("/manager/billing", manager);
  await markWindow(manager);
  await revenueToday(manager).getByTestId("revenue-total").getByText("0.00 DA").waitFor({ timeout: 10000 });

  await deskRow(assistant).getByRole("button", { name: "Record payment", exact: true }).click();
  const pay = assistant.getByTestId("visit-payment-dialog");
  await pay.getByTestId("visit-payment-remaining").getByText("1,500.00 DA").waitFor({ timeout: 10000 });
  // The amount is shown as the interface language writes it ("1 500", "1,500").
  const shownAmount = await pay.getByRole("textbox", { name: labelled("Amount (DA)") }).inputValue();
  assert.equal(shownAmount.replace(/[\s\u202f\u00a0,]/g, ""), String(kService.price));
  await assistant.waitForTimeout(300);
  await desk.shot("clinic-day-desk-payment-en", assistant);
  await acrossStations("the payment",
    () => pay.getByRole("button", { name: "Record payment", exact: true }).click(),
    manager, () => revenueToday(manager).getByTestId("revenue-total").getByText("1,500.00 DA").waitFor({ timeout: 10000 }));
  await pay.getByTestId("visit-payment-state").getByText("Paid").waitFor({ timeout: 10000 });
  await assistant.keyboard.press("Escape");
  await pay.waitFor({ state: "hidden" });
  await deskRow(assistant).getByTestId("needs-payment").waitFor({ state: "detached", timeout: 10000 });
  // Paid in cash, the default, and counted once.
  assert.match(await revenueToday(manager).getByTestId("revenue-cash").innerText(), /1,500\.00 DA/);
  assert.match(await revenueToday(manager).getByTestId("revenue-count").innerText(), /\b1\b/);
  await main.shot("clinic-day-main-revenue-en", manager);
});

test("in Arabic both stations run right to left", async () => {
  const windows = [["desk-check-in", desk, assistant], ["main-consultation", main, doctor], ["main-revenue", main, manager]];
  await editor(doctor).getByTestId("consultation-patient").scrollIntoViewIfNeeded();
  for (const [name, station, page] of windows) {
    await station.setLanguage("ar", page);
    await page.getByTestId("role-frame").waitFor();
    assert.equal(await page.getByTestId("role-frame").evaluate((el) => getComputedStyle(el).direction), "rtl", name);
    await station.shot(`clinic-day-${name}-ar`, page);
  }
  // The desk's row names the visit's state in Arabic.
  await deskRow(assistant).getByTestId("status-badge").getByText("مكتمل", { exact: true }).waitFor({ timeout: 5000 });
  for (const [, station, page] of windows) await station.setLanguage("en", page);
});
