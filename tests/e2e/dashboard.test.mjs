// The waiting-list board and the dashboard against the real program on a set-up server
// station: a fresh clinic's dashboard with its reminders; an urgent and a routine entry,
// the urgent filter, two contact attempts, a booking after the slot check that lands on the
// day's list, the entry's history and a deletion; then a visit paid in cash and by card
// that the revenue card adds up live, a doctor's follow-up on their dashboard, a manager
// without a practitioner profile; in English and in Arabic.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { after, before, test as nodeTest } from "node:test";

import { fillDateTime, kAccounts, openSecondWindow, setUpServerStation } from "./station.mjs";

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
      await station?.shot("dashboard-failure").catch(() => undefined);
      for (const [i, p] of extraPages.entries()) await station?.shot(`dashboard-failure-${i + 1}`, p).catch(() => undefined);
      throw e;
    }
  });
}

const kHelene = { firstName: "Hélène", lastName: "Bénard", phoneNumber: "0550123456" };
const kKarim = { firstName: "Karim", lastName: "Haddad", phoneNumber: "0661987654" };
const kNour = { firstName: "Nour", lastName: "Saadi" };
const nameOf = (p) => `${p.lastName} ${p.firstName}`;

const pad = (n) => String(n).padStart(2, "0");
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
// The booking falls later today, on the doctor's visit already booked at that time.
const kBookAt = new Date(Date.now() + 120 * 60000);
kBookAt.setMinutes(kBookAt.getMinutes() - (kBookAt.getMinutes() % 5), 0, 0);
const kTomorrow = new Date(Date.now() + 24 * 3600000);

const patients = {};
let practitioner;

before(async () => {
  if (new Date(kBookAt.getTime() + 30 * 60000).getDate() !== new Date().getDate()) throw new Error("too close to midnight for today's bookings");
  station = await setUpServerStation();
  page = station.page;
});

after(async () => {
  await station?.close();
});

const dialog = (p = page) => p.getByRole("dialog").last();
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const labelled = (label) => new RegExp(`^${escaped(label)}\\s*\\*?$`);
const notice = (text, p = page) => p.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const entry = (p, where = page) => where.getByTestId("waitlist-entry").filter({ hasText: nameOf(p) });
const card = (id, where = page) => where.getByTestId(`dashboard-${id}`);

// A dialog's screenshot once its opening fade has ended.
async function settledShot(name, p = page) {
  await p.waitForFunction(() => {
    const shown = [...document.querySelectorAll(".mantine-Modal-content")];
    const whole = (m) => {
      const style = getComputedStyle(m);
      return style.opacity === "1" && (style.transform === "none" || style.transform === "matrix(1, 0, 0, 1, 0, 0)");
    };
    return shown.length > 0 && shown.every(whole);
  }, null, { timeout: 5000 });
  await station.shot(name, p);
}

async function pick(label, option, where = dialog()) {
  await where.getByRole("textbox", { name: labelled(label) }).click();
  await page.getByRole("option", { name: option }).click();
}

async function addEntry(p, priority, reason) {
  await page.getByRole("button", { name: "Add to waitlist" }).click();
  const form = page.getByTestId("waitlist-form");
  await form.getByRole("textbox", { name: labelled("Patient") }).fill(p.firstName);
  await page.getByRole("option", { name: new RegExp(`^${escaped(nameOf(p))}`) }).click();
  await pick("Priority", priority, form);
  await form.getByRole("textbox", { name: "Reason", exact: true }).fill(reason);
  await form.getByRole("button", { name: "Save", exact: true }).click();
  await notice("Waitlist entry saved successfully").waitFor({ timeout: 10000 });
  await form.waitFor({ state: "hidden", timeout: 10000 });
}

async function moveEntry(p, label) {
  await entry(p).getByRole("button", { name: `Change the status of ${nameOf(p)}` }).click();
  await page.getByRole("menuitem", { name: label, exact: true }).click();
  await notice("Waitlist entry updated successfully").waitFor({ timeout: 10000 });
}

