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

import { kAccounts, openSecondWindow } from "./station.mjs";
import { joinByVeth, makeStationNamespace, startBareStation, startServerStation } from "./two_stations.mjs";

const run = promisify(execFile);

const kAccount = { id: "acct-e2e-0001", apiKey: "e2e-api-key-0123456789abcdef" };
const kSubnet = "10.78.0";
const kServerAddress = `${kSubnet}.1`;
const kPatient = { firstName: "Hélène", lastName: "Bénard", phoneNumber: "0550123456" };
const kName = `${kPatient.lastName} ${kPatient.firstName}`;
const kService = { name: "Consultation générale", price: 1500 };
const kLiveLimitMs = 2000;

let serverNs;
let deskNs;
let main; // the main clinic computer (the server station)
let desk; // the front desk's workstation
let doctor; // the doctor's window at the main computer
let assistant; // the assistant's window at the desk
const delays = [];

let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      for (const [who, station, page] of [["main", main, doctor], ["desk", desk, assistant]]) {
        await station?.shot(`clinic-day-failure-${who}`, page ?? station.page).catch(() => undefined);
      }
      throw e;
    }
  });
}

const pad = (n) => String(n).padStart(2, "0");
const localInput = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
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
});

after(async () => {
  if (delays.length) {
    const worst = delays.reduce((a, b) => (b.ms > a.ms ? b : a));
    console.log(`clinic day: largest delay between stations ${worst.ms} ms (${worst.what}); all: ${delays.map((d) => `${d.what} ${d.ms} ms`).join(", ")}`);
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

// Does `act` on one station and waits for `seen` on the other, which is not reloaded; the
// time from the act to the other station showing it is kept for the log.
async function acrossStations(what, act, seen) {
  const started = Date.now();
  let shownAt = 0;
  const watched = seen().then(() => { shownAt = Date.now(); });
  await act();
  await watched;
  const ms = shownAt - started;
  delays.push({ what, ms });
  assert.ok(ms < kLiveLimitMs, `${what}: the other station showed it after ${ms} ms`);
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
  // Never set up as a server itself, the desk runs no clinic server.
  assert.notEqual(await desk.call("GetServerStatus"), "running");
});

test("the assistant signs in at the desk and the doctor at the main computer", async () => {
  [assistant, doctor] = await Promise.all([openSecondWindow(desk, kAccounts.assistant), openSecondWindow(main, kAccounts.doctor)]);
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
  await form.getByLabel("Date and time").fill(localInput(kVisitAt));
  await acrossStations("booking", async () => {
    await form.getByRole("button", { name: "Save", exact: true }).click();
    await notice("Appointment booked", assistant).waitFor({ timeout: 10000 });
  }, () => dayRow(doctor).waitFor({ timeout: 10000 }));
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
    () => waitingRow(doctor).waitFor({ timeout: 10000 }));
  await deskRow(assistant).and(assistant.locator('[data-status="arrived"]')).waitFor({ timeout: 10000 });
  await main.shot("clinic-day-main-waiting-en", doctor);
});

test("the doctor takes the patient; the desk shows the visit in consultation", async () => {
  await acrossStations("taking the patient",
    () => waitingRow(doctor).getByRole("button", { name: "Start Consultation" }).click(),
    () => deskRow(assistant).and(assistant.locator('[data-status="in_consultation"]')).waitFor({ timeout: 10000 }));
  await editor(doctor).getByText("New consultation").waitFor({ timeout: 10000 });
  assert.equal(await editor(doctor).getByTestId("consultation-patient").innerText(), kName);
  await desk.shot("clinic-day-desk-in-consultation-en", assistant);
});
