// The Backup section and the quit dialog against the real program, on two stations of one
// clinic in namespaces of their own (two_stations.mjs): the main clinic computer runs the
// clinic server and a second computer is an additional workstation. At the main computer a
// backup runs with its phases on a bar and is listed with this computer's name; a
// transferable backup is saved into the download folder (browser mode); the reminder period
// is set to 45 days; a secondary folder takes the next backup's copy, and,
// its marker removed, the next copy is reported as not available; the folder is cleared.
// At the workstation the server's history is listed and "Back up now" shows the elapsed
// time. Last, "Back up and quit" stays open while the backups folder is a plain file and
// quits once a backup succeeds. Screenshots in English, French and Arabic. The first paint
// of the section with 50 history entries and the bar's redraw rate are printed. The steps
// depend on each other and run in order.

import assert from "node:assert/strict";
import { access, mkdir, readdir, rename, rm, writeFile } from "node:fs/promises";
import { hostname } from "node:os";
import path from "node:path";
import { after, before } from "node:test";

import { recordProgress, phaseRecord } from "./progress_record.mjs";
import { kAdmin, openSecondWindow, orderedSteps, reopenWindow } from "./station.mjs";
import { joinByVeth, makeStationNamespace, setUpWorkstation, startBareStation, startServerStation } from "./two_stations.mjs";

const kAccount = { id: "acct-e2e-0001", apiKey: "e2e-api-key-0123456789abcdef" };
const kSubnet = "10.78.4";

let serverNs;
let deskNs;
let main;
let desk;
let deskPage;
let page;

const test = orderedSteps(async () => {
  await main?.shot("backup-failure-main");
  if (deskPage) await desk?.shot("backup-failure-desk", deskPage);
});

before(async () => {
  serverNs = await makeStationNamespace("bkmain");
  deskNs = await makeStationNamespace("bkdesk");
  await joinByVeth(serverNs, deskNs, kSubnet);
  const [serverStarted, deskStarted] = await Promise.allSettled([startServerStation(serverNs), startBareStation(deskNs)]);
  main = serverStarted.value;
  desk = deskStarted.value;
  for (const started of [serverStarted, deskStarted]) if (started.status === "rejected") throw started.reason;
  page = main.page;
});

after(async () => {
  await desk?.close();
  await main?.close();
  await deskNs?.close();
  await serverNs?.close();
});

const section = (p = page) => p.getByTestId("backup-section");
const rows = (p = page) => p.getByTestId("backup-run");
const notice = (text, p = page) => p.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();

async function openSection(p = page, station = main) {
  await station.goto("/manager/settings?section=backup", p);
  await section(p).waitFor();
  await p.getByTestId("backup-history-loading").waitFor({ state: "detached", timeout: 10000 }).catch(() => undefined);
}

const kPhaseOrder = ["snapshot", "checking", "bundling", "done"];

test("the server station runs a backup: the bar moves through its phases and the entry names this computer", async () => {
  await openSection();
  await section().getByTestId("backup-history-empty").waitFor();
  await recordProgress(page);
  await page.getByTestId("backup-now").click();
  await notice("Backup completed successfully").waitFor({ timeout: 60000 });
  const record = await phaseRecord(page);
  assert.ok(record.phases.length > 0, "no phase was shown while the backup ran");
  const order = record.phases.map((p) => kPhaseOrder.indexOf(p));
  assert.ok(order.every((n) => n >= 0), `unknown phases ${record.phases}`);
  assert.deepEqual([...order].sort((a, b) => a - b), order, `phases out of order: ${record.phases}`);
  console.log(`backup: phases shown ${record.phases.join(" > ")}; bar redraws ${record.redraws} over ${record.frames} frames, at most ${record.maxPerFrame} in one frame (target: at most 1)`);
  await rows().first().waitFor();
  assert.equal(await rows().count(), 1);
  assert.equal(await rows().first().getAttribute("data-status"), "completed");
  assert.equal((await rows().first().getByTestId("backup-run-station").innerText()).trim(), hostname());
  await main.shot("backup-section-en");
});

