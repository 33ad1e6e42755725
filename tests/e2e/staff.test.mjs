// The staff pages against the real program on a set-up server station: the administrator
// adds an assistant with a photo, a doctor with a signature and a new login account, links
// a second doctor to an existing staff account and unlinks it, and deactivates the
// assistant, whose open window is signed out at its next request; a manager is refused the
// doctor's account and the activity log; the administrator's activity log shows the
// changes, filtered by operation; in English and in Arabic.
// The steps depend on each other and run in order on one program.

import assert from "node:assert/strict";
import { after, before, test as nodeTest } from "node:test";

import { kAccounts, kAdmin, openSecondWindow, setUpServerStation, pngImage } from "./station.mjs";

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
      await station?.shot("staff-failure").catch(() => undefined);
      throw e;
    }
  });
}

// A plain PNG of one colour with a darker band, big enough to be seen in a screenshot.
function png(width, height, [r, g, b]) {
  return pngImage(width, height, (y) => (y > height / 3 && y < (2 * height) / 3 ? [r >> 1, g >> 1, b >> 1] : [r, g, b]));
}

// One program is one station with one secret store, so every window of it signs its
// requests with the employee token signed in last. A window of another employee stands
// for that employee's own workstation: its token is put in place while it acts.
let adminToken = "";
const useToken = (token) => station.call("SetSecret", "accessToken", token);

before(async () => {
  station = await setUpServerStation();
  page = station.page;
  adminToken = await station.call("GetSecret", "accessToken");
});

after(async () => {
  await station?.close();
});

const dialog = (p = page) => p.getByRole("dialog").last();
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const labelled = (label) => new RegExp(`^${escaped(label)}\\s*\\*?$`);
const field = (label, p = page) => dialog(p).getByLabel(labelled(label));
const notice = (text, p = page) => p.locator(".mantine-Notification-root").getByText(text, { exact: true }).first();
const staffRow = (username, p = page) => p.locator(`[data-testid="staff-row"][data-username="${username}"]`);
const doctorRow = (name, p = page) => p.getByTestId("doctor-row").filter({ hasText: name });

async function choose(label, option, p = page) {
  await dialog(p).getByRole("textbox", { name: labelled(label) }).click();
  await p.getByRole("option", { name: option, exact: true }).click();
}

async function rowAction(row, name, item, p = page) {
  await row.getByRole("button", { name: `Actions for ${name}` }).click();
  await p.getByRole("menuitem", { name: item, exact: true }).click();
}

async function upload(testId, name, colour, scope = dialog()) {
  await scope.getByTestId(testId).locator('input[type="file"]').setInputFiles({ name, mimeType: "image/png", buffer: png(160, 96, colour) });
  await scope.getByTestId(`${testId}-image`).waitFor({ timeout: 15000 });
}

const kNour = { fullName: "Nour El Houda Saadi", username: "nour.desk", password: "nour-pass-1" };
const kMourad = { fullName: "Mourad Benali", username: "mourad.doctor", password: "mourad-pass-1", specialty: "Cardiologie" };
const kSalimaProfile = { fullName: "Salima Ouali", specialty: "Pédiatrie" };

test("the staff tab lists the station's accounts", async () => {
  await station.goto("/manager/staff");
  await page.getByTestId("staff-table").waitFor({ timeout: 10000 });
  for (const account of Object.values(kAccounts)) await staffRow(account.username).waitFor();
  await staffRow("amina.admin").waitFor();
});

test("the administrator adds an assistant with a photo", async () => {
  await page.getByRole("button", { name: "Add staff member" }).click();
  await field("Full name").fill(kNour.fullName);
  await field("Username").fill(kNour.username);
  await field("Password").fill(kNour.password);
  // New accounts start as assistants; the role's pages are shown under the picker.
  assert.equal(await dialog().getByRole("textbox", { name: labelled("Role") }).inputValue(), "Assistant");
  await dialog().getByTestId("role-pages").waitFor();
  await upload("staff-photo", "nour.png", [40, 140, 200]);
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Staff account created").waitFor({ timeout: 10000 });
  await staffRow(kNour.username).locator("img").waitFor({ timeout: 15000 });
  const staff = await station.apiOk("GET", "staff/list");
  const nour = staff.staff.find((s) => s.username === kNour.username);
  assert.equal(nour.roleName, "assistant");
  assert.ok(nour.photoUuid, "the photo's upload is saved on the account");
  await station.shot("staff-tab-en");
});

