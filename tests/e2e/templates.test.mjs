// The templates page against the real program on a set-up server station, signed in as the
// administrator: the starter document templates imported, one added for a practitioner,
// edited into the default of its type and another deleted; a practitioner's prescription
// design in the bilingual style with a colour and a watermark, and on pre-printed paper with
// a photo behind the sheet and an item dragged; a second window that follows the design of
// its practitioner only; the print settings of documents and laboratory requests.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";
import { promisify } from "node:util";

import { artefacts, pngImage } from "./station.mjs";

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
      await station?.shot("templates-failure").catch(() => undefined);
      if (second) await station?.shot("templates-failure-second", second).catch(() => undefined);
      throw e;
    }
  });
}


const kNadia = { fullName: "Nadia Ferhat", specialty: "Pédiatrie", isActive: true };
const kOmar = { fullName: "Omar Khelifi", specialty: "Cardiologie", isActive: true };
let nadia;
let omar;
const kPatient = { firstName: "Lina", lastName: "Zerrouki" };
let prescription;
const run = promisify(execFile);

// A photo of the clinic's pad: white paper with a coloured band at the top, where the
// letterhead is printed.
function padPhoto(width, height) {
  return pngImage(width, height, (y) =>
    y < height / 5 || (y > (height * 3) / 10 && y < (height * 3) / 10 + 3) ? [200, 60, 140] : [250, 248, 240],
  );
}

before(async () => {
  station = await setUpServerStation({ viewport: { width: 1400, height: 900 } });
  page = station.page;
  nadia = await station.apiOk("POST", "practitioners/upsert", kNadia);
  omar = await station.apiOk("POST", "practitioners/upsert", kOmar);
  // The starters seeded at the first start go, so that importing brings them back.
  for (const t of await station.apiOk("GET", "document-templates/list")) await station.apiOk("DELETE", `document-templates/${t.uuid}`);
  // One prescription of Nadia's, printed after each change of her design.
  const patient = await station.apiOk("POST", "patients/upsert", kPatient);
  const consultation = await station.apiOk("POST", "consultations/upsert", { patientUuid: patient.uuid, practitionerUuid: nadia.uuid });
  prescription = await station.apiOk("POST", "prescriptions/create", {
    consultationUuid: consultation.uuid,
    patientUuid: patient.uuid,
    practitionerUuid: nadia.uuid,
    diagnosis: "Rhinopharyngite",
    items: [{ dci: "Paracetamol", dose: "1 comprime", duration: "5 jours", quantity: 1, morning: true, evening: true }],
  });
});

// The prescription saved as a PDF through its page's button; answers the file's path.
async function savePrescriptionPdf() {
  const folder = path.join(station.program.home, "Downloads");
  const before = new Set(await readdir(folder).catch(() => []));
  await station.goto("/manager/prescriptions");
  const line = page.getByTestId("prescription-row").filter({ hasText: prescription.ordonnanceNumber });
  await line.getByRole("button", { name: "Save as PDF" }).click();
  await notice(/^Saved to .*\.pdf/).waitFor({ timeout: 20000 });
  const added = (await readdir(folder)).filter((f) => f.endsWith(".pdf") && !before.has(f));
  assert.equal(added.length, 1);
  return path.join(folder, added[0]);
}

// The first page as a picture: the PPM for the test to read, a PNG beside the screenshots.
async function pageImage(pdf, name) {
  await run("pdftoppm", ["-r", "40", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, path.join(artefacts, name)]);
  const { stdout } = await run("pdftoppm", ["-r", "40", "-f", "1", "-l", "1", "-singlefile", pdf], { encoding: "buffer", maxBuffer: 1 << 24 });
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(stdout.subarray(0, 40).toString("latin1"));
  return { width: Number(header[1]), height: Number(header[2]), pixels: stdout.subarray(header[0].length) };
}

after(async () => {
  await station?.close();
});

const dialog = (p = page) => p.getByRole("dialog").last();
const notice = (text, p = page) => p.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const row = (name, p = page) => p.getByTestId("template-row").filter({ has: p.getByTestId("template-name").getByText(name, { exact: true }) });

async function shotSettled(name, p = page) {
  await p.waitForTimeout(600);
  await station.shot(name, p);
}

async function choosePractitioner(testId, name, p = page) {
  await p.getByTestId(testId).click();
  await p.getByRole("option", { name }).click();
}

