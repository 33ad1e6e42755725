// The start page of a workstation whose version differs from the clinic server's: on two
// stations in namespaces of their own (two_stations.mjs), a workstation running a copy of
// the program with another embedded version finds the server, whose pairing refuses it, and
// shows "App versions don't match" with both versions, in English, French and Arabic.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchChromium, projectVersion, startProgram } from "./launcher.mjs";
import { installFolder, withVersion } from "./program_copy.mjs";
import { artefacts, settled, Station } from "./station.mjs";
import { joinByVeth, makeStationNamespace, startServerStation } from "./two_stations.mjs";

const kSubnet = "10.78.6";
const kServerAddress = `${kSubnet}.1`;

let serverNs;
let deskNs;
let main;
let desk;
let version;

before(async () => {
  version = await projectVersion();
  serverNs = await makeStationNamespace("vmain");
  deskNs = await makeStationNamespace("vdesk");
  await joinByVeth(serverNs, deskNs, kSubnet);
  // The copy lies in the workstation's own folder, which its mount namespace sees too.
  const copy = await installFolder({ parent: deskNs.root });
  // The next version of one length, so the copy's embedded configuration is patched in place.
  const next = version.replace(/\d$/, (d) => String((Number(d) + 1) % 10));
  const other = await withVersion(copy.executable, path.join(copy.folder, "norvessa-other"), version, next);
  const [serverStarted, deskStarted] = await Promise.allSettled([
    startServerStation(serverNs),
    (async () => {
      const program = await startProgram({ ...deskNs.programOptions, program: other });
      const browser = await launchChromium({ viewport: { width: 1280, height: 720 }, ...deskNs.browserOptions });
      const page = await browser.newPage();
      await page.goto(program.url, { waitUntil: "load" });
      return new Station(program, browser, page);
    })(),
  ]);
  main = serverStarted.value;
  desk = deskStarted.value;
  for (const started of [serverStarted, deskStarted]) if (started.status === "rejected") throw started.reason;
});

after(async () => {
  await desk?.close();
  await main?.close();
  await deskNs?.close();
  await serverNs?.close();
});

test("a workstation of another version, refused by the server, shows both versions", async () => {
  const deskVersion = await desk.call("GetCurrentAppVersion");
  assert.notEqual(deskVersion, version);
  // Set up as a workstation of another clinic's account: the server refuses its pairing.
  await desk.call("SetSecret", "account_id", "acct-e2e-0002");
  await desk.call("SetSecret", "api_key", "e2e-api-key-of-another-clinic");
  await desk.call("SetSecret", "server_mode", "client");
  await desk.call("SetSecret", "knownServerIPs", JSON.stringify([kServerAddress]));
  await desk.call("SetStorage", "onboarding_completed", true);

  const titles = { en: "App versions don't match", fr: "Les versions de l'application ne correspondent pas", ar: "إصدارات التطبيق غير متطابقة" };
  for (const language of ["en", "fr", "ar"]) {
    await desk.call("SetStorage", "language", language);
    await desk.page.goto(desk.program.url, { waitUntil: "load" });
    const screen = desk.page.getByTestId("start-error");
    await screen.waitFor({ timeout: 60000 });
    await settled(desk.page);
    assert.equal(await screen.getByRole("heading").textContent(), titles[language]);
    const text = await screen.textContent();
    assert.ok(text.includes(deskVersion) && text.includes(version), `both versions are not named: ${text}`);
    // A mismatch offers no other set-up mode: the versions have to be brought together.
    assert.equal(await screen.getByRole("button").count(), 2, text);
    await desk.page.screenshot({ path: path.join(artefacts, `version-mismatch-${language}.png`) });
  }
});
