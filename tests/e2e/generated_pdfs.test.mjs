// Generated PDFs as the page hands them over in browser mode: there is no window to show a
// save dialog, so each save lands in the profile's download folder under a free name and the
// answer names it; the test reads the document back from there.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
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

// Runs in the page: one call over the bridge socket with the launch secret; settles with
// the reply frame.
function call({ secret, method, args }) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://${location.host}/bridge?secret=${encodeURIComponent(secret)}`);
    const timer = setTimeout(() => reject(new Error("no reply")), 10000);
    socket.addEventListener("open", () => socket.send(JSON.stringify({ id: 7, method, args })));
    socket.addEventListener("message", (e) => {
      const frame = JSON.parse(e.data);
      if (frame.id !== 7) return;
      clearTimeout(timer);
      socket.close();
      resolve(frame);
    });
    socket.addEventListener("error", () => reject(new Error("socket error")));
  });
}

const kPdf = "%PDF-1.7\n%%EOF\n";

test("two saves of one name land in the download folder under two names", async () => {
  const folder = path.join(program.home, "Downloads");
  const saved = [];
  for (const body of [kPdf + "first", kPdf + "second"]) {
    const frame = await page.evaluate(call, {
      secret: program.secret,
      method: "SaveGeneratedPDF",
      args: [Buffer.from(body).toString("base64"), "a.pdf"],
    });
    assert.equal(frame.result.success, true, JSON.stringify(frame));
    assert.equal(frame.result.message, "Document saved");
    saved.push(frame.result.data);
  }
  assert.deepEqual(saved, [path.join(folder, "a.pdf"), path.join(folder, "a (1).pdf")]);
  assert.equal(await readFile(saved[0], "utf8"), kPdf + "first");
  assert.equal(await readFile(saved[1], "utf8"), kPdf + "second");
});

test("bytes that are no PDF are not opened for printing", async () => {
  const frame = await page.evaluate(call, {
    secret: program.secret,
    method: "OpenGeneratedPDFForPrinting",
    args: [Buffer.from("[Desktop Entry]\n").toString("base64"), "x.desktop"],
  });
  assert.equal(frame.result.success, false);
  assert.equal(frame.result.message, "Invalid PDF data");
});
