// @vitest-environment jsdom
import { cleanup, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { PatientAllergies } from "./PatientAllergies";

afterEach(cleanup);

function serve(answer: unknown) {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  return fakeProgram({ MakeGetRequest: () => answer });
}

it("lists the patient's allergies severe first, the severe ones marked", async () => {
  const program = serve({
    status: 200,
    data: { uuid: "p1", firstName: "Lina", allergies: [
      { uuid: "a1", allergen: "Pollen", severity: "mild" },
      { uuid: "a2", allergen: "Pénicilline", severity: "severe" },
    ] },
  });
  renderAt("/", <PatientAllergies patientUuid="p1" />);
  const box = await screen.findByTestId("consultation-allergies");
  const badges = [...box.querySelectorAll("[data-severity]")].map((b) => [b.getAttribute("data-severity"), b.textContent]);
  expect(badges).toEqual([
    ["severe", "Pénicilline · Severe"],
    ["mild", "Pollen"],
  ]);
  expect(String(program.called("MakeGetRequest")[0].args[0])).toMatch(/\/patients\/p1$/);
});

it("says when there is none, and shows the server's refusal as sent", async () => {
  serve({ status: 200, data: { uuid: "p1", firstName: "Lina", allergies: null } });
  renderAt("/", <PatientAllergies patientUuid="p1" />);
  await screen.findByText("No known allergies");
  cleanup();
  serve({ status: 403, error: "Access denied" });
  renderAt("/", <PatientAllergies patientUuid="p1" />);
  expect((await screen.findByTestId("consultation-allergies-error")).textContent).toBe("Access denied");
});
