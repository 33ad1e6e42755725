import { describe, expect, it } from "vitest";
import { readChanges } from "./activity";

describe("the activity history's changes", () => {
  const cases: [string, { changes?: string; details?: string }, ReturnType<typeof readChanges>][] = [
    [
      "the JSON list as the audit writer stores it",
      { changes: '[{"Field":"phone","Old":"—","New":"0550"}]', details: "ignored: a → b" },
      { kind: "changes", changes: [{ field: "phone", old: "—", new: "0550" }] },
    ],
    ["a JSON list in lower case", { changes: '[{"field":"active","old":"yes","new":"no"}]' }, { kind: "changes", changes: [{ field: "active", old: "yes", new: "no" }] }],
    [
      "details split at '; '",
      { details: "firstName: Helene → Hélène; city: Oran: centre → Alger" },
      {
        kind: "changes",
        changes: [
          { field: "firstName", old: "Helene", new: "Hélène" },
          { field: "city", old: "Oran: centre", new: "Alger" },
        ],
      },
    ],
    ["JSON that does not parse falls back to the details", { changes: "[{", details: "active: yes → no" }, { kind: "changes", changes: [{ field: "active", old: "yes", new: "no" }] }],
    ["an empty JSON list falls back to the details", { changes: "[]", details: "Patient merged" }, { kind: "text", text: "Patient merged" }],
    ["an item without ' → ' shows the details as they are", { details: "status: done → cancelled; reason given" }, { kind: "text", text: "status: done → cancelled; reason given" }],
    ["an item without ': ' likewise", { details: "marked → done" }, { kind: "text", text: "marked → done" }],
    ["empty details", { details: "" }, { kind: "none" }],
    ["no details at all", {}, { kind: "none" }],
  ];
  it.each(cases)("%s", (_name, entry, want) => {
    expect(readChanges(entry)).toEqual(want);
  });
});
