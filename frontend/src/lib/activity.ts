// A record's activity history as the audit trail gives it: who did what, when, and what
// changed. The changes come from the entry's JSON list of field, old and new values;
// without one, from its details text ("field: old → new" items joined by "; "); when an
// item does not have that form, the details are shown as they are.

export interface AuditEntry {
  uuid: string;
  employeeUuid?: string;
  employeeName?: string;
  employeeNumber?: number;
  operationType: string;
  entityType?: string;
  entityUuid?: string;
  entityLabel?: string;
  details?: string;
  changes?: string;
  createdAt: string;
}

export interface FieldChange {
  field: string;
  old: string;
  new: string;
}

export type ReadChanges = { kind: "changes"; changes: FieldChange[] } | { kind: "text"; text: string } | { kind: "none" };

// The operations shown each in its own style; any other shows plainly.
export const kOperationColors: Record<string, string> = {
  create: "green",
  update: "blue",
  delete: "red",
  restore: "teal",
  view: "gray",
  print: "violet",
};

export const kOperationLabels: Record<string, string> = {
  create: "Created",
  update: "Updated",
  delete: "Deleted",
  restore: "Restored",
  view: "Viewed",
  print: "Printed",
};

const text = (v: unknown) => (v === null || v === undefined ? "" : String(v));

// The writer stores `Field`, `Old`, `New`; lower-case keys are read as well.
function fromJson(changes: string | undefined): FieldChange[] | null {
  if (!changes) return null;
  let value: unknown;
  try {
    value = JSON.parse(changes);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length === 0) return null;
  const out: FieldChange[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object") return null;
    const o = item as Record<string, unknown>;
    const field = o.Field ?? o.field;
    if (field === undefined) return null;
    out.push({ field: text(field), old: text(o.Old ?? o.old), new: text(o.New ?? o.new) });
  }
  return out;
}

function fromDetails(details: string): FieldChange[] | null {
  const out: FieldChange[] = [];
  for (const item of details.split("; ")) {
    const colon = item.indexOf(": ");
    if (colon <= 0) return null;
    const rest = item.slice(colon + 2);
    const arrow = rest.indexOf(" → ");
    if (arrow < 0) return null;
    out.push({ field: item.slice(0, colon), old: rest.slice(0, arrow), new: rest.slice(arrow + 3) });
  }
  return out;
}

export function readChanges(entry: Pick<AuditEntry, "changes" | "details">): ReadChanges {
  const json = fromJson(entry.changes);
  if (json) return { kind: "changes", changes: json };
  const details = entry.details ?? "";
  if (!details.trim()) return { kind: "none" };
  const split = fromDetails(details);
  return split ? { kind: "changes", changes: split } : { kind: "text", text: details };
}