async function openTab(tab, p = page) {
  await station.goto(`/manager/templates?tab=${tab}`, p);
  await p.getByTestId("templates-page").waitFor({ timeout: 10000 });
}

// The design editor once the design of the practitioner named is loaded.
async function openDesign(name, p = page) {
  await openTab("prescription", p);
  await choosePractitioner("design-practitioner", name, p);
  await p.getByTestId("design-editor").waitFor({ timeout: 10000 });
}

test("importing the defaults brings back the six starter templates", async () => {
  await openTab("documents");
  await page.getByTestId("templates-empty").waitFor({ timeout: 10000 });
  await page.getByTestId("templates-import").click();
  await notice("6 starter template(s) imported").waitFor({ timeout: 10000 });
  await page.getByTestId("template-row").nth(5).waitFor({ timeout: 10000 });
  assert.equal(await page.getByTestId("template-row").count(), 6);
  assert.equal(await page.getByTestId("template-default").count(), 6);
  await row("Lettre d'orientation").waitFor();
  assert.equal(await row("Lettre d'orientation").getByTestId("template-owner").innerText(), "Whole clinic");
});

test("a practitioner's own template: a placeholder typo is refused by the server, then it is saved", async () => {
  await page.getByTestId("templates-add").click();
  const editor = dialog();
  await editor.getByTestId("template-owner-select").click();
  await page.getByRole("option", { name: kNadia.fullName }).click();
  await editor.getByTestId("template-type-select").click();
  await page.getByRole("option", { name: "Rest / sick leave certificate" }).click();
  // The page's own checks come first.
  await editor.getByTestId("template-save").click();
  await editor.getByText("Name is required").waitFor();
  await editor.getByText("Body is required").waitFor();

  await editor.getByTestId("template-name-input").fill("Repos pédiatrique");
  await editor.getByTestId("template-body-input").fill("L'enfant [PATIENT_NAME] doit rester au repos [REST_DAYS] jours.");
  await editor.getByTestId("template-save").click();
  const refusal = editor.getByTestId("template-refusal");
  await refusal.waitFor({ timeout: 10000 });
  assert.match(await refusal.innerText(), /Unrecognized placeholder\(s\): \[PATIENT_NAME\]/);

  await editor.getByTestId("template-body-input").fill("L'enfant [PATIENT_FIRST_NAME] [PATIENT_LAST_NAME] doit rester au repos [REST_DAYS] jours.");
  await shotSettled("template-editor-en");
  await editor.getByTestId("template-save").click();
  await notice("Template saved").waitFor({ timeout: 10000 });
  await row("Repos pédiatrique").waitFor({ timeout: 10000 });
  assert.equal(await row("Repos pédiatrique").getByTestId("template-owner").innerText(), kNadia.fullName);
  assert.equal(await row("Repos pédiatrique").getByTestId("template-default").count(), 0);
});

test("editing that template makes it the default of its type", async () => {
  await row("Repos pédiatrique").getByTestId("template-actions").click();
  await page.getByRole("menuitem", { name: "Edit" }).click();
  const editor = dialog();
  assert.equal(await editor.getByTestId("template-name-input").inputValue(), "Repos pédiatrique");
  await editor.getByTestId("template-body-input").fill("L'enfant [PATIENT_FIRST_NAME] doit rester au repos du [REST_START_DATE] au [REST_END_DATE].");
  await editor.getByTestId("template-default-input").check();
  await editor.getByTestId("template-save").click();
  await notice("Template saved").waitFor({ timeout: 10000 });
  await row("Repos pédiatrique").getByTestId("template-default").waitFor({ timeout: 10000 });
  const stored = (await station.apiOk("GET", `document-templates/list?practitionerUuid=${nadia.uuid}`)).find((t) => t.name === "Repos pédiatrique");
  assert.equal(stored.isDefault, true);
  assert.equal(stored.practitionerUuid, nadia.uuid);
  assert.match(stored.body, /\[REST_END_DATE\]/);
});

test("deleting a template asks first and takes it off the list", async () => {
  const name = "Certificat d'aptitude (visite médicale)";
  await row(name).getByTestId("template-actions").click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await dialog().getByText(`Delete the template ${name}?`).waitFor();
  await page.getByTestId("template-delete-confirm").click();
  await notice("Template deleted").waitFor({ timeout: 10000 });
  await row(name).waitFor({ state: "detached", timeout: 10000 });
  assert.equal(await page.getByTestId("template-row").count(), 6);
});