test("a fresh clinic's dashboard shows the three reminders, the linking text and no backups yet", async () => {
  await page.waitForURL((url) => url.pathname === "/manager/dashboard");
  const reminders = card("reminders");
  await reminders.getByText("Complete the practitioner profile").waitFor({ timeout: 15000 });
  assert.deepEqual(await reminders.getByTestId("dashboard-reminder").locator("p").allInnerTexts(), [
    "Add drugs to the catalogue",
    "Add billable services",
    "Complete the practitioner profile",
  ]);
  // The manager's base has the services page: its reminder leads there.
  await reminders.getByTestId("dashboard-reminder").filter({ hasText: "Add billable services" }).getByRole("link").waitFor();
  // The server station now keeps a backup history: a fresh clinic has none yet.
  const noBackups = card("backups-empty");
  await noBackups.waitFor();
  assert.equal((await noBackups.innerText()).trim(), "No backup yet");
  await card("link-profile").getByText("Link your practitioner profile to see your clinical follow-ups.").waitFor();
  await card("today-empty").waitFor();
});

test("the clinic's records for the steps that follow", async () => {
  const staff = await station.apiOk("GET", "staff/list");
  const doctor = (staff.staff ?? staff).find((s) => s.username === kAccounts.doctor.username);
  practitioner = await station.apiOk("POST", "practitioners/upsert", { fullName: kAccounts.doctor.fullName, specialty: "Médecine générale", employeeUuid: doctor.uuid, isActive: true });
  await station.apiOk("POST", "services/upsert", { name: "Consultation générale", category: "visite", price: 1500, isActive: true });
  for (const [key, p] of Object.entries({ helene: kHelene, karim: kKarim, nour: kNour })) patients[key] = await station.apiOk("POST", "patients/upsert", p);
  // The doctor already sees Nour at the time the waiting patient will be booked.
  await station.apiOk("POST", "appointments/upsert", { patientUuid: patients.nour.uuid, practitionerUuid: practitioner.uuid, scheduledAt: kBookAt.toISOString(), visitType: "consultation" });
  // The reminder of the services goes once one exists.
  await card("reminders").getByText("Add billable services").waitFor({ state: "detached", timeout: 15000 });
});

test("an urgent and a routine entry are added; 'Urgent only' hides the routine one", async () => {
  await station.goto("/manager/appointments/waitlist");
  await page.getByTestId("waitlist-empty").waitFor({ timeout: 10000 });
  await addEntry(kHelene, "Urgent", "Douleur thoracique");
  await addEntry(kKarim, "Routine", "Contrôle annuel");
  await entry(kKarim).waitFor();
  assert.deepEqual(await page.getByTestId("waitlist-patient").allInnerTexts(), [nameOf(kHelene), nameOf(kKarim)]);
  await page.getByTestId("waitlist-count-total").getByText("Total: 2").waitFor();
  await page.getByTestId("waitlist-count-urgent").getByText("Urgent: 1").waitFor();
  await page.getByText("Urgent only", { exact: true }).click();
  await entry(kKarim).waitFor({ state: "detached", timeout: 10000 });
  assert.deepEqual(await page.getByTestId("waitlist-patient").allInnerTexts(), [nameOf(kHelene)]);
  await page.getByText("Urgent only", { exact: true }).click();
  await entry(kKarim).waitFor({ timeout: 10000 });
  // The search reaches the reason.
  await page.getByPlaceholder("Search name, phone or reason...").fill("annuel");
  await entry(kHelene).waitFor({ state: "detached", timeout: 10000 });
  await page.getByPlaceholder("Search name, phone or reason...").fill("");
  await entry(kHelene).waitFor({ timeout: 10000 });
});

test("the urgent entry is contacted twice: two attempts are shown", async () => {
  await moveEntry(kHelene, "Mark contacted");
  await entry(kHelene).getByTestId("waitlist-status").getByText("Contacted").waitFor({ timeout: 10000 });
  await moveEntry(kHelene, "Contacted again");
  await entry(kHelene).getByTestId("waitlist-attempts").getByText("Contact attempts: 2").waitFor({ timeout: 10000 });
  await station.shot("waitlist-board-en");
});

