// A fresh station set up as the clinic's server station in the real program, the way a
// clinic would do it: the account's credentials, the first administrator, the clinic and
// the workstation; then the login page (a refused login, a remembered one), the role
// frame with its live channel, a change saved through the server arriving over that
// channel, the logout, and the same frame and login page in Arabic, right to left.
// The steps depend on each other and run in order on one program and one page.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { bridgeCall as callBridge, launchChromium, startProgram } from "./launcher.mjs";

const artefacts = process.env.NORVESSA_E2E_ARTEFACTS ?? path.join(process.cwd(), "e2e-artefacts");

const kAdmin = { fullName: "Amina Belkacem", username: "amina.admin", password: "correct-horse-9" };
const kClinic = { name: "Cabinet Belkacem", wilayaSearch: "Alger", wilayaLabel: "16 - Alger" };
const kRenamedClinic = "Cabinet Belkacem et associés";

let program;
let browser;
let page;
// Every event frame the program pushed to the page over its bridge socket.
const events = [];

before(async () => {
  program = await startProgram();
  browser = await launchChromium({ viewport: { width: 1280, height: 720 } });
  page = await browser.newPage();
  page.on("websocket", (socket) => {
    socket.on("framereceived", ({ payload }) => {
      try {
        const frame = JSON.parse(String(payload));
        if (typeof frame.event === "string") events.push(frame);
      } catch {
        // Not a protocol frame.
      }
    });
  });
  await mkdir(artefacts, { recursive: true });
});

after(async () => {
  await browser?.close();
  await program?.cleanup();
});

// A screenshot of the step; a step's "Continue" must show in the 1280x720 window whole,
// without scrolling.
async function shot(name) {
  await page.screenshot({ path: path.join(artefacts, `onboarding-${name}.png`) });
  const buttons = continueButton();
  if ((await buttons.count()) === 0) return;
  const box = await buttons.first().boundingBox();
  const view = page.viewportSize();
  assert.ok(box && box.y >= 0 && box.y + box.height <= view.height,
    `"Continue" of ${name} is outside the window: ${JSON.stringify(box)}`);
}
const step = (n) => page.getByTestId(`onboarding-step-${n}`);
const continueButton = () => page.getByRole("button", { name: "Continue" });

// Waits for set-up step `n`; when it does not come, fails with the step's error text.
async function reachStep(n, timeout) {
  try {
    await step(n).waitFor({ timeout });
  } catch (e) {
    const shown = await page.getByTestId("step-error").allInnerTexts();
    throw new Error(`step ${n} not reached: ${shown.join("; ") || e.message}`);
  }
}

// A bound method called from the page over a bridge socket of its own.
const bridgeCall = (method, ...args) => callBridge(page, program, method, ...args);

// The server messages the live channel handed to the page ("ws:message" events), parsed.
function liveMessages() {
  const out = [];
  for (const frame of events) {
    if (frame.event !== "ws:message") continue;
    const values = Array.isArray(frame.data) ? frame.data : [frame.data];
    for (const v of values) {
      try {
        out.push(typeof v === "string" ? JSON.parse(v) : v);
      } catch {
        // The interface ignores what does not parse; so does this test.
      }
    }
  }
  return out;
}