test("the template editor in Arabic", async () => {
  await station.setLanguage("ar");
  await row("Repos pédiatrique").getByTestId("template-actions").click();
  await page.getByRole("menuitem", { name: "تعديل" }).click();
  await dialog().getByTestId("template-editor").waitFor();
  await shotSettled("template-editor-ar");
  await page.keyboard.press("Escape");
  await station.setLanguage("en");
});

test("a second window follows the design of its own practitioner only", async () => {
  await openTab("prescription");
  await openDesign(kOmar.fullName);
  second = await openSecondWindow(station, kAccounts.manager);
  await openDesign(kNadia.fullName, second);
  // Omar's design changes: Nadia's, open in the second window, stays as it was.
  await page.getByTestId("design-grayscale").dispatchEvent("click");
  await page.getByTestId("design-save").click();
  await notice("Prescription design saved").waitFor({ timeout: 10000 });
  await second.waitForTimeout(1500);
  assert.equal(await second.getByTestId("design-grayscale").isChecked(), false);
  assert.equal(await second.getByTestId("design-style").inputValue(), "Classic");
});

test("a design in the bilingual style with an accent colour and a watermark is saved and seen live", async () => {
  await openDesign(kNadia.fullName);
  await page.getByTestId("design-style").click();
  await page.getByRole("option", { name: "Bilingual" }).click();
  await page.getByTestId("design-accent").fill("#8a1c7c");
  await page.getByTestId("design-watermark").dispatchEvent("click");
  await page.getByTestId("design-watermark-text").fill("COPIE PATIENT");
  await page.locator('[data-testid="design-preview"][data-ready="true"]').waitFor({ timeout: 15000 });
  await shotSettled("design-letterhead-en");
  await page.getByTestId("design-save").click();
  await notice("Prescription design saved").waitFor({ timeout: 10000 });

  const stored = await station.apiOk("GET", `prescription-templates/${nadia.uuid}`);
  assert.equal(stored.templateId, "banded");
  assert.equal(stored.accentColor, "#8a1c7c");
  assert.deepEqual(stored.watermark, { visible: true, text: "COPIE PATIENT" });
  assert.equal((await station.apiOk("GET", `prescription-templates/${omar.uuid}`)).grayscale, true);

  await second.waitForFunction(() => document.querySelector('[data-testid="design-style"]')?.value === "Bilingual", null, { timeout: 15000 });
  assert.equal(await second.getByTestId("design-watermark-text").inputValue(), "COPIE PATIENT");
  assert.equal(await second.getByTestId("design-grayscale").isChecked(), false);
  await second.close();
  second = undefined;

  await station.setLanguage("ar");
  await shotSettled("design-letterhead-ar");
  await station.setLanguage("en");

  const pdf = await savePrescriptionPdf();
  // The watermark is drawn aslant: in reading order its letters scatter across the lines,
  // so it is looked for in the order the page draws its text.
  const { stdout } = await run("pdftotext", ["-raw", pdf, "-"]);
  assert.match(stdout, /COPIE PATIENT/);
  assert.match(stdout, /ORDONNANCE/);
});

