// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { entityKey } from "../../live/entities";
import { roleAccessStore } from "../../nav/access";
import { queryClient } from "../../state/queryClient";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { AccountSection } from "./AccountSection";
import { ClinicSection } from "./ClinicSection";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  roleAccessStore.set({ keysByRole: {}, loaded: false });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "karim", employeeNumber: 19955, fullName: "Karim H.", role: { id: 2, name: "manager", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  queryClient.clear();
});
afterEach(cleanup);

describe("the account section", () => {
  it("checks before sending, then saves the details and updates the signed-in user", async () => {
    const posts: { route: string; body: unknown }[] = [];
    fakeProgram({
      MakeGetRequest: () => ({ status: 404, error: "not found" }),
      MakePostRequest: (url, body) => {
        posts.push({ route: route(url), body });
        if (route(url) === "auth/change-password") return { status: 400, error: "invalid credentials", message: "Current password is incorrect" };
        return { status: 200, data: { uuid: "e1", username: "karim.h", fullName: "Karim Haddad", phoneNumber: "0550" } };
      },
    });
    renderAt("/manager/settings", <AccountSection />);
    await screen.findByTestId("account-no-identity");
    const details = screen.getByTestId("account-details");
    fireEvent.change(within(details).getByLabelText(/^Full name/), { target: { value: " " } });
    fireEvent.click(within(details).getByRole("button", { name: "Save details" }));
    await within(details).findByText("Enter a name and a username");
    expect(posts).toEqual([]);

    fireEvent.change(within(details).getByLabelText(/^Full name/), { target: { value: "Karim Haddad" } });
    fireEvent.change(within(details).getByLabelText(/^Username/), { target: { value: "karim.h" } });
    fireEvent.click(within(details).getByRole("button", { name: "Save details" }));
    await waitFor(() => expect(sessionStore.get().user?.fullName).toBe("Karim Haddad"));
    expect(posts[0]).toEqual({ route: "auth/update-details", body: { uuid: "e1", username: "karim.h", fullName: "Karim Haddad", phoneNumber: "" } });

    const password = screen.getByTestId("account-password");
    fireEvent.change(within(password).getByLabelText("Current password"), { target: { value: "old-pass" } });
    fireEvent.change(within(password).getByLabelText("New password"), { target: { value: "1234567" } });
    fireEvent.click(within(password).getByRole("button", { name: "Change password" }));
    await within(password).findByTestId("account-password-error");
    expect(within(password).getByTestId("account-password-error").textContent).toBe("Enter a new password of at least 8 characters");
    expect(posts).toHaveLength(1);

    fireEvent.change(within(password).getByLabelText("New password"), { target: { value: "12345678" } });
    fireEvent.click(within(password).getByRole("button", { name: "Change password" }));
    await within(password).findByText("Current password is incorrect");
    expect(posts[1]).toEqual({ route: "auth/change-password", body: { uuid: "e1", currentPassword: "old-pass", newPassword: "12345678" } });
  }, 30000);

  it("goes on with the token a password change answers, which replaces the ended one", async () => {
    const secrets = new Map([["accessToken", "before-change"], ["serverAuthToken", "station"]]);
    fakeProgram(
      {
        MakeGetRequest: () => ({ status: 404, error: "not found" }),
        MakePostRequest: () => ({ status: 200, message: "Password changed successfully", data: { uuid: "e1", token: "after-change" } }),
      },
      secrets,
    );
    renderAt("/manager/settings", <AccountSection />);
    const password = await screen.findByTestId("account-password");
    fireEvent.change(within(password).getByLabelText("Current password"), { target: { value: "old-pass" } });
    fireEvent.change(within(password).getByLabelText("New password"), { target: { value: "12345678" } });
    fireEvent.click(within(password).getByRole("button", { name: "Change password" }));
    await waitFor(() => expect(secrets.get("accessToken")).toBe("after-change"));
  }, 30000);
});

