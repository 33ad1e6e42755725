// Restoring against the real program, on stations of one clinic account in namespaces of
// their own (two_stations.mjs): the main clinic computer, an additional workstation joined to
// it, and another main computer of a second profile under the same account, which makes the
// bundles "from another computer". The workstation lists the server's history without
// restore actions. The main computer restores a listed backup (the question with its time,
// computer and counts, the phases on a bar, the restart) and, relaunched, marks it restored;
// it reads another profile's plain bundle (made elsewhere, nothing offered) and recovers its
// transferable one, whose records then appear; a restore whose staged copy changed before
// the start leaves a "not applied" notice, and one whose images folder cannot be replaced
// an "uploads" notice, each cleared by Dismiss. Last, a new profile's set-up recovers the
// transferable backup at its first step. Screenshots in English, French and Arabic; the
// question's appearance after a pick and the bar's redraw rate are printed. The steps depend
// on each other and run in order.

import assert from "node:assert/strict";
import { appendFile, copyFile, mkdir, readdir } from "node:fs/promises";
import { hostname } from "node:os";
import path from "node:path";
import { after, before } from "node:test";

import { startProgram } from "./launcher.mjs";
import { phaseRecord, recordProgress } from "./progress_record.mjs";
import { kAdmin, openSecondWindow, orderedSteps, reopenWindow, settled } from "./station.mjs";
import { joinByVeth, makeStationNamespace, setUpWorkstation, startBareStation, startServerStation } from "./two_stations.mjs";

const kAccount = { id: "acct-e2e-0001", apiKey: "e2e-api-key-0123456789abcdef" };
const kSubnet = "10.78.6";
const kKept = { firstName: "Amel", lastName: "Kaci" };
const kAfterBackup = { firstName: "Sofiane", lastName: "Tardif" };
const kElsewhere = { firstName: "Nadia", lastName: "Recovered" };
const kRestorePhases = ["checking", "backing_up", "staging", "restarting"];

let mainNs;
let deskNs;
let otherNs;
let main;
let desk;
let other;
let fresh;
let deskPage;
let page;
// Another profile's bundles, copied where the main computer's namespace sees them.
const bundlesFor = {};

const test = orderedSteps(async () => {
  await main?.shot("restore-failure-main").catch(() => undefined);
  if (fresh) await fresh.shot("restore-failure-setup").catch(() => undefined);
  // Where the station's backup and restore stood when the step gave up.
  const log = await main?.program?.log().catch(() => "");
  if (log) process.stderr.write(`the main station's log, last lines:\n${log.split("\n").slice(-60).join("\n")}\n`);
});

before(async () => {
  mainNs = await makeStationNamespace("rsmain");
  deskNs = await makeStationNamespace("rsdesk");
  otherNs = await makeStationNamespace("rsother");
  await joinByVeth(mainNs, deskNs, kSubnet);
  const started = await Promise.allSettled([startServerStation(mainNs), startBareStation(deskNs), startServerStation(otherNs)]);
  [main, desk, other] = started.map((s) => s.value);
  for (const s of started) if (s.status === "rejected") throw s.reason;
  page = main.page;
});

after(async () => {
  await fresh?.close();
  await other?.close();
  await desk?.close();
  await main?.close();
  for (const ns of [otherNs, deskNs, mainNs]) await ns?.close();
});

const section = (p = page) => p.getByTestId("backup-section");
const rows = (p = page) => p.getByTestId("backup-run");
const dialog = (p = page) => p.getByTestId("restore-dialog-body");

async function openSection(p = page, station = main) {
  await station.goto("/manager/settings?section=backup", p);
  await section(p).waitFor();
  await p.getByTestId("backup-history-loading").waitFor({ state: "detached", timeout: 10000 }).catch(() => undefined);
}

async function patientNames(station) {
  const data = await station.apiOk("GET", "patients/list?page=1&perPage=50");
  return (Array.isArray(data) ? data : data.patients ?? []).map((p) => p.lastName).sort();
}

// The program quits once its restore is scheduled (a development build does not restart
// itself): it is started again on the same profile, and the window signs in again.
async function relaunch(station, ns) {
  const status = await Promise.race([station.program.exited, new Promise((r) => setTimeout(r, 60000, null))]);
  assert.ok(status, "the program did not quit after scheduling the restore");
  assert.equal(status.code, 0);
  station.program = await startProgram({ ...ns.programOptions, home: station.program.home });
}

