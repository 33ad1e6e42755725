// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { fakeProgram, renderAt, type Handler } from "../testing/dom";
import { RestoreIncidentDialog } from "./RestoreIncidentDialog";

afterEach(cleanup);

function show(incident: unknown, methods: Record<string, Handler> = {}, serverStation = true) {
  const program = fakeProgram({ GetPendingRestoreIncident: () => ({ success: true, message: "Checked", data: incident }), ...methods });
  renderAt("/manager/dashboard", <RestoreIncidentDialog serverStation={serverStation} frameKey="employee-1" />);
  return program;
}

describe("the notice of a restore that stopped", () => {
  it.each([
    ["uploads", { present: true, kind: "uploads", error: "no space left on device" }, true],
    ["without a kind", { present: true, error: "no space left on device" }, true],
    ["not applied", { present: true, kind: "not_applied", error: "the staged backup changed after it was selected; restore was stopped" }, false],
  ])("%s shows its error, with Retry only for the images", async (_name, incident, retry) => {
    show(incident);
    const dialog = await screen.findByTestId("restore-incident");
    expect(screen.getByText("The last restore didn't fully complete")).toBeTruthy();
    expect(screen.getByTestId("restore-incident-error").textContent).toBe(incident.error);
    expect(dialog.getAttribute("data-kind")).toBe((incident as { kind?: string }).kind ?? "uploads");
    expect(screen.queryByTestId("restore-incident-retry") !== null).toBe(retry);
    expect(screen.getByTestId("restore-incident-dismiss")).toBeTruthy();
  });

  it("Dismiss clears it", async () => {
    const program = show({ present: true, kind: "not_applied", error: "x" }, { DismissRestoreIncident: () => ({ success: true, message: "Dismissed", data: "" }) });
    fireEvent.click(await screen.findByTestId("restore-incident-dismiss"));
    await waitFor(() => expect(screen.queryByTestId("restore-incident")).toBeNull());
    expect(program.called("DismissRestoreIncident")).toHaveLength(1);
  });

  it("a failed retry stays with its message and details", async () => {
    show({ present: true, kind: "uploads", error: "x" }, { RetryRestoreUploads: () => ({ success: false, message: "Still couldn't restore the uploads", error: "rename images: device or resource busy", data: "" }) });
    fireEvent.click(await screen.findByTestId("restore-incident-retry"));
    const failure = await screen.findByTestId("restore-incident-failure");
    expect(failure.textContent).toBe("Still couldn't restore the uploadsDetails: rename images: device or resource busy");
    expect(screen.getByTestId("restore-incident")).toBeTruthy();
  });

  it("shows nothing when none is present, and a workstation does not ask", async () => {
    const program = show({ present: false });
    await waitFor(() => expect(program.called("GetPendingRestoreIncident")).toHaveLength(1));
    expect(screen.queryByTestId("restore-incident")).toBeNull();
    cleanup();
    const desk = show({ present: true, kind: "uploads" }, {}, false);
    await new Promise((r) => setTimeout(r, 50));
    expect(desk.called("GetPendingRestoreIncident")).toEqual([]);
  });
});
