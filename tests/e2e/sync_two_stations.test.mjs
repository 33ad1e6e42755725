// Two server stations of one clinic account syncing through the real cloud service, each
// program and the service in a network namespace of its own, joined by veth pairs to a
// bridge inside run.sh's namespace. A patient with a photo made on the front desk reaches
// the back office with the photo; the service is restarted and the stations carry on; the
// front desk is cut off, both edit the patient, and after it is joined again its conflicts
// page shows the field table; keeping its copy there brings both stations to that copy and
// clears the patient's mark on both. A station whose endpoint is not https syncs nothing.
// The steps depend on each other and run in order on the same programs.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFile, mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before } from "node:test";
import { promisify } from "node:util";

import { startCloud } from "./cloud.mjs";
import { artefacts, kAdmin, kServer, orderedSteps, pngImage, settled, setUpServerStation } from "./station.mjs";
import { joinByBridge, makeStationNamespace, setLink } from "./two_stations.mjs";

const run = promisify(execFile);

// The second station's first administrator: a username the first station's holds already
// would be held there when it is pulled.
const kBackAdmin = { fullName: "Karim Haddad", username: "karim.admin", password: "back-office-7", role: "admin" };
const kAmina = { firstName: "Amina", lastName: "Benali", phoneNumber: "0555 11 22 33" };
const kKarim = { firstName: "Karim", lastName: "Saadi", phoneNumber: "0777 12 34 56" };
const kFrontPhone = "0555 10 10 10";
const kBackPhone = "0666 20 20 20";
const kRefused = "batch request failed: refusing to sync over a non-HTTPS server URL";

let cloud;
let account;
const ns = {};
let outer;
const stations = {};
const ids = {};
// On a failure: each station's screen, and the sync lines of its log and the service's.
const test = orderedSteps(async () => {
  for (const [name, s] of Object.entries(stations)) {
    await s.shot(`sync-two-stations-failure-${name}`).catch(() => undefined);
    const log = await s.program.log().catch(() => "");
    console.error(`--- ${name} ---\n${log.split("\n").filter((l) => l.includes("sync")).slice(-30).join("\n")}`);
  }
  console.error(`--- cloud ---\n${cloud?.log.split("\n").slice(-30).join("\n")}`);
});

