// The Device and Network sections of settings, the logs page and the Data menu, against the
// real program on a set-up server station signed in as the administrator: printing
// settings saved and read back after the window is opened again, a test page refused
// without a printer, the station's mode and server, the program's own log entries listed,
// and Sync Conflicts beside the Backup section, both opening their pages; in English and Arabic.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { after, before, test as nodeTest } from "node:test";

import { kAdmin, setUpServerStation } from "./station.mjs";

let station;
let page;
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("device-settings-failure").catch(() => undefined);
      throw e;
    }
  });
}

before(async () => {
  station = await setUpServerStation();
  page = station.page;
});

after(async () => {
  await station?.close();
});

const notice = (text) => page.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const section = () => page.getByTestId("device-section");

async function choose(label, option) {
  await section().getByRole("textbox", { name: label, exact: true }).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

// The window opened again: the start page connects as the server, and the administrator
// signs in once more.
async function reopenWindow() {
  await page.goto(station.program.url, { waitUntil: "load" });
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
  const other = page.getByRole("button", { name: "Use another account" });
  if (await other.count()) await other.click();
  await page.getByLabel("Username").fill(kAdmin.username);
  await page.getByLabel("Password").fill(kAdmin.password);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByTestId("role-frame").waitFor({ timeout: 20000 });
}

test("the device section saves A5 paper and two copies, read back after the window opens again", async () => {
  const { machine_id } = await station.call("GetDeviceID");
  await station.goto("/manager/settings?section=device");
  await section().waitFor();
  assert.equal(await page.getByTestId("device-id").inputValue(), machine_id);
  await page.getByText("Derived from this computer and cannot be edited.").waitFor();
  assert.equal(await section().getByRole("textbox", { name: "Printer", exact: true }).inputValue(), "Ask every time");

  await choose("Paper size", "A5");
  await page.getByTestId("device-copies").fill("2");
  await section().getByRole("textbox", { name: /Workstation name/ }).fill("Accueil");
  await page.getByTestId("device-save").click();
  await notice("Device settings saved").waitFor();
  const stored = await station.call("GetStationByUUID", machine_id);
  assert.equal(stored.success, true);
  assert.deepEqual(
    { name: stored.data.station.name, paperSize: stored.data.station.settings.printing.paperSize, copies: stored.data.station.settings.printing.copies },
    { name: "Accueil", paperSize: "A5", copies: 2 },
  );

  await reopenWindow();
  await station.goto("/manager/settings?section=device");
  await section().waitFor();
  assert.equal(await page.getByTestId("device-paper").inputValue(), "A5");
  assert.equal(await page.getByTestId("device-copies").inputValue(), "2");
  assert.equal(await section().getByRole("textbox", { name: /Workstation name/ }).inputValue(), "Accueil");
  await station.shot("device-settings-en");
});

test("a test page without a printer is refused before the program is asked", async () => {
  await page.getByTestId("device-test-page").click();
  await notice("Please select a printer first").waitFor();
});

test("a copies count of six is refused and nothing is saved", async () => {
  const { machine_id } = await station.call("GetDeviceID");
  await page.getByTestId("device-copies").fill("6");
  await page.getByTestId("device-save").click();
  await section().getByText("Copies must be a whole number from 1 to 5").waitFor();
  const stored = await station.call("GetStationByUUID", machine_id);
  assert.equal(stored.data.station.settings.printing.copies, 2);
});

test("the network section shows the server station, its running server and its connection", async () => {
  await station.goto("/manager/settings?section=network");
  await page.getByTestId("network-section").waitFor();
  await page.getByTestId("network-mode").getByText("Server mode: this computer runs the clinic server").waitFor();
  await page.getByTestId("network-server-status").getByText("Running").waitFor();
  await page.getByTestId("network-connected").waitFor({ timeout: 10000 });
  assert.equal(await page.getByTestId("network-server-address").innerText(), "127.0.0.1:14678");
  await station.shot("network-settings-en");
});

test("the logs page lists the program's own entries", async () => {
  // A line the program certainly wrote, among the newest the page shows.
  const lines = (await station.program.log()).split("\n").filter((l) => l.trim());
  assert.ok(lines.length > 0, "the program wrote no log lines");
  const last = JSON.parse(lines[lines.length - 1]);
  await station.goto("/manager/logs");
  await page.getByTestId("logs-entries").waitFor({ timeout: 10000 });
  assert.equal(await page.getByTestId("logs-file").inputValue().then((v) => v.startsWith("app.log")), true);
  assert.ok((await page.getByTestId("log-entry").count()) > 0);
  await page.getByTestId("logs-entries").getByText(last.msg, { exact: false }).first().waitFor();
  await station.shot("logs-en");
});

test("sync conflicts and backup are listed plainly and open their pages", async () => {
  await page.getByRole("button", { name: "Data", exact: true }).click();
  const backup = page.getByRole("menuitem").filter({ hasText: "Backup" });
  const conflicts = page.getByRole("menuitem").filter({ hasText: "Sync Conflicts" });
  await conflicts.waitFor();
  assert.equal(await page.getByRole("menuitem").getByText("Not available yet").count(), 0);
  await station.shot("data-menu-en");
  await backup.click();
  await page.waitForURL((url) => url.pathname === "/manager/settings" && url.search === "?section=backup");
  await page.getByTestId("settings-backup").getByTestId("backup-section").waitFor();
  await page.getByRole("button", { name: "Data", exact: true }).click();
  await conflicts.click();
  await page.waitForURL((url) => url.pathname === "/manager/conflicts");
  await page.getByTestId("conflicts-page").getByTestId("conflicts-empty").waitFor({ timeout: 10000 });
});

test("in Arabic, right to left", async () => {
  await station.setLanguage("ar");
  await station.goto("/manager/settings?section=device");
  await section().waitFor();
  await page.getByText("مستخرج من هذا الحاسوب ولا يمكن تعديله.").waitFor();
  await station.shot("device-settings-ar");
  await station.goto("/manager/settings?section=network");
  await page.getByTestId("network-connected").waitFor({ timeout: 10000 });
  await station.shot("network-settings-ar");
  await station.goto("/manager/logs");
  await page.getByTestId("logs-entries").waitFor({ timeout: 10000 });
  await station.shot("logs-ar");
  await station.setLanguage("en");
});
