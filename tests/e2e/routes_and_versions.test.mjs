// The real program in browser mode: a route of the interface opened directly and reloaded
// is the interface's page (HTML), not a file to download, and starts again at the start
// page; and a workstation whose clinic
// server runs another version shows the version-mismatch screen. The second test gives
// this test's network namespace an interface of its own (a veth pair, with the default
// route, both inside the namespace) and answers as a clinic server of another version on
// it, at the address the station already knows, so the program's search finds it there.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { bridgeCall as callBridge, launchChromium, projectVersion, startProgram } from "./launcher.mjs";

const artefacts = process.env.NORVESSA_E2E_ARTEFACTS ?? path.join(process.cwd(), "e2e-artefacts");

// The other server's address, inside this test's own namespace.
const kServerAddress = "10.77.0.1";
const kServerVersion = "0.9.0";

let program;
let browser;
let page;
let fakeServer;
let certDir;
let vethAdded = false;

before(async () => {
  program = await startProgram();
  browser = await launchChromium({ viewport: { width: 1280, height: 720 } });
  page = await browser.newPage();
  await mkdir(artefacts, { recursive: true });
});

after(async () => {
  await browser?.close();
  await program?.cleanup();
  await new Promise((resolve) => (fakeServer ? fakeServer.close(resolve) : resolve()));
  if (certDir) await rm(certDir, { recursive: true, force: true });
  if (vethAdded) execFileSync("ip", ["link", "del", "nvr0"]);
});

// A bound method called from the page over a bridge socket of its own.
const bridgeCall = (method, ...args) => callBridge(page, program, method, ...args);

test("a route of the interface opened directly and reloaded is the interface's page", async () => {
  await page.goto(program.url, { waitUntil: "load" });
  await page.locator('[data-testid^="onboarding-step"], [data-testid="start-error"]').first().waitFor({ timeout: 20000 });
  const target = `${program.origin}/manager/patients`;
  // The deep link, then a reload of the route the page moved to (itself not the root).
  const opens = [
    { open: () => page.goto(target, { waitUntil: "load" }), path: () => "/manager/patients" },
    { open: () => page.reload({ waitUntil: "load" }), path: () => new URL(page.url()).pathname },
  ];
  for (const { open, path: expected } of opens) {
    const want = expected();
    const response = await open();
    assert.ok(response, "no response for the route");
    assert.equal(response.status(), 200);
    assert.match(response.headers()["content-type"] ?? "", /^text\/html/);
    assert.equal(new URL(response.url()).pathname, want);
    assert.notEqual(want, "/");
    // The page ran: its title bar is drawn, and a window loaded on a page went back to the
    // start page, which sent this station, not yet set up, on to its set-up.
    await page.getByTestId("drag-area").waitFor({ timeout: 10000 });
    await page.locator('[data-testid^="onboarding-step"]').first().waitFor({ timeout: 20000 });
    assert.equal(new URL(page.url()).pathname, "/onboarding");
  }
  await page.screenshot({ path: path.join(artefacts, "deep-link-reloaded.png") });
});

// A clinic server of another version: healthy to the search, refusing the pairing.
async function startOtherServer() {
  certDir = await mkdtemp(path.join(tmpdir(), "norvessa-other-server-"));
  const key = path.join(certDir, "key.pem");
  const cert = path.join(certDir, "cert.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=other-clinic-server"], { stdio: "ignore" });
  fakeServer = https.createServer({ key: await readFile(key), cert: await readFile(cert) }, (req, res) => {
    res.setHeader("Content-Type", "application/json");
    if (req.method === "GET" && req.url === "/health") {
      res.end(JSON.stringify({ success: true, message: "ok",
        data: { status: "healthy", server_id: "srv-other-version", version: kServerVersion } }));
      return;
    }
    res.statusCode = 401;
    res.end(JSON.stringify({ success: false, error: "Failed to complete handshake: invalid pairing proof" }));
  });
  await new Promise((resolve, reject) => {
    fakeServer.once("error", reject);
    fakeServer.listen(14678, kServerAddress, resolve);
  });
}

test("a workstation whose server runs another version shows the version-mismatch screen", async () => {
  execFileSync("ip", ["link", "add", "nvr0", "type", "veth", "peer", "name", "nvr1"]);
  vethAdded = true;
  execFileSync("ip", ["addr", "add", `${kServerAddress}/24`, "dev", "nvr0"]);
  execFileSync("ip", ["link", "set", "nvr0", "up"]);
  execFileSync("ip", ["link", "set", "nvr1", "up"]);
  // The station takes its own address from the default route; the pair is its only one.
  execFileSync("ip", ["route", "add", "default", "dev", "nvr0"]);
  await startOtherServer();

  const local = await bridgeCall("GetCurrentAppVersion");
  assert.equal(local, await projectVersion());
  await bridgeCall("SetSecret", "account_id", "acct-e2e-0002");
  await bridgeCall("SetSecret", "api_key", "key-e2e-0002");
  await bridgeCall("SetSecret", "server_mode", "client");
  await bridgeCall("SetSecret", "knownServerIPs", JSON.stringify([kServerAddress]));
  await page.goto(`${program.origin}/`, { waitUntil: "load" });

  await page.getByText("App versions don't match").waitFor({ timeout: 60000 });
  await page.getByText(new RegExp(`${local.replace(/\./g, "\\.")}.*${kServerVersion.replace(/\./g, "\\.")}`)).first().waitFor();
  await page.getByRole("button", { name: "Try Again" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Change Setup Mode" }).count(), 0);
  await page.screenshot({ path: path.join(artefacts, "version-mismatch.png") });
});
