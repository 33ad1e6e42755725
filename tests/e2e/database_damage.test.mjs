// A damaged page in the clinic's patients table, met by the real program: the server
// station is set up with a few patients and stopped, one page of its patients table is
// overwritten on disk, and the program is started again on the same profile. The
// administrator who opens the patients list sees the list fail with the server's words and,
// from that first failed read on, the banner that says the database is damaged; the
// server's health answer says "degraded". In English, French and Arabic.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { profileEnv, startProgram } from "./launcher.mjs";
import { kAdmin, openSecondWindow, setUpServerStation } from "./station.mjs";

const run = promisify(execFile);
const kBanner = {
  en: "The clinic's database is damaged. Stop entering data and restore the last good backup.",
  fr: "La base de données de la clinique est endommagée. Arrêtez la saisie et restaurez la dernière bonne sauvegarde.",
  ar: "قاعدة بيانات العيادة تالفة. توقفوا عن إدخال البيانات واستعيدوا آخر نسخة احتياطية سليمة.",
};

let station;
let page;

before(async () => {
  station = await setUpServerStation();
  for (let i = 0; i < 5; i++) {
    await station.apiOk("POST", "patients/upsert", { firstName: `Amina${i}`, lastName: "Belkacem", dateOfBirth: "1990-01-01" });
  }
  const home = station.program.home;
  await station.program.stop();
  const tool = process.env.NORVESSA_DAMAGE_PAGE;
  assert.ok(tool, "NORVESSA_DAMAGE_PAGE names the page-damaging helper");
  await run(tool, ["patients"], { env: { ...process.env, ...profileEnv(home) } });
  station.program = await startProgram({ home });
  page = await openSecondWindow(station, kAdmin);
  // The first window belonged to the stopped program: calls go through this one now.
  await station.page.close();
  station.page = page;
});

after(async () => {
  await station?.close();
});

async function health() {
  return station.call("MakeGetRequest", "https://127.0.0.1:14678/health", {});
}

test("the first failed read of the patients list raises the banner, and the health answer says degraded", async () => {
  await station.goto("/manager/patients", page);
  const banner = page.getByTestId("database-damaged");
  await banner.waitFor({ timeout: 20000 });
  assert.match(await banner.innerText(), new RegExp(kBanner.en.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
  // The server's own words stand under the banner.
  assert.match(await banner.innerText(), /database disk image is malformed/);
  const answer = await health();
  assert.equal(answer.status, 200);
  assert.equal(answer.data.status, "degraded");
  assert.match(answer.data.reason, /^The clinic database is damaged: /);
  await station.shot("database-damaged-en", page);

  // What was said in the log: once.
  const log = await station.program.log();
  const lines = log.split("\n").filter((l) => l.includes('"msg":"the clinic database is damaged"'));
  assert.equal(lines.length, 1, log);
});

test("the banner speaks French and Arabic", async () => {
  for (const language of ["fr", "ar"]) {
    await station.setLanguage(language, page);
    await page.getByText(kBanner[language]).waitFor({ timeout: 10000 });
    await station.shot(`database-damaged-${language}`, page);
  }
  await station.setLanguage("en", page);
});

test("an administrator who signs in later sees the banner from the health answer", async () => {
  const later = await openSecondWindow(station, kAdmin);
  await later.getByTestId("database-damaged").waitFor({ timeout: 20000 });
  await later.close();
});
