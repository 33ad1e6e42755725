// The update offer against the real program and the real cloud program: a signed release
// published on the service is offered at start, "Later" hides it across a restart, a
// mandatory one cannot be dismissed, and "Install" shows the progress, the warning of a
// failed pre-update backup and the attempt's end.
//
// A release verifies only under the key a program was built with: the development key of
// the build folder when the build was configured without one, else the pair given in
// NORVESSA_E2E_UPDATE_KEY (the private key's file) and NORVESSA_E2E_UPDATE_PUBLIC_KEY
// (norvessa-release keygen makes it); with neither it skips.

import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { serverStationOnCloud } from "./cloud.mjs";
import { launchChromium, startProgram } from "./launcher.mjs";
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

// Packages a stand-in executable as `version`, signs it and publishes it on the service.
async function publish(version, { mandatory = false, notes = "", padding = 0 } = {}) {
  const exe = path.join(cloud.root, `norvessa-${version}`);
  // Random padding does not compress, so the package is about as large as asked.
  const script = Buffer.from(`#!/bin/sh\necho ${version}\nexit 0\n`);
  await writeFile(exe, Buffer.concat([script, randomBytes(padding)]), { mode: 0o755 });
  const pkg = path.join(cloud.root, `norvessa-${version}.zip`);
  const { stdout } = await run(releaseTool(), ["package", "--executable", exe, "--key", keyFile, "--out", pkg, "--version", version]);
  const field = (name) => new RegExp(`^${name}: (.+)$`, "m").exec(stdout)[1];
  await cloud.command("release", "publish", "--package", pkg, "--version", version, "--platform", field("platform"),
    "--arch", field("arch"), "--signature", field("signature"), "--update-public-key", publicKey,
    "--notes", notes, "--date", "2026-12-15", ...(mandatory ? ["--mandatory"] : []));
}

// The program stopped and started again on its profile; the start page runs the check.
async function restart() {
  const home = station.program.home;
  await station.browser.close();
  await station.program.stop();
  const program = await startProgram({ home });
  const browser = await launchChromium({ viewport: { width: 1280, height: 720 } });
  const page = await browser.newPage();
  station = new Station(program, browser, page);
  await page.goto(program.url, { waitUntil: "load" });
}

const dialog = () => station.page.getByTestId("update-dialog");

before(async () => {
  if (skip) return;
  ({ cloud, station } = await serverStationOnCloud());
});

after(async () => {
  await station?.close();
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

// "Install" now really replaces the program in its own folder (and this test's release is a
// stand-in script): it may run only once the program is started from a copied install folder.
const installSkip = skip || "Install replaces the program in its folder; this case waits for a copied install folder";

test("a mandatory release cannot be dismissed, and Install shows the warning of a failed backup", { skip: installSkip }, async () => {
  await publish("2.0.0", { notes: "A new major version", padding: 60 * 1024 * 1024 });
  await station.call("SetStorage", "dismissedUpdate", "2.0.0");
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

  // The backups folder replaced by a plain file: the backup before the update fails, even
  // for root, and the update goes on.
  const backups = path.join(station.program.dataDir, "backups");
  await rm(backups, { recursive: true, force: true });
  await writeFile(backups, "not a folder");
  // How often the progress is redrawn during the download (a figure, not a target).
  await station.page.evaluate(() => {
    window.__redraws = { count: 0, first: 0, last: 0 };
    new MutationObserver(() => {
      const r = window.__redraws;
      if (!document.querySelector('[data-testid="update-bytes"]')) return;
      r.count += 1;
      r.last = performance.now();
      r.first ||= r.last;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await dialog().getByRole("button", { name: "تثبيت" }).click();
  const warning = dialog().getByTestId("update-warning");
  await warning.waitFor({ timeout: 60000 });
  assert.match(await warning.textContent(), /^The backup before the update failed: .+\. The update goes on; the earlier backups are kept\.$/);
  // This program has no installer yet: the attempt ends with its error, the warning kept.
  await dialog().getByTestId("update-error").waitFor({ timeout: 60000 });
  await settled(station.page);
  await station.page.screenshot({ path: path.join(artefacts, "update-warning-ar.png") });
  assert.match(await dialog().getByTestId("update-error").textContent(), /cannot install updates yet/);
  const r = await station.page.evaluate(() => window.__redraws);
  const seconds = Math.max((r.last - r.first) / 1000, 0.001);
  console.log(`update dialog: ${r.count} redraws of the progress over ${seconds.toFixed(2)} s of a 60 MB download (${(r.count / seconds).toFixed(1)} per second)`);
  assert.equal(await warning.count(), 1);
});
