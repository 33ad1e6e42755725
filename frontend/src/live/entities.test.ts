import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { applyEntityMessage, entityKey } from "./entities";

function cache() {
  const qc = new QueryClient();
  qc.setQueryData(entityKey("appointments"), [
    { uuid: "a1", status: "scheduled" },
    { uuid: "a2", status: "arrived" },
  ]);
  return qc;
}

describe("entity messages", () => {
  it("upsert replaces by uuid or adds, delete removes", () => {
    const qc = cache();
    expect(applyEntityMessage(qc, "appointment:upsert", { uuid: "a1", status: "arrived" })).toBe(true);
    applyEntityMessage(qc, "appointment:upsert", { uuid: "a4" });
    applyEntityMessage(qc, "appointment:delete", { uuid: "a2" });
    expect(qc.getQueryData(entityKey("appointments"))).toEqual([
      { uuid: "a1", status: "arrived" },
      { uuid: "a4" },
    ]);
  });

  it("takes only the operations of each entity", () => {
    const qc = new QueryClient();
    qc.setQueryData(entityKey("staff"), [{ uuid: "s1" }]);
    expect(applyEntityMessage(qc, "staff:delete", { uuid: "s1" })).toBe(false);
    expect(applyEntityMessage(qc, "unknown:upsert", { uuid: "x" })).toBe(false);
    expect(applyEntityMessage(qc, "presence:count", { count: 2 })).toBe(false);
    expect(qc.getQueryData(entityKey("staff"))).toEqual([{ uuid: "s1" }]);
  });

  it("files visit services under their appointment and removes a deleted one wherever it is", () => {
    const qc = new QueryClient();
    qc.setQueryData(entityKey("visitServices"), { ap1: [{ uuid: "v1", appointmentUuid: "ap1" }] });
    applyEntityMessage(qc, "visit_service:upsert", { uuid: "v2", appointmentUuid: "ap2" });
    applyEntityMessage(qc, "visit_service:delete", { uuid: "v1" });
    expect(qc.getQueryData(entityKey("visitServices"))).toEqual({
      ap1: [],
      ap2: [{ uuid: "v2", appointmentUuid: "ap2" }],
    });
  });

  it("adds an imported list of services at once", () => {
    const qc = new QueryClient();
    qc.setQueryData(entityKey("services"), [{ uuid: "s1", name: "old" }]);
    applyEntityMessage(qc, "service:import", [{ uuid: "s1", name: "new" }, { uuid: "s2" }]);
    expect(qc.getQueryData(entityKey("services"))).toEqual([{ uuid: "s1", name: "new" }, { uuid: "s2" }]);
  });

  it("replaces the open prescription of that uuid and updates its summary's item count", () => {
    const qc = new QueryClient();
    qc.setQueryData(entityKey("openPrescription"), { uuid: "p1", items: [] });
    qc.setQueryData(entityKey("prescriptions"), [{ uuid: "p1", itemCount: 0 }, { uuid: "p2", itemCount: 1 }]);
    applyEntityMessage(qc, "prescription:upsert", { uuid: "p1", items: [{}, {}] });
    expect(qc.getQueryData(entityKey("openPrescription"))).toEqual({ uuid: "p1", items: [{}, {}] });
    expect(qc.getQueryData(entityKey("prescriptions"))).toEqual([
      { uuid: "p1", itemCount: 2 },
      { uuid: "p2", itemCount: 1 },
    ]);
    applyEntityMessage(qc, "prescription:upsert", { uuid: "p2", items: [] });
    expect(qc.getQueryData(entityKey("openPrescription"))).toEqual({ uuid: "p1", items: [{}, {}] });
  });

  describe("print designs, one per practitioner", () => {
    const design = (practitionerUuid: string, templateId: string) => ({ practitionerUuid, mode: "letterhead", templateId, fields: {} });
    const designs = () => {
      const qc = new QueryClient();
      qc.setQueryData(entityKey("prescriptionTemplates"), [design("p1", "classic"), design("p2", "minimal")]);
      return qc;
    };
    it.each<[string, ReturnType<typeof design>, ReturnType<typeof design>[]]>([
      ["the first practitioner's", design("p1", "banded"), [design("p1", "banded"), design("p2", "minimal")]],
      ["the second practitioner's", design("p2", "emblem"), [design("p1", "classic"), design("p2", "emblem")]],
      ["a third practitioner's", design("p3", "bulleted"), [design("p1", "classic"), design("p2", "minimal"), design("p3", "bulleted")]],
    ])("%s lands on its own practitioner and overwrites no other", (_name, sent, expected) => {
      const qc = designs();
      expect(applyEntityMessage(qc, "prescription_template:upsert", sent)).toBe(true);
      expect(qc.getQueryData(entityKey("prescriptionTemplates"))).toEqual(expected);
    });

    it("replaces a design whole, as the server stores it", () => {
      const qc = new QueryClient();
      qc.setQueryData(entityKey("prescriptionTemplates"), [{ ...design("p1", "classic"), accentColor: "#111111" }]);
      applyEntityMessage(qc, "prescription_template:upsert", design("p1", "banded"));
      expect(qc.getQueryData(entityKey("prescriptionTemplates"))).toEqual([design("p1", "banded")]);
    });

    it("drops a design that names no practitioner", () => {
      const qc = designs();
      expect(applyEntityMessage(qc, "prescription_template:upsert", { mode: "overlay" })).toBe(false);
      expect(qc.getQueryData(entityKey("prescriptionTemplates"))).toEqual([design("p1", "classic"), design("p2", "minimal")]);
    });
  });
});
