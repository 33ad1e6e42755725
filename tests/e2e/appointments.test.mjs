// The front desk against the real program on a set-up server station, signed in as the
// administrator: booking with the slot warning, checking in through the services prompt,
// starting and completing a visit, editing a visit, a payment in two steps, a walk-in for a new patient,
// deleting a visit, a doctor calling the next patient into an assistant's window, and a
// second window that sees the desk change live; in English and in Arabic.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { after, before, test as nodeTest } from "node:test";

import { fillDateTime, kAccounts, openSecondWindow, setUpServerStation } from "./station.mjs";

let station;
let page;
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("appointments-failure").catch(() => undefined);
      for (const [i, p] of extraPages.entries()) await station?.shot(`appointments-failure-${i + 1}`, p).catch(() => undefined);
      throw e;
    }
  });
}
const extraPages = [];

const kHelene = { firstName: "Hélène", lastName: "Bénard" };
const kKarim = { firstName: "Karim", lastName: "Haddad" };
const kNour = { firstName: "Nour", lastName: "Saadi" };
const nameOf = (p) => `${p.lastName} ${p.firstName}`;
const kService = { name: "Consultation générale", price: 1500 };

const pad = (n) => String(n).padStart(2, "0");
const localInput = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
// Bookings later today, five minutes apart, so the second falls in the first one's window.
const kFirstAt = new Date(Date.now() + 90 * 60000);
kFirstAt.setMinutes(kFirstAt.getMinutes() - (kFirstAt.getMinutes() % 5), 0, 0);
const kSecondAt = new Date(kFirstAt.getTime() + 5 * 60000);

before(async () => {
  if (new Date(kSecondAt.getTime() + 60 * 60000).getDate() !== new Date().getDate()) throw new Error("too close to midnight for today's bookings");
  station = await setUpServerStation();
  page = station.page;
  const staff = await station.apiOk("GET", "staff/list");
  const doctor = (staff.staff ?? staff).find((s) => s.username === kAccounts.doctor.username);
  await station.apiOk("POST", "practitioners/upsert", {
    fullName: kAccounts.doctor.fullName,
    specialty: "Médecine générale",
    employeeUuid: doctor.uuid,
    isActive: true,
  });
  await station.apiOk("POST", "services/upsert", { name: kService.name, category: "visite", price: kService.price, isActive: true });
  for (const p of [kHelene, kKarim]) await station.apiOk("POST", "patients/upsert", p);
});

after(async () => {
  await station?.close();
});

const dialog = () => page.getByRole("dialog").last();
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const labelled = (label) => new RegExp(`^${escaped(label)}\\s*\\*?$`);
const notice = (text, p = page) => p.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const dayRow = (p, where = page) => where.getByTestId("day-row").filter({ hasText: nameOf(p) });
const deskRow = (p, where = page) => where.getByTestId("check-in-row").filter({ hasText: nameOf(p) });

// A dialog's screenshot once its opening fade has ended.
async function shotDialog(name, p = page) {
  await p.waitForTimeout(500);
  await station.shot(name, p);
}

async function waitForStatus(row, label) {
  await row.getByTestId("status-badge").getByText(label, { exact: true }).waitFor({ timeout: 15000 });
}

async function pickPatient(p) {
  const box = dialog().getByRole("textbox", { name: labelled("Patient") });
  await box.fill(p.firstName);
  await page.getByRole("option", { name: new RegExp(`^${escaped(nameOf(p))}`) }).click();
}

async function book(p, at) {
  await page.getByRole("button", { name: "New Appointment" }).click();
  await pickPatient(p);
  await fillDateTime(dialog(), "Date and time", at);
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
}

