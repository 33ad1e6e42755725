// The App's bound methods as the page reaches them in browser mode: a failing method's
// rejection text arrives unchanged, a setting that does not exist reads as null, and
// QuitApplication called from the page ends the program with status 0 (its reply may not
// make it out before the transport closes).

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchChromium, startProgram } from "./launcher.mjs";

let program;
let browser;
let page;

before(async () => {
  program = await startProgram();
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(program.url, { waitUntil: "load" });
});

after(async () => {
  await browser?.close();
  await program?.cleanup();
});

// Runs in the page: one call over the bridge socket of the page's own origin with the
// launch secret (given: the interface may have moved on from the URL that carried it);
// settles with the reply frame.
// With `untilGone`, a socket that closes before the reply also settles (the program may
// end before it answers).
function call({ secret, method, args, untilGone = false }) {
  return new Promise((resolve, reject) => {
    const query = `?secret=${encodeURIComponent(secret)}`;
    const socket = new WebSocket(`ws://${location.host}/bridge${query}`);
    const timer = setTimeout(() => reject(new Error("no reply")), 10000);
    socket.addEventListener("open", () => socket.send(JSON.stringify({ id: 41, method, args })));
    socket.addEventListener("message", (e) => {
      const frame = JSON.parse(e.data);
      if (frame.id !== 41) return;
      clearTimeout(timer);
      socket.close();
      resolve(frame);
    });
    const gone = () => {
      clearTimeout(timer);
      if (untilGone) resolve({ id: 41, gone: true });
      else reject(new Error("socket closed before the reply"));
    };
    socket.addEventListener("error", gone);
    socket.addEventListener("close", gone);
  });
}

test("a failing method rejects with exactly its error text", async () => {
  const frame = await page.evaluate(call,
    { secret: program.secret, method: "ReadLogEntries", args: ["secrets.enc", 0] });
  assert.deepEqual(frame, { id: 41, error: "invalid log file name" });
});

test("a setting that does not exist reads as null", async () => {
  const frame = await page.evaluate(call,
    { secret: program.secret, method: "GetStorage", args: ["never-set"] });
  assert.deepEqual(frame, { id: 41, result: null });
});

test("QuitApplication from the page ends the program with status 0", async () => {
  const frame = await page.evaluate(call,
    { secret: program.secret, method: "QuitApplication", args: [], untilGone: true });
  if (!frame.gone) assert.deepEqual(frame, { id: 41, result: null });
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, 20000, null); });
  const status = await Promise.race([program.exited, late]);
  clearTimeout(timer);
  assert.ok(status, "the program is still running 20 s after QuitApplication");
  assert.deepEqual(status, { code: 0, signal: null });
});
