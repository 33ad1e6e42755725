// The spreadsheet import of the settings page against the real program on a set-up server
// station. A workbook with French sheets and columns, written by openpyxl, is reviewed (its
// rows and a patient already on file shown before anything is made), imported (the one
// bad patient row and the consultation linked to it reported), and its failed rows saved
// to a workbook that openpyxl reads back. A second workbook, with Arabic sheets and
// columns, is imported in Arabic and stopped once its patients are made; its failures
// workbook, imported again, makes no patient twice and links the consultations left to
// the patients already made. The steps depend on each other and run in order.

import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";

import { kAdmin, openSecondWindow, setUpServerStation } from "./station.mjs";
import { readWorkbook, writeWorkbook } from "./workbooks.mjs";

let station;
let arabic; // the second window, where the Arabic import runs
let failed = "";
function test(name, fn) {
  nodeTest(name, async (t) => {
    if (failed) return t.skip(`after the failure of "${failed}"`);
    try {
      await fn(t);
    } catch (e) {
      failed = name;
      await station?.shot("imports-failure", arabic ?? station.page).catch(() => undefined);
      throw e;
    }
  });
}

const pad = (n) => String(n).padStart(2, "0");
const localDay = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const inDays = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return localDay(d);
};
// The instant a local day and time name, in the zone the program and the browser share.
const instant = (day, time) => {
  const [y, m, d] = day.split("-").map(Number);
  const [h, min] = time.split(":").map(Number);
  return new Date(y, m - 1, d, h, min).toISOString();
};

const kFrench = {
  patients: ["ID d'import patient", "Prénom", "Nom", "Date de naissance (AAAA-MM-JJ)", "Sexe", "Téléphone", "Adresse", "Numéro d'identité nationale", "Groupe sanguin", "Type d'assurance", "Allergies", "Maladies chroniques", "Notes"],
  consultations: ["ID d'import patient", "Date de consultation (AAAA-MM-JJ)", "Heure de consultation (HH:MM)", "Motif", "Notes d'examen", "Diagnostic", "Plan", "Date de suivi (AAAA-MM-JJ)", "Poids (kg)", "Taille (cm)", "Tension artérielle", "Température (°C)"],
  appointments: ["ID d'import patient", "Date du rendez-vous (AAAA-MM-JJ)", "Heure du rendez-vous (HH:MM)", "Type de visite", "Notes"],
};
const kArabic = {
  patients: ["معرف استيراد المريض", "الاسم الأول", "اسم العائلة", "تاريخ الميلاد (YYYY-MM-DD)", "الجنس", "الهاتف", "العنوان", "رقم التعريف الوطني", "فصيلة الدم", "نوع التأمين", "الحساسيات", "الأمراض المزمنة", "ملاحظات"],
  consultations: ["معرف استيراد المريض", "تاريخ الاستشارة (YYYY-MM-DD)", "وقت الاستشارة (HH:MM)", "سبب الزيارة", "ملاحظات الفحص", "التشخيص", "الخطة", "تاريخ المتابعة (YYYY-MM-DD)", "الوزن (kg)", "الطول (cm)", "ضغط الدم", "درجة الحرارة (°C)"],
  appointments: ["معرف استيراد المريض", "تاريخ الموعد (YYYY-MM-DD)", "وقت الموعد (HH:MM)", "نوع الزيارة", "ملاحظات"],
};

const kOnFile = { firstName: "Omar", lastName: "Zitouni", phoneNumber: "0661000111" };
const kFollowUp = inDays(30);

async function folderFiles(folder) {
  return new Set(await readdir(folder).catch(() => []));
}