// Reads `file` in the restore dialog, timed in the page from the click until the details are
// drawn; answers the milliseconds.
async function readInDialog(file, p = page) {
  await p.getByTestId("restore-path").fill(file);
  const timing = p.evaluate(() => new Promise((resolve) => {
    const button = document.querySelector('[data-testid="restore-read"]');
    button.addEventListener("click", () => {
      const started = performance.now();
      const look = () => {
        if (document.querySelector('[data-testid="restore-details"], [data-testid="restore-error"]')) resolve(Math.round(performance.now() - started));
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }, { once: true });
  }));
  await p.getByTestId("restore-read").click();
  return timing;
}

test("a workstation lists the server's history without restore actions", async () => {
  await main.apiOk("POST", "patients/upsert", kKept);
  const made = await main.call("RunBackupNow");
  assert.equal(made.success, true, JSON.stringify(made));
  await setUpWorkstation(desk, kAccount);
  deskPage = await openSecondWindow(desk, kAdmin);
  await desk.setLanguage("ar", deskPage);
  await openSection(deskPage, desk);
  await rows(deskPage).first().waitFor({ timeout: 20000 });
  assert.equal(await rows(deskPage).count(), 1);
  assert.equal(await deskPage.getByTestId("backup-run-restore").count(), 0);
  await deskPage.getByTestId("backup-restore-elsewhere").waitFor();
  await deskPage.getByTestId("restore-file").waitFor();
  await desk.shot("restore-workstation-history-ar", deskPage);
  await deskPage.close();
  deskPage = null;
  await desk.close();
  desk = null;
});

test("the server station restores a listed backup: its details, the phases, the restart, then the restored mark", async () => {
  await main.apiOk("POST", "patients/upsert", kAfterBackup);
  assert.deepEqual(await patientNames(main), [kKept.lastName, kAfterBackup.lastName].sort());
  const [run] = (await main.call("ListBackupRuns")).data;
  await openSection();
  await rows().first().waitFor();
  await page.getByTestId("backup-run-restore").first().click();
  const details = dialog().getByTestId("restore-details");
  await details.waitFor();
  assert.match(await details.getByTestId("restore-time").innerText(), /\((this minute|\d+ minutes? ago)\)$/);
  assert.equal(await details.getByTestId("restore-station").innerText(), hostname());
  assert.equal(await details.getByTestId("restore-kind").innerText(), "Manual");
  assert.match(await details.getByTestId("restore-count-patients").innerText(), /Patients\s+1$/);
  assert.equal(await details.getByRole("row").count(), 5);
  await dialog().getByTestId("restore-warning").waitFor();
  await settled(page);
  await main.shot("restore-question-en");

  await recordProgress(page);
  await dialog().getByTestId("restore-confirm").click();
  await dialog().getByTestId("restore-scheduled").waitFor({ timeout: 60000 });
  const record = await phaseRecord(page);
  // The bar draws at most once a frame, so a step that lasts less than one may not show.
  const order = record.phases.map((phase) => kRestorePhases.indexOf(phase));
  assert.ok(record.phases.length > 0 && order.every((n) => n >= 0), `phases shown: ${record.phases}`);
  assert.deepEqual([...order].sort((a, b) => a - b), order, `phases out of order: ${record.phases}`);
  console.log(`restore: phases shown ${record.phases.join(" > ")}; bar redraws ${record.redraws} over ${record.frames} frames, at most ${record.maxPerFrame} in one frame (target: at most 1)`);
  await main.shot("restore-scheduled-en");

  await relaunch(main, mainNs);
  await reopenWindow(main);
  assert.deepEqual(await patientNames(main), [kKept.lastName]);
  await main.setLanguage("fr");
  await openSection();
  const restored = rows().and(page.locator(`[data-uuid="${run.uuid}"]`));
  await restored.getByTestId("backup-run-restored").waitFor({ timeout: 10000 });
  assert.match(await restored.getByTestId("backup-run-restored").textContent(), /^Restaurée le /);
  await main.shot("restore-restored-mark-fr");
});

test("another profile's plain bundle is said to be from another computer, and nothing is offered", async () => {
  await other.apiOk("POST", "patients/upsert", kElsewhere);
  const plain = await other.call("RunBackupNow");
  assert.equal(plain.success, true, JSON.stringify(plain));
  const token = await other.call("GetSecret", "accessToken");
  const transferable = await other.call("GenerateTransferableBackup", token, kAdmin.password);
  assert.equal(transferable.success, true, JSON.stringify(transferable));
  const usb = path.join(mainNs.root, "usb");
  await mkdir(usb, { recursive: true });
  bundlesFor.plain = path.join(usb, "other-plain.zip");
  bundlesFor.transferable = path.join(usb, "other-transferable.zip");
  await copyFile(plain.data.filePath, bundlesFor.plain);
  await copyFile(transferable.data, bundlesFor.transferable);
  // The set-up's new profile reads the transferable backup from its own namespace.
  bundlesFor.setup = path.join(otherNs.root, "usb", "other-transferable.zip");
  await mkdir(path.dirname(bundlesFor.setup), { recursive: true });
  await copyFile(transferable.data, bundlesFor.setup);

  await page.getByTestId("restore-file").click();
  const ms = await readInDialog(bundlesFor.plain);
  console.log(`restore: the question appeared ${ms} ms after the pick, the file's reading included (a small test clinic's bundle, not the bench clinic's; the machine is shared with other runs)`);
  const unusable = dialog().getByTestId("restore-elsewhere-unusable");
  await unusable.waitFor();
  assert.match(await unusable.innerText(), /Cette sauvegarde a été faite sur un autre ordinateur\./);
  assert.equal(await dialog().getByTestId("restore-confirm").count(), 0);
  await settled(page);
  await main.shot("restore-elsewhere-plain-fr");
  await dialog().getByTestId("restore-cancel").click();
  await dialog().waitFor({ state: "detached" });
});

test("a file that is not a backup is refused with its message and nothing else happens", async () => {
  const notes = path.join(mainNs.root, "usb", "notes.zip");
  await appendFile(notes, "not a zip");
  await page.getByTestId("restore-file").click();
  await readInDialog(notes);
  const refusal = dialog().getByTestId("restore-error");
  await refusal.waitFor();
  assert.equal(await refusal.getByTestId("restore-error-message").innerText(), "Ce fichier ne ressemble pas à une sauvegarde Norvessa");
  await refusal.getByTestId("restore-error-details").waitFor();
  assert.equal(await dialog().getByTestId("restore-details").count(), 0);
  await dialog().getByTestId("restore-cancel").click();
  await main.setLanguage("en");
});

test("another profile's transferable backup is recovered, and its records appear", async () => {
  await main.setLanguage("ar");
  await page.getByTestId("restore-file").click();
  await readInDialog(bundlesFor.transferable);
  await dialog().getByTestId("restore-elsewhere").waitFor();
  assert.equal(await dialog().getByTestId("restore-kind").innerText(), "قابلة للنقل");
  assert.match(await dialog().getByTestId("restore-count-patients").innerText(), /1$/);
  assert.equal(await dialog().getByTestId("restore-confirm").innerText(), "استرجاع");
  await settled(page);
  await main.shot("restore-recover-question-ar");
  await dialog().getByTestId("restore-confirm").click();
  await dialog().getByTestId("restore-scheduled").waitFor({ timeout: 60000 });
  await main.shot("restore-recover-scheduled-ar");
  await relaunch(main, mainNs);
  // The language is this station's own setting: it stays across the recovery.
  await page.goto(main.program.url, { waitUntil: "load" });
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
  await main.setLanguage("en");
  await reopenWindow(main);
  assert.deepEqual(await patientNames(main), [kElsewhere.lastName]);
});

// A backup now, under the station's current keys (a recovery changed them), then its
// restore from the history, which quits the program.
async function scheduleRestoreOfLatest() {
  const made = await main.call("RunBackupNow");
  assert.equal(made.success, true, JSON.stringify(made));
  const run = made.data;
  await openSection();
  await rows().and(page.locator(`[data-uuid="${run.uuid}"]`)).getByTestId("backup-run-restore").click();
  await dialog().getByTestId("restore-confirm").click();
  await dialog().getByTestId("restore-scheduled").waitFor({ timeout: 60000 });
  await Promise.race([main.program.exited, new Promise((r) => setTimeout(r, 60000))]);
}

test("a restore whose staged copy changed before the start leaves a notice that Dismiss clears, withdrawing it", async () => {
  await scheduleRestoreOfLatest();
  const staging = path.join(main.program.dataDir, "restore-staging");
  const [staged] = (await readdir(staging)).filter((n) => n.endsWith(".zip"));
  assert.ok(staged, "no staged copy");
  await appendFile(path.join(staging, staged), "changed");
  await relaunch(main, mainNs);
  await reopenWindow(main);
  const notice = page.getByTestId("restore-incident");
  await notice.waitFor({ timeout: 20000 });
  assert.equal(await notice.getAttribute("data-kind"), "not_applied");
  assert.match(await page.getByTestId("restore-incident-error").innerText(), /the staged backup changed after it was selected/);
  assert.equal(await page.getByTestId("restore-incident-retry").count(), 0);
  await settled(page);
  await main.shot("restore-incident-not-applied-en");
  await page.getByTestId("restore-incident-dismiss").click();
  await notice.waitFor({ state: "detached" });
  const left = await readdir(main.program.dataDir);
  assert.ok(!left.some((n) => n.endsWith(".pending-restore")), `the restore was not withdrawn: ${left}`);
  assert.deepEqual(await patientNames(main), [kElsewhere.lastName]);
});

test("a restore whose images folder cannot be replaced leaves an uploads notice: Retry fails as long as it cannot, Dismiss clears it", async () => {
  await scheduleRestoreOfLatest();
  const images = path.join(main.program.dataDir, "images");
  await mkdir(images, { recursive: true });
  // A mount point cannot be renamed: the start-up apply restores the database, not the images.
  await mainNs.exec("mount", "--bind", images, images);
  try {
    await relaunch(main, mainNs);
    await reopenWindow(main);
    const notice = page.getByTestId("restore-incident");
    await notice.waitFor({ timeout: 20000 });
    assert.equal(await notice.getAttribute("data-kind"), "uploads");
    await page.getByTestId("restore-incident-retry").click();
    const failure = page.getByTestId("restore-incident-failure");
    await failure.waitFor({ timeout: 20000 });
    assert.match(await failure.innerText(), /Still couldn't restore the uploads/);
    await settled(page);
    await main.shot("restore-incident-uploads-en");
    await page.getByTestId("restore-incident-dismiss").click();
    await notice.waitFor({ state: "detached" });
    assert.equal((await main.call("GetPendingRestoreIncident")).data.present, false);
  } finally {
    await mainNs.exec("umount", images).catch(() => undefined);
  }
});

test("a new profile's set-up recovers the transferable backup at its first step", async () => {
  await other.close();
  other = null;
  fresh = await startBareStation(otherNs);
  const p = fresh.page;
  await p.waitForURL((url) => url.pathname === "/onboarding", { timeout: 20000 });
  await p.getByLabel("Account ID").fill(kAccount.id);
  await p.getByLabel("API key").fill(kAccount.apiKey);
  await p.getByRole("button", { name: "Continue" }).click();
  await fresh.setLanguage("ar");
  await p.getByTestId("setup-restore-file").click();
  await p.getByTestId("restore-path").fill(bundlesFor.setup);
  await p.getByTestId("restore-read").click();
  await dialog(p).getByTestId("restore-elsewhere").waitFor();
  await settled(p);
  await fresh.shot("restore-setup-question-ar");
  await dialog(p).getByTestId("restore-confirm").click();
  await dialog(p).getByTestId("restore-scheduled").waitFor({ timeout: 60000 });

  await relaunch(fresh, otherNs);
  await p.goto(fresh.program.url, { waitUntil: "load" });
  // The set-up resumes at its workstation step, as the server, on the recovered data.
  await p.getByTestId("onboarding-step-3").waitFor({ timeout: 30000 });
  assert.equal(await fresh.call("GetStorage", "restored_from_backup"), true);
  assert.equal(await fresh.call("GetSecret", "server_mode"), "server");
  await fresh.shot("restore-setup-resumed-ar");
  await fresh.setLanguage("en");
  await p.getByLabel("Workstation name").waitFor({ timeout: 15000 });
  await p.getByRole("button", { name: "Continue" }).click();
  await p.getByRole("button", { name: "Go to login" }).click({ timeout: 15000 });
  assert.equal(await fresh.call("StorageHas", "restored_from_backup"), false);
  // The recovered clinic's administrator signs in, and its records are there.
  await reopenWindow(fresh);
  assert.deepEqual(await patientNames(fresh), [kElsewhere.lastName]);
});
