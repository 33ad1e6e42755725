// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";
import { fakeProgram, renderAt } from "../testing/dom";
import { LoginPage } from "./Login";

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const employee = (role: string) => ({ id: 1, uuid: "e1", username: "amina", role: { id: 2, name: role, created_at: "" } });

function relay(answer: unknown) {
  const posts: unknown[] = [];
  return {
    posts,
    methods: {
      MakePostRequest: (_url: unknown, body: unknown) => {
        posts.push(body);
        return answer;
      },
      MakeGetRequest: () => ({ status: 404, error: "not found" }),
    },
  };
}

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({ authenticated: false, user: null, sessionExpired: false });
});
afterEach(cleanup);

describe("login", () => {
  it("sends the user name trimmed and lower-cased, keeps it as typed in the saved list and lands by role", async () => {
    const r = relay({ status: 200, data: { token: "emp-tok", employee: employee("doctor") } });
    const program = fakeProgram(r.methods);
    renderAt("/auth/login", <LoginPage />);
    type("Username", "  Amina ");
    type("Password", "secret1");
    fireEvent.click(screen.getByLabelText("Remember me"));
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(screen.getByTestId("location").textContent).toBe("/doctor/dashboard"));
    expect(r.posts[0]).toEqual({ username: "amina", password: "secret1" });
    expect(program.secrets.get("accessToken")).toBe("emp-tok");
    expect(JSON.parse(program.secrets.get("saved_users_list")!)).toEqual([{ username: "  Amina " }]);
    expect(program.secrets.get("remember_me")).toBe("true");
    expect(sessionStore.get().authenticated).toBe(true);
    expect(program.called("WindowMaximise")).toHaveLength(1);
  });

  it.each([
    [{ status: 401, message: "Invalid username or password", error: "invalid credentials" }, "Invalid username or password"],
    [{ status: 500, error: "Network request failed" }, "Failed to login"],
    [{ status: 200, data: { token: "" } }, "no data returned"],
  ])("a refused login shows its message (%j)", async (answer, shown) => {
    fakeProgram(relay(answer).methods);
    renderAt("/auth/login", <LoginPage />);
    type("Username", "amina");
    type("Password", "secret1");
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect((await screen.findByTestId("login-error")).textContent).toBe(shown);
    expect(sessionStore.get().authenticated).toBe(false);
  });

  it("checks the lengths before sending", async () => {
    const r = relay({ status: 200 });
    fakeProgram(r.methods);
    renderAt("/auth/login", <LoginPage />);
    type("Username", "amina");
    type("Password", "abc");
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect((await screen.findByTestId("login-error")).textContent).toBe("Password must be at least 4 characters long");
    expect(r.posts).toHaveLength(0);
  });

  it("with remember-me on, preselects the saved user and asks only for the password", async () => {
    fakeProgram(
      {},
      new Map([
        ["remember_me", "true"],
        ["saved_credentials", JSON.stringify({ username: "Amina" })],
        ["saved_users_list", JSON.stringify([{ username: "Amina" }])],
      ]),
    );
    renderAt("/auth/login", <LoginPage />);
    expect((await screen.findByTestId("selected-user")).textContent).toBe("Amina");
    expect(screen.queryByLabelText("Username")).toBeNull();
    expect(screen.getByLabelText("Password")).toBeTruthy();
  });
});
