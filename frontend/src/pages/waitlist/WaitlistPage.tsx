import { ActionIcon, Badge, Button, Group, Menu, Paper, Stack, Switch, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { PersonAvatar } from "../../components/Avatar";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDateTime, formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { visitTypeLabel } from "../appointments/model";
import {
  boardQuery,
  canBook,
  checkWaitlistStatus,
  kWaitlistStatusLabel,
  periodLabel,
  priorityOf,
  waitlistMoves,
  waitlistStatusLabel,
  type WaitlistBoard,
  type WaitlistEntry,
  type WaitlistMove,
} from "./model";
import { WaitlistBookingDialog, WaitlistEntryForm, WaitlistHistoryDialog } from "./WaitlistDialogs";

async function sendStatus(t: (k: string) => string, entry: WaitlistEntry, move: WaitlistMove, done: () => void): Promise<void> {
  const change = { uuid: entry.uuid, status: move.target };
  const problem = checkWaitlistStatus(change);
  if (problem) {
    notifications.show({ color: "red", message: t(problem.message) });
    return;
  }
  const answer = await api.Post("waitlist/status", change);
  const error = answerError(answer, "Failed to update the waitlist entry");
  notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t(answer.message || "Waitlist entry updated successfully") });
  done();
}

function confirmDelete(t: (k: string, o?: Record<string, unknown>) => string, entry: WaitlistEntry, done: () => void): void {
  modals.openConfirmModal({
    title: t("Remove from the waitlist"),
    children: <Text size="sm">{t("Remove {{name}} from the waitlist?", { name: entry.patientName })}</Text>,
    labels: { confirm: t("Delete"), cancel: t("Cancel") },
    confirmProps: { color: "red" },
    onConfirm: async () => {
      const answer = await api.Delete(`waitlist/${encodeURIComponent(entry.uuid)}`);
      const error = answerError(answer, "Failed to delete the waitlist entry");
      notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t(answer.message || "Waitlist entry deleted successfully") });
      done();
    },
  });
}

function Counts({ board }: { board: WaitlistBoard | null }) {
  const { t } = useTranslation();
  const s = board?.stats;
  if (!s) return null;
  const items: [string, number, string][] = [
    ["Total", s.total, "total"],
    ["Waiting", s.waiting, "waiting"],
    ["Contacted", s.contacted, "contacted"],
    ["Scheduled", s.scheduled, "scheduled"],
    ["Cancelled", s.cancelled, "cancelled"],
    ["Urgent", s.urgentOpen, "urgent"],
  ];
  return (
    <Group gap="xs" data-testid="waitlist-counts">
      {items.map(([label, n, key]) => (
        <Badge key={key} variant="default" size="lg" radius="sm" data-testid={`waitlist-count-${key}`}>
          {t(label)}: {n}
        </Badge>
      ))}
      <Badge variant="default" size="lg" radius="sm" data-testid="waitlist-count-longest">
        {t("Longest wait: {{count}} days", { count: s.longestWaitDays })}
      </Badge>
    </Group>
  );
}

