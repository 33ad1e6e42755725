// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { emitEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { TemplatesPage } from "./TemplatesPage";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kNadia = { uuid: "0193abcd-0000-7000-8000-00000000b001", fullName: "Nadia Ferhat", isActive: true };

function signIn() {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "me", username: "karim", employeeNumber: 2, fullName: "Karim H.", role: { id: 2, name: "manager", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}
afterEach(cleanup);

function answerGet(url: unknown) {
  const path = route(url);
  if (path.startsWith("practitioners/list")) return { status: 200, data: { practitioners: [kNadia] } };
  if (path.startsWith("document-templates/list")) return { status: 200, data: [] };
  if (path.startsWith("prescription-templates/")) return { status: 200, data: { practitionerUuid: kNadia.uuid, mode: "letterhead", templateId: "classic", fields: {}, grayscale: false, watermark: { visible: false } } };
  return { status: 404, error: "not found" };
}

function server() {
  return fakeProgram({
    MakeGetRequest: answerGet,
    MakePostRequest: () => ({ status: 200, data: {} }),
  });
}

describe("the templates page refuses before any call", () => {
  it("a template without name or body", async () => {
    signIn();
    const program = server();
    renderAt("/manager/templates?tab=documents", <TemplatesPage />);
    await screen.findByTestId("templates-empty");
    fireEvent.click(screen.getByTestId("templates-add"));
    const editor = await screen.findByTestId("template-editor");
    fireEvent.click(within(editor).getByTestId("template-save"));
    await within(editor).findByText("Name is required");
    within(editor).getByText("Body is required");
    expect(program.called("MakePostRequest")).toHaveLength(0);
  });

  it("a design whose accent colour is no hex code", async () => {
    signIn();
    const program = server();
    renderAt("/manager/templates?tab=prescription", <TemplatesPage />);
    await screen.findByTestId("design-editor");
    const accent = within(screen.getByTestId("design-tab")).getByPlaceholderText("#176773");
    fireEvent.change(accent, { target: { value: "#12345" } });
    fireEvent.click(screen.getByTestId("design-save"));
    await screen.findByText("Accent color must be a hex code like #176773");
    await waitFor(() => expect(program.called("MakeGetRequest").length).toBeGreaterThan(0));
    expect(program.called("MakePostRequest")).toHaveLength(0);
  });
});

describe("the prescription design and the changes of other stations", () => {
  const kWarning = "This design was changed on another station";

  it("takes the echo of its own save, arriving before the save's answer, as no other station's change", async () => {
    signIn();
    fakeProgram({
      MakeGetRequest: answerGet,
      MakePostRequest: (_url, body) => {
        // The server tells every window, this one included, before it answers.
        emitEntityChange("prescription_template:upsert", body);
        return { status: 200, data: body };
      },
    });
    renderAt("/manager/templates?tab=prescription", <TemplatesPage />);
    await screen.findByTestId("design-editor");
    const accent = () => within(screen.getByTestId("design-tab")).getByPlaceholderText("#176773");
    fireEvent.change(accent(), { target: { value: "#123456" } });
    fireEvent.click(screen.getByTestId("design-save"));
    await screen.findByText("Prescription design saved");
    expect(screen.queryByText(kWarning)).toBeNull();

    // Unsaved changes here, and another station's different design: that one is told.
    fireEvent.change(accent(), { target: { value: "#654321" } });
    emitEntityChange("prescription_template:upsert", {
      practitionerUuid: kNadia.uuid, mode: "letterhead", templateId: "minimal", fields: {}, grayscale: false, watermark: { visible: false },
    });
    await screen.findByText(kWarning);
  });
});
