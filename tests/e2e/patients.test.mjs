// The patient pages against the real program on a set-up server station, signed in as the
// administrator: the list with its searches, the form with its duplicate warning, the
// record with one child record of each kind, the allergy warning of a medication and the
// notice of one the checks do not know, the
// activity history, deactivation and deletion, the details page without a patient, and a
// second window that sees a new patient arrive live; in English and in Arabic.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { after, before, test as nodeTest } from "node:test";

import { kAccounts, setUpServerStation, openSecondWindow } from "./station.mjs";

let station;
let page;
// The steps build on each other: after a failure the rest are skipped, and the page at the
// failure is kept as a screenshot.
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("patients-failure").catch(() => undefined);
      throw e;
    }
  });
}
// The bound-method calls the interface sent over its bridge socket (the test's own
// sockets are not watched).
const sent = [];

const kHelene = { firstName: "Hélène", lastName: "Bénard-Çelik", dateOfBirth: "1985-03-12", phone: "0550123456", nationalId: "109850312004511" };
const kFatima = { firstName: "فاطمة الزهراء", lastName: "بن علي", dateOfBirth: "1992-11-02", phone: "0661987654", nationalId: "119921102007733" };
// Near-identical to Hélène: her names without the accents, her date of birth.
const kNearHelene = { firstName: "Helene", lastName: "Benard-Celik", dateOfBirth: "1985-03-12" };

before(async () => {
  station = await setUpServerStation();
  page = station.page;
  page.on("websocket", (socket) => {
    if (!socket.url().includes("/bridge")) return;
    socket.on("framesent", ({ payload }) => {
      try {
        const frame = JSON.parse(String(payload));
        if (typeof frame.method === "string") sent.push(frame);
      } catch {
        // Not a protocol frame.
      }
    });
  });
});

after(async () => {
  await station?.close();
});

const dialog = () => page.getByRole("dialog").last();
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// A field by its label, the required mark aside.
const labelled = (label) => new RegExp(`^${escaped(label)}\\s*\\*?$`);
const field = (label) => dialog().getByLabel(labelled(label));
const notice = (text) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();