test("on pre-printed paper the photo lies behind the sheet and the patient's name is dragged into place", async () => {
  await openDesign(kNadia.fullName);
  await page.getByTestId("design-mode").getByText("Pre-printed paper").click();
  await page.getByTestId("design-reference").locator('input[type="file"]').setInputFiles({ name: "ordonnancier.png", mimeType: "image/png", buffer: padPhoto(296, 420) });
  await page.getByTestId("design-sheet-photo").waitFor({ timeout: 15000 });

  const field = page.getByTestId("sheet-field-patientLastName");
  const box = await field.boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + 30, box.y + 20, { steps: 4 });
  await page.mouse.move(box.x + 53, box.y + 41, { steps: 4 });
  await page.mouse.up();
  const row = page.getByTestId("design-field-patientLastName");
  // 48 px right and 36 px down at 2.4 px a millimetre, from 10, 65. The last move's render
  // can come after the release on a loaded machine: the fields are awaited, then read.
  await page
    .waitForFunction(
      () => {
        const row = document.querySelector('[data-testid="design-field-patientLastName"]');
        const x = row?.querySelector('[data-testid="field-x"]');
        const y = row?.querySelector('[data-testid="field-y"]');
        return x?.value === "30" && y?.value === "80";
      },
      null,
      { timeout: 5000 },
    )
    .catch(() => {});
  assert.equal(await row.getByTestId("field-x").inputValue(), "30");
  assert.equal(await row.getByTestId("field-y").inputValue(), "80");
  // The first name goes by its numbers.
  const first = page.getByTestId("design-field-patientFirstName");
  await first.getByTestId("field-x").fill("75");
  await first.getByTestId("field-y").fill("80");
  await page.locator('[data-testid="design-preview"][data-ready="true"]').waitFor({ timeout: 15000 });
  await shotSettled("design-overlay-en");
  await page.getByTestId("design-save").click();
  await notice("Prescription design saved").waitFor({ timeout: 10000 });

  const stored = await station.apiOk("GET", `prescription-templates/${nadia.uuid}`);
  assert.equal(stored.mode, "overlay");
  assert.deepEqual(stored.fields.patientLastName, { x: 30, y: 80, visible: true });
  assert.deepEqual(stored.fields.patientFirstName, { x: 75, y: 80, visible: true });
  assert.ok(stored.referenceImageUuid);
  assert.equal(stored.referenceImage?.uuid, stored.referenceImageUuid);

  await station.setLanguage("ar");
  await shotSettled("design-overlay-ar");
  await station.setLanguage("en");

  // Printed: the last name where it was dragged (30, 80 mm; the position is the baseline),
  // and nothing of the photo's coloured band anywhere on the page.
  const pdf = await savePrescriptionPdf();
  const { stdout } = await run("pdftotext", ["-bbox", pdf, "-"]);
  const word = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="[\\d.]+" yMax="([\\d.]+)">${kPatient.lastName}</word>`).exec(stdout);
  assert.ok(word, stdout);
  const mm = (pt) => (Number(pt) * 25.4) / 72;
  assert.ok(Math.abs(mm(word[1]) - 30) < 1, `x ${mm(word[1])}`);
  assert.ok(mm(word[2]) < 80 && mm(word[3]) > 79, `y ${mm(word[2])}..${mm(word[3])}`);
  const image = await pageImage(pdf, "design-overlay-printed");
  let band = 0;
  for (let i = 0; i + 2 < image.pixels.length; i += 3) {
    const [r, g, b] = image.pixels.subarray(i, i + 3);
    if (Math.abs(r - 200) < 30 && Math.abs(g - 60) < 30 && Math.abs(b - 140) < 30) band++;
  }
  assert.equal(band, 0);
});

for (const { tab, testId, base, label } of [
  { tab: "documents", testId: "document-print", base: "document-templates", label: "documents" },
  { tab: "laboratory", testId: "lab-print", base: "lab-requests", label: "laboratory requests" },
]) {
  test(`the print settings of ${label} are saved and read back`, async () => {
    await openTab(tab);
    const panel = page.getByTestId(testId);
    await choosePractitioner(`${testId}-practitioner`, kOmar.fullName);
    await panel.getByTestId(`${testId}-barcode`).waitFor({ state: "attached", timeout: 10000 });
    assert.equal(await panel.getByTestId(`${testId}-barcode`).isChecked(), true);
    await panel.getByTestId(`${testId}-barcode`).dispatchEvent("click");
    await panel.getByTestId(`${testId}-watermark`).dispatchEvent("click");
    await panel.getByTestId(`${testId}-watermark-text`).fill("CONFIDENTIEL");
    await panel.getByTestId(`${testId}-save`).click();
    await notice("Print settings saved").waitFor({ timeout: 10000 });

    // Read back: another practitioner, then this one again.
    await choosePractitioner(`${testId}-practitioner`, kNadia.fullName);
    await page.waitForFunction((id) => !document.querySelector(`[data-testid="${id}-watermark-text"]`)?.value, testId, { timeout: 10000 });
    assert.equal(await panel.getByTestId(`${testId}-barcode`).isChecked(), true);
    await choosePractitioner(`${testId}-practitioner`, kOmar.fullName);
    await page.waitForFunction((id) => document.querySelector(`[data-testid="${id}-watermark-text"]`)?.value === "CONFIDENTIEL", testId, { timeout: 10000 });
    assert.equal(await panel.getByTestId(`${testId}-barcode`).isChecked(), false);
    assert.equal(await panel.getByTestId(`${testId}-watermark`).isChecked(), true);
    assert.deepEqual(await station.apiOk("GET", `${base}/print-settings/${omar.uuid}`), {
      practitionerUuid: omar.uuid,
      showBarcode: false,
      watermark: { visible: true, text: "CONFIDENTIEL" },
    });
  });
}