test("the day's list starts empty and takes a booking", async () => {
  await page.getByTestId("role-frame").getByRole("button", { name: "Appointments", exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/manager/appointments");
  await page.getByTestId("day-list-empty").getByText("No appointments this day").waitFor({ timeout: 10000 });
  await book(kHelene, kFirstAt);
  await notice("Appointment booked").waitFor({ timeout: 10000 });
  await dayRow(kHelene).waitFor();
  assert.equal(await dayRow(kHelene).getByTestId("row-time").innerText(), `${pad(kFirstAt.getHours())}:${pad(kFirstAt.getMinutes())}`);
  await waitForStatus(dayRow(kHelene), "Waiting");
});

test("a second visit five minutes later shows the slot warning, then is saved anyway", async () => {
  await book(kKarim, kSecondAt);
  const warning = dialog().getByTestId("slot-warning");
  await warning.waitFor({ timeout: 10000 });
  assert.equal(await warning.getByTestId("slot-collision").count(), 1);
  assert.match(await warning.getByTestId("slot-collision").innerText(), new RegExp(escaped(nameOf(kHelene))));
  await shotDialog("appointment-slot-warning-en");
  await dialog().getByRole("button", { name: "Save anyway" }).click();
  await notice("Appointment booked").waitFor({ timeout: 10000 });
  await dayRow(kKarim).waitFor();
  // In desk order: both waiting, by their time.
  assert.deepEqual(await page.getByTestId("row-patient").allInnerTexts(), [nameOf(kHelene), nameOf(kKarim)]);
  await station.shot("appointments-day-en");
});

test("the calendar shows seven days from today, and a day opens its board", async () => {
  await station.goto("/manager/appointments/calendar");
  const days = page.getByTestId("calendar-day");
  await days.first().getByTestId("calendar-visit").first().waitFor({ timeout: 10000 });
  assert.equal(await days.count(), 7);
  assert.equal(await days.first().getByTestId("calendar-visit").count(), 2);
  assert.equal(await days.nth(1).getByTestId("calendar-visit").count(), 0);
  await station.shot("appointments-calendar-en");
  await days.nth(1).getByRole("button").first().click();
  await page.waitForURL((url) => url.pathname === "/manager/appointments" && url.searchParams.has("day"));
  await page.getByTestId("day-list-empty").waitFor({ timeout: 10000 });
  await page.getByRole("button", { name: "Today", exact: true }).click();
  await dayRow(kKarim).waitFor({ timeout: 10000 });
});

test("checking in asks for the services first, then goes through", async () => {
  await page.getByTestId("role-frame").getByRole("button", { name: "Check-in", exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/manager/appointments/check-in");
  await deskRow(kHelene).getByRole("button", { name: "Check In", exact: true }).click();
  const services = page.getByTestId("visit-services-dialog");
  await services.getByText("No services on this visit yet").waitFor({ timeout: 10000 });
  await services.getByTestId("visit-services-reason").getByText("Add at least one service before checking in this patient").waitFor();
  await services.getByRole("textbox", { name: "Service" }).click();
  await page.getByRole("option", { name: new RegExp(`^${escaped(kService.name)}`) }).click();
  await services.getByRole("button", { name: "Add", exact: true }).first().click();
  await notice("Service added to the visit").waitFor({ timeout: 10000 });
  await services.getByTestId("visit-service-line").getByText(kService.name).waitFor();
  assert.match(await services.getByTestId("visit-services-total").innerText(), /1,500\.00 DA/);
  await shotDialog("visit-services-en");
  await services.getByRole("button", { name: "Done", exact: true }).click();
  await waitForStatus(deskRow(kHelene), "Checked In");
  await station.shot("check-in-en");
});

test("the visit starts and is paid in two steps, the first leaving it owing", async () => {
  await deskRow(kHelene).getByRole("button", { name: "Start Consultation", exact: true }).click();
  await waitForStatus(deskRow(kHelene), "In Consultation");
  await deskRow(kHelene).getByRole("button", { name: "Record payment", exact: true }).click();
  const pay = page.getByTestId("visit-payment-dialog");
  await pay.getByTestId("visit-payment-remaining").getByText("1,500.00 DA").waitFor({ timeout: 10000 });
  await pay.getByRole("textbox", { name: labelled("Amount (DA)") }).fill("1000");
  await pay.getByRole("button", { name: "Record payment", exact: true }).click();
  await notice("Payment recorded").waitFor({ timeout: 10000 });
  await pay.getByTestId("visit-payment-paid").getByText("1,000.00 DA").waitFor({ timeout: 10000 });
  await pay.getByTestId("visit-payment-state").getByText("Needs payment").waitFor();
  await shotDialog("visit-payment-en");
  await page.keyboard.press("Escape");
  await pay.waitFor({ state: "hidden" });
  await deskRow(kHelene).getByTestId("needs-payment").waitFor({ timeout: 10000 });

  await deskRow(kHelene).getByRole("button", { name: "Complete Visit", exact: true }).click();
  await waitForStatus(deskRow(kHelene), "Completed");
  await deskRow(kHelene).getByRole("button", { name: "Record payment", exact: true }).click();
  await pay.getByTestId("visit-payment-remaining").getByText("500.00 DA").waitFor({ timeout: 10000 });
  assert.equal(await pay.getByRole("textbox", { name: labelled("Amount (DA)") }).inputValue(), "500");
  await pay.getByRole("button", { name: "Record payment", exact: true }).click();
  await pay.getByTestId("visit-payment-state").getByText("Paid").waitFor({ timeout: 10000 });
  await page.keyboard.press("Escape");
  await pay.waitFor({ state: "hidden" });
  await deskRow(kHelene).getByTestId("needs-payment").waitFor({ state: "detached", timeout: 10000 });
});

test("a walk-in for a new patient is registered and checked in", async () => {
  await page.getByRole("button", { name: "Check in as walk-in" }).click();
  await page.getByTestId("walk-in-dialog").getByRole("button", { name: "Register a new patient" }).click();
  const form = page.getByTestId("patient-form");
  await form.getByLabel(labelled("First name")).fill(kNour.firstName);
  await form.getByLabel(labelled("Last name")).fill(kNour.lastName);
  await form.getByRole("button", { name: "Save", exact: true }).click();
  await notice("Patient created").waitFor({ timeout: 10000 });
  await notice(`${nameOf(kNour)} is checked in`).waitFor({ timeout: 10000 });
  await page.getByTestId("walk-in-dialog").waitFor({ state: "hidden" });
  await waitForStatus(deskRow(kNour), "Checked In");
  await deskRow(kNour).getByText("Walk-in").waitFor();
});

test("an edited visit is read from the server, and its own time does not clash with itself", async () => {
  await page.getByTestId("role-frame").getByRole("button", { name: "Appointments", exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/manager/appointments");
  await dayRow(kKarim).getByRole("button", { name: `Actions for ${nameOf(kKarim)}` }).click();
  await page.getByRole("menuitem", { name: "Edit", exact: true }).click();
  const form = page.getByTestId("appointment-form");
  await form.getByRole("textbox", { name: labelled("Patient") }).and(page.locator(`[value="${nameOf(kKarim)}"]`)).waitFor({ timeout: 10000 });
  const [day, time] = localInput(kSecondAt).split("T");
  assert.equal(await form.getByLabel("Date and time", { exact: true }).inputValue(), day.split("-").reverse().join("/"));
  assert.equal(await form.getByTestId("datetime-time").inputValue(), time);
  const later = new Date(kSecondAt.getTime() + 60 * 60000);
  await fillDateTime(form, "Date and time", later);
  await form.getByRole("button", { name: "Save", exact: true }).click();
  await notice("Appointment updated").waitFor({ timeout: 10000 });
  await dayRow(kKarim).getByTestId("row-time").getByText(`${pad(later.getHours())}:${pad(later.getMinutes())}`).waitFor({ timeout: 10000 });
});

test("a visit is deleted once confirmed", async () => {
  await dayRow(kKarim).getByRole("button", { name: `Actions for ${nameOf(kKarim)}` }).click();
  await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await dialog().getByRole("button", { name: "Delete", exact: true }).click();
  await notice("Appointment deleted").waitFor({ timeout: 10000 });
  await dayRow(kKarim).waitFor({ state: "detached", timeout: 10000 });
  assert.deepEqual((await station.apiOk("GET", "appointments/day")).scheduled.map((a) => a.patientName), [nameOf(kHelene)]);
});

test("the doctor calls the next patient; the assistant starts the consultation; the doctor's window follows live", async () => {
  const doctor = await openSecondWindow(station, kAccounts.doctor);
  const desk = await openSecondWindow(station, kAccounts.assistant);
  extraPages.push(doctor, desk);
  await station.goto("/doctor/appointments", doctor);
  await station.goto("/assistant/appointments/check-in", desk);
  await waitForStatus(dayRow(kNour, doctor), "Checked In");
  await waitForStatus(deskRow(kNour, desk), "Checked In");

  await doctor.getByTestId("call-next").click();
  await notice(`${nameOf(kNour)} is called in`, doctor).waitFor({ timeout: 10000 });
  const called = desk.getByTestId("call-next-dialog");
  await called.getByText(`${nameOf(kNour)} to ${kAccounts.doctor.fullName}`).waitFor({ timeout: 10000 });
  await shotDialog("call-next-en", desk);
  await called.getByRole("button", { name: "Start Consultation" }).click();
  await called.waitFor({ state: "hidden", timeout: 10000 });
  // Both other windows follow without being reloaded.
  await waitForStatus(dayRow(kNour, doctor), "In Consultation");
  await waitForStatus(deskRow(kNour, desk), "In Consultation");
  await waitForStatus(dayRow(kNour), "In Consultation");
});

test("the day's list, check-in and both dialogs in Arabic", async () => {
  await station.setLanguage("ar");
  await station.goto("/manager/appointments");
  await dayRow(kHelene).waitFor();
  await waitForStatus(dayRow(kNour), "في الاستشارة");
  await station.shot("appointments-day-ar");

  await station.goto("/manager/appointments/check-in");
  await deskRow(kNour).waitFor();
  await station.shot("check-in-ar");

  await deskRow(kNour).getByRole("button", { name: "إضافة خدمات" }).click();
  const services = page.getByTestId("visit-services-dialog");
  await services.getByTestId("visit-services-empty").waitFor({ timeout: 10000 });
  await shotDialog("visit-services-ar");
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  // The overlay fades out after the dialog: a click during the fade lands on it.
  await page.waitForTimeout(500);

  await deskRow(kHelene).getByRole("button", { name: "تسجيل دفعة", exact: true }).click();
  const pay = page.getByTestId("visit-payment-dialog");
  await pay.getByTestId("visit-payment-paid").getByText(/^1[\s\u202f\u00a0]500,00 DA$/).waitFor({ timeout: 10000 });
  await shotDialog("visit-payment-ar");
  assert.ok(await pay.getByRole("dialog").isVisible(), "the payment dialog closed before its screenshot");
  await page.keyboard.press("Escape");
  await station.setLanguage("en");
});