test("booking checks the slot first; once booked, the visit is on the day's list and booking is no longer offered", async () => {
  await entry(kHelene).getByRole("button", { name: "Book", exact: true }).click();
  const booking = page.getByTestId("waitlist-booking");
  await fillDateTime(booking, "Date and time", kBookAt);
  await pick("Doctor", kAccounts.doctor.fullName, booking);
  await booking.getByRole("button", { name: "Book", exact: true }).click();
  const warning = booking.getByTestId("slot-warning");
  await warning.waitFor({ timeout: 10000 });
  assert.match(await warning.getByTestId("slot-collision").innerText(), new RegExp(escaped(nameOf(kNour))));
  await settledShot("waitlist-booking-en");
  await booking.getByRole("button", { name: "Book anyway" }).click();
  await notice("Appointment booked successfully").waitFor({ timeout: 10000 });
  await entry(kHelene).getByTestId("waitlist-status").getByText("Scheduled").waitFor({ timeout: 10000 });
  await entry(kHelene).getByTestId("waitlist-appointment").waitFor();
  assert.equal(await entry(kHelene).getByRole("button", { name: "Book", exact: true }).count(), 0);
  // Reopened, it keeps its appointment and is still not offered booking.
  await moveEntry(kHelene, "Reopen as waiting");
  await entry(kHelene).getByTestId("waitlist-status").getByText("Waiting").waitFor({ timeout: 10000 });
  assert.equal(await entry(kHelene).getByRole("button", { name: "Book", exact: true }).count(), 0);

  await station.goto("/manager/appointments");
  const row = page.getByTestId("day-row").filter({ hasText: nameOf(kHelene) });
  await row.waitFor({ timeout: 10000 });
  assert.equal(await row.getByTestId("row-time").innerText(), `${pad(kBookAt.getHours())}:${pad(kBookAt.getMinutes())}`);
});

test("the entry's history lists its changes", async () => {
  await station.goto("/manager/appointments/waitlist");
  await entry(kHelene).getByRole("button", { name: `Actions for ${nameOf(kHelene)}` }).click();
  await page.getByRole("menuitem", { name: "History", exact: true }).click();
  const history = page.getByTestId("waitlist-history");
  await history.getByTestId("activity-entry").first().waitFor({ timeout: 10000 });
  // The badge draws its text in capitals; the words themselves are what is checked.
  const operations = await history.getByTestId("activity-operation").allTextContents();
  assert.ok(operations.includes("Created"), `operations: ${operations}`);
  const changes = (await history.getByTestId("activity-changes").allInnerTexts()).join("\n");
  for (const value of ["contacted", "scheduled", "waiting"]) assert.match(changes, new RegExp(value), changes);
  await page.keyboard.press("Escape");
  await history.waitFor({ state: "hidden" });
});

test("the routine entry is deleted once confirmed", async () => {
  await page.waitForTimeout(500);
  await entry(kKarim).getByRole("button", { name: `Actions for ${nameOf(kKarim)}` }).click();
  await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await dialog().getByRole("button", { name: "Delete", exact: true }).click();
  await notice("Waitlist entry deleted successfully").waitFor({ timeout: 10000 });
  await entry(kKarim).waitFor({ state: "detached", timeout: 10000 });
  const board = await station.apiOk("GET", "waitlist/board");
  assert.deepEqual(board.entries.map((e) => e.patientName), [nameOf(kHelene)]);
});

