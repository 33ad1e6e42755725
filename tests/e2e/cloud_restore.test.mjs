// "Restore from cloud" against the real program and the real cloud program
// (norvessa-cloud serve on loopback, cloud.mjs), whose copy of the clinic a station's own
// sync filled. The station in use restores from its Backup section: the confirmation says
// that saves pause on every station, the dialog follows the run to "done" and says how
// images come back, in English, French and Arabic; with the cloud unreachable the check's
// refusal shows its cause under "Details". Then a new profile under the same account restores
// at the set-up's first step (its confirmation without the pause), passes over the
// administrator step, and the clinic's administrator and patients are there. The dialog's redraw rate is printed. The steps
// depend on each other and run in order.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before } from "node:test";

import { startCloud } from "./cloud.mjs";
import { launchChromium, startProgram } from "./launcher.mjs";
import { phaseRecord, recordProgress } from "./progress_record.mjs";
import { artefacts, kAdmin, kServer, orderedSteps, settled, setUpServerStation, Station } from "./station.mjs";

const kPatients = [
  { firstName: "Amel", lastName: "Kaci" },
  { firstName: "Sofiane", lastName: "Tardif" },
  { firstName: "Nadia", lastName: "Rahmani" },
];
const kDoneText = {
  en: "The clinic's records are back from the cloud. Images load as they are opened, which needs the connection to the cloud.",
  fr: "Les dossiers de la clinique sont revenus du cloud. Les images se chargent à mesure qu'elles sont ouvertes, ce qui demande la connexion au cloud.",
  ar: "عادت سجلات العيادة من السحابة. تُحمَّل الصور عند فتحها، وهذا يتطلب الاتصال بالسحابة.",
};
const kPause = { en: /saves on every station of the clinic pause/, fr: /suspendus sur tous les postes/, ar: /يتوقف الحفظ مؤقتًا على كل أجهزة العيادة/ };

let cloud;
let account;
let main;
let fresh;
let page;

const test = orderedSteps(async () => {
  if (cloud?.log) console.log(`norvessa-cloud's log:\n${cloud.log.slice(-4000)}`);
  await main?.shot("cloud-restore-failure-main").catch(() => undefined);
  await fresh?.shot("cloud-restore-failure-setup").catch(() => undefined);
});

before(async () => {
  cloud = await startCloud();
  account = await cloud.createAccount();
  // Sync rounds a second apart instead of twenty.
  Object.assign(process.env, cloud.programEnv(), { NORVESSA_SYNC_TEST_WAITS: "1" });
});

after(async () => {
  await fresh?.close();
  await main?.close();
  await cloud?.cleanup();
});

async function patientNames(get) {
  const data = await get("patients/list?page=1&perPage=50");
  return (Array.isArray(data) ? data : data.patients ?? []).map((p) => p.lastName).sort();
}

const dialog = (p = page) => p.getByTestId("cloud-restore-body");

