// The sync conflicts page against the real program: a server station whose database holds
// what sync leaves for review (conflicts of real records with their flags, a quarantined
// push, held pulls failed and waiting), put there by a small tool on the stopped program's
// profile. Keeping the cloud's copy or this device's changes the record as chosen; the
// patient record shows its conflicts and loses its mark after the last one; failed rows are
// retried and dismissed; identical conflicts are cleared; a damaged conflict table shows the
// route's text with a retry. The page in English, French and Arabic, with screenshots.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before } from "node:test";
import { promisify } from "node:util";

import { profileEnv, startProgram } from "./launcher.mjs";
import { kAccounts, kAdmin, openSecondWindow, orderedSteps, settled, setUpServerStation } from "./station.mjs";

const run = promisify(execFile);

let station;
let page;
const test = orderedSteps(() => station?.shot("conflicts-failure", page));

const kAmina = { firstName: "Amina", lastName: "Benali", phoneNumber: "0555 11 22 33" };
const kKarim = { firstName: "Karim", lastName: "Saadi", phoneNumber: "0777 12 34 56" };
const kLina = { firstName: "Lina", lastName: "Haddad" };
const ids = {};

// The program stopped, `tool` run on its profile, and the program started again with the
// administrator signed in on a new window.
async function restartAfter(tool, args) {
  const home = station.program.home;
  await station.program.stop();
  await run(tool, args, { env: { ...process.env, ...profileEnv(home) } });
  station.program = await startProgram({ home });
  const fresh = await openSecondWindow(station, kAdmin);
  await station.page.close();
  station.page = page = fresh;
}

before(async () => {
  assert.ok(process.env.NORVESSA_SEED_CONFLICTS, "NORVESSA_SEED_CONFLICTS names the seeding helper");
  station = await setUpServerStation();
  page = station.page;
  const staff = await station.apiOk("GET", "staff/list");
  const doctor = (Array.isArray(staff) ? staff : staff.staff).find((m) => m.username === kAccounts.doctor.username);
  const practitioner = await station.apiOk("POST", "practitioners/upsert", { fullName: kAccounts.doctor.fullName, employeeUuid: doctor.uuid });
  for (const [key, p] of Object.entries({ amina: kAmina, karim: kKarim, lina: kLina })) {
    ids[key] = (await station.apiOk("POST", "patients/upsert", p)).uuid;
  }
  const visit = await station.apiOk("POST", "appointments/upsert", { patientUuid: ids.amina, practitionerUuid: practitioner.uuid, visitType: "consultation" });
  ids.visit = visit.uuid;
  const consultation = await station.apiOk("POST", "consultations/upsert", {
    patientUuid: ids.amina,
    appointmentUuid: visit.uuid,
    practitionerUuid: practitioner.uuid,
    motif: "Toux",
    diagnosis: "Angine",
  });
  ids.consultation = consultation.uuid;

  const plan = {
    conflicts: [
      // The cloud's copy lost here: keeping it gives Amina the cloud's phone.
      { type: "patients", uuid: ids.amina, kept: "local", other: { phoneNumber: "0666 44 55 66" } },
      { type: "consultations", uuid: ids.consultation, kept: "local", other: { diagnosis: "Bronchite" } },
      // This station took the cloud's copy of Karim: keeping its own gives back its phone.
      { type: "patients", uuid: ids.karim, kept: "cloud", other: { PhoneNumber: "0555 99 88 77" } },
      { type: "appointments", uuid: ids.visit, kept: "cloud", other: { Notes: "Venir à jeun" } },
      { type: "patients", uuid: ids.lina, kept: "local", other: {} },
      { type: "patients", uuid: ids.lina, kept: "cloud", other: {} },
    ],
    quarantine: [{ type: "patients", uuid: ids.lina, reason: "the cloud refused the record: firstName is too long" }],
    held: [
      { type: "appointments", id: "0190a000-0000-7000-8000-00000000a001", reason: "FOREIGN KEY constraint failed", caughtUpTries: 10 },
      { type: "consultations", id: "0190a000-0000-7000-8000-00000000c001", reason: "FOREIGN KEY constraint failed", caughtUpTries: 0 },
      { type: "consultations", id: "0190a000-0000-7000-8000-00000000c002", reason: "FOREIGN KEY constraint failed", caughtUpTries: 0 },
    ],
  };
  await restartAfter(process.env.NORVESSA_SEED_CONFLICTS, [JSON.stringify(plan)]);
});