function EntryCard({
  entry,
  onEdit,
  onBook,
  onHistory,
  reload,
}: {
  entry: WaitlistEntry;
  onEdit: () => void;
  onBook: () => void;
  onHistory: () => void;
  reload: () => void;
}) {
  const { t, i18n } = useTranslation();
  const priority = priorityOf(entry.priority);
  const status = (kWaitlistStatusLabel as Record<string, { color: string }>)[entry.status];
  const moves = waitlistMoves(entry.status);
  const preferred = [entry.preferredFrom && formatDay(entry.preferredFrom, i18n.language), entry.preferredTo && formatDay(entry.preferredTo, i18n.language)]
    .filter(Boolean)
    .join(" – ");
  return (
    <Paper withBorder p="sm" data-testid="waitlist-entry" data-status={entry.status} data-priority={entry.priority}>
      <Group justify="space-between" align="flex-start" wrap="nowrap">
        <Group gap="sm" align="flex-start" wrap="nowrap">
          <PersonAvatar name={entry.patientName} filename={entry.patientPhotoFilename} size="md" />
          <Stack gap={2}>
            <Group gap="xs">
              <Text fw={600} data-testid="waitlist-patient">
                {entry.patientName}
              </Text>
              <Badge color={priority?.color ?? "gray"} variant={entry.priority === "urgent" ? "filled" : "light"} data-testid="waitlist-priority">
                {t(priority?.label ?? entry.priority)}
              </Badge>
              <Badge color={status?.color ?? "gray"} variant="light" data-testid="waitlist-status">
                {t(waitlistStatusLabel(entry.status))}
              </Badge>
            </Group>
            {entry.patientPhone && (
              <Text size="xs" c="dimmed" dir="ltr" ta="start">
                {entry.patientPhone}
              </Text>
            )}
            <Text size="sm">
              {t(visitTypeLabel(entry.visitType))}
              {entry.reason ? ` · ${entry.reason}` : ""}
            </Text>
            <Text size="xs" c="dimmed">
              {[entry.practitionerName, t(periodLabel(entry.preferredPeriod)), preferred].filter(Boolean).join(" · ")}
            </Text>
            <Group gap="md">
              <Text size="xs" data-testid="waitlist-attempts">
                {t("Contact attempts: {{count}}", { count: entry.contactAttempts })}
              </Text>
              <Text size="xs" data-testid="waitlist-days">
                {t("Days waiting: {{count}}", { count: entry.daysWaiting })}
              </Text>
              {entry.appointmentScheduledAt && (
                <Text size="xs" c="green" data-testid="waitlist-appointment">
                  {t("Booked for {{when}}", { when: formatDateTime(entry.appointmentScheduledAt, i18n.language) })}
                </Text>
              )}
            </Group>
          </Stack>
        </Group>
        <Group gap={4} wrap="nowrap">
          {canBook(entry) && (
            <Button size="compact-sm" onClick={onBook}>
              {t("Book")}
            </Button>
          )}
          {moves.length > 0 && (
            <Menu position="bottom-end" withinPortal>
              <Menu.Target>
                <Button size="compact-sm" variant="default" aria-label={t("Change the status of {{name}}", { name: entry.patientName })}>
                  {t("Status")}
                </Button>
              </Menu.Target>
              <Menu.Dropdown>
                {moves.map((m) => (
                  <Menu.Item key={m.label} color={m.target === "cancelled" ? "red" : undefined} onClick={() => void sendStatus(t, entry, m, reload)}>
                    {t(m.label)}
                  </Menu.Item>
                ))}
              </Menu.Dropdown>
            </Menu>
          )}
          <Menu position="bottom-end" withinPortal>
            <Menu.Target>
              <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: entry.patientName })}>
                ⋯
              </ActionIcon>
            </Menu.Target>
            <Menu.Dropdown>
              <Menu.Item onClick={onEdit}>{t("Edit")}</Menu.Item>
              <Menu.Item onClick={onHistory}>{t("History")}</Menu.Item>
              <Menu.Item color="red" onClick={() => confirmDelete(t, entry, reload)}>
                {t("Delete")}
              </Menu.Item>
            </Menu.Dropdown>
          </Menu>
        </Group>
      </Group>
    </Paper>
  );
}

// The waiting list's board: the entries the server finds for the search (and, with "Urgent
// only", its urgent ones), their counts, and what can be done with each.
export function WaitlistPage() {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [typed] = useDebouncedValue(search, 250);
  const [urgentOnly, setUrgentOnly] = useState(false);
  const [editing, setEditing] = useState<WaitlistEntry | "new" | null>(null);
  const [booking, setBooking] = useState<WaitlistEntry | null>(null);
  const [history, setHistory] = useState<WaitlistEntry | null>(null);
  const query = boardQuery(typed, urgentOnly);
  const board = useServerList<WaitlistBoard>(() => api.Get("waitlist/board", query), [typed, urgentOnly], "Failed to load the waitlist");
  useEntityChange("waitlist", () => board.reload());
  useEntityChange("appointment", () => board.reload());
  useEntityChange("patient", () => board.reload());
  const entries = board.data?.entries ?? [];
  const filtered = Object.keys(query).length > 0;

  return (
    <Stack gap="sm" data-testid="waitlist-page">
      <Group justify="space-between">
        <Title order={3}>{t("Waitlist")}</Title>
        <Button onClick={() => setEditing("new")}>{t("Add to waitlist")}</Button>
      </Group>
      <Counts board={board.data} />
      <Group gap="sm" align="center">
        <TextInput style={{ flex: 1 }} aria-label={t("Search")} placeholder={t("Search name, phone or reason...")} value={search} onChange={(e) => setSearch(e.currentTarget.value)} />
        <Switch label={t("Urgent only")} checked={urgentOnly} onChange={(e) => setUrgentOnly(e.currentTarget.checked)} data-testid="urgent-only" />
      </Group>
      <ListState
        loading={board.loading}
        error={board.error}
        empty={entries.length === 0}
        emptyText={filtered ? "No entry matches these filters" : "Nobody is waiting for an appointment"}
        testId="waitlist"
      >
        <Stack gap="xs" data-testid="waitlist-entries">
          {entries.map((e) => (
            <EntryCard
              key={e.uuid}
              entry={e}
              onEdit={() => setEditing(e)}
              onBook={() => setBooking(e)}
              onHistory={() => setHistory(e)}
              reload={board.reload}
            />
          ))}
        </Stack>
      </ListState>
      <WaitlistEntryForm
        opened={editing !== null}
        entry={editing === "new" ? null : editing}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          board.reload();
        }}
      />
      <WaitlistBookingDialog
        entry={booking}
        onClose={() => setBooking(null)}
        onBooked={() => {
          setBooking(null);
          board.reload();
        }}
      />
      <WaitlistHistoryDialog entry={history} onClose={() => setHistory(null)} />
    </Stack>
  );
}
