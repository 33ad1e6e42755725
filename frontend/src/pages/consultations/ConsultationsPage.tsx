import { Alert, Badge, Button, Grid, Group, Paper, Select, Stack, Table, Tabs, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { PersonAvatar } from "../../components/Avatar";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { entityKey } from "../../live/entities";
import { useEntityChange } from "../../live/events";
import { queryClient } from "../../state/queryClient";
import { createStore } from "../../state/store";
import type { AppointmentStatus } from "../appointments/model";
import { useStatusMoves } from "../appointments/statusMoves";
import { ConsultationEditor, openKey, useConsultationReadOnly, type OpenRequest } from "./ConsultationEditor";
import { confirmLeave } from "./leave";
import { ConflictMark } from "../conflicts/ConflictDetails";
import { addDays, historyFilter, historyQuery, localDay, replaceEntry, type Consultation } from "./model";
import { waitingRoom, type DayBoard, type Visit } from "./waiting";
import { DateField } from "../../components/DateField";

type PageTab = "workspace" | "history";

// The same consultation, whether named by its uuid or by its visit.
function sameConsultation(a: OpenRequest, b: OpenRequest): boolean {
  if (a.uuid && b.uuid) return a.uuid === b.uuid;
  if (a.appointmentUuid && b.appointmentUuid) return a.appointmentUuid === b.appointmentUuid;
  return openKey(a) === openKey(b);
}

// What the page holds outlives it: coming back finds the open consultation and the
// history's filter as they were left.
export const consultationsStore = createStore<{
  tab: PageTab;
  open: OpenRequest | null;
  // Changes with each consultation opened, not when the open one is saved.
  opening: number;
  practitionerUuid: string | null;
  search: string;
  from: string;
  to: string;
  historyPractitioner: string | null;
}>({
  tab: "workspace",
  open: null,
  opening: 0,
  practitionerUuid: null,
  search: "",
  from: addDays(localDay(), -30),
  to: localDay(),
  historyPractitioner: null,
});

interface PractitionerRow {
  uuid: string;
  fullName: string;
  isActive?: boolean;
}

// A list the window keeps (filled at sign-in and by the live channel), read here.
function useKeptList<T>(name: string): T | undefined {
  return useQuery<T>({ queryKey: entityKey(name), queryFn: () => Promise.reject(new Error("kept list")), enabled: false }, queryClient).data;
}

export function ConsultationsPage() {
  const { t } = useTranslation();
  const tab = consultationsStore.use((s) => s.tab);
  const open = consultationsStore.use((s) => s.open);
  const opening = consultationsStore.use((s) => s.opening);
  const readOnly = useConsultationReadOnly();
  const [dirty, setDirty] = useState(false);
  const [savedNow, setSavedNow] = useState<Consultation | null>(null);

  // Another consultation takes the workspace only once the user has answered for the
  // changes of the open one.
  // `prepare` runs once the user agreed to leave, and may still keep the workspace as it is.
  const openInWorkspace = async (request: OpenRequest, prepare?: () => Promise<boolean>): Promise<boolean> => {
    const current = consultationsStore.get().open;
    const same = current !== null && sameConsultation(current, request);
    if (!same && !(await confirmLeave(dirty))) return false;
    if (prepare && !(await prepare())) return false;
    if (same) {
      consultationsStore.set({ tab: "workspace" });
      return true;
    }
    setDirty(false);
    consultationsStore.set((st) => ({ open: request, opening: st.opening + 1, tab: "workspace" }));
    return true;
  };

  return (
    <Stack gap="sm" data-testid="consultations-page">
      <Title order={3}>{t("Consultations")}</Title>
      <Tabs value={tab} onChange={(v) => consultationsStore.set({ tab: (v as PageTab) ?? "workspace" })}>
        <Tabs.List>
          <Tabs.Tab value="workspace">{t("Workspace")}</Tabs.Tab>
          <Tabs.Tab value="history">{t("History")}</Tabs.Tab>
        </Tabs.List>
        <Tabs.Panel value="workspace" pt="sm">
          <Grid>
            <Grid.Col span={4}>
              <WaitingRoom onOpen={openInWorkspace} readOnly={readOnly} />
            </Grid.Col>
            <Grid.Col span={8}>
              {open ? (
                <Paper withBorder p="md">
                  <ConsultationEditor
                    key={opening}
                    request={open}
                    readOnly={readOnly}
                    onDirtyChange={setDirty}
                    onSaved={(saved) => {
                      // The workspace now holds the stored consultation, by its uuid.
                      consultationsStore.set({ open: { ...open, uuid: saved.uuid } });
                      setSavedNow(saved);
                    }}
                  />
                </Paper>
              ) : (
                <Alert color="gray" data-testid="no-consultation-open">
                  {t("No consultation open")}
                </Alert>
              )}
            </Grid.Col>
          </Grid>
        </Tabs.Panel>
        <Tabs.Panel value="history" pt="sm">
          <History onOpen={openInWorkspace} saved={savedNow} />
        </Tabs.Panel>
      </Tabs>
    </Stack>
  );
}

// The practitioner's patients of the day who are checked in, and those already in
// consultation with them.
function WaitingRoom({ onOpen, readOnly }: { onOpen: (r: OpenRequest, prepare?: () => Promise<boolean>) => Promise<boolean>; readOnly: boolean }) {
  const { t } = useTranslation();
  const chosen = consultationsStore.use((s) => s.practitionerUuid);
  const mine = useKeptList<PractitionerRow | null>("myPractitioner");
  const practitioners = useKeptList<PractitionerRow[]>("practitioners") ?? [];
  // Without a profile of one's own, the clinic's first active practitioner.
  const active = useServerList<PractitionerRow>(() => api.Get("practitioners/active"), [], "No practitioner found", !mine?.uuid && !chosen);
  const practitionerUuid = chosen ?? mine?.uuid ?? active.data?.uuid ?? null;
  const [day, setDay] = useState(localDay());
  const board = useServerList<DayBoard>(() => api.Get("appointments/day", { day }), [day], "Failed to load the day's appointments");
  useEntityChange("appointment", () => board.reload());
  // The front desk's own move, with its services prompt when the server asks for one.
  const moves = useStatusMoves();

  // The day turns at midnight for a station left open.
  useEffect(() => {
    const timer = window.setInterval(() => setDay(localDay()), 60_000);
    return () => window.clearInterval(timer);
  }, []);

  const rows = useMemo(() => waitingRoom(board.data, practitionerUuid), [board.data, practitionerUuid]);

  const take = async (v: Visit) => {
    const request: OpenRequest = { appointmentUuid: v.uuid, patientUuid: v.patientUuid, practitionerUuid: v.practitionerUuid, patientName: v.patientName, patientPhotoFilename: v.patientPhotoFilename };
    if (v.status !== "arrived") {
      await onOpen(request);
      return;
    }
    // The patient comes in first; the workspace opens only once the visit moved.
    await onOpen(request, async () => {
      const moved = await moves.move({ uuid: v.uuid, status: v.status as AppointmentStatus, patientName: v.patientName }, "in_consultation");
      board.reload();
      return moved.ok;
    });
  };

  return (
    <Stack gap="xs" data-testid="waiting-room">
      <Group justify="space-between">
        <Text fw={600}>{t("Waiting room")}</Text>
      </Group>
      <Select
        aria-label={t("Practitioner")}
        placeholder={t("Practitioner")}
        data={practitioners.map((p) => ({ value: p.uuid, label: p.fullName }))}
        value={practitionerUuid}
        onChange={(v) => consultationsStore.set({ practitionerUuid: v })}
        comboboxProps={{ withinPortal: true }}
        allowDeselect={false}
      />
      <ListState
        loading={board.loading || (active.loading && !practitionerUuid)}
        error={board.error}
        empty={rows.length === 0}
        emptyText="No patients waiting"
        testId="waiting"
      >
        {rows.map((v) => (
          <Paper withBorder p="xs" key={v.uuid} data-testid="waiting-row">
            <Group justify="space-between" wrap="nowrap">
              <Group gap="xs" wrap="nowrap" style={{ minWidth: 0 }}>
                <PersonAvatar name={v.patientName} filename={v.patientPhotoFilename} size="sm" />
                <Stack gap={0} style={{ minWidth: 0 }}>
                  <Text size="sm" fw={500} truncate data-testid="waiting-name">
                    {v.patientName}
                  </Text>
                  <Text size="xs" c="dimmed">
                    {t(v.status === "arrived" ? "Checked In" : "In Consultation")}
                    {(v.severeAllergyCount ?? 0) > 0 ? ` · ${t("{{count}} severe allergies", { count: v.severeAllergyCount })}` : ""}
                  </Text>
                </Stack>
              </Group>
              <Button
                size="xs"
                variant={v.status === "arrived" ? "filled" : "light"}
                loading={moves.busy === v.uuid}
                disabled={readOnly && v.status === "arrived"}
                onClick={() => void take(v)}
              >
                {t(v.status === "arrived" ? "Start Consultation" : "Open")}
              </Button>
            </Group>
          </Paper>
        ))}
      </ListState>
      {moves.dialogs}
    </Stack>
  );
}

function History({ onOpen, saved }: { onOpen: (r: OpenRequest) => Promise<boolean>; saved: Consultation | null }) {
  const { t, i18n } = useTranslation();
  const search = consultationsStore.use((s) => s.search);
  const from = consultationsStore.use((s) => s.from);
  const to = consultationsStore.use((s) => s.to);
  const practitionerUuid = consultationsStore.use((s) => s.historyPractitioner);
  const practitioners = useKeptList<PractitionerRow[]>("practitioners") ?? [];
  const [typed] = useDebouncedValue(search, 250);
  const list = useServerList<Consultation[] | null>(
    () => api.Get("consultations/list", historyQuery(historyFilter({ search: typed, from, to, practitionerUuid: practitionerUuid ?? "" }))),
    [typed, from, to, practitionerUuid],
    "Failed to load the consultations",
  );
  useEntityChange("consultation", () => list.reload());
  const [rows, setRows] = useState<Consultation[]>([]);
  useEffect(() => setRows(list.data ?? []), [list.data]);
  // A save in the workspace replaces its entry here at once.
  useEffect(() => {
    if (saved) setRows((r) => replaceEntry(r, saved));
  }, [saved]);

  return (
    <Stack gap="sm" data-testid="consultation-history">
      <Group grow align="flex-end">
        <TextInput
          label={t("Search")}
          placeholder={t("Search by patient name or phone")}
          value={search}
          onChange={(e) => consultationsStore.set({ search: e.currentTarget.value })}
        />
        <DateField clearable label={t("From")} value={from} onChange={(v) => consultationsStore.set({ from: v })} />
        <DateField clearable label={t("To")} value={to} onChange={(v) => consultationsStore.set({ to: v })} />
        <Select
          label={t("Practitioner")}
          placeholder={t("All practitioners")}
          data={practitioners.map((p) => ({ value: p.uuid, label: p.fullName }))}
          value={practitionerUuid}
          onChange={(v) => consultationsStore.set({ historyPractitioner: v })}
          clearable
          comboboxProps={{ withinPortal: true }}
        />
      </Group>
      <ListState
        loading={list.loading}
        error={list.error}
        empty={rows.length === 0}
        emptyText={typed.trim() ? "No consultation matches this search" : "No consultations over these dates"}
        testId="history"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="history-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Date")}</Table.Th>
              <Table.Th>{t("Patient")}</Table.Th>
              <Table.Th>{t("Phone")}</Table.Th>
              <Table.Th>{t("Practitioner")}</Table.Th>
              <Table.Th>{t("Motif")}</Table.Th>
              <Table.Th>{t("Diagnosis")}</Table.Th>
              <Table.Th>{t("Follow-up date")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((c) => (
              <Table.Tr
                key={c.uuid}
                style={{ cursor: "pointer" }}
                data-testid="history-row"
                onClick={() => void onOpen({ uuid: c.uuid, patientUuid: c.patientUuid, patientName: c.patientName, patientPhotoFilename: c.patientPhotoFilename })}
              >
                <Table.Td>{formatDay(c.consultationDate, i18n.language)}</Table.Td>
                <Table.Td>
                  <Group gap="xs" wrap="nowrap">
                    <PersonAvatar name={c.patientName ?? ""} filename={c.patientPhotoFilename} size="sm" />
                    <Text size="sm" fw={500} data-testid="history-patient">
                      {c.patientName}
                    </Text>
                    <ConflictMark flagged={c.hasUnresolvedConflict} />
                  </Group>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr" span>
                    {c.patientPhone ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td>{c.practitionerName ?? ""}</Table.Td>
                <Table.Td>
                  <Text size="sm" lineClamp={1}>
                    {c.motif ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" lineClamp={1} data-testid="history-diagnosis">
                    {c.diagnosis ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td>
                  {c.followUpDate ? (
                    <Badge variant="light" color="grape">
                      {formatDay(c.followUpDate, i18n.language)}
                    </Badge>
                  ) : null}
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
    </Stack>
  );
}
