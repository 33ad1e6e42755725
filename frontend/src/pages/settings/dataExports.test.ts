import { describe, expect, it } from "vitest";
import { exportQuery, type ExportKind } from "./dataExports";

describe("the export's query", () => {
  it.each<[ExportKind, string, string, unknown]>([
    ["patients", "2025-01-01", "2025-01-31", { query: {} }],
    ["patients", "garbage", "", { query: {} }],
    ["appointments", "", "", { query: {} }],
    ["appointments", " 2025-01-01 ", "", { query: { from: "2025-01-01" } }],
    ["consultations", "", "2025-01-31", { query: { to: "2025-01-31" } }],
    ["prescriptions", "2025-01-01", "2025-01-31", { query: { from: "2025-01-01", to: "2025-01-31" } }],
    ["prescriptions", "2025-1-1", "", { problem: "Enter the days such as 16/12/2026" }],
    ["appointments", "2025-02-01", "2025-01-31", { problem: "The end day is before the start day" }],
  ])("%s from %j to %j", (kind, from, to, expected) => {
    expect(exportQuery(kind, from, to)).toEqual(expected);
  });
});
