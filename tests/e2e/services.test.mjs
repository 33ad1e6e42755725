// The services page and the Conventions section of settings against the real program on a
// set-up server station, signed in as the administrator: an analysis with its panel and
// specimen, a bundle read back, deactivation and deletion, an import from the reference
// catalogue with the practitioner's specialty marked and the imported entries then marked
// as the clinic's, a second window that sees the import arrive live, a convention with its
// covered services, and a manager who reads conventions without writing them; in English
// and in Arabic. The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { after, before, test as nodeTest } from "node:test";

import { kAccounts, openSecondWindow, setUpServerStation } from "./station.mjs";

let station;
let page;
let second;
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("services-failure").catch(() => undefined);
      if (second) await station?.shot("services-failure-second", second).catch(() => undefined);
      throw e;
    }
  });
}

before(async () => {
  station = await setUpServerStation();
  page = station.page;
  await station.apiOk("POST", "practitioners/upsert", { fullName: "Dr Salima Ouali", specialty: "Cardiologie", isActive: true });
});

after(async () => {
  await station?.close();
});

const dialog = (p = page) => p.getByRole("dialog").last();
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const labelled = (label) => new RegExp(`^${escaped(label)}\\s*\\*?$`);
const field = (label) => dialog().getByLabel(labelled(label));
const notice = (text) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();