async function waitUntil(what, check, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

async function openBackupSection() {
  await main.goto("/manager/settings?section=backup", page);
  await page.getByTestId("backup-cloud-restore").waitFor();
}

// One run from the open confirmation to "done", its progress recorded; answers the record.
// `shootRunning`: a screenshot as soon as a step shows, which a small clinic's run may
// already have passed when it is taken.
async function runToDone(p, language, shootRunning = false) {
  await recordProgress(p, { phase: '[data-testid="cloud-restore-progress"]', phaseAttribute: "data-stage", bar: '[data-testid="cloud-restore-bar"]' });
  const started = Date.now();
  await dialog(p).getByTestId("cloud-restore-start").click();
  // Nothing closes the dialog while the run is on. The step and the button are read at one
  // moment in the page: a quick run can end, and show its close button, between two reads.
  const seen = await dialog(p).evaluate((body) => {
    const modal = body.closest('[data-testid="cloud-restore-dialog"]');
    return { step: body.dataset.step, found: !!modal, close: !!modal?.querySelector(".mantine-Modal-close") };
  });
  assert.ok(seen.found, "the body lies outside the dialog");
  assert.ok(seen.step !== "running" || !seen.close, "a close button while running");
  if (shootRunning) {
    await p.locator('[data-testid="cloud-restore-progress"]:is([data-stage="fetching"], [data-stage="applying"], [data-stage="reseeding"], [data-stage="done"])').waitFor({ timeout: 60000 });
    await p.screenshot({ path: path.join(artefacts, `cloud-restore-running-${language}.png`) });
  }
  await dialog(p).getByTestId("cloud-restore-done").waitFor({ timeout: 120000 });
  const record = await phaseRecord(p);
  const seconds = (Date.now() - started) / 1000;
  assert.equal((await dialog(p).getByTestId("cloud-restore-done").innerText()).trim(), kDoneText[language]);
  assert.equal(await dialog(p).getByTestId("cloud-restore-percent").innerText(), "100 %");
  return { ...record, seconds };
}

function printRate(where, record) {
  const perSecond = record.seconds > 0 ? (record.redraws / record.seconds).toFixed(1) : "-";
  console.log(
    `cloud restore (${where}): stages shown ${record.phases.join(" > ")}; ${record.values.length} bar values from ${record.values[0]} to ${record.values.at(-1)}; ` +
      `bar redraws ${record.redraws} over ${record.frames} frames in ${record.seconds.toFixed(1)} s (${perSecond} a second), at most ${record.maxPerFrame} in one frame (target: at most 1)`,
  );
}

test("a station's sync fills the cloud's copy of the clinic", async () => {
  main = await setUpServerStation();
  page = main.page;
  await main.call("SetSecret", "account_id", account.id);
  await main.call("SetSecret", "api_key", account.apiKey);
  for (const p of kPatients) await main.apiOk("POST", "patients/upsert", p);
  // Only the primary station syncs; its record is what set-up's workstation step saves.
  const device = await main.call("GetDeviceID");
  const saved = await main.call("CreateOrUpdateStation", {
    uuid: device.machine_id,
    name: "Reception",
    isPrimary: true,
    settings: { printing: { printerName: "", paperSize: "A4", printPrescriptionAutomatically: false, includeClinicHeader: true, includeSignatureArea: true, copies: 1 } },
  });
  assert.ok(saved?.success, JSON.stringify(saved));
  await waitUntil("the patients reach the cloud", async () => (await cloud.rowCount(account.id, "patients")) === kPatients.length);
  assert.ok((await cloud.rowCount(account.id, "employees")) >= 1);
});

test("the station in use restores from its Backup section: the pause said, progress to done", async () => {
  await openBackupSection();
  await settled(page);
  await main.shot("cloud-restore-card-en");
  await page.getByTestId("cloud-restore-open").click();
  const confirm = dialog().getByTestId("cloud-restore-confirm-text");
  await confirm.waitFor({ timeout: 20000 });
  assert.match(await confirm.innerText(), kPause.en);
  await settled(page);
  await main.shot("cloud-restore-confirm-en");
  const record = await runToDone(page, "en", true);
  printRate("the station in use", record);
  // Each stage shown comes in the run's order, and the bar moved on its way to the end.
  const order = ["fetching", "applying", "reseeding", "done"];
  assert.deepEqual([...record.phases].sort((a, b) => order.indexOf(a) - order.indexOf(b)), record.phases, record.phases.join(" > "));
  assert.equal(record.phases.at(-1), "done");
  assert.ok(record.values.some((v) => Number(v) > 0 && Number(v) < 100), `bar values ${record.values.join(", ")}`);
  assert.ok(record.maxPerFrame <= 1, `${record.maxPerFrame} redraws in one frame`);
  await settled(page);
  await main.shot("cloud-restore-done-en");
  await dialog().getByTestId("cloud-restore-close").click();
  await dialog().waitFor({ state: "detached" });
  // Nothing of the station's own was lost or doubled.
  assert.deepEqual(await patientNames((route) => main.apiOk("GET", route)), kPatients.map((r) => r.lastName).sort());
});

test("the dialog speaks French and Arabic, from the confirmation to done", async () => {
  for (const language of ["fr", "ar"]) {
    await main.setLanguage(language, page);
    await page.getByTestId("cloud-restore-open").click();
    const confirm = dialog().getByTestId("cloud-restore-confirm-text");
    await confirm.waitFor({ timeout: 20000 });
    assert.match(await confirm.innerText(), kPause[language]);
    await settled(page);
    await main.shot(`cloud-restore-confirm-${language}`);
    printRate(`the station in use, ${language}`, await runToDone(page, language, true));
    await settled(page);
    await main.shot(`cloud-restore-done-${language}`);
    await dialog().getByTestId("cloud-restore-close").click();
    await dialog().waitFor({ state: "detached" });
  }
});

test("with the cloud unreachable, the check's outcome shows with the cause under Details", async () => {
  await cloud.stop();
  try {
    const texts = {
      ar: { message: "تعذّر سؤال السحابة عن نسخة العيادة", details: /^التفاصيل: .+/ },
      en: { message: "Couldn't ask the cloud for the clinic's copy", details: /^Details: .+/ },
    };
    for (const language of ["ar", "en"]) {
      if (language !== "ar") await main.setLanguage(language, page);
      await page.getByTestId("cloud-restore-open").click();
      const refusal = dialog().getByTestId("cloud-restore-error");
      await refusal.waitFor({ timeout: 90000 });
      assert.equal((await refusal.getByTestId("cloud-restore-error-message").innerText()).trim(), texts[language].message);
      assert.match(await refusal.getByTestId("cloud-restore-error-details").innerText(), texts[language].details);
      assert.equal(await dialog().getByTestId("cloud-restore-start").count(), 0);
      await settled(page);
      await main.shot(`cloud-restore-unreachable-${language}`);
      if (language === "en") console.log(`cloud restore: with the cloud stopped the check said: ${(await refusal.innerText()).replace(/\s*\n\s*/g, " / ")}`);
      await dialog().getByTestId("cloud-restore-close").click();
      await dialog().waitFor({ state: "detached" });
    }
  } finally {
    await cloud.start();
  }
});

test("a new profile under the same account restores at the set-up's first step", async () => {
  // One program per machine: the station in use stops first.
  await main.close();
  main = null;
  const program = await startProgram();
  const browser = await launchChromium({ viewport: { width: 1280, height: 720 } });
  const p = await browser.newPage();
  fresh = new Station(program, browser, p);
  await p.goto(program.url, { waitUntil: "load" });
  await p.getByTestId("onboarding-step-0").waitFor({ timeout: 20000 });
  await p.getByLabel("Account ID").fill(account.id);
  await p.getByLabel("API key").fill(account.apiKey);
  await p.getByRole("button", { name: "Continue", exact: true }).click();
  await p.getByTestId("account-check").waitFor({ timeout: 20000 });
  await fresh.setLanguage("fr", p);
  await p.getByTestId("setup-restore-cloud").click();
  const confirm = dialog(p).getByTestId("cloud-restore-confirm-text");
  await confirm.waitFor({ timeout: 20000 });
  assert.equal(await confirm.getAttribute("data-in-use"), "false");
  assert.equal((await confirm.innerText()).trim(), "Les dossiers de la clinique reviennent de sa copie dans le cloud sur cet ordinateur.");
  await settled(p);
  await fresh.shot("cloud-restore-setup-confirm-fr", p);
  printRate("set-up", await runToDone(p, "fr"));
  await settled(p);
  await fresh.shot("cloud-restore-setup-done-fr", p);
  await dialog(p).getByTestId("cloud-restore-close").click();
  await dialog(p).waitFor({ state: "detached" });

  // As the main computer the set-up passes over the administrator, which came back with
  // the staff accounts, and asks for the clinic's details, which are not in the copy; the
  // restored administrator signs in and the clinic's patients are there.
  await fresh.setLanguage("en", p);
  await p.getByRole("button", { name: "Continue", exact: true }).click();
  await p.getByTestId("onboarding-step-2").waitFor({ timeout: 30000 });
  assert.equal(await fresh.call("GetStorage", "hasAdmin"), true);
  await settled(p);
  await fresh.shot("cloud-restore-setup-clinic-step-en", p);
  const token = await fresh.call("GetSecret", "serverAuthToken");
  const login = await fresh.call("MakePostRequest", `${kServer}/auth/login`, { username: kAdmin.username, password: kAdmin.password }, {
    "Content-Type": "application/json",
    Authorization: `Bearer ${token}`,
  });
  assert.equal(login?.status, 200, JSON.stringify(login));
  const listed = await fresh.call("MakeGetRequest", `${kServer}/patients/list?page=1&perPage=50`, {
    "Content-Type": "application/json",
    Authorization: `Bearer ${token}`,
    "X-USER-TOKEN": `Bearer ${login.data.token}`,
  });
  assert.equal(listed?.status, 200, JSON.stringify(listed));
  assert.deepEqual(await patientNames(async () => listed.data), kPatients.map((r) => r.lastName).sort());
});
