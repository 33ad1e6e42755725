// A set-up server station for the page tests: the real program with its clinic server
// running, signed in as the administrator, and one account per role made through the
// server (POST staff/upsert over the relay methods). The set-up itself is the onboarding
// test's business; here it goes through the same bound methods without the pages.

import { mkdir } from "node:fs/promises";
import path from "node:path";

import { bridgeCall as callBridge, launchChromium, startProgram } from "./launcher.mjs";
import { deflateSync } from "node:zlib";
import { test as nodeTest } from "node:test";

export const artefacts = process.env.NORVESSA_E2E_ARTEFACTS ?? path.join(process.cwd(), "e2e-artefacts");

export const kServer = "https://127.0.0.1:14678/api/v1";
export const kAdmin = { fullName: "Amina Belkacem", username: "amina.admin", password: "correct-horse-9", role: "admin" };
// One account per further role; the password is each one's own.
export const kAccounts = {
  manager: { fullName: "Karim Haddad", username: "karim.manager", password: "manager-pass-1", role: "manager" },
  doctor: { fullName: "Dr Salima Ouali", username: "salima.doctor", password: "doctor-pass-1", role: "doctor" },
  assistant: { fullName: "Yacine Meziane", username: "yacine.desk", password: "assistant-pass-1", role: "assistant" },
};

export class Station {
  constructor(program, browser, page) {
    this.program = program;
    this.browser = browser;
    this.page = page;
  }

  // A bound method of the program, called over a bridge socket of the test's own.
  call(method, ...args) {
    return callBridge(this.page, this.program, method, ...args);
  }

  async headers() {
    return {
      "Content-Type": "application/json",
      Authorization: `Bearer ${await this.call("GetSecret", "serverAuthToken")}`,
      "X-USER-TOKEN": `Bearer ${await this.call("GetSecret", "accessToken")}`,
    };
  }

  // One server call as the signed-in employee, through the relay methods; answers the
  // relay's reply ({status, error, message, data}).
  async api(method, route, body) {
    const url = `${kServer}/${route}`;
    const headers = await this.headers();
    if (method === "GET") return this.call("MakeGetRequest", url, headers);
    if (method === "DELETE") return this.call("MakeDeleteRequest", url, headers);
    return this.call("MakePostRequest", url, body ?? {}, headers);
  }

  async apiOk(method, route, body) {
    const answer = await this.api(method, route, body);
    if (answer?.status !== 200) throw new Error(`${method} ${route} answered ${JSON.stringify(answer)}`);
    return answer.data;
  }

  // Moves the interface to `route` the way a link does, without reloading the window (the
  // session lives in the window's memory).
  async goto(route, page = this.page) {
    await page.evaluate((to) => {
      window.history.pushState({}, "", to);
      window.dispatchEvent(new PopStateEvent("popstate"));
    }, route);
    await page.waitForURL((url) => url.pathname + url.search === route, { timeout: 10000 });
  }

  // A screenshot once the notices shown have gone, so they hide nothing of the page. They are
  // closed rather than waited out: each stays four seconds, and the files take over a hundred
  // shots.
  async shot(name, page = this.page) {
    await page.evaluate(() => {
      for (const close of document.querySelectorAll(".mantine-Notification-root .mantine-Notification-closeButton")) close.click();
    }).catch(() => undefined);
    await page.locator(".mantine-Notification-root").first().waitFor({ state: "detached", timeout: 10000 }).catch(() => undefined);
    await page.screenshot({ path: path.join(artefacts, `${name}.png`) });
  }

  // The title bar's language choice; waits for the page's direction to follow.
  async setLanguage(language, page = this.page) {
    const labels = { en: "English", fr: "Français", ar: "العربية" };
    await page.getByRole("textbox", { name: /^(Language|Langue|اللغة)$/ }).click();
    await page.getByRole("option", { name: labels[language] }).click();
    const dir = language === "ar" ? "rtl" : "ltr";
    await page.waitForFunction((d) => document.documentElement.dir === d, dir, { timeout: 5000 });
  }

  async close() {
    await this.browser?.close();
    await this.program?.cleanup();
  }
}

