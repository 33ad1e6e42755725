import { ActionIcon, Badge, Button, Group, Menu, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { PersonAvatar } from "../../components/Avatar";
import { answerError, ListState } from "../../components/ListState";
import { useServerList, type ServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import {
  canRecordPayment,
  countBy,
  dayRows,
  deskLabel,
  hourMinute,
  kDayFilters,
  kStatusColor,
  matchesFilter,
  rowTime,
  visitNeedsPayment,
  visitTypeLabel,
  type Appointment,
  type AppointmentStatus,
  type DayBoard,
  type DayFilter,
} from "./model";
import { StatusActions, useStatusMoves, type StatusMoves } from "./statusMoves";
import { VisitPaymentDialog } from "./VisitPayment";
import { VisitServicesDialog } from "./VisitServicesDialog";
import { ConflictMark } from "../conflicts/ConflictDetails";

// The board of one local day, read again whenever a visit, its services or its payment
// changes anywhere.
export function useDayBoard(day: string): ServerList<DayBoard> {
  const board = useServerList<DayBoard>(() => api.Get("appointments/day", { day }), [day], "Failed to load the day");
  useEntityChange("appointment", () => board.reload());
  useEntityChange("visit_service", () => board.reload());
  useEntityChange("payment", () => board.reload());
  return board;
}

export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  return (
    <Badge color={kStatusColor[status as AppointmentStatus] ?? "gray"} variant="light" data-testid="status-badge">
      {t(deskLabel(status))}
    </Badge>
  );
}

export function NeedsPaymentBadge({ appointment }: { appointment: Appointment }) {
  const { t } = useTranslation();
  if (!visitNeedsPayment(appointment)) return null;
  return (
    <Badge color="orange" variant="outline" data-testid="needs-payment">
      {t("Needs payment")}
    </Badge>
  );
}

export function DayCountsBar({ board }: { board: DayBoard | null }) {
  const { t } = useTranslation();
  const s = board?.stats;
  if (!s) return null;
  const items: [string, number][] = [
    ["Total", s.total],
    ["Waiting", s.scheduled],
    ["Checked In", s.arrived],
    ["In Consultation", s.inConsultation],
    ["Completed", s.done],
    ["No Show", s.noShow],
    ["Cancelled", s.cancelled],
    ["Walk-ins", s.walkIns],
  ];
  return (
    <Group gap="xs" data-testid="day-counts">
      {items.map(([label, n]) => (
        <Badge key={label} variant="default" size="lg" radius="sm">
          {t(label)}: {n}
        </Badge>
      ))}
    </Group>
  );
}

// Deletes a visit once confirmed.
export function confirmDeleteAppointment(t: (k: string, o?: Record<string, unknown>) => string, a: Appointment, done: () => void): void {
  modals.openConfirmModal({
    title: t("Delete appointment"),
    children: <Text size="sm">{t("Delete the visit of {{name}}? It leaves every list.", { name: a.patientName })}</Text>,
    labels: { confirm: t("Delete"), cancel: t("Cancel") },
    confirmProps: { color: "red" },
    onConfirm: async () => {
      const answer = await api.Delete(`appointments/${encodeURIComponent(a.uuid)}`);
      const error = answerError(answer, "Failed to delete appointment");
      if (error) notifications.show({ color: "red", message: t(error) });
      else notifications.show({ color: "green", message: t("Appointment deleted") });
      done();
    },
  });
}

// The day's list of the appointments page: filters, search, the rows in desk order with
// their moves, payment, services, edit and deletion.
export function DayList({ board, onEdit, moves }: { board: ServerList<DayBoard>; onEdit: (a: Appointment) => void; moves?: StatusMoves }) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState<DayFilter>("all");
  const [search, setSearch] = useState("");
  const [paying, setPaying] = useState<Appointment | null>(null);
  const [servicesOf, setServicesOf] = useState<Appointment | null>(null);
  const own = useStatusMoves(() => board.reload());
  const m = moves ?? own;

  const all = useMemo(() => dayRows(board.data), [board.data]);
  const rows = useMemo(() => dayRows(board.data, { filter, search }), [board.data, filter, search]);
  const counts = useMemo(() => countBy(all, kDayFilters.map((f) => f.value), matchesFilter), [all]);
  const current = paying ? (all.find((a) => a.uuid === paying.uuid) ?? paying) : null;

  return (
    <Stack gap="sm">
      <Group gap="sm" align="flex-end">
        <Select
          label={t("Show")}
          w={240}
          data={kDayFilters.map((f) => ({ value: f.value, label: `${t(f.label)} (${counts[f.value]})` }))}
          value={filter}
          onChange={(v) => setFilter((v as DayFilter) ?? "all")}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
          data-testid="day-filter"
        />
        <TextInput
          style={{ flex: 1 }}
          label={t("Search")}
          placeholder={t("Search patient, phone or doctor...")}
          value={search}
          onChange={(e) => setSearch(e.currentTarget.value)}
        />
      </Group>
      <ListState
        loading={board.loading}
        error={board.error}
        empty={rows.length === 0}
        emptyText={all.length === 0 ? "No appointments this day" : "No appointment matches these filters"}
        testId="day-list"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="day-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Time")}</Table.Th>
              <Table.Th>{t("Patient")}</Table.Th>
              <Table.Th>{t("Doctor")}</Table.Th>
              <Table.Th>{t("Visit type")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((a) => (
              <Table.Tr key={a.uuid} data-testid="day-row" data-status={a.status}>
                <Table.Td>
                  <Text size="sm" fw={600} dir="ltr" span data-testid="row-time">
                    {hourMinute(rowTime(a))}
                  </Text>
                  {!a.scheduledAt && (
                    <Text size="xs" c="dimmed">
                      {t("Walk-in")}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td>
                  <Group gap="sm" wrap="nowrap">
                    <PersonAvatar name={a.patientName} filename={a.patientPhotoFilename} size="sm" />
                    <Stack gap={0}>
                      <Group gap={4} wrap="nowrap">
                        <Text size="sm" fw={500} data-testid="row-patient">
                          {a.patientName}
                        </Text>
                        <ConflictMark flagged={a.hasUnresolvedConflict} />
                      </Group>
                      {a.patientPhone && (
                        <Text size="xs" c="dimmed" dir="ltr">
                          {a.patientPhone}
                        </Text>
                      )}
                    </Stack>
                  </Group>
                </Table.Td>
                <Table.Td>{a.practitionerName ?? ""}</Table.Td>
                <Table.Td>{t(visitTypeLabel(a.visitType))}</Table.Td>
                <Table.Td>
                  <Group gap={4}>
                    <StatusBadge status={a.status} />
                    <NeedsPaymentBadge appointment={a} />
                  </Group>
                </Table.Td>
                <Table.Td>
                  <Group gap={4} wrap="nowrap" justify="flex-end">
                    <StatusActions appointment={a} moves={m} />
                    {canRecordPayment(a.status) && (
                      <Button size="compact-sm" variant="light" color="orange" onClick={() => setPaying(a)}>
                        {t("Record payment")}
                      </Button>
                    )}
                    <Menu position="bottom-end" withinPortal>
                      <Menu.Target>
                        <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: a.patientName })}>
                          ⋯
                        </ActionIcon>
                      </Menu.Target>
                      <Menu.Dropdown>
                        <Menu.Item onClick={() => onEdit(a)}>{t("Edit")}</Menu.Item>
                        <Menu.Item onClick={() => setServicesOf(a)}>{t("Add services")}</Menu.Item>
                        <Menu.Item color="red" onClick={() => confirmDeleteAppointment(t, a, board.reload)}>
                          {t("Delete")}
                        </Menu.Item>
                      </Menu.Dropdown>
                    </Menu>
                  </Group>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      {!moves && own.dialogs}
      <VisitPaymentDialog appointment={current} onClose={() => setPaying(null)} />
      <VisitServicesDialog appointmentUuid={servicesOf?.uuid ?? null} patientName={servicesOf?.patientName} onClose={() => setServicesOf(null)} />
    </Stack>
  );
}
