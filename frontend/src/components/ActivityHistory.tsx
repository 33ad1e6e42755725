import { Badge, Group, Paper, Stack, Table, Text } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { api } from "../api/client";
import { kOperationColors, kOperationLabels, readChanges, type AuditEntry } from "../lib/activity";
import { formatDateTime } from "../lib/format";
import { answerError, ListState } from "./ListState";

export const activityKey = (entityType: string, entityUuid: string) => ["activity", entityType, entityUuid] as const;

// The activity history of one record, newest first. `fieldLabels` names the record's
// fields as its form does (English keys of the catalogue); other fields show as stored.
export function ActivityHistory({
  entityType,
  entityUuid,
  fieldLabels = {},
}: {
  entityType: string;
  entityUuid: string;
  fieldLabels?: Record<string, string>;
}) {
  const { t, i18n } = useTranslation();
  const query = useQuery({
    queryKey: activityKey(entityType, entityUuid),
    queryFn: async () => {
      const answer = await api.Get<{ entries?: AuditEntry[] | null }>("audit-logs/entity", { entityType, entityUuid });
      const error = answerError(answer, "Failed to load the record's history");
      if (error) throw new Error(error);
      return answer.data?.entries ?? [];
    },
    staleTime: 0,
  });
  const entries = query.data ?? [];
  return (
    <ListState
      loading={query.isPending}
      error={query.error?.message}
      empty={entries.length === 0}
      emptyText="No activity recorded yet"
      testId="activity"
    >
      <Stack gap="xs" data-testid="activity-list">
        {entries.map((e) => (
          <ActivityItem key={e.uuid} entry={e} language={i18n.language} t={t} fieldLabels={fieldLabels} />
        ))}
      </Stack>
    </ListState>
  );
}

// One entry; `record` names the record it is about where the list mixes records (the
// clinic's whole audit trail), and `value` may name a stored value (an account's UUID).
export function ActivityItem({
  entry,
  language,
  t,
  fieldLabels,
  record,
  value = (v) => v,
}: {
  entry: AuditEntry;
  language: string;
  t: (k: string) => string;
  fieldLabels: Record<string, string>;
  record?: string;
  value?: (stored: string) => string;
}) {
  const color = kOperationColors[entry.operationType];
  const label = kOperationLabels[entry.operationType];
  const read = readChanges(entry);
  return (
    <Paper withBorder p="xs" data-testid="activity-entry" data-operation={entry.operationType}>
      <Group gap="xs" justify="space-between" wrap="nowrap">
        <Group gap="xs">
          <Badge color={color ?? "dark"} variant={color ? "light" : "outline"} data-testid="activity-operation">
            {label ? t(label) : entry.operationType}
          </Badge>
          <Text size="sm" fw={500} data-testid="activity-employee">
            {entry.employeeName || t("Unknown employee")}
          </Text>
          {record && (
            <Text size="sm" c="dimmed" data-testid="activity-record">
              {record}
            </Text>
          )}
        </Group>
        <Text size="xs" c="dimmed">
          {formatDateTime(entry.createdAt, language)}
        </Text>
      </Group>
      {read.kind === "text" && (
        <Text size="sm" mt={4} data-testid="activity-details">
          {read.text}
        </Text>
      )}
      {read.kind === "changes" && (
        <Table mt={4} withRowBorders={false} verticalSpacing={2} fz="sm" data-testid="activity-changes">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Field")}</Table.Th>
              <Table.Th>{t("Before")}</Table.Th>
              <Table.Th>{t("After")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {read.changes.map((c, i) => (
              <Table.Tr key={i}>
                <Table.Td>{fieldLabels[c.field] ? t(fieldLabels[c.field]) : c.field}</Table.Td>
                <Table.Td c="dimmed">{value(c.old)}</Table.Td>
                <Table.Td>{value(c.new)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Paper>
  );
}