let mouradUuid = "";

test("the administrator adds a doctor with a signature and a new login account", async () => {
  await page.getByRole("tab", { name: "Doctors" }).click();
  await page.waitForURL((url) => url.search === "?tab=doctors");
  await page.getByRole("button", { name: "Add doctor" }).click();
  await field("Full name").fill(kMourad.fullName);
  await field("Specialty").fill(kMourad.specialty);
  await field("Title").fill("Dr");
  await field("Years of experience").fill("12");
  await upload("practitioner-signature", "signature.png", [20, 20, 120]);
  await dialog().getByText("Create a login account").click();
  await field("Username").fill(kMourad.username);
  await field("Password").fill(kMourad.password);
  await station.shot("practitioner-form-en");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Doctor added").waitFor({ timeout: 10000 });
  await doctorRow(kMourad.fullName).getByTestId("doctor-login").getByText(kMourad.username).waitFor({ timeout: 10000 });

  const { practitioners } = await station.apiOk("GET", "practitioners/list");
  const mourad = practitioners.find((p) => p.fullName === kMourad.fullName);
  assert.ok(mourad.signatureUuid, "the signature's upload is saved on the profile");
  assert.equal(mourad.yearsOfExperience, 12);
  const { staff } = await station.apiOk("GET", "staff/list");
  const account = staff.find((s) => s.username === kMourad.username);
  assert.equal(account.roleName, "doctor");
  assert.equal(mourad.employeeUuid, account.uuid);
  mouradUuid = mourad.uuid;
});

test("71 years of experience are refused before anything is sent", async () => {
  await rowAction(doctorRow(kMourad.fullName), kMourad.fullName, "Edit");
  await field("Years of experience").fill("71");
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await dialog().getByTestId("practitioner-form-error").getByText("Years of experience must be between 0 and 70").waitFor();
  await dialog().getByRole("button", { name: "Cancel" }).click();
  const stored = await station.apiOk("GET", `practitioners/${mouradUuid}`);
  assert.equal(stored.yearsOfExperience, 12);
});

test("a second doctor is linked to an existing staff account, then unlinked", async () => {
  const salima = kAccounts.doctor;
  await page.getByRole("button", { name: "Add doctor" }).click();
  await field("Full name").fill(kSalimaProfile.fullName);
  await field("Specialty").fill(kSalimaProfile.specialty);
  await dialog().getByText("Link a staff account").click();
  await dialog().getByRole("textbox", { name: "Staff account" }).click();
  await page.getByRole("option", { name: `${salima.fullName} (${salima.username})` }).click();
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Doctor added").waitFor({ timeout: 10000 });
  const row = doctorRow(kSalimaProfile.fullName);
  await row.getByTestId("doctor-login").getByText(salima.username).waitFor({ timeout: 10000 });
  await station.shot("doctors-tab-en");

  await rowAction(row, kSalimaProfile.fullName, "Edit");
  await dialog().getByTestId("practitioner-linked").getByText(salima.username).waitFor();
  await dialog().getByRole("button", { name: "Unlink" }).click();
  await dialog().getByTestId("practitioner-unlinking").waitFor();
  await dialog().getByRole("button", { name: "Save", exact: true }).click();
  await notice("Doctor updated").waitFor({ timeout: 10000 });
  await row.getByTestId("doctor-login").getByText("No login account").waitFor({ timeout: 10000 });
  const { practitioners } = await station.apiOk("GET", "practitioners/list");
  assert.equal(practitioners.find((p) => p.fullName === kSalimaProfile.fullName).employeeUuid, undefined);
});

test("the deactivated assistant's open window is signed out at its next request", async () => {
  const nourWindow = await openSecondWindow(station, kNour);
  try {
    const nourToken = await station.call("GetSecret", "accessToken");
    await nourWindow.waitForURL((url) => url.pathname.startsWith("/assistant"), { timeout: 10000 });
    await useToken(adminToken);

    await page.getByRole("tab", { name: "Staff" }).click();
    const row = staffRow(kNour.username);
    await rowAction(row, kNour.fullName, "Mark inactive");
    await notice("Account deactivated").waitFor({ timeout: 10000 });
    await row.getByText("Inactive").waitFor({ timeout: 10000 });

    await useToken(nourToken);
    await station.goto("/assistant/patients", nourWindow);
    await nourWindow.getByText("Your session has ended").waitFor({ timeout: 15000 });
    await station.shot("staff-deactivated-window", nourWindow);
  } finally {
    await useToken(adminToken);
    await nourWindow.close();
  }
});

