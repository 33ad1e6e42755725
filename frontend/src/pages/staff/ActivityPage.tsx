import { Alert, Badge, Group, Pagination, Select, Stack, Text, Title } from "@mantine/core";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ActivityItem } from "../../components/ActivityHistory";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { kOperationLabels, type AuditEntry } from "../../lib/activity";
import { sessionStore } from "../../state/session";
import { kPatientFieldLabels } from "../patients/PatientRecord";
import { kPractitionerFieldLabels } from "./DoctorsTab";
import type { Pagination as Paging } from "../patients/model";
import { kStaffFieldLabels } from "./StaffTab";

export const kActivityPerPage = 25;

// What kind of record an entry is about, as the list names it.
export const kEntityLabels: Record<string, string> = {
  patient: "Patient",
  staff: "Staff account",
  practitioner: "Doctor",
  payment: "Payment",
  consultation: "Consultation",
  appointment: "Appointment",
  prescription: "Prescription",
  lab_request: "Laboratory request",
};

const kFieldLabels: Record<string, string> = { ...kPatientFieldLabels, ...kPractitionerFieldLabels, ...kStaffFieldLabels };

export interface AuditStats {
  total: number;
  create: number;
  update: number;
  delete: number;
  restore: number;
  view: number;
  print: number;
}

// The query of one page of the trail; an empty operation is every operation.
export function activityQuery(page: number, operationType: string) {
  return { page, perPage: kActivityPerPage, operationType: operationType || undefined };
}

// The record an entry names: its kind, and its label when the server gives one, else the
// name of the account or profile when the page knows it, else the UUID's random end (its
// start is a timestamp that entries written together share).
export function recordOf(entry: AuditEntry, t: (k: string) => string, names: Map<string, string> = new Map()): string {
  const kind = entry.entityType ? (kEntityLabels[entry.entityType] ? t(kEntityLabels[entry.entityType]) : entry.entityType) : "";
  const uuid = entry.entityUuid ?? "";
  const name = entry.entityLabel || names.get(uuid) || (uuid.length > 12 ? `…${uuid.slice(-12)}` : uuid);
  return [kind, name].filter(Boolean).join(" · ");
}

// The clinic's audit trail. It is the administrator's: anyone else is told so and nothing
// is asked of the server.
export function ActivityPage() {
  const { t, i18n } = useTranslation();
  const role = sessionStore.use((s) => s.user?.role?.name);
  const isAdmin = role === "admin";
  const [operation, setOperation] = useState("");
  const [page, setPage] = useState(1);
  const list = useServerList<{ logs?: AuditEntry[] | null; pagination?: Paging; stats?: AuditStats }>(
    () => api.Get("audit-logs/list", activityQuery(page, operation)),
    [page, operation],
    "Failed to load the activity log",
    isAdmin,
  );
  // Staff accounts and practitioner profiles have no label in the trail; their names come
  // from their lists.
  const staff = useServerList<{ staff?: { uuid: string; fullName: string }[] | null }>(() => api.Get("staff/list"), [], "Failed to list staff", isAdmin);
  const doctors = useServerList<{ practitioners?: { uuid: string; fullName: string }[] | null }>(
    () => api.Get("practitioners/list"),
    [],
    "Failed to list practitioners",
    isAdmin,
  );
  const names = useMemo(
    () => new Map([...(staff.data?.staff ?? []), ...(doctors.data?.practitioners ?? [])].map((r) => [r.uuid, r.fullName])),
    [staff.data, doctors.data],
  );

  if (!isAdmin) {
    return (
      <Stack gap="sm" data-testid="activity-page">
        <Title order={3}>{t("Activity Log")}</Title>
        <Alert color="gray" data-testid="activity-admin-only">
          {t("The activity log is for administrators.")}
        </Alert>
      </Stack>
    );
  }

  const rows = list.data?.logs ?? [];
  const totalPages = list.data?.pagination?.totalPages ?? 0;
  const stats = list.data?.stats;
  return (
    <Stack gap="sm" data-testid="activity-page">
      <Group justify="space-between">
        <Title order={3}>{t("Activity Log")}</Title>
        <Select
          w={220}
          aria-label={t("Operation")}
          data={[{ value: "", label: t("All operations") }, ...Object.entries(kOperationLabels).map(([value, label]) => ({ value, label: t(label) }))]}
          value={operation}
          onChange={(v) => {
            setOperation(v ?? "");
            setPage(1);
          }}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
          data-testid="activity-operation-filter"
        />
      </Group>
      <Text size="sm" c="dimmed">
        {t("Audit and activity history")}
      </Text>
      {stats && (
        <Group gap="xs" data-testid="activity-stats">
          <Badge variant="outline">{t("{{count}} entries", { count: stats.total })}</Badge>
          {Object.entries(kOperationLabels).map(([op, label]) => (
            <Badge key={op} variant="light" color="gray">
              {t(label)}: {stats[op as keyof AuditStats] ?? 0}
            </Badge>
          ))}
        </Group>
      )}
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No activity recorded yet" testId="audit">
        <Stack gap="xs" data-testid="audit-list">
          {rows.map((e) => (
            <ActivityItem key={e.uuid} entry={e} language={i18n.language} t={t} fieldLabels={kFieldLabels} record={recordOf(e, t, names)} value={(v) => names.get(v) ?? v} />
          ))}
        </Stack>
      </ListState>
      {totalPages > 1 && (
        <Group justify="center">
          <Pagination total={totalPages} value={page} onChange={setPage} />
        </Group>
      )}
    </Stack>
  );
}
