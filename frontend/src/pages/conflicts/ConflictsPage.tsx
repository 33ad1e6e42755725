import { Alert, Badge, Button, Center, Group, Loader, Paper, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDateTime, formatDay } from "../../lib/format";
import { ConflictDifferences, ResolveButtons, kAlreadyResolved } from "./ConflictDetails";
import {
  clearIdentical,
  conflictsQuery,
  failedRowPath,
  identicalItems,
  kFailedSection,
  kIdenticalText,
  kOverviewFailure,
  recordKind,
  shownItems,
  type ConflictItem,
  type ConflictOverview,
  type ConflictSection,
  type SyncConflict,
} from "./model";

// Every conflict that sync logged for review, by kind of record, and the rows that failed
// to sync. The overview is read again after every decision.
export function ConflictsPage() {
  const { t } = useTranslation();
  const overview = useServerList<ConflictOverview>(() => api.Get("sync-conflicts/all"), [], kOverviewFailure);
  const [clearing, setClearing] = useState(false);
  const identical = identicalItems(overview.data);
  const sections = overview.data?.sections ?? [];

  const clear = async () => {
    setClearing(true);
    const { failed, total } = await clearIdentical(identical, (path, body) => api.Post(path, body));
    setClearing(false);
    if (failed > 0) {
      notifications.show({ color: "red", message: t("Failed to clear {{count}} of {{total}} identical conflicts", { count: failed, total }) });
    } else {
      notifications.show({ color: "green", message: t("Cleared {{count}} identical conflicts", { count: total }) });
    }
    overview.reload();
  };

  return (
    <Stack gap="sm" data-testid="conflicts-page">
      <Group justify="space-between">
        <Stack gap={0}>
          <Title order={3}>{t("Sync Conflicts")}</Title>
          <Text size="sm" c="dimmed">
            {t("Review records changed on two devices at once")}
          </Text>
        </Stack>
        <Group gap="xs">
          {identical.length > 0 && (
            <Button variant="light" loading={clearing} onClick={() => void clear()} data-testid="clear-identical">
              {t("Clear {{count}} identical", { count: identical.length })}
            </Button>
          )}
          <Button variant="default" onClick={overview.reload} data-testid="conflicts-reload">
            {t("Reload")}
          </Button>
        </Group>
      </Group>
      {overview.loading && (
        <Center py="lg" data-testid="conflicts-loading">
          <Loader size="sm" aria-label={t("Loading")} />
        </Center>
      )}
      {!overview.loading && overview.error && (
        <Alert color="red" data-testid="conflicts-error">
          <Stack gap="xs" align="flex-start">
            {/* The route answers a failed read with its cause alone: the page names what
                failed, then the cause as the server wrote it. */}
            <Text size="sm" fw={600}>
              {t(kOverviewFailure)}
            </Text>
            {overview.error !== kOverviewFailure && (
              <Text size="sm" dir="auto" style={{ unicodeBidi: "plaintext" }} data-testid="conflicts-error-details">
                {t("Details")}: {t(overview.error)}
              </Text>
            )}
            <Button size="compact-sm" variant="white" color="red" onClick={overview.reload} data-testid="conflicts-retry">
              {t("Try Again")}
            </Button>
          </Stack>
        </Alert>
      )}
      {!overview.loading && !overview.error && overview.data && (
        <>
          {overview.data.totalCount === 0 && overview.data.waitingCount === 0 && (
            <Text c="dimmed" ta="center" py="md" data-testid="conflicts-empty">
              {t("Nothing to review: every record is in sync.")}
            </Text>
          )}
          {sections.map((s) => (
            <Section key={s.entityType} section={s} waiting={s.entityType === kFailedSection ? overview.data!.waitingCount : 0} onChanged={overview.reload} />
          ))}
        </>
      )}
    </Stack>
  );
}