test("a manager can't manage the doctor's account and is told the activity log is for administrators", async () => {
  const managerWindow = await openSecondWindow(station, kAccounts.manager);
  try {
    const sent = [];
    managerWindow.on("websocket", (socket) => {
      socket.on("framesent", ({ payload }) => {
        const text = String(payload);
        if (text.includes("audit-logs/list")) sent.push(text);
      });
    });
    await station.goto("/manager/staff", managerWindow);
    await staffRow(kAccounts.doctor.username, managerWindow).getByText("You can't manage this account").waitFor({ timeout: 10000 });
    await staffRow("amina.admin", managerWindow).getByText("You can't manage this account").waitFor();
    // The manager's own account and the assistants' are theirs to edit.
    await staffRow(kAccounts.manager.username, managerWindow).getByRole("button", { name: `Actions for ${kAccounts.manager.fullName}` }).waitFor();
    await staffRow(kAccounts.assistant.username, managerWindow).getByRole("button", { name: `Actions for ${kAccounts.assistant.fullName}` }).waitFor();
    await station.shot("staff-tab-manager-en", managerWindow);

    await station.goto("/manager/staff/activity", managerWindow);
    await managerWindow.getByTestId("activity-admin-only").getByText("The activity log is for administrators.").waitFor();
    await managerWindow.waitForTimeout(500);
    assert.deepEqual(sent, []);
  } finally {
    await useToken(adminToken);
    await managerWindow.close();
  }
});

test("the administrator's activity log shows these changes, filtered by operation", async () => {
  await station.goto("/manager/staff/activity");
  const list = page.getByTestId("audit-list");
  await list.waitFor({ timeout: 10000 });
  const deactivation = list.locator('[data-operation="update"]').filter({ hasText: "Staff account" }).filter({ hasText: /Active\s*yes\s*no/ });
  await deactivation.first().waitFor({ timeout: 10000 });
  assert.match(await deactivation.first().getByTestId("activity-employee").innerText(), /Amina Belkacem/);
  const unlink = list.locator('[data-operation="update"]').filter({ hasText: "Doctor" }).filter({ hasText: "Login account" });
  await unlink.first().waitFor();
  // The account the profile was linked to is named, not shown as its UUID.
  assert.match(await unlink.first().getByTestId("activity-changes").innerText(), new RegExp(`Login account\\s+${kAccounts.doctor.fullName}\\s+—`));
  await station.shot("activity-log-en");

  await page.getByRole("textbox", { name: "Operation" }).click();
  await page.getByRole("option", { name: "Created", exact: true }).click();
  await page.waitForFunction(() => {
    const ops = [...document.querySelectorAll('[data-testid="audit-list"] [data-testid="activity-entry"]')].map((e) => e.dataset.operation);
    return ops.length > 0 && ops.every((o) => o === "create");
  }, null, { timeout: 10000 });
  const records = await list.getByTestId("activity-record").allInnerTexts();
  assert.ok(records.some((r) => r.startsWith("Staff account")), `records: ${records}`);
  assert.ok(records.some((r) => r.startsWith("Doctor")), `records: ${records}`);
});

test("in Arabic the tabs, the practitioner form and the activity log run right to left", async () => {
  await station.setLanguage("ar");
  await station.goto("/manager/staff/activity");
  await page.getByTestId("audit-list").waitFor({ timeout: 10000 });
  assert.equal(await page.getByTestId("activity-page").evaluate((el) => getComputedStyle(el).direction), "rtl");
  await station.shot("activity-log-ar");

  await station.goto("/manager/staff");
  await page.getByTestId("staff-table").waitFor({ timeout: 10000 });
  await staffRow(kNour.username).getByText("غير نشط").waitFor();
  await station.shot("staff-tab-ar");

  await page.getByRole("tab", { name: "الأطباء" }).click();
  await doctorRow(kMourad.fullName).waitFor({ timeout: 10000 });
  await station.shot("doctors-tab-ar");
  await doctorRow(kMourad.fullName).getByRole("button", { name: `إجراءات ${kMourad.fullName}` }).click();
  await page.getByRole("menuitem", { name: "تعديل", exact: true }).click();
  await dialog().getByTestId("practitioner-signature-image").waitFor({ timeout: 15000 });
  await station.shot("practitioner-form-ar");
  await dialog().getByRole("button", { name: "إلغاء", exact: true }).click();
  await station.setLanguage("en");
});