async function newFileIn(folder, before) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const fresh = [...(await folderFiles(folder))].filter((f) => !before.has(f));
    if (fresh.length === 1) return path.join(folder, fresh[0]);
    if (Date.now() > deadline) assert.fail(`no new file in ${folder}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function patientsNamed(lastName) {
  const data = await station.apiOk("GET", `patients/list?search=${encodeURIComponent(lastName)}&page=1&perPage=50`);
  return (Array.isArray(data) ? data : data.patients ?? []).filter((p) => p.lastName === lastName);
}

async function consultationsOf(patientUuid) {
  const data = await station.apiOk("GET", `consultations/list?patientUuid=${patientUuid}&limit=0`);
  return Array.isArray(data) ? data : data?.consultations ?? [];
}

const section = (page = station.page) => page.getByTestId("import-section");
const notice = (text, page = station.page) => page.locator(".mantine-Notification-root").getByText(text).first();

async function chooseWorkbook(file, page = station.page) {
  await section(page).getByTestId("import-file").setInputFiles({
    name: path.basename(file),
    mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    buffer: await readFile(file),
  });
  await section(page).getByTestId("import-review").waitFor({ timeout: 15000 });
}

// Frames from the window to the program pass through here; the consultations' creations
// can be held back, so that a stop lands once the patients are made.
const gate = { holding: false, held: [] };

before(async () => {
  station = await setUpServerStation({ viewport: { width: 1280, height: 1000 } });
  // A consultation is authored by a practitioner: the administrator who imports is the
  // clinic's doctor.
  const staff = await station.apiOk("GET", "staff/list");
  const admin = (Array.isArray(staff) ? staff : staff.staff).find((m) => m.username === kAdmin.username);
  await station.apiOk("POST", "practitioners/upsert", { fullName: kAdmin.fullName, specialty: "Médecine générale", employeeUuid: admin.uuid });
  await station.apiOk("POST", "patients/upsert", kOnFile);
  await station.browser.context.routeWebSocket(/\/bridge\?/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      if (gate.holding && typeof message === "string" && message.includes("MakePostRequest") && message.includes("consultations/upsert")) {
        gate.held.push(() => server.send(message));
        return;
      }
      server.send(message);
    });
    server.onMessage((message) => ws.send(message));
  });
});

after(async () => {
  await station?.close();
});

test("a French workbook's rows and a patient already on file are shown before anything is made", async () => {
  const file = path.join(station.program.home, "cabinet-fr.xlsx");
  await writeWorkbook(file, [
    {
      name: "Patients",
      header: kFrench.patients,
      rows: [
        ["P1", "Hélène", "Bénard", "1985-03-12", "F", "0550123456", "12 rue Didouche Mourad", "", "A+", "CNAS", "Pénicilline", "Asthme", "Vient le matin"],
        ["P2", "Omar", "Zitouni", "", "M", "0661000111"],
        ["P3", "A", "Kaci"],
        ["P4", "Nadia", "Ferhat", "", "X"],
      ],
    },
    {
      name: "Consultations",
      header: kFrench.consultations,
      rows: [
        ["P1", "2025-11-03", "09:30", "Toux", "Râles à droite", "Bronchite aiguë", "Repos", kFollowUp, "68", "165", "12/8", "38.4"],
        ["P3", "2025-10-01", "10:00", "Fièvre"],
        ["P2", "2025-09-15", "16:45", "Contrôle tension"],
      ],
    },
    { name: "Rendez-vous", header: kFrench.appointments, rows: [["P1", kFollowUp, "10:00", "Suivi", "Contrôle bronchite"]] },
  ]);
  await station.goto("/manager/settings?section=import");
  await chooseWorkbook(file);
  const review = section().getByTestId("import-review");
  await review.getByText("Nothing is created yet -- check this looks right first.").waitFor();
  assert.equal(await review.getByTestId("import-patients-row").count(), 3);
  assert.equal(await review.getByTestId("import-consultations-row").count(), 3);
  assert.equal(await review.getByTestId("import-appointments-row").count(), 1);
  assert.match(await review.getByTestId("import-issues").innerText(), /Sex must be M or F/);
  assert.equal(await review.getByTestId("import-count-allergies").textContent(), "1 allergy(ies) to record");
  const duplicate = review.getByTestId("import-duplicate");
  await duplicate.first().waitFor({ timeout: 15000 });
  assert.equal(await duplicate.count(), 1);
  assert.match(await duplicate.innerText(), /Zitouni Omar.*same phone number/);
  await review.getByText("Importing will create new, separate records for these -- merge them with the existing patient afterward if needed.").waitFor();
  // The server station backs up before an import when asked.
  const backUp = review.getByTestId("import-backup");
  assert.equal(await backUp.isDisabled(), false);
  assert.equal((await backUp.innerText()).trim(), "Back up now");
  await backUp.click();
  await notice("Backup complete").waitFor({ timeout: 60000 });
  assert.equal((await patientsNamed("Bénard")).length, 0);
  await station.shot("import-before-en");
});

test("the import makes patients, past visits and the appointment, and reports the bad row and its skipped visit", async () => {
  await section().getByTestId("import-start").click();
  const result = section().getByTestId("import-result");
  await result.waitFor({ timeout: 30000 });
  const failures = await result.getByTestId("import-failed").innerText();
  assert.equal(await result.getByTestId("import-result-text").innerText(), "Created 2 patient(s), 2 past visit(s), 1 appointment(s).", failures);
  assert.match(failures, /First name must be at least 2 characters/);
  assert.match(failures, /The linked patient failed to import, so this row was skipped/);
  assert.match(failures, /Sex must be M or F/);

  const [helene] = await patientsNamed("Bénard");
  assert.equal(helene.notes, "Vient le matin\n\nAllergies: Pénicilline\n\nChronic conditions: Asthme");
  // The column's allergen is an allergy too, so the prescription checks see it.
  const record = await station.apiOk("GET", `patients/${helene.uuid}`);
  assert.deepEqual(record.allergies.map((a) => [a.allergen, a.severity]), [["Pénicilline", "unknown"]]);
  assert.equal(helene.insuranceType, "cnas");
  assert.equal((await patientsNamed("Kaci")).length, 0);
  assert.equal((await patientsNamed("Zitouni")).length, 2);
  const [visit] = await consultationsOf(helene.uuid);
  assert.equal(visit.diagnosis, "Bronchite aiguë");
  assert.equal(visit.createdAt, instant("2025-11-03", "09:30"));
  assert.equal(visit.followUpDate.slice(0, 10), kFollowUp);
  const appointments = await station.apiOk("GET", `appointments/list?patientUuid=${helene.uuid}`);
  const list = Array.isArray(appointments) ? appointments : appointments.appointments;
  assert.deepEqual(list.map((a) => [a.scheduledAt, a.visitType]), [[instant(kFollowUp, "10:00"), "follow_up"]]);
  await result.scrollIntoViewIfNeeded();
  await station.shot("import-after-en");
});

test("the failed rows are saved to a workbook that openpyxl reads with each value under its column", async () => {
  const folder = path.join(station.program.home, "Downloads");
  const known = await folderFiles(folder);
  await section().getByTestId("import-export-failed").click();
  await notice("Failed rows saved to").waitFor({ timeout: 10000 });
  const sheets = await readWorkbook(await newFileIn(folder, known));
  assert.deepEqual(sheets.map((s) => s.name), ["Patients", "Consultations"]);
  const [patients, consultations] = sheets;
  assert.deepEqual(patients.header.slice(0, 3), ["Patient Import ID", "First Name", "Last Name"]);
  const kaci = patients.rows.find((r) => r["Patient Import ID"] === "P3");
  assert.equal(kaci["First Name"], "A");
  assert.equal(kaci["Last Name"], "Kaci");
  assert.equal(kaci["Row Number"], 4);
  assert.equal(kaci.Reason, "First name must be at least 2 characters");
  const ferhat = patients.rows.find((r) => r["Patient Import ID"] === "P4");
  assert.equal(ferhat.Sex, "X");
  assert.equal(ferhat.Reason, "Sex must be M or F");
  // The patients made are there too, with their UUIDs, for a new import to link to.
  const helene = patients.rows.find((r) => r["Patient Import ID"] === "P1");
  assert.equal(helene["Patient UUID"], (await patientsNamed("Bénard"))[0].uuid);
  const skipped = consultations.rows.find((r) => r["Patient Import ID"] === "P3");
  assert.equal(skipped.Motif, "Fièvre");
  assert.equal(skipped["Consultation Date (YYYY-MM-DD)"], "2025-10-01");
  assert.equal(skipped.Reason, "The linked patient failed to import, so this row was skipped");
});

const kArabicNames = ["بن علي", "سعيدي", "مراد"];

test("in Arabic a workbook with Arabic sheets is stopped once its patients are made", async () => {
  arabic = await openSecondWindow(station);
  await station.goto("/manager/settings?section=import", arabic);
  await station.setLanguage("ar", arabic);
  const file = path.join(station.program.home, "cabinet-ar.xlsx");
  await writeWorkbook(file, [
    {
      name: "المرضى",
      header: kArabic.patients,
      rows: [
        ["Q1", "ليلى", kArabicNames[0], "1990-06-01", "F", "0770111222"],
        ["Q2", "كريم", kArabicNames[1], "1978-01-20", "M", "0770333444"],
        ["Q3", "سارة", kArabicNames[2], "2012-09-09", "F"],
        ["Q4", "ب", "خالدي"],
      ],
    },
    {
      name: "الاستشارات",
      header: kArabic.consultations,
      rows: [
        ["Q1", "2025-08-01", "08:15", "صداع"],
        ["Q1", "2025-09-01", "08:30", "متابعة الصداع"],
        ["Q2", "2025-07-10", "11:00", "ألم الظهر"],
        ["Q3", "2025-06-05", "9:05", "تلقيح"],
        ["Q4", "2025-06-06", "10:00", "حمى"],
      ],
    },
    { name: "المواعيد", header: kArabic.appointments, rows: [["Q2", inDays(20), "15:30", "استشارة"]] },
  ]);
  await chooseWorkbook(file, arabic);
  await section(arabic).getByText("لم يُنشأ أي شيء بعد -- تحقّق أولاً من صحة ما يظهر.").waitFor();
  assert.equal(await section(arabic).getByTestId("import-patients-row").count(), 4);
  assert.equal(await section(arabic).evaluate((el) => getComputedStyle(el).direction), "rtl");
  await station.shot("import-before-ar", arabic);

  gate.holding = true;
  await section(arabic).getByTestId("import-start").click();
  const deadline = Date.now() + 20000;
  while (gate.held.length === 0) {
    if (Date.now() > deadline) assert.fail("no consultation was sent");
    await arabic.waitForTimeout(50);
  }
  await section(arabic).getByTestId("import-stop").click();
  gate.holding = false;
  for (const send of gate.held.splice(0)) send();
  const result = section(arabic).getByTestId("import-result");
  await result.waitFor({ timeout: 20000 });
  await result.getByTestId("import-stopped").waitFor();
  assert.equal(await result.getByTestId("import-result-text").innerText(), "تم إنشاء 3 مريض و1 زيارة سابقة و0 موعد.");
  for (const name of kArabicNames) assert.equal((await patientsNamed(name)).length, 1, name);
});

test("the stopped import's failures workbook, imported again, links its visits to the patients already made", async () => {
  const folder = path.join(station.program.home, "Downloads");
  const known = await folderFiles(folder);
  await section(arabic).getByTestId("import-export-failed").click();
  await notice("تم حفظ الأسطر الفاشلة في", arabic).waitFor({ timeout: 10000 });
  const saved = await newFileIn(folder, known);
  const sheets = await readWorkbook(saved);
  assert.deepEqual(sheets.map((s) => s.name), ["المرضى", "الاستشارات", "المواعيد"]);
  assert.equal(sheets[1].rows.length, 4); // the first visit was made before the stop

  await chooseWorkbook(saved, arabic);
  const review = section(arabic).getByTestId("import-review");
  await review.getByTestId("import-count-known").waitFor();
  assert.equal(await review.getByTestId("import-count-known").innerText(), "3 مريض مستورد من قبل");
  // The bad patient row is tried again, and fails again; the others are not made twice.
  assert.equal(await review.getByTestId("import-patients-row").count(), 1);
  await review.getByTestId("import-start").click();
  const result = review.getByTestId("import-result");
  await result.waitFor({ timeout: 30000 });
  assert.equal(await result.getByTestId("import-result-text").innerText(), "تم إنشاء 0 مريض و3 زيارة سابقة و1 موعد.");
  await result.scrollIntoViewIfNeeded();
  await station.shot("import-after-ar", arabic);

  const [leila] = await patientsNamed(kArabicNames[0]);
  const [karim] = await patientsNamed(kArabicNames[1]);
  const [sara] = await patientsNamed(kArabicNames[2]);
  for (const name of kArabicNames) assert.equal((await patientsNamed(name)).length, 1, name);
  assert.deepEqual((await consultationsOf(leila.uuid)).map((c) => c.motif).sort(), ["صداع", "متابعة الصداع"].sort());
  assert.deepEqual((await consultationsOf(karim.uuid)).map((c) => c.motif), ["ألم الظهر"]);
  const [vaccination] = await consultationsOf(sara.uuid);
  assert.equal(vaccination.createdAt, instant("2025-06-05", "9:05"));
  assert.equal((await patientsNamed("خالدي")).length, 0);
});
