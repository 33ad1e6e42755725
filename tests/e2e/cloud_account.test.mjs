// The set-up's account step against the real cloud service: it says it cannot be skipped,
// a wrong API key is refused with the service's own words in French (and in Arabic once the
// language changes) and nothing is kept, and the account's own key is accepted in Arabic
// and kept. The steps run in order on one
// program.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { startCloud } from "./cloud.mjs";
import { bridgeCall as callBridge, launchChromium, startProgram } from "./launcher.mjs";
import { artefacts, Station } from "./station.mjs";

let cloud;
let account;
let station;
let page;

before(async () => {
  await mkdir(artefacts, { recursive: true });
  cloud = await startCloud();
  account = await cloud.createAccount();
  Object.assign(process.env, cloud.programEnv());
  const program = await startProgram();
  const browser = await launchChromium({ viewport: { width: 1280, height: 720 } });
  page = await browser.newPage();
  station = new Station(program, browser, page);
  await page.goto(program.url, { waitUntil: "load" });
  await page.getByTestId("onboarding-step-0").waitFor({ timeout: 20000 });
});

after(async () => {
  await station?.close();
  await cloud?.cleanup();
});

const secret = (name) => callBridge(page, station.program, "GetSecret", name).catch(() => "");

async function enter(accountId, apiKey, labels) {
  await page.getByLabel(labels.id).fill(accountId);
  await page.getByLabel(labels.key).fill(apiKey);
  await page.getByRole("button", { name: labels.go, exact: true }).click();
}

test("in French, a wrong API key is refused with the service's words and nothing is kept", async () => {
  await station.setLanguage("fr");
  await page.getByRole("heading", { name: "Compte de la clinique" }).waitFor();
  await page.getByTestId("account-not-skippable").getByText(/ne peut pas être passée/).waitFor();
  assert.equal(await page.getByRole("button", { name: /passer|ignorer/i }).count(), 0, "a skip is offered");
  await enter(account.id, `${account.apiKey}0`, { id: "Identifiant du compte", key: "Clé d'API", go: "Continuer" });
  await page.getByTestId("step-error").getByText("Le service cloud a refusé ce compte : clé d'API non valide").waitFor({ timeout: 20000 });
  await station.shot("cloud-account-refused-fr");
  assert.equal(await secret("account_id"), "");
  assert.equal(await secret("api_key"), "");
});

test("in Arabic, the account's own key is accepted, said so on the device step, and kept", async () => {
  await station.setLanguage("ar");
  await page.getByTestId("account-not-skippable").getByText(/لا يمكن تخطي هذه الخطوة/).waitFor();
  // The refusal already shown follows the language too.
  await page.getByTestId("step-error").getByText("رفضت الخدمة السحابية هذا الحساب: مفتاح API غير صالح").waitFor();
  await page.getByLabel("مفتاح API").fill("");
  await station.shot("cloud-account-form-ar");
  await enter(account.id, account.apiKey, { id: "معرّف الحساب", key: "مفتاح API", go: "متابعة" });
  await page.getByTestId("account-check").getByText("قبلت الخدمة السحابية هذا الحساب.").waitFor({ timeout: 20000 });
  await page.getByRole("radio", { name: "الحاسوب الرئيسي للعيادة" }).waitFor();
  await station.shot("cloud-account-accepted-ar");
  assert.equal(await secret("account_id"), account.id);
  assert.equal(await secret("api_key"), account.apiKey);
});