test("the clinic's logo and name are saved, and a second window shows the new name live", async () => {
  const second = await openSecondWindow(station);
  try {
    await station.goto("/manager/settings?section=clinic", second);
    await second.getByTestId("clinic-saved-name").getByText("Cabinet Belkacem").waitFor({ timeout: 10000 });

    await station.goto("/manager/settings?section=clinic");
    const section = page.getByTestId("clinic-section");
    await section.getByTestId("clinic-saved-name").getByText("Cabinet Belkacem").waitFor({ timeout: 10000 });
    await upload("clinic-logo", "logo.png", [200, 60, 60], section);
    await section.getByLabel(labelled("Clinic name")).fill("Cabinet Belkacem-Ouali");
    await section.getByLabel(labelled("Clinic name (Arabic)")).fill("عيادة بلقاسم وعلي");
    await section.getByLabel(labelled("Address")).fill("12 rue Didouche Mourad, Alger");
    await section.getByRole("button", { name: "Save", exact: true }).click();
    await notice("Clinic details saved").waitFor({ timeout: 10000 });

    await second.getByTestId("clinic-saved-name").getByText("Cabinet Belkacem-Ouali").waitFor({ timeout: 15000 });
    await second.getByTestId("clinic-logo-image").waitFor({ timeout: 15000 });
    await station.shot("clinic-live-second-window", second);
    const details = await station.apiOk("GET", "business/details");
    assert.equal(details.name, "Cabinet Belkacem-Ouali");
    assert.equal(details.wilaya, 16, "the wilaya read is sent back");
    assert.ok(details.uploadUuid && details.logo?.filename, "the logo's upload is saved on the clinic");
    await section.getByTestId("clinic-logo-image").waitFor({ timeout: 15000 });
    const top = () => page.getByTestId("settings-page").evaluate((el) => el.scrollIntoView({ block: "start" }));
    await top();
    await station.shot("clinic-section-en");
    await station.setLanguage("ar");
    await page.getByTestId("clinic-section").getByText("ما يُطبع في ترويسة الأوراق ويظهر في الوثائق الضريبية").waitFor();
    assert.equal(await section.evaluate((el) => getComputedStyle(el).direction), "rtl");
    await top();
    await station.shot("clinic-section-ar");
    await station.setLanguage("en");
  } finally {
    await second.close();
  }
});

test("the account's name and password are changed, then the new password signs in", async () => {
  const kNewName = "Amina Belkacem-Ouali";
  const kNewPassword = "battery-staple-42";
  await station.goto("/manager/settings?section=account");
  const details = page.getByTestId("account-details");
  await details.waitFor({ timeout: 10000 });
  await details.getByLabel(labelled("Full name")).fill(kNewName);
  await details.getByRole("button", { name: "Save details" }).click();
  await notice("Details updated successfully").waitFor({ timeout: 10000 });
  await page.getByTestId("signed-in-user").getByText(kNewName).waitFor();

  const password = page.getByTestId("account-password");
  await password.getByLabel("Current password").fill("not-my-password");
  await password.getByLabel("New password").fill(kNewPassword);
  await password.getByRole("button", { name: "Change password" }).click();
  await password.getByTestId("account-password-error").getByText("Current password is incorrect").waitFor({ timeout: 10000 });
  await password.getByLabel("Current password").fill(kAdmin.password);
  await password.getByRole("button", { name: "Change password" }).click();
  await notice("Password changed successfully").waitFor({ timeout: 10000 });
  await station.shot("account-section-en");

  await page.getByRole("button", { name: "Logout" }).click();
  await dialog().getByRole("button", { name: "Logout" }).click();
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 10000 });
  const other = page.getByRole("button", { name: "Use another account" });
  if (await other.count()) await other.click();
  await page.getByLabel("Username").fill(kAdmin.username);
  await page.getByLabel("Password").fill(kNewPassword);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByTestId("role-frame").waitFor({ timeout: 20000 });
  await page.getByTestId("signed-in-user").getByText(kNewName).waitFor();
});
