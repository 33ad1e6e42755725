import { describe, expect, it } from "vitest";
import { backUpThenQuit } from "./QuitDialog";

const kRun = { uuid: "u", kind: "manual", origin: "local", filePath: "/b.zip", status: "completed", createdAt: "2026-12-16T05:00:00Z" };

describe("back up and quit", () => {
  it.each<[string, unknown, boolean, unknown]>([
    ["a backup that succeeded quits", { status: 200, data: kRun, available: true }, true, null],
    [
      "a failed backup stays open with its texts",
      { status: 400, message: "Failed to bundle the backup", error: "open /b.zip: is a directory", available: true },
      false,
      { message: "Failed to bundle the backup", error: "open /b.zip: is a directory" },
    ],
    ["a backup that answered without its run stays open", { status: 404, error: "Failed to run the backup", available: true }, false, { error: "Failed to run the backup" }],
    ["a backup already running stays open", null, false, { error: "A backup is already running" }],
  ])("%s", async (_name, answer, quits, refusal) => {
    let quit = false;
    const order: string[] = [];
    const got = await backUpThenQuit({
      backUp: async () => {
        order.push("backup");
        return answer as never;
      },
      quit: async () => {
        order.push("quit");
        quit = true;
      },
    });
    expect(quit).toBe(quits);
    expect(got).toEqual(refusal);
    expect(order).toEqual(quits ? ["backup", "quit"] : ["backup"]);
  });
});