after(async () => {
  await station?.close();
});

const section = (type) => page.getByTestId(`conflicts-section-${type}`);
const rowOf = (name, type = "patients") => section(type).getByTestId("conflict-row").filter({ hasText: name });
const notice = (text) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const count = async (type) => (await section(type).getByTestId("section-count").innerText()).trim();

async function openConflicts() {
  await station.goto("/manager/conflicts", page);
  await section("sync_quarantine").waitFor({ timeout: 20000 });
}

// The lower part of the page, the failed rows and the waiting line, then back to the top.
async function shotOfFailedRows(language) {
  await section("sync_quarantine").scrollIntoViewIfNeeded();
  await station.shot(`conflicts-failed-${language}`, page);
  await page.getByTestId("conflicts-page").scrollIntoViewIfNeeded();
}

async function patient(uuid) {
  return station.apiOk("GET", `patients/${uuid}`);
}

// The English texts of the page, none of which may be left untranslated; French writes a
// few of them as English does.
const kPageTexts = [
  "Sync Conflicts", "Review records changed on two devices at once", "Reload", "Patients", "Consultations",
  "Appointments", "Payments", "Failed to sync", "Show differences", "Hide differences", "Kept copy", "This device",
  "Cloud", "Identical", "Field", "Phone", "Keep this device's copy", "Keep the cloud copy", "Retry", "Dismiss",
  "Record", "Reason", "records are waiting for related records to arrive", "identical", "Appointment",
];
const kSameInFrench = new Set(["Patients", "Consultations", "Cloud"]);

test("the overview lists each section with its count, the failed rows and the waiting line", async () => {
  await openConflicts();
  assert.equal(await count("patients"), "4");
  assert.equal(await count("consultations"), "1");
  assert.equal(await count("appointments"), "1");
  assert.equal(await count("payments"), "0");
  assert.equal(await section("payments").getByTestId("conflict-row").count(), 0);
  assert.equal(await count("sync_quarantine"), "2");
  assert.equal((await page.getByTestId("conflicts-waiting").innerText()).trim(), "2 records are waiting for related records to arrive");
  assert.equal((await page.getByTestId("clear-identical").innerText()).trim(), "Clear 2 identical");
  const failed = page.getByTestId("failed-row");
  assert.deepEqual(await failed.evaluateAll((rows) => rows.map((r) => r.dataset.kind).sort()), ["held", "quarantine"]);

  await rowOf("Benali Amina").getByTestId("conflict-toggle").click();
  const diff = rowOf("Benali Amina").getByTestId("conflict-diff-row");
  await diff.first().waitFor();
  assert.deepEqual(await diff.first().locator("td").allInnerTexts(), ["Phone", "0555 11 22 33", "0666 44 55 66"]);
  await rowOf("Saadi Karim").getByTestId("conflict-toggle").click();
  await rowOf("Saadi Karim").getByTestId("conflict-diff-row").first().waitFor();
  await settled(page);
  await station.shot("conflicts-en", page);
  await shotOfFailedRows("en");
});

test("the page speaks French and Arabic, every text of it translated", async () => {
  for (const language of ["fr", "ar"]) {
    await station.setLanguage(language, page);
    await section("patients").getByTestId("conflict-diff").first().waitFor();
    await settled(page);
    const text = await page.getByTestId("conflicts-page").innerText();
    for (const english of kPageTexts.filter((e) => language !== "fr" || !kSameInFrench.has(e))) {
      assert.ok(!new RegExp(`\\b${english.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\b`).test(text), `"${english}" is shown untranslated in ${language}:\n${text}`);
    }
    await station.shot(`conflicts-${language}`, page);
    await shotOfFailedRows(language);
  }
  await station.setLanguage("en", page);
});

test("keeping the cloud's copy gives the record the cloud's values", async () => {
  await rowOf("Benali Amina").getByTestId("keep-theirs").click();
  await notice("Conflict resolved").waitFor();
  await rowOf("Benali Amina").waitFor({ state: "detached" });
  assert.equal((await patient(ids.amina)).phoneNumber, "0666 44 55 66");
  assert.equal(await count("patients"), "3");
});