describe("the practitioner identity of the account", () => {
  it("saves the linked profile under its uuid, and refuses 71 years of experience before sending", async () => {
    const posts: { route: string; body: Record<string, unknown> }[] = [];
    fakeProgram({
      MakeGetRequest: (url) =>
        route(url) === "practitioners/me"
          ? { status: 200, data: { uuid: "p1", fullName: "Karim Haddad", employeeUuid: "e1", specialty: "Cardiologie", isActive: true, createdAt: "", updatedAt: "" } }
          : { status: 404, error: "not found" },
      MakePostRequest: (url, body) => {
        posts.push({ route: route(url), body: body as Record<string, unknown> });
        return { status: 200, data: { uuid: "p1", fullName: "Karim Haddad", isActive: true } };
      },
    });
    renderAt("/manager/settings", <AccountSection />);
    const identity = await screen.findByTestId("account-identity");
    const years = await within(identity).findByLabelText("Years of experience");
    fireEvent.change(years, { target: { value: "71" } });
    fireEvent.click(within(identity).getByRole("button", { name: "Save profile" }));
    await within(identity).findByTestId("account-identity-error");
    expect(posts).toEqual([]);
    fireEvent.change(years, { target: { value: "70" } });
    fireEvent.click(within(identity).getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(posts).toHaveLength(1));
    expect(posts[0]).toMatchObject({ route: "practitioners/upsert", body: { uuid: "p1", fullName: "Karim Haddad", specialty: "Cardiologie", yearsOfExperience: 70 } });
  }, 30000);
});

describe("the clinic section", () => {
  it("refuses a blank name before sending, then sends back the uuid and the fields read", async () => {
    const posts: { route: string; body: Record<string, unknown> }[] = [];
    fakeProgram({
      MakeGetRequest: (url) =>
        route(url) === "business/details"
          ? { status: 200, data: { uuid: "b1", name: "Cabinet Belkacem", wilaya: 16, nif: "000016001234567", createdAt: "", updatedAt: "" } }
          : { status: 404, error: "not found" },
      MakePostRequest: (url, body) => {
        posts.push({ route: route(url), body: body as Record<string, unknown> });
        return { status: 200, data: { ...(body as object), createdAt: "", updatedAt: "" } };
      },
    });
    renderAt("/manager/settings", <QueryClientProvider client={queryClient}><ClinicSection /></QueryClientProvider>);
    const name = await screen.findByLabelText(/^Clinic name\s*\*?$/);
    expect(screen.getByTestId("clinic-saved-name").textContent).toBe("Cabinet Belkacem");
    fireEvent.change(name, { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByTestId("clinic-form-error");
    expect(screen.getByTestId("clinic-form-error").textContent).toBe("The clinic name is required");
    expect(posts).toEqual([]);

    fireEvent.change(name, { target: { value: "Cabinet Belkacem-Ouali" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(posts).toHaveLength(1));
    expect(posts[0]).toEqual({ route: "business/upsert", body: { uuid: "b1", name: "Cabinet Belkacem-Ouali", nif: "000016001234567", wilaya: 16 } });
  }, 30000);

  it("follows the record another station saves while nothing is typed, and shows a refused read as sent", async () => {
    fakeProgram({ MakeGetRequest: () => ({ status: 200, data: { uuid: "b1", name: "Cabinet Belkacem" } }) });
    renderAt("/manager/settings", <QueryClientProvider client={queryClient}><ClinicSection /></QueryClientProvider>);
    await waitFor(() => expect(screen.getByTestId("clinic-saved-name").textContent).toBe("Cabinet Belkacem"));
    queryClient.setQueryData(entityKey("business"), { uuid: "b1", name: "Cabinet El Amel" });
    await waitFor(() => expect(screen.getByTestId("clinic-saved-name").textContent).toBe("Cabinet El Amel"));
    // The form takes the new record in the render after the one that shows it as saved.
    await waitFor(() => expect((screen.getByLabelText(/^Clinic name\s*\*?$/) as HTMLInputElement).value).toBe("Cabinet El Amel"));
    cleanup();
    queryClient.clear();
    fakeProgram({ MakeGetRequest: () => ({ status: 500, error: "database is locked" }) });
    renderAt("/manager/settings", <QueryClientProvider client={queryClient}><ClinicSection /></QueryClientProvider>);
    await within(await screen.findByTestId("clinic-error")).findByText("database is locked");
  }, 30000);
});