// A section: its label and count, its items up to the collapse with "Show all" beyond.
function Section({ section, waiting, onChanged }: { section: ConflictSection; waiting: number; onChanged: () => void }) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState(false);
  const items = section.items ?? [];
  const shown = shownItems(items, expanded);
  const failed = section.entityType === kFailedSection;
  return (
    <Paper withBorder p="sm" data-testid={`conflicts-section-${section.entityType}`}>
      <Stack gap="xs">
        <Group gap="xs">
          <Text fw={600}>{t(section.label)}</Text>
          <Badge variant="light" color={section.count > 0 ? "orange" : "gray"} data-testid="section-count">
            {section.count}
          </Badge>
        </Group>
        {failed && waiting > 0 && (
          <Text size="sm" c="dimmed" data-testid="conflicts-waiting">
            {t("{{count}} records are waiting for related records to arrive", { count: waiting })}
          </Text>
        )}
        {shown.length > 0 && (failed ? <FailedRows items={shown} onChanged={onChanged} /> : shown.map((i) => <ConflictRow key={i.uuid} item={i} sectionType={section.entityType} onResolved={onChanged} />))}
        {shown.length < items.length && (
          <Button variant="subtle" size="compact-sm" onClick={() => setExpanded(true)} data-testid="section-show-all">
            {t("Show all")} ({items.length})
          </Button>
        )}
      </Stack>
    </Paper>
  );
}

// The record's date as its section names it: a consultation's day, an appointment's time;
// a payment's number as it is.
function displayDate(sectionType: string, value: string | undefined, language: string): string {
  if (!value) return "";
  if (sectionType === "consultations") return formatDay(value, language);
  if (sectionType === "appointments") return formatDateTime(value, language);
  return value;
}

// One conflict of the overview; its copies are read from its record when opened.
function ConflictRow({ item, sectionType, onResolved }: { item: ConflictItem; sectionType: string; onResolved: () => void }) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const date = displayDate(sectionType, item.displayDate, i18n.language);
  return (
    <Paper withBorder p="xs" data-testid="conflict-row" data-uuid={item.uuid}>
      <Stack gap="xs">
        <Group justify="space-between" wrap="nowrap">
          <Group gap="xs">
            <Text size="sm" fw={600} data-testid="conflict-name">
              {item.displayName || item.entityUuid}
            </Text>
            {date && (
              <Text size="sm" c="dimmed" dir="auto">
                {date}
              </Text>
            )}
            {item.entityType !== sectionType && (
              <Badge variant="outline" size="sm">
                {recordKind(item.entityType, t)}
              </Badge>
            )}
            <Badge variant="light" size="sm" color={item.keptSource === "local" ? "blue" : "teal"}>
              {t("Kept copy")}: {t(item.keptSource === "local" ? "This device" : "Cloud")}
            </Badge>
            {item.identical && (
              <Badge variant="light" size="sm" color="gray" data-testid="conflict-identical-badge">
                {t("Identical")}
              </Badge>
            )}
          </Group>
          <Button size="compact-sm" variant="subtle" onClick={() => setOpen((o) => !o)} data-testid="conflict-toggle">
            {t(open ? "Hide differences" : "Show differences")}
          </Button>
        </Group>
        {open && <ConflictBody item={item} onResolved={onResolved} />}
      </Stack>
    </Paper>
  );
}

