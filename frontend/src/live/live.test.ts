import { describe, expect, it } from "vitest";
import { allowedKeys, roleAccessStore } from "../nav/access";
import { queryClient } from "../state/queryClient";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";
import { entityKey } from "./entities";
import { callNextStore, handleMessage } from "./live";

const signIn = (role: string) =>
  sessionStore.set({ authenticated: true, user: { id: 1, uuid: "u", username: "x", employeeNumber: 1, fullName: "X", role: { id: 1, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" } });

describe("live messages", () => {
  it("a role access change replaces the role's keys at once", () => {
    roleAccessStore.set({ keysByRole: { doctor: ["dashboard", "patients"] }, loaded: true });
    handleMessage("role_nav_access:upsert", { roleName: "doctor", navKeys: ["billing"] });
    expect(allowedKeys(roleAccessStore.get(), "doctor")).toEqual(new Set(["billing"]));
  });

  it("the call of the next patient opens the dialog on an assistant's window only", () => {
    const call = { uuid: "ap1", patientName: "Karim B.", practitionerName: "Dr Salhi" };
    signIn("doctor");
    handleMessage("call_next_patient", call);
    expect(callNextStore.get().call).toBeNull();
    signIn("assistant");
    handleMessage("call_next_patient", call);
    expect(callNextStore.get().call).toEqual(call);
  });

  it("presence sets the online count and new notifications of known kinds join the list", () => {
    handleMessage("presence:count", { count: 3 });
    expect(stationStore.get().onlineCount).toBe(3);
    queryClient.setQueryData(entityKey("notifications"), [{ uuid: "n1" }]);
    handleMessage("notification:new", { uuid: "n2", type: "missed_appointment" });
    handleMessage("notification:new", { uuid: "n3", type: "something_else" });
    expect(queryClient.getQueryData(entityKey("notifications"))).toEqual([{ uuid: "n2", type: "missed_appointment" }, { uuid: "n1" }]);
  });
});
