// @vitest-environment jsdom
import { cleanup, fireEvent, screen, within, configure } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { fakeProgram, renderAt } from "../../testing/dom";
import { LogsPage } from "./LogsPage";
import { sendingText } from "./logs";

// A loaded machine renders slowly; the waits allow for it.
configure({ asyncUtilTimeout: 8000 });
afterEach(cleanup);

describe("what sending the logs says", () => {
  it.each([
    ["nothing taken", { sent: 0, accepted: 0, duplicate: 0 }, "No new log lines in the last 24 hours.", undefined],
    ["everything sent before", { sent: 12, accepted: 0, duplicate: 12 }, "No new log lines in the last 24 hours.", undefined],
    ["new lines", { sent: 40, accepted: 31, duplicate: 9 }, "Sent {{accepted}} new log lines ({{duplicate}} already sent before)", { accepted: 31, duplicate: 9 }],
  ])("%s", (_, result, text, values) => {
    expect(sendingText(result)).toEqual(values ? { text, values } : { text });
  });
});

const kFiles = [
  { name: "app.log", sizeBytes: 2048, modifiedAt: "2026-12-16T05:00:00Z" },
  { name: "app-2026-12-15.log.gz", sizeBytes: 900, modifiedAt: "2026-12-15T23:59:00Z" },
];
const kEntries = [
  { time: "2026-12-16T04:59:58.5Z", level: "error", component: "db", message: "migration 12 failed: disk full", raw: "{}" },
  { time: "2026-12-16T04:59:00Z", level: "info", component: "app", message: "startup: window shown", raw: "{}" },
];

describe("the logs page", () => {
  it("lists the newest file's entries with their level and message, and reads another file on choice", async () => {
    const program = fakeProgram({
      ListLogFiles: () => kFiles,
      ReadLogEntries: (name) => (name === "app.log" ? kEntries : []),
    });
    renderAt("/manager/logs", <LogsPage />);
    const rows = await screen.findAllByTestId("log-entry");
    expect(rows.map((r) => within(r).getAllByRole("cell").slice(1).map((c) => c.textContent))).toEqual([
      ["error", "[db] migration 12 failed: disk full"],
      ["info", "startup: window shown"],
    ]);
    expect(program.called("ReadLogEntries")[0].args).toEqual(["app.log", 500]);
    fireEvent.click(screen.getByTestId("logs-file"));
    fireEvent.click(await screen.findByRole("option", { name: /app-2026-12-15\.log\.gz/ }));
    await screen.findByTestId("logs-entries-empty");
    expect(program.called("ReadLogEntries").map((c) => c.args[0])).toEqual(["app.log", "app-2026-12-15.log.gz"]);
  });

  it.each([
    ["no log folder yet", { ListLogFiles: () => null }, "logs-empty", null],
    ["a folder that cannot be read", { ListLogFiles: () => { throw new Error("open /home/u/.cache/norvessa: permission denied"); } }, "logs-error", "open /home/u/.cache/norvessa: permission denied"],
    ["a file that cannot be read", { ListLogFiles: () => kFiles, ReadLogEntries: () => { throw new Error("log line longer than 1 MiB"); } }, "logs-entries-error", "log line longer than 1 MiB"],
  ])("shows %s", async (_, methods, testId, text) => {
    fakeProgram(methods);
    renderAt("/manager/logs", <LogsPage />);
    const shown = await screen.findByTestId(testId);
    if (text) within(shown).getByText(text);
  });

  it.each([
    ["new lines", () => ({ sent: 5, accepted: 3, duplicate: 2 }), "Sent 3 new log lines (2 already sent before)"],
    ["nothing new", () => ({ sent: 0, accepted: 0, duplicate: 0 }), "No new log lines in the last 24 hours."],
    ["a refusal", () => { throw new Error("the server rejected the logs (status 503)"); }, "the server rejected the logs (status 503)"],
  ])("says what sending gave: %s", async (_, SendLogsToServer, said) => {
    const program = fakeProgram({ ListLogFiles: () => kFiles, ReadLogEntries: () => kEntries, SendLogsToServer });
    renderAt("/manager/logs", <LogsPage />);
    fireEvent.click(await screen.findByTestId("logs-send"));
    await screen.findByText(said);
    expect(program.called("SendLogsToServer")).toHaveLength(1);
  });
});
