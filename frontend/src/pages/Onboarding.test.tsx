// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fakeProgram, renderAt } from "../testing/dom";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";
import { OnboardingPage } from "./Onboarding";

// A field by its label, the required mark aside.
const input = (label: string) =>
  screen.getByLabelText(new RegExp(`^${label}\\s*\\*?$`)) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(input(label), { target: { value } });
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
// The step's banner holding a text, once it shows.
const banner = async (text: string) => within(await screen.findByTestId("step-error")).findByText(text);
const marked = (label: string) => input(label).getAttribute("aria-invalid") === "true";

const server = { server_id: "s1", address: "10.0.0.2:14678", port: 14678, host: "10.0.0.2", version: "1.0.17", last_seen: "", is_online: true };

beforeEach(() => stationStore.set({ server: null, stationIsServer: false }));
afterEach(cleanup);

describe("set-up, device step", () => {
  // [the cloud service's verdict and text, what the step says, whether the credentials are kept]
  const checks: [{ verdict: string; error: string }, string, boolean][] = [
    [{ verdict: "accepted", error: "" }, "The cloud service accepted this account.", true],
    [
      { verdict: "unchecked", error: "no cloud service is set up for this program" },
      "The account could not be checked now: no cloud service is set up for this program. It is kept, and used once the cloud service can be reached.",
      true,
    ],
    [{ verdict: "refused", error: "invalid API key" }, "The cloud service refused this account: invalid API key", false],
  ];
  it.each(checks)("asks for the clinic account's credentials first, checks them (%j) and says so", async (check, said, kept) => {
    const program = fakeProgram({ CheckCloudAccount: () => check });
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByText("Clinic account");
    expect(screen.getByText(/come with the clinic's subscription/)).toBeTruthy();
    // Pairing needs the account, so the step offers no way past it.
    expect(screen.getByTestId("account-not-skippable").textContent).toMatch(/cannot be skipped/);
    expect(screen.queryByRole("button", { name: /skip/i })).toBeNull();
    click("Continue");
    await banner("Please enter the account ID and API key.");
    expect(marked("Account ID")).toBe(true);
    expect(marked("API key")).toBe(true);
    expect(program.called("CheckCloudAccount")).toHaveLength(0);
    type("Account ID", " acc-7 ");
    type("API key", "key-secret");
    click("Continue");
    if (kept) {
      await screen.findByText("Main clinic computer");
      expect(screen.getByTestId("account-check").textContent).toBe(said);
      expect(program.secrets.get("account_id")).toBe("acc-7");
      expect(program.secrets.get("api_key")).toBe("key-secret");
    } else {
      await banner(said);
      expect(program.secrets.has("account_id")).toBe(false);
      expect(program.secrets.has("api_key")).toBe(false);
    }
    expect(program.called("CheckCloudAccount").map((c) => c.args)).toEqual([["acc-7", "key-secret"]]);
    expect(program.called("SetSecret").some((c) => c.args[0] === "server_mode")).toBe(false);
  });

  // [the stored account id, what the field holds once it has been read]
  it.each([
    [null, "acc-7"],
    ["acc-stored", "acc-7"],
  ])("an account id typed before the stored one (%s) has been read is kept", async (stored, held) => {
    let release = () => {};
    const read = new Promise<void>((resolve) => (release = resolve));
    // The first read asks whether the step is needed; the form's own read is held back.
    let reads = 0;
    fakeProgram({
      GetSecret: async (k) => {
        if (k !== "account_id") throw new Error("secret not found");
        if (++reads > 1) await read;
        if (stored === null) throw new Error("secret not found");
        return stored;
      },
    });
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByText("Clinic account");
    type("Account ID", "acc-7");
    release();
    await read;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(input("Account ID").value).toBe(held);
  });

  it("a workstation pairs, completes the set-up and goes to login without an administrator or clinic", async () => {
    const secrets = new Map([
      ["account_id", "acc"],
      ["api_key", "key"],
      ["server_mode", "client"],
    ]);
    const program = fakeProgram(
      { DiscoverServers: () => [{ ...server, is_online: false, server_id: "old" }, server], PerformHandshake: () => ({ token: "tok" }) },
      secrets,
      new Map<string, unknown>([["onboarding_step", 0]]),
    );
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByText("Additional workstation");
    expect((screen.getByLabelText("Additional workstation") as HTMLInputElement).checked).toBe(true);
    click("Continue");
    await waitFor(() => expect(screen.getByTestId("location").textContent).toBe("/auth/login"));
    expect(program.called("PerformHandshake")[0].args).toEqual(["10.0.0.2:14678"]);
    expect(secrets.get("serverAuthToken")).toBe("tok");
    expect(JSON.parse(secrets.get("knownServerIPs")!)).toEqual(["10.0.0.2"]);
    expect(program.storage.get("onboarding_completed")).toBe(true);
    expect(program.storage.has("onboarding_step")).toBe(false);
    for (const m of ["CreateFirstAdmin", "CreateOrUpdateBusiness", "CreateOrUpdateStation", "StartServer"]) {
      expect(program.called(m), m).toHaveLength(0);
    }
  });

  // [the set-up's own mark, the administrator the restored data holds, what the confirmation
  // says, whether the administrator step is then passed over]
  it.each([
    [false, { id: 1, uuid: "e1", username: "amina.admin" }, /onto this computer\.$/, true],
    [true, null, /saves on every station of the clinic pause/, false],
  ])("restores from the cloud at the first step (set up before: %s); a restored administrator passes over its step", async (setUp, admin, said, passed) => {
    const storage = new Map<string, unknown>([["onboarding_step", 0], ...(setUp ? [["onboarding_completed", true] as [string, unknown]] : [])]);
    const program = fakeProgram(
      {
        CheckCloudRestoreAvailable: () => true,
        RestoreFromCloud: () => undefined,
        CheckAdminSetup: () => ({ success: true, message: admin ? "Admin found" : "No admin found", data: admin }),
      },
      new Map([["account_id", "acc"], ["api_key", "key"]]),
      storage,
    );
    renderAt("/onboarding", <OnboardingPage />);
    fireEvent.click(await screen.findByTestId("setup-restore-cloud"));
    expect((await screen.findByTestId("cloud-restore-confirm-text")).textContent).toMatch(said);
    fireEvent.click(screen.getByTestId("cloud-restore-start"));
    await screen.findByTestId("cloud-restore-done");
    expect(program.called("RestoreFromCloud")).toHaveLength(1);
    expect(storage.get("hasAdmin") === true).toBe(passed);
  });

  it("a workstation that finds no server shows why and stores no progress", async () => {
    const program = fakeProgram(
      { DiscoverServers: () => [] },
      new Map([
        ["account_id", "acc"],
        ["api_key", "key"],
        ["server_mode", "client"],
      ]),
    );
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByText("Additional workstation");
    click("Continue");
    await screen.findByText("Could not find a clinic server on the network");
    expect(program.storage.has("onboarding_completed")).toBe(false);
  });
});

describe("set-up, administrator and clinic steps", () => {
  it("refuses an administrator password under 8 characters before calling the program", async () => {
    const program = fakeProgram({}, new Map(), new Map<string, unknown>([["onboarding_step", 1]]));
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByTestId("onboarding-step-1");
    type("Full name", "Amina Haddad");
    type("Username", "amina");
    type("Password", "1234567");
    click("Continue");
    await banner("Password must be at least 8 characters");
    expect(marked("Password")).toBe(true);
    expect(marked("Username")).toBe(false);
    type("Username", "am");
    type("Password", "12345678");
    click("Continue");
    await banner("Please complete the required administrator fields.");
    expect(marked("Username")).toBe(true);
    expect(marked("Password")).toBe(false);
    expect(program.called("CreateFirstAdmin")).toHaveLength(0);
  });

  it("shows the password rule before it is broken", async () => {
    fakeProgram({}, new Map(), new Map<string, unknown>([["onboarding_step", 1]]));
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByTestId("onboarding-step-1");
    expect(screen.getByText("At least 8 characters")).toBeTruthy();
    expect(screen.queryByTestId("step-error")).toBeNull();
  });

  it("sends the administrator's phone without the spaces typed in it and marks a refused field", async () => {
    const program = fakeProgram(
      { CreateFirstAdmin: () => ({ success: false, message: "This username is already taken" }) },
      new Map(),
      new Map<string, unknown>([["onboarding_step", 1]]),
    );
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByTestId("onboarding-step-1");
    type("Full name", "Amina Haddad");
    type("Username", "amina");
    type("Password", "12345678");
    type("Phone number", " 0555 12 34 56 ");
    click("Continue");
    await banner("This username is already taken");
    expect(program.called("CreateFirstAdmin")[0].args[0]).toMatchObject({ phoneNumber: "0555123456" });
    expect(marked("Username")).toBe(true);
    expect(marked("Phone number")).toBe(false);
  });

  it("creates the administrator, signs in as it and saves its practitioner profile under its name", async () => {
    stationStore.set({ server: { ...server, server_id: "self", address: "127.0.0.1:14678" } });
    const admin = { id: 1, uuid: "adm-1", username: "amina", employeeNumber: 19954, fullName: "Amina Haddad", email: null, role: { id: 1, name: "admin", created_at: "" }, isActive: true, roleName: "admin", createdAt: "", updatedAt: "" };
    const posts: [string, unknown][] = [];
    const program = fakeProgram(
      {
        CreateFirstAdmin: () => ({ success: true, message: "ok", data: { admin, accessToken: "adm-tok", tokenType: "Bearer", expiresIn: 86400 } }),
        MakePostRequest: (url, body) => {
          posts.push([url as string, body]);
          return { status: 200, data: {} };
        },
      },
      new Map(),
      new Map<string, unknown>([["onboarding_step", 1]]),
    );
    renderAt("/onboarding", <OnboardingPage />);
    await screen.findByTestId("onboarding-step-1");
    type("Full name", " Amina Haddad ");
    type("Username", " Amina ");
    type("Password", "12345678");
    click("Continue");
    await screen.findByTestId("onboarding-step-2");
    expect(program.called("CreateFirstAdmin")[0].args[0]).toEqual({ fullName: "Amina Haddad", username: "amina", password: "12345678" });
    expect(program.secrets.get("accessToken")).toBe("adm-tok");
    expect(program.storage.get("hasAdmin")).toBe(true);
    expect(sessionStore.get()).toMatchObject({ authenticated: true, user: { uuid: "adm-1" } });
    expect(program.storage.get("onboarding_step")).toBe(2);
    expect(posts).toEqual([["https://127.0.0.1:14678/api/v1/practitioners/upsert", { fullName: "Amina Haddad", employeeUuid: "adm-1" }]]);
  });

  it("sends back the clinic uuid it read and shows the server's phone rule as it comes", async () => {
    const program = fakeProgram(
      {
        GetBusinessDetails: () => ({ success: true, data: { uuid: "biz-1", name: "Clinique Nour", wilaya: 16 } }),
        CreateOrUpdateBusiness: () => ({ success: false, error: "Phone number must be at most 15 characters" }),
      },
      new Map(),
      new Map<string, unknown>([["onboarding_step", 2]]),
    );
    renderAt("/onboarding", <OnboardingPage />);
    await waitFor(() => expect(input("Clinic name").value).toBe("Clinique Nour"));
    type("Phone number", "12345678");
    click("Continue");
    await banner("Please check the required clinic details.");
    expect(marked("Phone number")).toBe(true);
    expect(marked("Clinic name")).toBe(false);
    expect(program.called("CreateOrUpdateBusiness")).toHaveLength(0);
    // A landline's nine digits pass, typed with their spaces.
    type("Phone number", "021 23 45 67");
    click("Continue");
    await banner("Phone number must be at most 15 characters");
    expect(marked("Phone number")).toBe(true);
    expect(program.called("CreateOrUpdateBusiness")[0].args[0]).toEqual({
      uuid: "biz-1",
      name: "Clinique Nour",
      wilaya: 16,
      phoneNumber: "021234567",
    });
    expect(program.storage.get("onboarding_step")).toBe(2);
  });
});

describe("set-up, going back", () => {
  // [the step shown, whether this set-up made the administrator, the step Back leads to]
  it.each([
    [2, false, 1],
    [2, true, 0],
    [3, false, 2],
    [4, true, 3],
  ])("from step %i (administrator made: %s) Back leads to step %i", async (from, hasAdmin, to) => {
    const program = fakeProgram(
      {
        GetBusinessDetails: () => ({ success: true, data: null }),
        GetDeviceID: () => ({ machine_id: "m-1" }),
        GetStationByUUID: () => ({ success: false, error: "not found" }),
        ListPrinters: () => [],
      },
      new Map([
        ["account_id", "acc"],
        ["api_key", "key"],
      ]),
      new Map<string, unknown>([
        ["onboarding_step", from],
        ["hasAdmin", hasAdmin],
      ]),
    );
    renderAt("/onboarding", <OnboardingPage />);
    fireEvent.click(await screen.findByTestId("onboarding-back"));
    await screen.findByTestId(`onboarding-step-${to}`);
    expect(program.storage.get("onboarding_step")).toBe(to);
  });
});