async function waitForLiveMessage(matches, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = liveMessages().find(matches);
    if (found) return found;
    if (Date.now() > deadline) {
      const seen = liveMessages().map((m) => m?.type).join(", ") || "none";
      const closes = events.filter((f) => f.event === "ws:close").length;
      throw new Error(`no matching live message within ${timeoutMs} ms (seen: ${seen}; ws:close ${closes} times)`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function signIn(password) {
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

test("the device step first asks for the clinic account's credentials", async () => {
  await page.goto(program.url, { waitUntil: "load" });
  await step(0).waitFor({ timeout: 20000 });
  await page.getByRole("heading", { name: "Clinic account" }).waitFor();
  // Both are needed before the station connects anywhere.
  await page.getByLabel("Account ID").fill("acct-e2e-0001");
  await continueButton().click();
  await page.getByText("Please enter the account ID and API key.").waitFor();
  await page.getByLabel("API key").fill("e2e-api-key-0123456789abcdef");
  await shot("0-credentials");
  await continueButton().click();
  await page.getByRole("radio", { name: "Main clinic computer" }).waitFor();
  assert.equal(await bridgeCall("GetSecret", "account_id"), "acct-e2e-0001");
});

test("as the main clinic computer the station starts its server and pairs with it", async () => {
  assert.ok(await page.getByRole("radio", { name: "Main clinic computer" }).isChecked());
  await shot("0-device");
  await continueButton().click();
  // Starting the server and pairing: well within the start-up limit of eight seconds plus
  // the handshake; a failure shows its text in the step.
  await reachStep(1, 30000);
  assert.equal(await bridgeCall("GetSecret", "server_mode"), "server");
  assert.ok(await bridgeCall("GetSecret", "serverAuthToken"), "pairing stored no station token");
  assert.equal(await bridgeCall("GetServerStatus"), "running");
});

test("the administrator step refuses a password under 8 characters, then creates the administrator", async () => {
  await page.getByLabel("Full name").fill(kAdmin.fullName);
  await page.getByLabel("Username").fill(`  ${kAdmin.username.toUpperCase()} `);
  await page.getByLabel("Password").fill("short7!");
  await continueButton().click();
  await page.getByTestId("step-error").getByText("Password must be at least 8 characters").waitFor();
  await page.getByLabel("Password").fill(kAdmin.password);
  await page.getByLabel("Specialty").fill("Médecine générale");
  await shot("1-administrator");
  await continueButton().click();
  await reachStep(2, 15000);
  assert.equal(await bridgeCall("GetStorage", "hasAdmin"), true);
});

test("the clinic step saves the clinic with its wilaya", async () => {
  await continueButton().click();
  await page.getByTestId("step-error").getByText("Please check the required clinic details.").waitFor();
  await page.getByRole("textbox", { name: /^Clinic name(?! in)/ }).fill(kClinic.name);
  const wilaya = page.getByRole("textbox", { name: "Wilaya" });
  await wilaya.click();
  await wilaya.fill(kClinic.wilayaSearch);
  await page.getByRole("option", { name: kClinic.wilayaLabel }).click();
  // Eight digits are refused under the field itself; a landline's nine, typed with their
  // spaces, are saved without them.
  await page.getByLabel("Phone number").fill("023 45 67 8");
  await continueButton().click();
  await page.getByTestId("step-error").getByText("Please check the required clinic details.").waitFor();
  assert.equal(await page.getByLabel("Phone number").getAttribute("aria-invalid"), "true");
  await shot("2-clinic-refused");
  await page.getByLabel("Phone number").fill("023 45 67 89");
  await shot("2-clinic");
  await continueButton().click();
  await reachStep(3, 15000);
  const details = await bridgeCall("GetBusinessDetails");
  assert.equal(details?.data?.name, kClinic.name);
  assert.equal(Number(details?.data?.wilaya), 16);
  assert.equal(details?.data?.phoneNumber, "023456789");
});

test("the workstation step saves this machine's station record and completes the set-up", async () => {
  const name = page.getByLabel("Workstation name");
  await name.waitFor({ timeout: 15000 });
  assert.equal(await name.inputValue(), "Main Workstation");
  await name.fill("Accueil");
  await shot("3-workstation");
  await continueButton().click();
  await reachStep(4, 15000);
  const { machine_id: machineId } = await bridgeCall("GetDeviceID");
  const found = await bridgeCall("GetStationByUUID", machineId);
  assert.equal(found?.data?.station?.name, "Accueil");
  await page.getByText("The station is set up.").waitFor();
  await shot("4-complete");
  await page.getByRole("button", { name: "Go to login" }).click();
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 10000 });
  assert.equal(await bridgeCall("GetStorage", "onboarding_completed"), true);
});

test("a refused login shows the server's message", async () => {
  await page.getByLabel("Username").fill(kAdmin.username);
  await signIn("not-the-password");
  await page.getByTestId("login-error").getByText("Invalid username or password").waitFor({ timeout: 15000 });
  assert.equal(new URL(page.url()).pathname, "/auth/login");
  await shot("5-login-refused");
});

test("the administrator signs in, remembered, and lands on the manager dashboard's frame", async () => {
  await page.getByLabel("Remember me").check();
  await signIn(kAdmin.password);
  await page.waitForURL((url) => url.pathname === "/manager/dashboard", { timeout: 15000 });
  await page.getByTestId("role-frame").waitFor();
  assert.equal(await page.getByTestId("signed-in-user").innerText(), kAdmin.fullName);
  await shot("6-dashboard");
});

test("the frame's live channel authenticates with the server", async () => {
  await waitForLiveMessage((m) => m?.type === "auth:ok", 20000);
  // Without cloud sync the frame reports no sync state.
  assert.equal(await page.getByTestId("sync-status").count(), 0);
});

test("a clinic change saved through the server arrives over the live channel", async () => {
  const server = "https://127.0.0.1:14678/api/v1";
  const headers = {
    "Content-Type": "application/json",
    Authorization: `Bearer ${await bridgeCall("GetSecret", "serverAuthToken")}`,
    "X-USER-TOKEN": `Bearer ${await bridgeCall("GetSecret", "accessToken")}`,
  };
  // The administrator's practitioner profile, saved by the administrator step.
  const practitioners = await bridgeCall("MakeGetRequest", `${server}/practitioners/list`, headers);
  assert.equal(practitioners?.status, 200, `practitioners/list answered ${JSON.stringify(practitioners)}`);
  assert.ok(JSON.stringify(practitioners.data).includes("Médecine générale"),
    `no practitioner profile of the administrator: ${JSON.stringify(practitioners.data)}`);
  const current = await bridgeCall("MakeGetRequest", `${server}/business/details`, headers);
  assert.equal(current?.status, 200, `business/details answered ${JSON.stringify(current)}`);
  const saved = await bridgeCall("MakePostRequest", `${server}/business/upsert`,
    { uuid: current.data.uuid, name: kRenamedClinic, wilaya: 16 }, headers);
  assert.equal(saved?.status, 200, `business/upsert answered ${JSON.stringify(saved)}`);
  const message = await waitForLiveMessage(
    (m) => m?.type === "business:upsert" && m?.data?.name === kRenamedClinic, 10000);
  assert.equal(message.data.uuid, current.data.uuid);
  await shot("7-dashboard-live");
});

test("logout asks first, then the login page offers the remembered administrator", async () => {
  await page.getByTestId("role-frame").getByRole("button", { name: "Logout" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("Are you sure you want to logout").waitFor();
  await dialog.getByRole("button", { name: "Logout" }).click();
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 10000 });
  assert.equal(await bridgeCall("GetSecret", "accessToken"), "", "the employee token outlived the logout");
  await page.getByTestId("selected-user").getByText(kAdmin.username).waitFor();
  await dialog.waitFor({ state: "hidden" });
  await shot("8-login-remembered");
  await signIn(kAdmin.password);
  await page.waitForURL((url) => url.pathname === "/manager/dashboard", { timeout: 15000 });
  const before = liveMessages().filter((m) => m?.type === "auth:ok").length;
  const deadline = Date.now() + 20000;
  while (liveMessages().filter((m) => m?.type === "auth:ok").length <= before) {
    assert.ok(Date.now() < deadline, "the new session's live channel did not authenticate");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
});

test("in Arabic the frame and the login page run right to left", async () => {
  await page.getByRole("textbox", { name: "Language" }).click();
  await page.getByRole("option", { name: "العربية" }).click();
  await page.waitForFunction(() => document.documentElement.dir === "rtl", null, { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "ar");
  // The header row starts at the right: the user's name sits right of the logout button.
  const frame = page.getByTestId("role-frame");
  const user = await frame.getByTestId("signed-in-user").boundingBox();
  const logout = await frame.getByRole("button", { name: "تسجيل الخروج" }).boundingBox();
  assert.ok(logout.x < user.x, `logout at ${logout.x}, user name at ${user.x}`);
  await shot("9-dashboard-ar");

  await frame.getByRole("button", { name: "تسجيل الخروج" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "تسجيل الخروج" }).click();
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 10000 });
  await page.getByRole("button", { name: "استخدام حساب آخر" }).click();
  await page.getByRole("textbox", { name: "اسم المستخدم" }).fill(kAdmin.username);
  await page.getByLabel("كلمة المرور").fill("still-not-it");
  await page.getByRole("button", { name: "تسجيل الدخول" }).click();
  const refused = page.getByTestId("login-error");
  await refused.getByText("اسم المستخدم أو كلمة المرور غير صحيحة").waitFor({ timeout: 15000 });
  assert.equal(await refused.evaluate((el) => getComputedStyle(el).direction), "rtl");
  await shot("10-login-refused-ar");
});

test("with its server and live channel running, SIGTERM ends the program with status 0", async () => {
  await program.stop();
});
