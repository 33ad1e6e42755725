// The real program in browser mode, opened in headless Chromium: the page loads and
// renders, one bridge call made from the page answers with the program's version, a
// socket without the launch secret is refused, and SIGTERM ends the program cleanly.
// The calls speak the bridge protocol themselves, so they hold whatever page is served.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchChromium, projectVersion, startProgram } from "./launcher.mjs";

const artefacts = process.env.NORVESSA_E2E_ARTEFACTS ?? path.join(process.cwd(), "e2e-artefacts");

let program;
let browser;
let page;

before(async () => {
  program = await startProgram();
  browser = await launchChromium();
  page = await browser.newPage();
});

after(async () => {
  await browser?.close();
  await program?.cleanup();
});

// Runs in the page: opens the bridge socket of the page's own origin with `secret` (the
// one in the page's URL when null), makes one call and settles with what happened.
function callOverBridge({ secret, method, timeoutMs }) {
  const given = secret ?? new URLSearchParams(location.search).get("secret") ?? "";
  const query = given === "" ? "" : `?secret=${encodeURIComponent(given)}`;
  return new Promise((resolve) => {
    const socket = new WebSocket(`ws://${location.host}/bridge${query}`);
    let opened = false;
    const done = (outcome) => {
      clearTimeout(timer);
      resolve({ opened, ...outcome });
      socket.close();
    };
    const timer = setTimeout(() => done({ outcome: "timeout" }), timeoutMs);
    socket.addEventListener("open", () => {
      opened = true;
      socket.send(JSON.stringify({ id: 7, method, args: [] }));
    });
    socket.addEventListener("message", (e) => {
      const frame = JSON.parse(e.data);
      if (frame.id === 7) done({ outcome: "reply", frame });
    });
    socket.addEventListener("close", (e) => done({ outcome: "closed", code: e.code }));
  });
}

async function waitForLogLine(text, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!(await program.log()).includes(text)) {
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return true;
}

test("the page loads and renders content", async () => {
  const response = await page.goto(program.url, { waitUntil: "load" });
  assert.equal(response.status(), 200);
  await page.waitForFunction(() => {
    const box = document.body?.getBoundingClientRect();
    return document.body.innerText.trim() !== "" && box.width > 0 && box.height > 0;
  }, null, { timeout: 10000 });
  await mkdir(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, "browser-smoke.png") });
});

test("a bridge call from the page answers with the program's version", async () => {
  const version = await projectVersion();
  const result = await page.evaluate(callOverBridge,
    { secret: null, method: "GetVersion", timeoutMs: 10000 });
  assert.equal(result.outcome, "reply", JSON.stringify(result));
  assert.deepEqual(result.frame, { id: 7, result: version });
});

test("a socket without the launch secret is refused", async () => {
  // Same length as the real one, so the comparison itself has to tell them apart.
  const wrong = program.secret.replace(/.$/, (c) => (c === "0" ? "1" : "0"));
  for (const [name, secret] of [["a wrong secret", wrong], ["no secret", ""]]) {
    const result = await page.evaluate(callOverBridge,
      { secret, method: "GetVersion", timeoutMs: 10000 });
    assert.equal(result.outcome, "closed", `${name}: ${JSON.stringify(result)}`);
    assert.equal(result.opened, false, name);
  }
  assert.ok(await waitForLogLine("refused a connection without the launch secret", 5000),
    "the refusal is not in the log");
});

test("SIGTERM ends the program with status 0", async () => {
  await program.stop();
  assert.match(await program.log(), /"msg":"log file opened"/);
});