async function choose(label, option) {
  await dialog().getByRole("textbox", { name: labelled(label) }).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

// Picks services in a service picker by typing part of each name.
async function pick(label, names) {
  const box = dialog().getByRole("textbox", { name: labelled(label) });
  for (const name of names) {
    await box.click();
    await box.fill(name.slice(0, 6));
    await page.getByRole("option", { name, exact: true }).click();
  }
  await page.keyboard.press("Escape").catch(() => undefined);
}

async function waitForNames(testId, expected, p = page) {
  const deadline = Date.now() + 10000;
  let names = [];
  for (;;) {
    names = (await p.getByTestId(testId).allInnerTexts()).sort();
    if (JSON.stringify(names) === JSON.stringify([...expected].sort())) return;
    if (Date.now() > deadline) assert.deepEqual(names, [...expected].sort());
    await p.waitForTimeout(100);
  }
}

const row = (name, p = page) => p.getByTestId("service-row").filter({ has: p.getByTestId("service-name").getByText(name, { exact: true }) });
// The item is looked for in the menu this button opened: the menu of the previous action
// can still be closing, with an item of the same name.
async function openedMenuItem(button, action, p) {
  await button.click();
  const menu = p.locator(`[id="${await button.getAttribute("aria-controls")}"]`);
  await menu.getByRole("menuitem", { name: action, exact: true }).click();
}
async function rowAction(name, action) {
  await openedMenuItem(row(name).getByRole("button", { name: `Actions for ${name}` }), action, page);
}

async function services() {
  return (await station.apiOk("GET", "services/list?perPage=200")).services ?? [];
}

test("the services page starts empty", async () => {
  await page.getByTestId("role-frame").getByRole("button", { name: "Practice", exact: true }).click();
  await page.getByRole("menuitem", { name: "Services", exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/manager/services");
  await page.getByTestId("services-empty").getByText("No services yet").waitFor();
});

test("a blank name and a price of -1 are refused before anything is sent", async () => {
  await page.getByRole("button", { name: "New service" }).click();
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await dialog().getByText("A service name is required").waitFor();
  await field("Name").fill("Gratuit");
  await field("Price (DA)").fill("-1");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await dialog().getByText("The price can't be negative").waitFor();
  await dialog().getByRole("button", { name: "Cancel" }).click();
  assert.equal((await services()).length, 0);
});

test("an analysis is created with its panel, specimen and reference range", async () => {
  await page.getByRole("button", { name: "New service" }).click();
  await field("Name").fill("Numération formule sanguine");
  await choose("Category", "Analysis");
  await field("Price (DA)").fill("850");
  await field("Short name").fill("NFS");
  await choose("Laboratory panel", "Hematologie");
  await choose("Specimen", "Blood");
  await choose("Result type", "Quantitative");
  await field("Unit").fill("10^3/µL");
  await field("Reference range").fill("4 - 10");
  await field("Children").fill("5 - 15");
  await page.waitForTimeout(300);
  await station.shot("services-form-en");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Service created").waitFor({ timeout: 10000 });
  await waitForNames("service-name", ["Numération formule sanguine"]);
  assert.equal(await row("Numération formule sanguine").getByTestId("service-price").innerText(), "850.00 DA");

  const [nfs] = await services();
  assert.equal(nfs.category, "analyse");
  assert.equal(nfs.price, 850);
  assert.equal(nfs.isActive, true);
  assert.deepEqual(nfs.metadata, {
    labPanel: "hematologie",
    specimen: "blood",
    shortName: "NFS",
    unit: "10^3/µL",
    referenceRange: { general: "4 - 10", child: "5 - 15" },
    resultType: "quantitative",
  });
});

test("a bundle of two services reads its components back", async () => {
  for (const s of [
    { name: "Consultation cardiologique", category: "visite", price: 3000 },
    { name: "Électrocardiogramme", category: "acte", price: 800 },
    { name: "Bilan cardiaque", category: "acte", price: 3500 },
  ]) {
    await station.apiOk("POST", "services/upsert", { ...s, specialtyIds: [], isActive: true });
  }
  await waitForNames("service-name", ["Numération formule sanguine", "Consultation cardiologique", "Électrocardiogramme", "Bilan cardiaque"]);
  await rowAction("Bilan cardiaque", "Bundle components");
  await dialog().getByTestId("bundle-empty").waitFor();
  await pick("Services in this bundle", ["Consultation cardiologique", "Électrocardiogramme"]);
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Bundle saved").waitFor({ timeout: 10000 });
  await dialog().waitFor({ state: "hidden" }).catch(() => undefined);

  await rowAction("Bilan cardiaque", "Bundle components");
  await dialog().getByTestId("bundle-form").waitFor();
  const chips = dialog().locator(".mantine-Pill-label");
  await chips.first().waitFor();
  assert.deepEqual((await chips.allInnerTexts()).sort(), ["Consultation cardiologique", "Électrocardiogramme"]);
  await dialog().getByRole("button", { name: "Cancel" }).click();

  const bundle = (await services()).find((s) => s.name === "Bilan cardiaque");
  const components = await station.apiOk("GET", `services/components/${bundle.uuid}`);
  assert.deepEqual(components.map((s) => s.name).sort(), ["Consultation cardiologique", "Électrocardiogramme"]);
});

test("one service is deactivated and another deleted", async () => {
  await rowAction("Électrocardiogramme", "Mark inactive");
  await notice("Service deactivated").waitFor({ timeout: 10000 });
  await row("Électrocardiogramme").getByTestId("service-status").getByText("Inactive").waitFor();

  await rowAction("Consultation cardiologique", "Delete");
  await page.getByRole("dialog").getByRole("button", { name: "Delete", exact: true }).click();
  await notice("Service deleted").waitFor({ timeout: 10000 });
  await waitForNames("service-name", ["Numération formule sanguine", "Électrocardiogramme", "Bilan cardiaque"]);
  await station.shot("services-list-en");
});

const kCardio = ["Échocardiographie", "Épreuve d'effort", "Holter ECG 24h"];

test("three procedures are imported, those of the practitioner's specialty marked, and a second window sees them arrive", async () => {
  second = await openSecondWindow(station);
  await station.goto("/manager/services", second);
  await second.getByTestId("services-table").waitFor();

  await page.getByRole("button", { name: "Import services" }).click();
  const importing = page.getByTestId("import-services");
  await importing.locator("label", { hasText: /^Procedure$/ }).click();
  await importing.getByTestId("catalog-entry").first().waitFor();
  for (const name of kCardio) {
    const entry = importing.getByTestId("catalog-entry").filter({ has: page.getByTestId("catalog-entry-name").getByText(name, { exact: true }) });
    await entry.getByTestId("catalog-recommended").getByText("Recommended for Cardiologie").waitFor();
    await entry.getByRole("checkbox").check();
  }
  // The general practice procedures are not the practitioner's specialty.
  const dressing = importing.getByTestId("catalog-entry").filter({ has: page.getByText("Pansement simple", { exact: true }) });
  assert.equal(await dressing.getByTestId("catalog-recommended").count(), 0);
  await importing.getByRole("textbox", { name: "Price of Holter ECG 24h" }).fill("3800");
  await importing.getByTestId("import-chosen").getByText("3 chosen").waitFor();
  await importing.getByTestId("catalog-recommended").first().scrollIntoViewIfNeeded();
  await station.shot("services-import-en");
  await importing.getByRole("button", { name: "Import the chosen services" }).click();
  await notice("3 services imported").waitFor({ timeout: 10000 });

  const expected = ["Numération formule sanguine", "Électrocardiogramme", "Bilan cardiaque", ...kCardio];
  await waitForNames("service-name", expected);
  await waitForNames("service-name", expected, second);
  // A window in the background runs its timers slowly, and so would this one's dialogs.
  await second.close();
  second = undefined;
  const holter = (await services()).find((s) => s.name === "Holter ECG 24h");
  assert.equal(holter.price, 3800);
  assert.equal(holter.slug, "holter-ecg");
});

test("the import then marks the three as already in the catalogue, not selectable", async () => {
  await page.getByRole("button", { name: "Import services" }).click();
  const importing = page.getByTestId("import-services");
  await importing.locator("label", { hasText: /^Procedure$/ }).click();
  await importing.getByTestId("catalog-entry").first().waitFor();
  for (const name of kCardio) {
    const entry = importing.getByTestId("catalog-entry").filter({ has: page.getByTestId("catalog-entry-name").getByText(name, { exact: true }) });
    await entry.getByTestId("catalog-owned").getByText("Already in your catalogue").waitFor();
    assert.equal(await entry.getByRole("checkbox").isDisabled(), true);
  }
  await importing.getByRole("button", { name: "Cancel" }).click();
});

async function openConventions(p = page) {
  await station.goto("/manager/settings?section=conventions", p);
  await p.getByTestId("conventions-section").waitFor();
}
const conventionRow = (name, p = page) => p.getByTestId("convention-row").filter({ has: p.getByTestId("convention-name").getByText(name, { exact: true }) });
async function conventionAction(name, action, p = page) {
  await openedMenuItem(conventionRow(name, p).getByRole("button", { name: `Actions for ${name}` }), action, p);
}

test("a CNAS convention at 80 % is added and given two covered services", async () => {
  await openConventions();
  await page.getByTestId("conventions-empty").getByText("No conventions yet").waitFor();
  await page.getByRole("button", { name: "Add convention" }).click();
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await dialog().getByText("Name is required").waitFor();
  await field("Name").fill("CNAS salariés");
  await choose("Payer type", "CNAS");
  await field("Payer reference").fill("CNAS-16");
  await field("Share covered (%)").fill("80");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Convention created").waitFor({ timeout: 10000 });
  await conventionRow("CNAS salariés").getByTestId("convention-coverage").getByText("80 %").waitFor();

  await conventionAction("CNAS salariés", "Covered services");
  await dialog().getByTestId("covered-services-empty").waitFor();
  await pick("Covered services", ["Numération formule sanguine", "Échocardiographie"]);
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Covered services saved").waitFor({ timeout: 10000 });
  await dialog().waitFor({ state: "hidden" }).catch(() => undefined);

  const [cnas] = await station.apiOk("GET", "conventions/list");
  assert.equal(cnas.payerType, "cnas");
  assert.equal(cnas.coverageMode, "percentage");
  assert.equal(cnas.coverageValue, 80);
  const covered = await station.apiOk("GET", `conventions/${cnas.uuid}/services`);
  assert.deepEqual(covered.map((s) => s.name).sort(), ["Numération formule sanguine", "Échocardiographie"]);
});

test("the convention is edited", async () => {
  await conventionAction("CNAS salariés", "Edit");
  await field("Name").fill("CNAS assurés");
  await field("Share covered (%)").fill("90");
  await field("Notes").fill("Tiers payant sur présentation de la carte Chifa");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Convention updated").waitFor({ timeout: 10000 });
  await conventionRow("CNAS assurés").getByTestId("convention-coverage").getByText("90 %").waitFor();
  await station.shot("settings-conventions-en");
});

test("the convention is deleted after a confirmation", async () => {
  await conventionAction("CNAS assurés", "Delete");
  await page.getByRole("dialog").getByRole("button", { name: "Delete", exact: true }).click();
  await notice("Convention deleted").waitFor({ timeout: 10000 });
  await page.getByTestId("conventions-empty").waitFor();
  assert.deepEqual(await station.apiOk("GET", "conventions/list"), []);
});

test("in Arabic: the services list, the form with its metadata, the import and the conventions", async () => {
  const casnos = await station.apiOk("POST", "conventions/upsert", { name: "CASNOS", payerType: "casnos", coverageMode: "fixed_amount", coverageValue: 1500, isActive: true });
  const holter = (await services()).find((s) => s.name === "Holter ECG 24h");
  await station.apiOk("POST", `conventions/${casnos.uuid}/services`, { serviceUuids: [holter.uuid] });
  await station.setLanguage("ar");
  await station.goto("/manager/services");
  await page.getByTestId("services-table").waitFor();
  await page.getByRole("heading", { name: "الخدمات" }).waitFor();
  await station.shot("services-list-ar");

  await row("Numération formule sanguine").getByRole("button").click();
  await page.getByRole("menuitem", { name: "تعديل", exact: true }).click();
  await dialog().getByTestId("service-form").waitFor();
  await dialog().getByText("المخبر").waitFor();
  await page.waitForTimeout(300);
  await station.shot("services-form-ar");
  await dialog().getByRole("button", { name: "إلغاء" }).click();

  await page.getByRole("button", { name: "استيراد الخدمات" }).click();
  const importing = page.getByTestId("import-services");
  await importing.getByTestId("catalog-entry").first().waitFor();
  await importing.locator("label", { hasText: /^إجراء$/ }).click();
  await importing.getByTestId("catalog-owned").first().waitFor();
  await importing.getByTestId("catalog-owned").first().scrollIntoViewIfNeeded();
  await station.shot("services-import-ar");
  await importing.getByRole("button", { name: "إلغاء" }).click();

  await openConventions();
  await conventionRow("CASNOS").getByTestId("convention-coverage").getByText(/^1[\s\u202f\u00a0]500,00 DA$/).waitFor();
  await station.shot("settings-conventions-ar");
  await station.setLanguage("en");
});

// Last: the station keeps one employee session, so the manager's sign-in ends the
// administrator's.
test("a manager sees the conventions and their services without any write action", async () => {
  const manager = await openSecondWindow(station, kAccounts.manager);
  try {
    await openConventions(manager);
    await conventionRow("CASNOS", manager).waitFor();
    assert.equal(await manager.getByRole("button", { name: "Add convention" }).count(), 0);
    await conventionRow("CASNOS", manager).getByRole("button", { name: "Actions for CASNOS" }).click();
    await manager.getByRole("menuitem", { name: "Covered services", exact: true }).waitFor();
    assert.equal(await manager.getByRole("menuitem", { name: "Edit", exact: true }).count(), 0);
    assert.equal(await manager.getByRole("menuitem", { name: "Delete", exact: true }).count(), 0);
    await manager.getByRole("menuitem", { name: "Covered services", exact: true }).click();
    await waitForNames("covered-service", ["Holter ECG 24h"], manager);
    assert.equal(await dialog(manager).getByRole("button", { name: "Save", exact: true }).count(), 0);
    await station.shot("settings-conventions-manager-en", manager);
  } finally {
    await manager.close();
  }
});