// The opened conflict: identical copies need no read; otherwise the record's conflicts are
// read and this one's differences shown.
function ConflictBody({ item, onResolved }: { item: ConflictItem; onResolved: () => void }) {
  const { t } = useTranslation();
  const record = useServerList<{ conflicts: SyncConflict[] | null }>(
    () => api.Get("sync-conflicts", conflictsQuery(item.entityType, item.entityUuid)),
    [item.entityType, item.entityUuid],
    kOverviewFailure,
    !item.identical,
  );
  if (item.identical) {
    return (
      <Stack gap="xs">
        <Text size="sm" c="dimmed" data-testid="conflict-identical">
          {t(kIdenticalText)}
        </Text>
        <ResolveButtons conflictUuid={item.uuid} onResolved={onResolved} />
      </Stack>
    );
  }
  if (record.loading) return <Loader size="xs" aria-label={t("Loading")} />;
  if (record.error) {
    return (
      <Alert color="red" p="xs" data-testid="conflict-load-error">
        {t(record.error)}
      </Alert>
    );
  }
  const conflict = (record.data?.conflicts ?? []).find((c) => c.uuid === item.uuid);
  if (!conflict) {
    return (
      <Text size="sm" c="dimmed" data-testid="conflict-gone">
        {t(kAlreadyResolved)}
      </Text>
    );
  }
  return (
    <Stack gap="xs">
      <ConflictDifferences conflict={conflict} />
      <ResolveButtons conflictUuid={item.uuid} onResolved={onResolved} />
    </Stack>
  );
}

// The rows that failed to sync: refused pushes and pulled records this station could not
// write, each retried or dismissed on the server station by its kind.
function FailedRows({ items, onChanged }: { items: ConflictItem[]; onChanged: () => void }) {
  const { t } = useTranslation();
  return (
    <Table verticalSpacing="xs" data-testid="failed-rows">
      <Table.Thead>
        <Table.Tr>
          <Table.Th>{t("Record")}</Table.Th>
          <Table.Th>{t("Reason")}</Table.Th>
          <Table.Th>{t("Since")}</Table.Th>
          <Table.Th />
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody>
        {items.map((i) => (
          <FailedRow key={i.uuid} item={i} onChanged={onChanged} />
        ))}
      </Table.Tbody>
    </Table>
  );
}

function FailedRow({ item, onChanged }: { item: ConflictItem; onChanged: () => void }) {
  const { t, i18n } = useTranslation();
  const [busy, setBusy] = useState<"retry" | "dismiss" | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const act = async (action: "retry" | "dismiss") => {
    setBusy(action);
    setRefusal(null);
    const answer = await api.Post(failedRowPath(item, action), {});
    setBusy(null);
    const error = answerError(answer, action === "retry" ? "Failed to retry the row" : "Failed to dismiss the row");
    if (error) return setRefusal(error);
    notifications.show({ color: "green", message: t(answer.message || (action === "retry" ? "Queued to sync again on the next pass" : "Dismissed")) });
    onChanged();
  };
  return (
    <Table.Tr data-testid="failed-row" data-kind={item.kind} data-uuid={item.uuid}>
      <Table.Td>
        <Text size="sm" fw={500}>
          {recordKind(item.entityType, t)}
        </Text>
        <Text size="xs" c="dimmed" dir="ltr" span>
          {item.displayName || item.entityUuid}
        </Text>
      </Table.Td>
      <Table.Td>
        <Text size="sm" dir="auto" style={{ unicodeBidi: "plaintext" }}>
          {item.reason}
        </Text>
        {refusal && (
          <Text size="sm" c="red" dir="auto" style={{ unicodeBidi: "plaintext" }} data-testid="failed-refusal">
            {t(refusal)}
          </Text>
        )}
      </Table.Td>
      <Table.Td>{formatDateTime(item.createdAt, i18n.language)}</Table.Td>
      <Table.Td>
        <Group gap="xs" wrap="nowrap" justify="flex-end">
          <Button size="compact-sm" variant="light" loading={busy === "retry"} disabled={busy !== null} onClick={() => void act("retry")} data-testid="failed-retry">
            {t("Retry")}
          </Button>
          <Button size="compact-sm" variant="subtle" color="gray" loading={busy === "dismiss"} disabled={busy !== null} onClick={() => void act("dismiss")} data-testid="failed-dismiss">
            {t("Dismiss")}
          </Button>
        </Group>
      </Table.Td>
    </Table.Tr>
  );
}
