// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { fakeProgram, renderAt } from "../testing/dom";
import { SupportChat } from "../components/SupportChat";
import { StartPage } from "./Start";

afterEach(cleanup);

const where = () => screen.getByTestId("location").textContent;

describe("start page", () => {
  it.each([
    [7, 0],
    ["2", 0],
    [3, 3],
  ])("a station not set up with onboarding_step %j opens the set-up at step %j", async (stored, expected) => {
    const program = fakeProgram({}, new Map(), new Map<string, unknown>([["onboarding_step", stored]]));
    renderAt("/", <StartPage />);
    await waitFor(() => expect(where()).toBe("/onboarding"));
    expect(program.storage.get("onboarding_step")).toBe(expected);
    expect(program.called("StartServer")).toHaveLength(0);
    expect(program.called("DiscoverServers")).toHaveLength(0);
  });

  it("a set-up station whose credentials are missing opens their form again before connecting", async () => {
    const program = fakeProgram({}, new Map([["server_mode", "server"]]), new Map<string, unknown>([["onboarding_completed", true]]));
    renderAt("/", <StartPage />);
    await waitFor(() => expect(where()).toBe("/onboarding"));
    expect(program.called("StartServer")).toHaveLength(0);
  });

  it("a workstation whose server runs another version shows the mismatch without Change Setup Mode", async () => {
    fakeProgram(
      {
        DiscoverServers: () => [{ server_id: "s", address: "10.0.0.2:14678", port: 14678, host: "10.0.0.2", version: "1.1.0", last_seen: "", is_online: true }],
        PerformHandshake: () => Promise.reject(new Error("handshake refused")),
      },
      new Map([
        ["server_mode", "client"],
        ["account_id", "a"],
        ["api_key", "k"],
      ]),
    );
    renderAt("/", <StartPage />);
    await screen.findByText("App versions don't match");
    expect(screen.getByText(/1\.0\.17.*1\.1\.0/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try Again" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Change Setup Mode" })).toBeNull();
  });

  it("a server station that cannot start shows its error screen with both buttons", async () => {
    fakeProgram(
      { StartServer: () => Promise.reject(new Error("address in use")) },
      new Map([
        ["server_mode", "server"],
        ["account_id", "a"],
        ["api_key", "k"],
      ]),
    );
    renderAt("/", <StartPage />);
    await screen.findByText("Couldn't start as the clinic server");
    expect(screen.getByText("address in use")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Change Setup Mode" })).toBeTruthy();
  });

  it("Contact Support opens the chat with the error screen's title only", async () => {
    fakeProgram(
      { StartServer: () => Promise.reject(new Error("address in use")), GetSupportChat: () => Promise.reject(new Error("offline")) },
      new Map([
        ["server_mode", "server"],
        ["account_id", "a"],
        ["api_key", "k"],
      ]),
    );
    renderAt("/", <><StartPage /><SupportChat /></>);
    fireEvent.click(await screen.findByRole("button", { name: "Contact Support" }));
    const box = await screen.findByRole("textbox", { name: "Write to support" });
    expect((box as HTMLTextAreaElement).value).toBe("Couldn't start as the clinic server");
  });
});
