// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { ImportSection } from "./ImportSection";
import type { ImportPreview } from "./importFlow";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
// Rendering Mantine under jsdom is slow on a busy machine.
const kTimeout = 30000;
const empty: ImportPreview = { patients: [], consultations: [], appointments: [], issues: [], knownPatients: [] };

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
});
afterEach(cleanup);

function pick(file = new File([new Uint8Array([80, 75, 3, 4])], "cabinet.xlsx")) {
  fireEvent.change(screen.getByTestId("import-file"), { target: { files: [file] } });
}

describe("the import section in a browser", () => {
  it("hands the chosen file's bytes to the parse, and a file holding nothing does nothing", async () => {
    const program = fakeProgram({
      PickAndParseImportFile: () => ({ success: true, message: "File parsed", data: empty }),
      MakePostRequest: () => ({ status: 500, error: "unexpected" }),
    });
    renderAt("/manager/settings", <ImportSection />);
    pick();
    await waitFor(() => expect(program.called("PickAndParseImportFile")).toHaveLength(1));
    expect(program.called("PickAndParseImportFile")[0].args).toEqual(["en", "UEsDBA=="]);
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByTestId("import-review")).toBeNull();
    expect(program.called("MakePostRequest")).toEqual([]);
  }, kTimeout);

  it("shows the rows and their duplicates, imports them, and sends the failures with the language", async () => {
    const posts: { route: string; body: Record<string, unknown> }[] = [];
    const program = fakeProgram({
      PickAndParseImportFile: () => ({
        success: true,
        message: "File parsed",
        data: {
          ...empty,
          patients: [
            { importId: "P1", rowNumber: 2, firstName: "Omar", lastName: "Zitouni", phoneNumber: "0661" },
            { importId: "P2", rowNumber: 3, firstName: "A" },
          ],
          consultations: [{ patientImportId: "P2", rowNumber: 2, consultationDate: "2025-10-01", consultationTime: "10:00" }],
        },
      }),
      MakePostRequest: (url, body) => {
        posts.push({ route: route(url), body: body as Record<string, unknown> });
        if (route(url) === "patients/check-duplicates-batch") {
          const candidate = { uuid: "x", firstName: "Omar", lastName: "Zitouni", matchReasons: ["same phone number"] };
          return { status: 200, data: { results: [{ candidates: [candidate] }] } };
        }
        if (route(url) === "patients/create-batch") return { status: 200, data: { results: [{ uuid: "p-new" }] } };
        return { status: 200, data: { uuid: "p-new" } };
      },
      ExportFailedImports: () => ({ success: true, message: "Failed-imports file saved", data: "/home/u/Downloads/f.xlsx" }),
    });
    renderAt("/manager/settings", <ImportSection />);
    pick();
    const review = await screen.findByTestId("import-review");
    expect(within(review).getAllByTestId("import-patients-row")).toHaveLength(2);
    const duplicate = await within(review).findByTestId("import-duplicate");
    expect(duplicate.textContent).toContain("same phone number");
    // The one-letter name is refused by the form's checks, so it is not looked up.
    expect(posts.map((p) => p.route)).toEqual(["patients/check-duplicates-batch"]);
    expect(posts[0].body).toEqual({ patients: [{ firstName: "Omar", lastName: "Zitouni", phoneNumber: "0661" }] });

    fireEvent.click(within(review).getByTestId("import-start"));
    await within(review).findByTestId("import-result");
    expect(within(review).getByTestId("import-result-text").textContent).toBe("Created 1 patient(s), 0 past visit(s), 0 appointment(s).");
    expect(posts.map((p) => p.route)).toEqual(["patients/check-duplicates-batch", "patients/create-batch"]);

    fireEvent.click(within(review).getByTestId("import-export-failed"));
    await waitFor(() => expect(program.called("ExportFailedImports")).toHaveLength(1));
    const request = program.called("ExportFailedImports")[0].args[0] as { locale: string; rows: { rowNumber: number; status: string }[] };
    expect(request.locale).toBe("en");
    expect(request.rows.map((r) => [r.rowNumber, r.status])).toEqual([
      [2, "created"],
      [3, "failed"],
      [2, "failed"],
    ]);
    await screen.findByText("Failed rows saved to /home/u/Downloads/f.xlsx");
  }, kTimeout);
});
