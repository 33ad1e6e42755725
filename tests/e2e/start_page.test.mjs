// The interface's start page in the real program: it renders, and Arabic turns the page
// right to left. The set-up flow itself is onboarding.test.mjs.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchChromium, startProgram } from "./launcher.mjs";

const artefacts = process.env.NORVESSA_E2E_ARTEFACTS ?? path.join(process.cwd(), "e2e-artefacts");

let program;
let browser;
let page;

before(async () => {
  program = await startProgram();
  browser = await launchChromium({ viewport: { width: 1280, height: 720 } });
  page = await browser.newPage();
  await mkdir(artefacts, { recursive: true });
});

after(async () => {
  await browser?.close();
  await program?.cleanup();
});

test("the start page renders its title bar and an outcome of the start", async () => {
  await page.goto(program.url, { waitUntil: "load" });
  await page.getByTestId("drag-area").waitFor({ timeout: 10000 });
  // Until the program offers the settings store the start ends on its error screen.
  await page.locator('[data-testid="start-error"], [data-testid^="onboarding-step"]').first().waitFor({ timeout: 20000 });
  assert.equal(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir].join(" ")), "en ltr");
  await page.screenshot({ path: path.join(artefacts, "start-page-en.png") });
});

test("Arabic renders the page right to left", async () => {
  await page.getByRole("textbox", { name: "Language" }).click();
  await page.getByRole("option", { name: "العربية" }).click();
  await page.waitForFunction(() => document.documentElement.dir === "rtl", null, { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "ar");
  // The title bar's name sits at the right edge, its controls at the left.
  const name = await page.getByTestId("drag-area").boundingBox();
  const close = await page.getByRole("button", { name: "إغلاق" }).boundingBox();
  assert.ok(close.x < name.x, `close at ${close.x}, name at ${name.x}`);
  // Every accessibility label of the page is in Arabic too, none left in English.
  const labels = await page.evaluate(() =>
    [...document.querySelectorAll("[aria-label]")].map((e) => e.getAttribute("aria-label")));
  assert.ok(labels.length > 0, "no accessibility labels on the page");
  for (const label of labels) assert.ok(!/[A-Za-z]{2}/.test(label), `label left in English: ${label}`);
  await page.screenshot({ path: path.join(artefacts, "start-page-ar.png") });
});