test("a visit paid in cash and by card: the revenue card adds the day's totals by method as they come", async () => {
  const visit = await station.apiOk("POST", "appointments/upsert", { patientUuid: patients.karim.uuid, practitionerUuid: practitioner.uuid, visitType: "consultation", arrived: true });
  await station.apiOk("POST", "visit-services/upsert", { appointmentUuid: visit.uuid, customLabel: "Consultation générale", unitPrice: 1500 });
  await station.apiOk("POST", "appointments/status", { uuid: visit.uuid, status: "in_consultation" });
  // The doctor plans a follow-up for tomorrow.
  await station.apiOk("POST", "consultations/upsert", {
    patientUuid: patients.karim.uuid,
    appointmentUuid: visit.uuid,
    practitionerUuid: practitioner.uuid,
    motif: "Contrôle tensionnel",
    followUpDate: localDate(kTomorrow),
  });

  await station.goto("/manager/dashboard");
  await card("today").getByTestId("dashboard-visit").filter({ hasText: nameOf(kKarim) }).waitFor({ timeout: 10000 });
  const revenue = card("revenue");
  await revenue.getByTestId("revenue-today").waitFor({ timeout: 10000 });
  const payment = (await station.apiOk("GET", `payments/list?appointmentUuid=${visit.uuid}&perPage=1`)).payments[0];
  await station.apiOk("POST", "payments/transactions/upsert", { paymentUuid: payment.uuid, amount: 1000, paymentMethod: "cash" });
  await station.apiOk("POST", "payments/transactions/upsert", { paymentUuid: payment.uuid, amount: 500, paymentMethod: "card" });
  const today = revenue.getByTestId("revenue-today");
  await today.getByTestId("revenue-total").getByText("1,500.00 DA").waitFor({ timeout: 15000 });
  await today.getByTestId("revenue-cash").getByText("1,000.00 DA").waitFor();
  await today.getByTestId("revenue-card").getByText("500.00 DA").waitFor();
  await station.shot("dashboard-en");
});

test("a doctor sees their visit with its follow-up date; a manager without a profile sees the linking text", async () => {
  const doctor = await openSecondWindow(station, kAccounts.doctor);
  extraPages.push(doctor);
  await station.goto("/doctor/dashboard", doctor);
  const clinical = card("clinical", doctor);
  await clinical.getByTestId("dashboard-unfinished").filter({ hasText: nameOf(kKarim) }).waitFor({ timeout: 15000 });
  const followUp = clinical.getByTestId("dashboard-follow-up").filter({ hasText: nameOf(kKarim) });
  await followUp.waitFor();
  assert.match(await followUp.innerText(), /Contrôle tensionnel/);
  assert.ok((await followUp.getByTestId("follow-up-date").innerText()).includes(String(kTomorrow.getDate())));
  // The doctor has a profile now: its reminder is gone, the drugs one stays.
  await card("reminders", doctor).getByText("Add drugs to the catalogue").waitFor({ timeout: 10000 });
  assert.equal(await card("reminders", doctor).getByText("Complete the practitioner profile").count(), 0);
  await station.shot("dashboard-doctor-en", doctor);

  const manager = await openSecondWindow(station, kAccounts.manager);
  extraPages.push(manager);
  await station.goto("/manager/dashboard", manager);
  await card("link-profile", manager).getByText("Link your practitioner profile to see your clinical follow-ups.").waitFor({ timeout: 15000 });
  await card("reminders", manager).getByText("Complete the practitioner profile").waitFor();
  await manager.close();
  await doctor.close();
  extraPages.length = 0;
});

test("the board, the booking dialog and the dashboard in Arabic", async () => {
  await station.apiOk("POST", "waitlist/upsert", { patientUuid: patients.nour.uuid, priority: "soon", reason: "Vaccin", visitType: "vaccination" });
  await station.setLanguage("ar");
  await station.goto("/manager/appointments/waitlist");
  await entry(kNour).waitFor({ timeout: 10000 });
  await station.shot("waitlist-board-ar");
  await entry(kNour).getByRole("button", { name: "حجز", exact: true }).click();
  const booking = page.getByTestId("waitlist-booking");
  await fillDateTime(booking, "التاريخ والوقت", kBookAt);
  await settledShot("waitlist-booking-ar");
  await page.keyboard.press("Escape");
  await booking.waitFor({ state: "hidden" });
  await station.goto("/manager/dashboard");
  await card("revenue").getByTestId("revenue-today").getByTestId("revenue-total").getByText(/^1[\s\u202f\u00a0]500,00 DA$/).waitFor({ timeout: 10000 });
  assert.equal((await card("backups-empty").innerText()).trim(), "لا توجد نسخة احتياطية بعد");
  await station.shot("dashboard-ar");
  await station.setLanguage("en");
});
