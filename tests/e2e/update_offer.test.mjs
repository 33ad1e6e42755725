// The update offer against the real program and the real cloud program: a signed release
// published on the service is offered at start, "Later" hides it across a restart, a
// mandatory one cannot be dismissed, "Install" runs through its states (with the warning of
// a failed pre-update backup) into a new version that confirms, and a version that exits
// before confirming is rolled back and said so once. The program runs from a copied
// install folder, which the self-update replaces; the build's own program stays as it is.
//
// A release verifies only under the key a program was built with: the development key of
// the build folder when the build was configured without one, else the pair given in
// NORVESSA_E2E_UPDATE_KEY (the private key's file) and NORVESSA_E2E_UPDATE_PUBLIC_KEY
// (norvessa-release keygen makes it); with neither it skips.

import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { appendFile, readFile, rm, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { serverStationOnCloud } from "./cloud.mjs";
import { launchChromium, projectVersion, recordBridgeEvents, startProgram } from "./launcher.mjs";
import { installFolder, printedUrls, stopProgramsUnder, withVersion } from "./program_copy.mjs";
import { artefacts, settled, Station } from "./station.mjs";

const run = promisify(execFile);
// A build configured without a key trusts the development key its build folder holds.
const devKey = path.join(path.dirname(process.env.NORVESSA_PROGRAM ?? "."), "..", "update-dev-signing.pem");
const useDevKey = !process.env.NORVESSA_E2E_UPDATE_KEY && existsSync(devKey);
const keyFile = useDevKey ? devKey : process.env.NORVESSA_E2E_UPDATE_KEY;
const publicKey = useDevKey
  ? execFileSync("sh", ["-c", 'openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0', "sh", devKey]).toString().trim()
  : process.env.NORVESSA_E2E_UPDATE_PUBLIC_KEY;
const releaseTool = () => path.join(path.dirname(process.env.NORVESSA_PROGRAM), "..", "tools", "release", "norvessa-release");
const skip = keyFile && publicKey ? false : "no release signing key given (NORVESSA_E2E_UPDATE_KEY, NORVESSA_E2E_UPDATE_PUBLIC_KEY)";

let cloud;
let station;
let install;
let version;

// Packages `executable` (by default a stand-in script answering `version`), signs it and
// publishes it on the service.
async function publish(version, { mandatory = false, notes = "", executable = null } = {}) {
  let exe = executable;
  if (!exe) {
    exe = path.join(cloud.root, `norvessa-${version}`);
    await writeFile(exe, `#!/bin/sh\necho ${version}\nexit 0\n`, { mode: 0o755 });
  }
  const pkg = path.join(cloud.root, `norvessa-${version}.zip`);
  const { stdout } = await run(releaseTool(), ["package", "--executable", exe, "--key", keyFile, "--out", pkg, "--version", version]);
  const field = (name) => new RegExp(`^${name}: (.+)$`, "m").exec(stdout)[1];
  await cloud.command("release", "publish", "--package", pkg, "--version", version, "--platform", field("platform"),
    "--arch", field("arch"), "--signature", field("signature"), "--update-public-key", publicKey,
    "--notes", notes, "--date", "2026-12-15", ...(mandatory ? ["--mandatory"] : []));
}

async function openWindow(program) {
  const browser = await launchChromium({ viewport: { width: 1280, height: 720 } });
  await browser.context.addInitScript(recordBridgeEvents, "update:progress");
  const page = await browser.newPage();
  await page.goto(program.url, { waitUntil: "load" });
  return new Station(program, browser, page);
}

// The program stopped (whichever of the install folder runs) and started again from the
// install folder on its profile; the start page runs the check.
async function restart() {
  const { program } = station;
  await station.browser.close();
  if (program.child.exitCode === null && program.child.signalCode === null) await program.stop();
  await stopProgramsUnder(install.folder);
  station = await openWindow(await startProgram({ program: install.executable, home: program.home }));
}

// Once "Install" was pressed: the program quits and the restart helper starts the program in
// place, whose address is the one after the `printed` ones. The window opens that one.
async function followRestart(printed) {
  const { program } = station;
  const urls = await printedUrls(program, printed + 1);
  await station.browser.close();
  program.url = urls.at(-1);
  station = await openWindow(program);
}

const dialog = () => station.page.getByTestId("update-dialog");

// The start page got through to the login page; a start error fails with its text.
async function atLogin(timeout = 60000) {
  const { page } = station;
  const failed = page.getByTestId("start-error");
  await Promise.race([
    page.waitForURL((url) => url.pathname === "/auth/login", { timeout }),
    failed.waitFor({ timeout }),
  ]);
  if (await failed.count()) {
    await page.screenshot({ path: path.join(artefacts, "update-start-error.png") });
    assert.fail(`the start failed: ${await failed.textContent()}`);
  }
}
const updateState = async () => JSON.parse(await readFile(path.join(station.program.dataDir, "update-state.json"), "utf8"));
const installedVersion = async (file = install.executable) => (await run(file, ["--version"])).stdout.trim();

before(async () => {
  if (skip) return;
  version = await projectVersion();
  install = await installFolder();
  ({ cloud, station } = await serverStationOnCloud({ programOptions: { program: install.executable } }));
});

after(async () => {
  await station?.browser.close();
  if (install) await stopProgramsUnder(install.folder);
  await station?.program.cleanup();
  if (install) await rm(install.folder, { recursive: true, force: true });
  await cloud?.cleanup();
});

test("a published release is offered; Later hides it across a restart", { skip }, async () => {
  await publish("1.0.18", { notes: "Faster start\n<b>Receipts</b> print again" });
  await restart();
  await dialog().waitFor({ timeout: 30000 });
  await settled(station.page);
  assert.equal(await dialog().getByTestId("update-version").textContent(), "1.0.18");
  await dialog().getByText("<b>Receipts</b> print again").waitFor();
  assert.equal(await dialog().locator("b").count(), 0, "release notes were rendered as markup");
  await dialog().getByText(/Installing restarts this computer's Norvessa/).waitFor();
  await station.page.screenshot({ path: path.join(artefacts, "update-offer-en.png") });

  await dialog().getByRole("button", { name: "Later" }).click();
  await dialog().waitFor({ state: "detached" });
  assert.equal(await station.call("GetStorage", "dismissedUpdate"), "1.0.18");
  await restart();
  await station.page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
  // The check runs beside the connection: give it the time it had above.
  await station.page.waitForTimeout(3000);
  assert.equal(await dialog().count(), 0);
});

// The first number grows: mandatory. The version keeps the text's length, so the copy's
// embedded configuration is patched in place.
const kMajor = "2.0.17";

test("a mandatory release cannot be dismissed; Install runs through the states past a failed backup, and the new version confirms", { skip }, async () => {
  const newer = await withVersion(install.executable, path.join(cloud.root, "norvessa-major"), version, kMajor);
  // Random bytes past the program's end, which its loader ignores and nothing compresses,
  // bring the package (the program packs to about 20 MB) near a release's 60 MB for the
  // redraw figure; the figure names the package's real size.
  await appendFile(newer, randomBytes(40 * 1048576));
  await publish(kMajor, { notes: "A new major version", executable: newer });
  await station.call("SetStorage", "dismissedUpdate", kMajor);
  await station.call("SetStorage", "language", "fr");
  await restart();
  await dialog().waitFor({ timeout: 30000 });
  await settled(station.page);
  await dialog().getByText("Mise à jour obligatoire").waitFor();
  assert.equal(await dialog().getByRole("button", { name: "Plus tard" }).count(), 0);
  await station.page.screenshot({ path: path.join(artefacts, "update-offer-mandatory-fr.png") });
  await station.call("SetStorage", "language", "ar");
  await restart();
  await dialog().waitFor({ timeout: 30000 });
  // The backup before an update runs only while the clinic server does, and the offer can
  // come before the server has started (a loaded machine): the start reaches the login page
  // once it runs.
  await atLogin();

  // The backups folder replaced by a plain file: the backup before the update fails, even
  // for root, and the update goes on.
  const backups = path.join(station.program.dataDir, "backups");
  await rm(backups, { recursive: true, force: true });
  await writeFile(backups, "not a folder");
  // The states the dialog draws, and how often it redraws the progress (a figure).
  await station.page.evaluate(() => {
    window.__drawn = [];
    window.__redraws = { count: 0, first: 0, last: 0 };
    new MutationObserver(() => {
      const state = document.querySelector('[data-testid="update-progress"]')?.dataset.state;
      if (state && window.__drawn.at(-1) !== state) window.__drawn.push(state);
      if (!document.querySelector('[data-testid="update-bytes"]')) return;
      const r = window.__redraws;
      r.count += 1;
      r.last = performance.now();
      r.first ||= r.last;
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-state"] });
  });
  const printed = (await printedUrls(station.program, 1)).length;
  await dialog().getByRole("button", { name: "تثبيت" }).click();
  const warning = dialog().getByTestId("update-warning");
  const failed = dialog().getByTestId("update-error");
  await warning.or(failed).first().waitFor({ timeout: 60000 });
  if (await failed.count()) assert.fail(`the update failed: ${await failed.textContent()}`);
  await settled(station.page);
  await station.page.screenshot({ path: path.join(artefacts, "update-warning-ar.png") });
  assert.match(await warning.textContent(), /^فشل النسخ الاحتياطي قبل التحديث: .+\. يستمر التحديث، وتُحفَظ النسخ الاحتياطية السابقة\.$/);
  await dialog().locator('[data-testid="update-progress"][data-state="restarting"]').waitFor({ timeout: 60000 }).catch(() => undefined);

  const received = await station.page.evaluate(() => window.__bridgeEvents);
  const events = received.map((e) => e.data);
  const drawn = await station.page.evaluate(() => window.__drawn);
  const r = await station.page.evaluate(() => window.__redraws);
  const seconds = Math.max((r.last - r.first) / 1000, 0.001);
  const { size } = await stat(path.join(cloud.root, `norvessa-${kMajor}.zip`));
  console.log(`update dialog: ${r.count} redraws of the progress over ${seconds.toFixed(2)} s of a ${(size / 1048576).toFixed(1)} MB download (${(r.count / seconds).toFixed(1)} per second); states drawn: ${drawn.join(", ")}`);
  // Each state's first event, with the time the page received it.
  const began = received.filter((e, i) => e.data.state !== received[i - 1]?.data.state);
  const kOrder = ["downloading", "backing_up", "applying", "restarting"];
  assert.deepEqual(began.map((e) => e.data.state), kOrder, JSON.stringify(events.slice(-5)));
  assert.deepEqual(drawn, [...drawn].sort((a, b) => kOrder.indexOf(a) - kOrder.indexOf(b)), `states drawn out of order: ${drawn}`);
  // The dialog redraws at most once a frame, so a state the program leaves within a frame or
  // two (the backup that fails at once, a quick unpacking on a loaded machine) may never be
  // drawn; one it stays in for a second is.
  const lasting = began.slice(0, -1).filter((e, i) => began[i + 1].at - e.at >= 1000).map((e) => e.data.state);
  console.log(`update states, ms on the page: ${began.slice(0, -1).map((e, i) => `${e.data.state} ${Math.round(began[i + 1].at - e.at)}`).join(", ")}`);
  assert.ok(drawn.includes("downloading"), `states drawn: ${drawn}`);
  assert.ok(lasting.every((s) => drawn.includes(s)), `states drawn: ${drawn}; lasting a second or more: ${lasting}`);
  // The warning arrives with the backup's end and stays on every later event.
  const firstWarned = events.findIndex((e) => e.warning);
  assert.ok(firstWarned > 0, "no event carried the warning");
  assert.equal(events[firstWarned - 1].state, "backing_up");
  assert.ok(events.slice(firstWarned).every((e) => /^The backup before the update failed: .+\. The update goes on; the earlier backups are kept\.$/.test(e.warning)));

  await followRestart(printed);
  await atLogin();
  assert.equal(await station.call("GetCurrentAppVersion"), kMajor);
  assert.equal(await installedVersion(), kMajor);
  assert.equal(await installedVersion(`${install.executable}.previous`), version);
  const state = await updateState();
  assert.equal(state.phase, "confirmed", JSON.stringify(state));
  assert.equal(state.to, kMajor);
  // Nothing to report at this start, and the installed version is offered nothing.
  await station.page.waitForTimeout(3000);
  assert.equal(await station.page.getByTestId("update-last-attempt").count(), 0);
  assert.equal(await dialog().count(), 0);
});

test("a version that exits before confirming is rolled back, and the next start says so once", { skip }, async () => {
  // Answers its version to the install's check, then ends at once when started.
  const failing = path.join(cloud.root, "norvessa-failing");
  await writeFile(failing, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 2.0.18; exit 0; fi\nexit 3\n", { mode: 0o755 });
  await publish("2.0.18", { notes: "A version that does not start", executable: failing });
  await station.call("SetStorage", "language", "en");
  await restart();
  await dialog().waitFor({ timeout: 30000 });
  const printed = (await printedUrls(station.program, 1)).length;
  await dialog().getByRole("button", { name: "Install" }).click();
  await followRestart(printed);

  const said = station.page.getByTestId("update-last-attempt");
  await said.waitFor({ timeout: 60000 });
  assert.equal(await said.textContent(), `the update to 2.0.18 didn't start, so ${kMajor} was put back`);
  await settled(station.page);
  await station.page.screenshot({ path: path.join(artefacts, "update-rolled-back-en.png") });
  const state = await updateState();
  assert.equal(state.phase, "rolled_back", JSON.stringify(state));
  assert.equal(await installedVersion(), kMajor);

  await restart();
  await station.page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
  await station.page.waitForTimeout(3000);
  assert.equal(await station.page.getByTestId("update-last-attempt").count(), 0, "the rollback was reported twice");
});