test("the section's first paint with 50 history entries is measured", async () => {
  for (let i = 0; i < 49; i++) {
    const answer = await main.call("RunBackupNow");
    assert.equal(answer.success, true, JSON.stringify(answer));
  }
  await main.goto("/manager/dashboard");
  // Timed in the page, from the move to the section until its 50th row is drawn.
  const ms = await page.evaluate(() => new Promise((resolve) => {
    const started = performance.now();
    window.history.pushState({}, "", "/manager/settings?section=backup");
    window.dispatchEvent(new PopStateEvent("popstate"));
    const look = () => {
      if (document.querySelectorAll('[data-testid="backup-run"]').length >= 50) resolve(Math.round(performance.now() - started));
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }));
  assert.equal(await rows().count(), 50);
  console.log(`backup: the section's first paint with 50 history entries took ${ms} ms (target 300 ms)`);
});

test("the transferable backup checks its passwords before any call, and saves into the download folder", async () => {
  await page.getByTestId("transferable-password").fill(kAdmin.password);
  await page.getByTestId("transferable-password-again").fill(`${kAdmin.password}x`);
  await page.getByTestId("transferable-make").click();
  await page.getByTestId("transferable-form-error").getByText("The passwords don't match").waitFor();
  const downloads = path.join(main.program.home, "Downloads");
  assert.deepEqual(await readdir(downloads).catch(() => []), [], "a transferable backup was made with passwords that differ");
  await page.getByTestId("transferable-password").fill(kAdmin.password);
  await page.getByTestId("transferable-password-again").fill(kAdmin.password);
  await page.getByTestId("transferable-make").click();
  await notice("Transferable backup saved").waitFor({ timeout: 60000 });
  assert.equal(await page.getByTestId("transferable-password").inputValue(), "");
  await page.getByTestId("backup-transferable").scrollIntoViewIfNeeded();
  await main.shot("backup-transferable-en");
  const saved = (await readdir(downloads)).filter((n) => n.startsWith("norvessa-transferable-backup-") && n.endsWith(".zip"));
  assert.equal(saved.length, 1, `download folder holds ${saved}`);
});

test("the reminder period is refused at 366 before any call, set to 45 days, and read back after a reload", async () => {
  const input = page.getByTestId("nag-days-input");
  await page.waitForFunction(() => document.querySelector('[data-testid="nag-days-input"]')?.value === "30");
  await input.fill("366");
  await page.getByTestId("nag-days-save").click();
  await section().getByText("Choose a period between 1 and 365 days").waitFor();
  assert.equal((await main.call("GetTransferableBackupNagDays")).data, 30);
  await input.fill("45");
  await page.getByTestId("nag-days-save").click();
  await notice("Reminder period updated").waitFor();
  assert.equal((await main.call("GetTransferableBackupNagDays")).data, 45);
  await reopenWindow(main);
  await openSection();
  await page.waitForFunction(() => document.querySelector('[data-testid="nag-days-input"]')?.value === "45", null, { timeout: 10000 });
});

test("a secondary folder takes the next backup's copy, and without its marker the copy is reported not available", async () => {
  await main.setLanguage("fr");
  const folder = path.join(serverNs.root, "usb-disk");
  await mkdir(folder, { recursive: true });
  await page.getByTestId("secondary-path").fill(folder);
  await page.getByTestId("secondary-set").click();
  await page.getByTestId("secondary-folder").getByText(folder).waitFor();
  await access(path.join(folder, ".norvessa-secondary"));

  await page.getByTestId("backup-now").click();
  const line = page.getByTestId("secondary-last-mirror");
  await line.and(page.locator('[data-ok="true"]')).waitFor({ timeout: 30000 });
  assert.match(await line.innerText(), /^Dernière seconde copie : /);
  const copies = (await readdir(folder)).filter((n) => n.startsWith("norvessa-backup-") && n.endsWith(".zip"));
  assert.equal(copies.length, 1, `the folder holds ${await readdir(folder)}`);
  await page.getByTestId("backup-secondary").scrollIntoViewIfNeeded();
  await main.shot("backup-secondary-fr");

  await rm(path.join(folder, ".norvessa-secondary"));
  await page.getByTestId("backup-now").click();
  await line.and(page.locator('[data-ok="false"]')).waitFor({ timeout: 30000 });
  assert.match(await line.innerText(), /not available/);
  await page.getByTestId("backup-secondary").scrollIntoViewIfNeeded();
  await main.shot("backup-secondary-missing-fr");
});

test("the secondary folder is cleared", async () => {
  await page.getByTestId("secondary-clear").click();
  await page.getByTestId("secondary-folder-none").waitFor();
  assert.equal((await main.call("GetSecondaryBackupFolder")).data, "");
  await main.setLanguage("en");
});

test("a workstation lists the server's history and runs Back up now with the elapsed time", async () => {
  await setUpWorkstation(desk, kAccount);
  deskPage = await openSecondWindow(desk, kAdmin);
  await desk.setLanguage("ar", deskPage);
  await openSection(deskPage, desk);
  await rows(deskPage).nth(49).waitFor({ timeout: 20000 });
  const before = (await main.call("ListBackupRuns")).data.length;
  await deskPage.getByTestId("backup-now").click();
  await deskPage.getByTestId("backup-progress-elapsed").waitFor();
  assert.equal(await deskPage.getByTestId("backup-now").isDisabled(), true);
  await desk.shot("backup-workstation-running-ar", deskPage);
  await deskPage.getByTestId("backup-progress").waitFor({ state: "detached", timeout: 60000 });
  await notice("اكتمل النسخ الاحتياطي بنجاح", deskPage).waitFor();
  const after = (await main.call("ListBackupRuns")).data;
  assert.equal(after.length, Math.min(50, before + 1));
  // The history is read again once the backup's end reaches this window, which can come just
  // after the notice: wait for the new run to head the list rather than read it once.
  await rows(deskPage).first().and(deskPage.locator(`[data-uuid="${after[0].uuid}"]`)).waitFor({ timeout: 10000 });
  await desk.shot("backup-workstation-ar", deskPage);
});

test("Back up and quit stays open and shows the error while the backups folder is a plain file", async () => {
  const backups = path.join(main.program.dataDir, "backups");
  const kept = path.join(main.program.home, "backups-kept");
  await rm(kept, { recursive: true, force: true });
  await rename(backups, kept);
  await writeFile(backups, "not a folder");
  await page.getByTestId("quit-open").click();
  await page.getByTestId("quit-back-up").click();
  const failure = page.getByTestId("quit-backup-failed");
  await failure.waitFor({ timeout: 60000 });
  assert.match(await failure.innerText(), /did not quit/);
  assert.equal(main.program.child.exitCode, null, "the program quit after a failed backup");
  await main.shot("backup-quit-failed-en");
  await rm(backups);
  await rename(kept, backups);
});

const bundles = async () => (await readdir(path.join(main.program.dataDir, "backups"))).filter((n) => n.endsWith(".zip"));

test("Back up and quit quits once the backup succeeded", async () => {
  const before = (await bundles()).length;
  await page.getByTestId("quit-back-up").click();
  const status = await Promise.race([main.program.exited, new Promise((resolve) => setTimeout(resolve, 60000, null))]);
  assert.ok(status, "the program did not quit after a successful backup");
  assert.equal(status.code, 0);
  // The backup it took before quitting is there.
  assert.equal((await bundles()).length, before + 1);
});