// Polls `check` until it answers something other than undefined/false, or fails at the
// deadline with `what`.
async function until(what, check, timeoutMs = 90000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last !== undefined && last !== false && last !== null) return last;
    } catch (e) {
      last = e.message;
    }
    if (Date.now() > deadline) throw new Error(`${what}: not within ${timeoutMs} ms (last: ${JSON.stringify(last)})`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

// How many of the station's rounds have failed so far, by its log.
async function failedRounds(station) {
  const log = await station.program.log().catch(() => "");
  return log.split("\n").filter((l) => l.includes("batch request failed: ")).length;
}

// The station's open conflicts of the reviewable kinds, by entity type.
async function conflictCounts(station) {
  const all = await station.apiOk("GET", "sync-conflicts/all");
  return Object.fromEntries(all.sections.filter((x) => x.entityType !== "sync_quarantine").map((x) => [x.entityType, x.count]));
}
const kNoConflicts = { patients: 0, consultations: 0, appointments: 0, payments: 0 };

async function patientOn(station, uuid) {
  const answer = await station.api("GET", `patients/${uuid}`);
  return answer?.status === 200 ? answer.data : undefined;
}

// The cloud's stored copy of a record of `kind` (its push key), straight from the service's
// store; undefined while it has none.
async function cloudCopy(kind, id) {
  assert.match(id, /^[0-9a-f-]{36}$/);
  assert.match(kind, /^[a-z_]+$/);
  const { stdout } = await run("sqlite3", ["-readonly", path.join(cloud.dataDir, "cloud.db"),
    `SELECT document FROM sync_rows WHERE kind = '${kind}' AND id = '${id}'`]);
  return stdout.trim() ? JSON.parse(stdout.trim()) : undefined;
}

async function cloudHolds(text) {
  const { stdout } = await run("sqlite3", ["-readonly", path.join(cloud.dataDir, "cloud.db"),
    "SELECT document FROM sync_rows"]);
  return stdout.includes(text);
}

// A server station of the account in `space`, trusting the service's CA through a copy in
// its own folder; `env` may change the cloud settings it starts with.
async function startStation(space, admin, env = {}) {
  const ca = path.join(space.root, "cloud-ca.pem");
  await copyFile(cloud.caFile, ca);
  const station = await setUpServerStation({
    account,
    admin,
    accounts: {},
    programOptions: {
      ...space.programOptions,
      env: { ...cloud.programEnv(), NORVESSA_CLOUD_CA_FILE: ca, NORVESSA_SYNC_TEST_WAITS: "1", ...env },
    },
    browserOptions: space.browserOptions,
  });
  // The workstation step of the set-up: a round syncs nothing before the primary station
  // record exists.
  const { machine_id: uuid } = await station.call("GetDeviceID");
  const printing = { printerName: "", paperSize: "A4", printPrescriptionAutomatically: false, includeClinicHeader: true, includeSignatureArea: true, copies: 1 };
  const recorded = await station.call("CreateOrUpdateStation", { uuid, name: space.name, isPrimary: true, settings: { printing } });
  assert.ok(recorded?.success, JSON.stringify(recorded));
  return station;
}

before(async () => {
  await mkdir(artefacts, { recursive: true });
  for (const name of ["cloud", "front", "back", "other"]) ns[name] = await makeStationNamespace(name);
  outer = await joinByBridge([ns.cloud, ns.front, ns.back, ns.other]);
  cloud = await startCloud({ host: ns.cloud.address, prefix: ns.cloud.prefix, folder: ns.cloud.root });
  account = await cloud.createAccount();
  stations.front = await startStation(ns.front, kAdmin);
  stations.back = await startStation(ns.back, kBackAdmin);
});

after(async () => {
  for (const s of Object.values(stations)) await s.close().catch(() => undefined);
  await cloud?.cleanup();
  for (const space of Object.values(ns)) await space.close().catch(() => undefined);
});

const section = (page, type) => page.getByTestId(`conflicts-section-${type}`);
const patientRow = (page, name) => page.getByTestId("patient-row").filter({ hasText: name });

async function openPatients(station) {
  await station.goto("/manager/patients");
  await station.page.getByTestId("patients-table").waitFor({ timeout: 20000 });
}

// The list is read when the page opens: it is opened again until `name`'s row shows `text`.
async function rowShows(station, name, text) {
  await until(`${name} showing ${text}`, async () => {
    await station.goto("/manager/dashboard");
    await openPatients(station);
    const row = patientRow(station.page, name);
    await row.waitFor({ timeout: 5000 });
    return (await row.innerText()).includes(text);
  });
  return patientRow(station.page, name);
}

test("a patient with a photo made on the front desk reaches the back office with the photo", async () => {
  const front = stations.front;
  // As the interface stores a photo: the image into the image store, then its upload record.
  const bytes = pngImage(120, 120, (y) => (y < 60 ? [200, 40, 60] : [40, 90, 200]));
  const image = await front.call("MakePostFormDataRequest", `${kServer}/images/upload`,
    { image: { _type: "file", name: "amina.png", data: bytes.toString("base64") } },
    { ...(await front.headers()), "Content-Type": undefined });
  assert.equal(image?.status, 200, JSON.stringify(image));
  const recorded = await front.api("POST", "uploads/upsert", {
    filename: image.data.filename, mimeType: image.data.mime_type, size: image.data.size,
  });
  assert.equal(recorded?.status, 201, JSON.stringify(recorded));
  const upload = recorded.data;
  ids.photo = image.data.filename;
  ids.amina = (await front.apiOk("POST", "patients/upsert", { ...kAmina, photoUuid: upload.uuid })).uuid;

  const back = stations.back;
  const pulled = await until("the patient on the back office", () => patientOn(back, ids.amina));
  assert.equal(pulled.phoneNumber, kAmina.phoneNumber);
  // The image travels beside the rows: the back office learns of the cloud copy with the
  // upload's next version.
  await until("the upload's cloud copy known on the back office", async () => {
    const answer = await back.api("GET", `uploads/filename/${encodeURIComponent(ids.photo)}`);
    if (answer?.data?.upload?.url?.startsWith("cloud:") !== true) throw new Error(JSON.stringify(answer));
    return true;
  });
  await openPatients(back);
  await patientRow(back.page, "Benali Amina").getByTestId("person-avatar").locator("img").waitFor({ timeout: 30000 });
  await patientRow(back.page, "Benali Amina").getByTestId("patient-name").click();
  const record = back.page.getByTestId("patient-record");
  await record.getByTestId("person-avatar").locator("img").waitFor({ timeout: 30000 });
  const shown = await record.getByTestId("person-avatar").locator("img").evaluate((img) => img.complete && img.naturalWidth);
  assert.equal(shown, 120, "the photo is shown at its own size");
  await settled(back.page);
  await back.shot("sync-two-stations-photo-back");
});

test("the service restarted: both stations' rounds fail, then carry on", async () => {
  const before = { front: await failedRounds(stations.front), back: await failedRounds(stations.back) };
  await cloud.stop();
  for (const name of ["front", "back"]) {
    await until(`a failed round on the ${name} station`, async () => (await failedRounds(stations[name])) > before[name]);
  }
  await cloud.start();
  ids.karim = (await stations.back.apiOk("POST", "patients/upsert", kKarim)).uuid;
  await until("the back office's new patient on the front desk", () => patientOn(stations.front, ids.karim), 120000);
});

test("the front desk cut off: its rounds fail and settle nothing while both edit the patient", async () => {
  const front = stations.front;
  const back = stations.back;
  const failed = await failedRounds(front);
  await setLink(outer.front, "down");
  const amina = await patientOn(front, ids.amina);
  await front.apiOk("POST", "patients/upsert", { ...amina, phoneNumber: kFrontPhone });
  await until("a failed round on the cut-off station", async () => (await failedRounds(front)) > failed);
  const log = await front.program.log();
  assert.match(log, /batch request failed: .+/);

  const there = await patientOn(back, ids.amina);
  await back.apiOk("POST", "patients/upsert", { ...there, phoneNumber: kBackPhone });
  await until("the back office's copy at the service", async () => (await cloudCopy("patients", ids.amina))?.phoneNumber === kBackPhone);
  // Still cut off: the front desk has its own copy and nothing to review.
  assert.equal((await patientOn(front, ids.amina)).phoneNumber, kFrontPhone);
  assert.deepEqual(await conflictCounts(front), kNoConflicts);
});

test("joined again, the front desk's conflicts page shows the field table", async () => {
  const front = stations.front;
  const page = front.page;
  await setLink(outer.front, "up");
  // The back office's copy is later: the front desk's push is refused and it takes the cloud's.
  await until("the conflict on the front desk", async () => (await patientOn(front, ids.amina))?.hasUnresolvedConflict, 150000);
  assert.equal((await patientOn(front, ids.amina)).phoneNumber, kBackPhone);
  await front.goto("/manager/conflicts");
  const row = section(page, "patients").getByTestId("conflict-row").filter({ hasText: "Benali Amina" });
  await row.waitFor({ timeout: 20000 });
  assert.equal((await section(page, "patients").getByTestId("section-count").innerText()).trim(), "1");
  await row.getByTestId("conflict-toggle").click();
  const diff = row.getByTestId("conflict-diff-row");
  await diff.first().waitFor();
  assert.deepEqual(await diff.first().locator("td").allInnerTexts(), ["Phone", kFrontPhone, kBackPhone]);
  await settled(page);
  await front.shot("sync-two-stations-conflicts-en");
  await front.setLanguage("ar");
  await row.getByTestId("conflict-diff-row").first().waitFor();
  await settled(page);
  await front.shot("sync-two-stations-conflicts-ar");
  await front.setLanguage("en");
});

test("keeping this device's copy there brings both stations to it and clears the mark on both", async () => {
  const front = stations.front;
  const back = stations.back;
  const row = section(front.page, "patients").getByTestId("conflict-row").filter({ hasText: "Benali Amina" });
  await row.getByTestId("keep-mine").click();
  await front.page.locator(".mantine-Notification-root").getByText("Conflict resolved", { exact: true }).first().waitFor();
  await row.waitFor({ state: "detached" });

  await until("the kept copy on the back office", async () => (await patientOn(back, ids.amina))?.phoneNumber === kFrontPhone, 120000);
  for (const station of [front, back]) {
    const amina = await patientOn(station, ids.amina);
    assert.equal(amina.phoneNumber, kFrontPhone);
    assert.equal(amina.hasUnresolvedConflict, false);
    assert.deepEqual(await conflictCounts(station), kNoConflicts);
    // Nothing lost: both patients on both stations.
    assert.equal((await patientOn(station, ids.karim)).phoneNumber, kKarim.phoneNumber);
    const shown = await rowShows(station, "Benali Amina", kFrontPhone);
    assert.equal(await shown.getByTestId("conflict-mark").count(), 0);
  }
  await settled(back.page);
  await back.shot("sync-two-stations-kept-back");
});

test("a station whose endpoint is not https refuses to sync with the client's text", async () => {
  stations.other = await startStation(ns.other, { ...kAdmin, username: "lina.admin" }, {
    NORVESSA_CLOUD_ENDPOINT: `http://${ns.cloud.address}:${cloud.port}`,
  });
  const lina = await stations.other.apiOk("POST", "patients/upsert", { firstName: "Lina", lastName: "Mansouri" });
  await until("a refused round", async () => (await stations.other.program.log()).includes(kRefused));
  // A patient made later on the front desk reaches the service; the refused station's does not.
  const later = await stations.front.apiOk("POST", "patients/upsert", { firstName: "Nadia", lastName: "Cherif" });
  await until("the front desk's later patient at the service", () => cloudCopy("patients", later.uuid));
  assert.equal(await cloudCopy("patients", lina.uuid), undefined);
  assert.equal(await cloudHolds("Mansouri"), false);
});