test("keeping this device's copy writes it back over the cloud's", async () => {
  assert.equal((await patient(ids.karim)).phoneNumber, kKarim.phoneNumber);
  await rowOf("Saadi Karim").getByTestId("keep-mine").click();
  await notice("Conflict resolved").waitFor();
  await rowOf("Saadi Karim").waitFor({ state: "detached" });
  assert.equal((await patient(ids.karim)).phoneNumber, "0555 99 88 77");
});

test("the patient record shows its conflicts and loses its mark after the last one", async () => {
  await station.goto("/manager/patients", page);
  const row = page.getByTestId("patient-row").filter({ hasText: "Benali Amina" });
  await row.getByTestId("conflict-mark").waitFor({ timeout: 20000 });
  assert.equal(await page.getByTestId("patient-row").filter({ hasText: "Saadi Karim" }).getByTestId("conflict-mark").count(), 0);
  await row.getByTestId("patient-name").click();
  const part = page.getByTestId("record-conflicts");
  const card = part.getByTestId("conflict-card");
  await card.first().waitFor({ timeout: 20000 });
  assert.equal(await card.count(), 1);
  assert.equal(await card.first().getAttribute("data-entity-type"), "consultations");
  assert.deepEqual(await card.first().getByTestId("conflict-diff-row").first().locator("td").allInnerTexts(), ["Diagnosis", "Angine", "Bronchite"]);
  await page.getByTestId("patient-record").getByTestId("conflict-mark").first().waitFor();
  await settled(page);
  await station.shot("conflicts-patient-record", page);

  await card.first().getByTestId("keep-mine").click();
  await part.waitFor({ state: "detached", timeout: 20000 });
  assert.equal(await page.getByTestId("patient-record").getByTestId("conflict-mark").count(), 0);
  assert.equal((await patient(ids.amina)).hasUnresolvedConflict, false);
  await page.getByTestId("patient-back").click();
  await page.getByTestId("patient-row").filter({ hasText: "Benali Amina" }).waitFor();
  assert.equal(await page.getByTestId("patient-row").filter({ hasText: "Benali Amina" }).getByTestId("conflict-mark").count(), 0);
});

test("a failed row is retried or dismissed on the server station by its kind", async () => {
  await openConflicts();
  const held = page.locator('[data-testid="failed-row"][data-kind="held"]');
  await held.getByTestId("failed-retry").click();
  await notice("Queued to sync again on the next pass").waitFor();
  await held.waitFor({ state: "detached" });
  // Tried again, the hold waits like the others until it fails ten caught-up rounds again.
  assert.equal((await page.getByTestId("conflicts-waiting").innerText()).trim(), "3 records are waiting for related records to arrive");

  const quarantined = page.locator('[data-testid="failed-row"][data-kind="quarantine"]');
  await quarantined.getByTestId("failed-dismiss").click();
  await notice("Dismissed").waitFor();
  await quarantined.waitFor({ state: "detached" });
  assert.equal(await count("sync_quarantine"), "0");
});

test("the identical conflicts are cleared at once", async () => {
  await page.getByTestId("clear-identical").click();
  await notice("Cleared 2 identical conflicts").waitFor();
  await page.getByTestId("clear-identical").waitFor({ state: "detached" });
  assert.equal(await count("patients"), "0");
  assert.equal(await count("appointments"), "1");
});

test("a conflict table that cannot be read shows the route's text with a retry", async () => {
  const tool = process.env.NORVESSA_DAMAGE_PAGE;
  assert.ok(tool, "NORVESSA_DAMAGE_PAGE names the page-damaging helper");
  await restartAfter(tool, ["sync_conflicts"]);
  await station.goto("/manager/conflicts", page);
  const failure = page.getByTestId("conflicts-error");
  await failure.waitFor({ timeout: 20000 });
  assert.match(await failure.innerText(), /Failed to load sync conflicts/);
  assert.match(await failure.innerText(), /malformed/);
  assert.equal(await page.getByTestId("conflicts-empty").count(), 0);
  await page.getByTestId("conflicts-retry").click();
  await failure.waitFor();
  await station.shot("conflicts-load-failed", page);
});