async function choose(label, option) {
  await dialog().getByRole("textbox", { name: labelled(label) }).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

async function fillPatient(p) {
  await field("First name").fill(p.firstName);
  await field("Last name").fill(p.lastName);
  await field("Date of birth").fill(p.dateOfBirth);
  if (p.phone) await field("Phone").fill(p.phone);
  if (p.nationalId) await field("National ID").fill(p.nationalId);
}

async function search(text) {
  await page.getByRole("textbox", { name: /Search by name, phone or national ID|البحث بالاسم/ }).fill(text);
}

async function waitForRows(expected) {
  const deadline = Date.now() + 10000;
  let names = [];
  for (;;) {
    names = (await page.getByTestId("patient-name").allInnerTexts()).sort();
    if (JSON.stringify(names) === JSON.stringify([...expected].sort())) return;
    if (Date.now() > deadline) assert.deepEqual(names, [...expected].sort());
    await page.waitForTimeout(100);
  }
}

test("the administrator's station has one account per role", async () => {
  const staff = await station.apiOk("GET", "staff/list");
  const text = JSON.stringify(staff);
  for (const account of Object.values(kAccounts)) assert.ok(text.includes(account.username), `no ${account.username}`);
});

test("the patients page starts empty, then takes a patient with accents and one with an Arabic name", async () => {
  await page.getByTestId("role-frame").getByRole("button", { name: "Patients", exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/manager/patients");
  await page.getByTestId("patients-empty").getByText("No patients yet").waitFor();

  for (const p of [kHelene, kFatima]) {
    await page.getByRole("button", { name: "New Patient" }).click();
    await fillPatient(p);
    await dialog().getByRole("button", { name: "Save", exact: true }).click();
    await notice("Patient created").waitFor({ timeout: 10000 });
    await dialog().waitFor({ state: "hidden" }).catch(() => undefined);
  }
  await waitForRows([`${kHelene.lastName} ${kHelene.firstName}`, `${kFatima.lastName} ${kFatima.firstName}`]);
  await station.shot("patients-list-en");
});

test("a first name under two letters is refused before anything is sent", async () => {
  await page.getByRole("button", { name: "New Patient" }).click();
  const before = sent.length;
  await field("First name").fill("H");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await dialog().getByTestId("patient-form-error").getByText("First name must be at least 2 characters").waitFor();
  assert.equal(sent.slice(before).filter((f) => f.method.startsWith("Make")).length, 0);
  await dialog().getByRole("button", { name: "Cancel" }).click();
});

test("a near-identical third patient shows the duplicate warning, opens the candidate, and may still be saved", async () => {
  await page.getByRole("button", { name: "New Patient" }).click();
  await fillPatient(kNearHelene);
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  const warning = page.getByTestId("duplicate-warning");
  await warning.waitFor({ timeout: 10000 });
  const candidate = warning.getByTestId("duplicate-candidate");
  assert.equal(await candidate.count(), 1);
  assert.match(await candidate.innerText(), /same date of birth and similar name/);
  await warning.scrollIntoViewIfNeeded();
  await station.shot("patients-duplicate-en");

  // The candidate's record opens over the form; closing it keeps what was typed.
  await candidate.getByRole("button").click();
  const sheet = page.getByTestId("patient-record").last();
  await sheet.getByTestId("patient-record-name").getByText(`${kHelene.lastName} ${kHelene.firstName}`).waitFor({ timeout: 10000 });
  await page.getByRole("dialog").filter({ has: sheet }).getByRole("button", { name: "Close" }).click();
  await page.getByTestId("patient-record").waitFor({ state: "detached" });
  assert.equal(await page.getByTestId("patient-form").getByLabel(labelled("First name")).inputValue(), kNearHelene.firstName);

  await page.getByRole("button", { name: "Save anyway" }).click();
  await notice("Patient created").waitFor({ timeout: 10000 });
});

test("the list is searched by phone and by national ID", async () => {
  // The search waits for typing to pause, and longer on a loaded machine: the rows are awaited.
  await search(kFatima.phone);
  await waitForRows([`${kFatima.lastName} ${kFatima.firstName}`]);
  await search(kHelene.nationalId);
  await waitForRows([`${kHelene.lastName} ${kHelene.firstName}`]);
  await search("");
  await waitForRows([
    `${kHelene.lastName} ${kHelene.firstName}`,
    `${kFatima.lastName} ${kFatima.firstName}`,
    `${kNearHelene.lastName} ${kNearHelene.firstName}`,
  ]);
});

const record = () => page.getByTestId("patient-record");
const tab = (name) => record().getByRole("tab", { name: new RegExp(`^${name}`) }).click();
const section = (kind) => page.getByTestId(`section-${kind}`);

async function addChild(kind, addLabel, fill) {
  await section(kind).getByRole("button", { name: addLabel }).click();
  await fill();
  await dialog().getByRole("button", { name: /^Save/ }).click();
}

async function saved(kind, count) {
  await notice("Saved").waitFor({ timeout: 10000 });
  await page.waitForFunction(
    ([k, n]) => document.querySelectorAll(`[data-testid="${k}-row"]`).length === n, [kind, count], { timeout: 10000 });
}

async function rowAction(kind, action, index = 0) {
  await page.getByTestId(`${kind}-row`).nth(index).getByRole("button", { name: "Actions" }).click();
  await page.getByRole("menuitem", { name: action, exact: true }).click();
}

let heleneUuid = "";

test("the record opens from the list, and takes one record of each child kind", async () => {
  await station.apiOk("POST", "conventions/upsert", { name: "CNAS Alger", payerType: "cnas", coverageMode: "percentage", coverageValue: 80 });
  await page.getByTestId("patient-name").getByText(`${kHelene.lastName} ${kHelene.firstName}`).click();
  await page.waitForURL((url) => url.pathname === "/manager/patients/details");
  heleneUuid = new URL(page.url()).searchParams.get("uuid");
  await record().getByTestId("patient-record-name").getByText(`${kHelene.lastName} ${kHelene.firstName}`).waitFor();
  await station.shot("patient-record-en");

  await tab("Allergies");
  await addChild("allergies", "Add allergy", async () => {
    await field("Allergen").fill("anti-inflammatoires non stéroïdiens");
    await choose("Severity", "Severe");
  });
  await saved("allergies", 1);
  await addChild("allergies", "Add allergy", async () => {
    await field("Allergen").fill("Pollen");
    await choose("Severity", "Mild");
  });
  await saved("allergies", 2);
  // Severe first, whatever the order they were added in.
  assert.match(await page.getByTestId("allergies-row").first().innerText(), /anti-inflammatoires/);

  await tab("Conditions");
  await addChild("conditions", "Add condition", async () => {
    await dialog().getByRole("textbox", { name: /^Condition/ }).fill("diabète");
    await page.getByRole("option").first().click();
  });
  await saved("conditions", 1);

  await tab("Emergency contacts");
  await addChild("emergency-contacts", "Add contact", async () => {
    await field("Contact name").fill("Rachid Bénard");
    await field("Phone").fill("0770112233");
    await field("Relationship").fill("Frère");
  });
  await saved("emergency-contacts", 1);

  await tab("Medical history");
  await addChild("medical-history", "Add history entry", async () => {
    await field("Title of the entry").fill("Appendicectomie");
    await choose("Type", "Surgery");
    await field("Date").fill("2004-06-01");
  });
  await saved("medical-history", 1);

  await tab("Vaccinations");
  await addChild("vaccinations", "Add vaccination", async () => {
    await field("Vaccine name").fill("ROR");
    await field("Administered on").fill("2024-01-15");
    await field("Next dose due").fill("2025-01-15");
  });
  await saved("vaccinations", 1);
  await section("vaccinations").getByText("Dose due").waitFor();

  await tab("Conventions");
  await addChild("conventions", "Enrol in a convention", async () => {
    await choose("Convention", "CNAS Alger");
    await field("Member number").fill("16-0012345");
  });
  await saved("conventions", 1);
});

test("a medication the checks do not know is named as not checked", async () => {
  await tab("Medications");
  await section("medications").getByRole("button", { name: "Add medication" }).click();
  // A brand typed by hand (the catalogue is empty here) names no substance the checks know.
  await field("Drug name").fill("DOLIPRANE 1000");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  const unknown = page.getByTestId("medication-unrecognised");
  await unknown.waitFor({ timeout: 10000 });
  assert.equal(await unknown.innerText(), "Not checked: DOLIPRANE 1000 is not recognised by the interaction and allergy checks");
  await dialog().getByRole("button", { name: "Cancel" }).click();
  await dialog().waitFor({ state: "detached" });
});

test("a medication the patient is allergic to shows the warning, saves anyway, then stops", async () => {
  await tab("Medications");
  await section("medications").getByRole("button", { name: "Add medication" }).click();
  await field("Drug name").fill("ibuprofène");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  const warning = page.getByTestId("allergy-warning");
  await warning.waitFor({ timeout: 10000 });
  assert.match(await warning.innerText(), /anti-inflammatoires non stéroïdiens/);
  await dialog().getByRole("button", { name: "Save anyway" }).scrollIntoViewIfNeeded();
  await station.shot("patient-allergy-warning-en");
  await dialog().getByRole("button", { name: "Save anyway" }).click();
  await saved("medications", 1);

  await rowAction("medications", "Stop");
  await notice("Saved").waitFor();
  await page.getByTestId("medications-row").getByText("Stopped").waitFor({ timeout: 10000 });
  // Medications have no delete.
  await page.getByTestId("medications-row").getByRole("button", { name: "Actions" }).click();
  assert.equal(await page.getByRole("menuitem", { name: "Delete" }).count(), 0);
  await page.keyboard.press("Escape");
});

test("each child record with a delete route is deleted", async () => {
  const kinds = [
    ["Allergies", "allergies", 2],
    ["Conditions", "conditions", 1],
    ["Emergency contacts", "emergency-contacts", 1],
    ["Medical history", "medical-history", 1],
    ["Vaccinations", "vaccinations", 1],
    ["Conventions", "conventions", 1],
  ];
  for (const [name, kind, count] of kinds) {
    await tab(name);
    await page.getByTestId(`${kind}-row`).first().waitFor();
    await rowAction(kind, "Delete");
    await dialog().getByRole("button", { name: "Delete" }).click();
    await notice("Entry deleted").waitFor({ timeout: 10000 });
    await page.waitForFunction(
      ([k, n]) => document.querySelectorAll(`[data-testid="${k}-row"]`).length === n, [kind, count - 1], { timeout: 10000 });
  }
  const patient = await station.apiOk("GET", `patients/${heleneUuid}`);
  // The first row, the severe allergy, was the one deleted.
  assert.deepEqual(patient.allergies.map((a) => a.allergen), ["Pollen"]);
  assert.equal(patient.conditions.length, 0);
  assert.equal(patient.medications[0].status, "stopped");
});

test("the activity history lists the record's changes", async (t) => {
  const probe = await station.api("GET", `audit-logs/entity?entityType=patient&entityUuid=${heleneUuid}`);
  if (probe?.status === 404) {
    t.skip("the clinic server has no audit-logs/entity route in this build");
    return;
  }
  // A change of the phone number, made in the record's own form.
  await record().getByRole("button", { name: "Edit", exact: true }).first().click();
  await field("Phone").fill("0550999888");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Patient updated").waitFor({ timeout: 10000 });

  await tab("Activity");
  const list = page.getByTestId("activity-list");
  await list.waitFor({ timeout: 10000 });
  const update = list.locator('[data-operation="update"]').filter({ hasText: "0550999888" });
  await update.first().waitFor({ timeout: 10000 });
  assert.match(await update.first().getByTestId("activity-changes").innerText(), /Phone\s+0550123456\s+0550999888/);
  const operations = await list.getByTestId("activity-entry").evaluateAll((els) => els.map((e) => e.dataset.operation));
  assert.ok(operations.includes("create"), `operations: ${operations}`);
  assert.ok(operations.includes("view"), `operations: ${operations}`);
  await station.shot("patient-activity-en");
});

test("in Arabic the list, the duplicate warning and the record run right to left", async () => {
  await station.setLanguage("ar");
  await record().getByRole("tab", { name: /^نظرة عامة/ }).click();
  assert.equal(await record().evaluate((el) => getComputedStyle(el).direction), "rtl");
  await station.shot("patient-record-ar");

  await page.getByTestId("patient-back").click();
  await page.waitForURL((url) => url.pathname === "/manager/patients");
  await page.getByTestId("patients-table").waitFor();
  // Right to left: the name column sits right of the status column.
  const name = await page.getByRole("columnheader", { name: "المريض" }).boundingBox();
  const status = await page.getByRole("columnheader", { name: "الحالة" }).boundingBox();
  assert.ok(name.x > status.x, `name at ${name.x}, status at ${status.x}`);
  await station.shot("patients-list-ar");

  await page.getByRole("button", { name: "مريض جديد" }).click();
  await field("الاسم الأول").fill(kNearHelene.firstName);
  await field("اسم العائلة").fill(kNearHelene.lastName);
  await field("تاريخ الميلاد").fill(kNearHelene.dateOfBirth);
  await dialog().getByRole("button", { name: "حفظ", exact: true }).click();
  await page.getByTestId("duplicate-warning").getByText("نفس تاريخ الميلاد واسم مشابه").first().waitFor({ timeout: 10000 });
  await page.getByTestId("duplicate-warning").scrollIntoViewIfNeeded();
  await station.shot("patients-duplicate-ar");
  await dialog().getByRole("button", { name: "إلغاء" }).click();
  await station.setLanguage("en");
});

test("a patient is deactivated, then deleted", async () => {
  const near = `${kNearHelene.lastName} ${kNearHelene.firstName}`;
  const row = page.getByTestId("patient-row").filter({ hasText: near });
  await row.getByRole("button", { name: `Actions for ${near}` }).click();
  await page.getByRole("menuitem", { name: "Mark inactive" }).click();
  await notice("Patient deactivated").waitFor({ timeout: 10000 });
  await row.getByText("Inactive").waitFor();

  await row.getByRole("button", { name: `Actions for ${near}` }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await dialog().getByRole("button", { name: "Delete" }).click();
  await notice("Patient deleted").waitFor({ timeout: 10000 });
  await waitForRows([`${kHelene.lastName} ${kHelene.firstName}`, `${kFatima.lastName} ${kFatima.firstName}`]);
});

test("the details page without a patient says so and asks nothing of the server", async () => {
  const before = sent.length;
  await station.goto("/manager/patients/details");
  await page.getByTestId("no-patient").getByText("No patient selected").waitFor();
  await page.waitForTimeout(1000);
  const relayed = sent.slice(before).filter((f) => f.method.startsWith("Make"));
  assert.deepEqual(relayed.map((f) => f.args?.[0]), []);
});

test("a second window sees a new patient appear in its list without reloading", async () => {
  await station.goto("/manager/patients");
  const second = await openSecondWindow(station);
  try {
    await station.goto("/manager/patients", second);
    await second.getByTestId("patients-table").waitFor({ timeout: 10000 });
    await page.getByRole("button", { name: "New Patient" }).click();
    await fillPatient({ firstName: "Yanis", lastName: "Aït-Ouméziane", dateOfBirth: "2015-05-20" });
    await dialog().getByRole("button", { name: "Save", exact: true }).click();
    await notice("Patient created").waitFor({ timeout: 10000 });
    await second.getByTestId("patient-name").getByText("Aït-Ouméziane Yanis").waitFor({ timeout: 15000 });
    await station.shot("patients-live-second-window", second);
  } finally {
    await second.close();
  }
});