async function signIn(page, account) {
  await page.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
  const other = page.getByRole("button", { name: "Use another account" });
  if (await other.count()) await other.click();
  await page.getByLabel("Username").fill(account.username);
  await page.getByLabel("Password").fill(account.password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

// Starts the program, sets it up as the clinic's server station, signs the administrator
// in on the manager's dashboard and creates the three other accounts. `programOptions` and
// `browserOptions` go to startProgram and launchChromium (to start both in a namespace).
// `account` ({id, apiKey}) is the clinic account the station is set up with (a placeholder
// by default), `admin` its first administrator and `accounts` the others made after it.
export async function setUpServerStation({
  viewport = { width: 1280, height: 720 },
  programOptions = {},
  browserOptions = {},
  account = { id: "acct-e2e-0001", apiKey: "e2e-api-key-0123456789abcdef" },
  admin = kAdmin,
  accounts = kAccounts,
} = {}) {
  await mkdir(artefacts, { recursive: true });
  const program = await startProgram(programOptions);
  let browser;
  try {
    browser = await launchChromium({ viewport, ...browserOptions });
    const page = await browser.newPage();
    const station = new Station(program, browser, page);
    await page.goto(program.url, { waitUntil: "load" });
    await page.waitForURL((url) => url.pathname === "/onboarding", { timeout: 20000 });

    await station.call("SetSecret", "account_id", account.id);
    await station.call("SetSecret", "api_key", account.apiKey);
    await station.call("SetSecret", "server_mode", "server");
    const made = await station.call("CreateFirstAdmin", {
      fullName: admin.fullName,
      username: admin.username,
      password: admin.password,
    });
    if (!made?.success) throw new Error(`CreateFirstAdmin answered ${JSON.stringify(made)}`);
    const business = await station.call("CreateOrUpdateBusiness", { name: "Cabinet Belkacem", wilaya: 16 });
    if (!business?.success) throw new Error(`CreateOrUpdateBusiness answered ${JSON.stringify(business)}`);
    await station.call("SetStorage", "hasAdmin", true);
    await station.call("SetStorage", "onboarding_completed", true);

    // The start page now connects as the server and opens the login page.
    await page.goto(program.url, { waitUntil: "load" });
    await signIn(page, admin);
    await page.waitForURL((url) => url.pathname === "/manager/dashboard", { timeout: 20000 });
    await page.getByTestId("role-frame").waitFor();

    for (const other of Object.values(accounts)) {
      await station.apiOk("POST", "staff/upsert", {
        fullName: other.fullName,
        username: other.username,
        password: other.password,
        roleName: other.role,
      });
    }
    return station;
  } catch (e) {
    await browser?.close();
    await program.cleanup();
    throw e;
  }
}

// A second window of the same program (the same station), signed in as `account`: it
// starts at the start page, which finds the server running, and logs in.
export async function openSecondWindow(station, account = kAdmin) {
  const page = await station.browser.newPage();
  await page.goto(station.program.url, { waitUntil: "load" });
  await signIn(page, account);
  await page.getByTestId("role-frame").waitFor({ timeout: 20000 });
  return page;
}

// The window of `page` opened again: the start page connects as before, and `account`
// signs in once more.
export async function reopenWindow(station, page = station.page, account = kAdmin) {
  await page.goto(station.program.url, { waitUntil: "load" });
  await signIn(page, account);
  await page.getByTestId("role-frame").waitFor({ timeout: 20000 });
}

// The test function of a file whose steps depend on each other: after a failure the later
// steps are skipped, and the failing one first calls `onFailure` (its screenshots).
export function orderedSteps(onFailure) {
  let failed = "";
  return (name, fn) =>
    nodeTest(name, async (t) => {
      if (failed) return t.skip(`after the failure of "${failed}"`);
      try {
        await fn(t);
      } catch (e) {
        failed = name;
        await onFailure().catch(() => undefined);
        throw e;
      }
    });
}

// A PNG drawn row by row: `colourOf(y)` gives the [r, g, b] of every pixel of row y.
export function pngImage(width, height, colourOf) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "ascii");
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    const colour = colourOf(y);
    for (let x = 0; x < width; x++) row.set(colour, 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Every animation of the page has ended (a dialog's opening among them), so a screenshot
// shows it whole.
export function settled(page) {
  return page.waitForFunction(() => document.getAnimations().length === 0, null, { timeout: 5000 }).catch(() => undefined);
}

// A day and time typed into the interface's booking field as a clinic types them: the day
// first (dd/mm/yyyy) under the field's label, then the 24-hour time. `at` is a local Date.
export async function fillDateTime(scope, label, at) {
  const pad = (n) => String(n).padStart(2, "0");
  await scope.getByLabel(label, { exact: true }).fill(`${pad(at.getDate())}/${pad(at.getMonth() + 1)}/${at.getFullYear()}`);
  await scope.getByTestId("datetime-time").fill(`${pad(at.getHours())}:${pad(at.getMinutes())}`);
}
