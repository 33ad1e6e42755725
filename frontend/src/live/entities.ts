// The window's entity lists, one per kind, that pages fill from the server and the live
// channel's data-change messages ("<entity>:<operation>") keep current by `uuid` (print
// designs, one per practitioner, by `practitionerUuid`).
import type { QueryClient } from "@tanstack/react-query";

type Row = { uuid?: string; [key: string]: unknown };

export const entityKey = (list: string) => ["entities", list] as const;

// Entity of the message -> its list and the operations it takes.
const kLists: Record<string, { list: string; ops: string[] }> = {
  appointment: { list: "appointments", ops: ["upsert", "delete"] },
  consultation: { list: "consultations", ops: ["upsert", "delete"] },
  waitlist: { list: "waitlist", ops: ["upsert", "delete"] },
  patient: { list: "patients", ops: ["upsert", "delete"] },
  payment: { list: "payments", ops: ["upsert", "delete"] },
  practitioner: { list: "practitioners", ops: ["upsert", "delete"] },
  convention: { list: "conventions", ops: ["upsert", "delete"] },
  drug: { list: "drugs", ops: ["upsert", "delete"] },
  staff_schedule: { list: "staffSchedules", ops: ["upsert", "delete"] },
  document_template: { list: "templates", ops: ["upsert", "delete"] },
  visit_service: { list: "visitServices", ops: ["upsert", "delete"] },
  staff: { list: "staff", ops: ["upsert"] },
  document: { list: "documents", ops: ["upsert"] },
  lab_request: { list: "labRequests", ops: ["upsert"] },
  prescription_template: { list: "prescriptionTemplates", ops: ["upsert"] },
  service: { list: "services", ops: ["upsert", "delete", "import"] },
  business: { list: "business", ops: ["upsert"] },
  prescription: { list: "prescriptions", ops: ["upsert"] },
};

function upsertRow(rows: Row[], row: Row): Row[] {
  const at = rows.findIndex((r) => r.uuid === row.uuid);
  if (at < 0) return [...rows, row];
  const copy = rows.slice();
  copy[at] = { ...rows[at], ...row };
  return copy;
}

function removeRow(rows: Row[], uuid: unknown): Row[] {
  return rows.filter((r) => r.uuid !== uuid);
}

function updateLists(qc: QueryClient, list: string, fn: (rows: Row[]) => Row[]): void {
  const old = qc.getQueryData<unknown>(entityKey(list));
  if (Array.isArray(old)) qc.setQueryData(entityKey(list), fn(old as Row[]));
}

// Applies one data-change message; false when the type is not a data change of a known
// entity and operation.
export function applyEntityMessage(qc: QueryClient, type: string, data: unknown): boolean {
  const colon = type.indexOf(":");
  if (colon < 0) return false;
  const entity = type.slice(0, colon);
  const op = type.slice(colon + 1);
  const target = kLists[entity];
  if (!target || !target.ops.includes(op)) return false;
  const row = (data ?? {}) as Row;

  if (entity === "business") {
    qc.setQueryData(entityKey("business"), row);
    return true;
  }
  if (entity === "visit_service") {
    // Filed under the appointment: a map appointment uuid -> its visit services.
    qc.setQueryData<Record<string, Row[]>>(entityKey("visitServices"), (old) => {
      const byAppointment = { ...(old ?? {}) };
      if (op === "delete") {
        for (const k of Object.keys(byAppointment)) byAppointment[k] = removeRow(byAppointment[k], row.uuid);
      } else {
        const key = String(row.appointmentUuid ?? "");
        byAppointment[key] = upsertRow(byAppointment[key] ?? [], row);
      }
      return byAppointment;
    });
    return true;
  }
  if (entity === "prescription") {
    // The open prescription is replaced when it is this one; its summary in the lists
    // takes the new item count.
    const open = qc.getQueryData<Row>(entityKey("openPrescription"));
    if (open && open.uuid === row.uuid) qc.setQueryData(entityKey("openPrescription"), row);
    const items = Array.isArray(row.items) ? row.items.length : undefined;
    updateLists(qc, "prescriptions", (rows) =>
      rows.map((r) => (r.uuid === row.uuid && items !== undefined ? { ...r, itemCount: items } : r)),
    );
    return true;
  }
  if (entity === "prescription_template") {
    // A print design has no uuid of its own: there is one per practitioner.
    const practitioner = row.practitionerUuid;
    if (typeof practitioner !== "string" || !practitioner) return false;
    updateLists(qc, target.list, (rows) => {
      const at = rows.findIndex((r) => r.practitionerUuid === practitioner);
      if (at < 0) return [...rows, row];
      const copy = rows.slice();
      copy[at] = row;
      return copy;
    });
    return true;
  }
  if (op === "delete") updateLists(qc, target.list, (rows) => removeRow(rows, row.uuid));
  else if (op === "import") {
    const added = Array.isArray(data) ? (data as Row[]) : [];
    updateLists(qc, target.list, (rows) => added.reduce(upsertRow, rows));
  } else updateLists(qc, target.list, (rows) => upsertRow(rows, row));
  return true;
}
