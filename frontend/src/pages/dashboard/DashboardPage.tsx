import { Anchor, Badge, Button, Group, Paper, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router-dom";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { kNotAvailable, listBackupRuns, type BackupRun } from "../../lib/backupChannel";
import { formatDateTime, formatDay, formatSize } from "../../lib/format";
import { areaBase } from "../../lib/setup";
import { useEntityChange } from "../../live/events";
import { allowedKeys, roleAccessStore } from "../../nav/access";
import { sessionStore } from "../../state/session";
import { StatusBadge, useDayBoard } from "../appointments/DayList";
import { actionLabel, dayRows, hourMinute, localDay, rowActions, rowTime, visitTypeLabel, type AppointmentStatus } from "../appointments/model";
import { confirmMove, useStatusMoves } from "../appointments/statusMoves";
import { kBuiltPages } from "../registry";
import { DashboardRevenue } from "./DashboardRevenue";
import {
  clinicalSelection,
  followUpDay,
  kConsultationWindow,
  kLinkProfileText,
  destinationLink,
  seesPractitionerCards,
  setupReminders,
  type DashboardConsultation,
} from "./model";
import { ConsultationSheet } from "../consultations/ConsultationSheet";
import { useConsultationReadOnly, type OpenRequest } from "../consultations/ConsultationEditor";

function Card({ title, testId, children, action }: { title: string; testId: string; children: ReactNode; action?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="md" radius="md" data-testid={testId}>
      <Group justify="space-between" mb="sm">
        <Title order={5}>{t(title)}</Title>
        {action}
      </Group>
      {children}
    </Paper>
  );
}

function useBase() {
  const role = sessionStore.use((s) => s.user?.role?.name);
  return { role, base: areaBase(role) };
}

function TodayCard() {
  const { t } = useTranslation();
  const { base } = useBase();
  const board = useDayBoard(localDay());
  const moves = useStatusMoves(() => board.reload());
  const rows = dayRows(board.data);
  // Starting a consultation here opens it, as the workspace's button does, for those who
  // write consultations.
  const writesConsultations = !useConsultationReadOnly();
  const [opened, setOpened] = useState<OpenRequest | null>(null);
  const run = async (a: (typeof rows)[number], target: AppointmentStatus) => {
    const moved = await moves.move(a, target);
    if (moved.ok && target === "in_consultation" && writesConsultations) {
      setOpened({ appointmentUuid: a.uuid, patientUuid: a.patientUuid, practitionerUuid: a.practitionerUuid, patientName: a.patientName, patientPhotoFilename: a.patientPhotoFilename });
    }
  };
  return (
    <Card
      title="Today's appointments"
      testId="dashboard-today"
      action={
        <Anchor component={Link} to={`${base}/appointments`} size="sm">
          {t("Open the day's list")}
        </Anchor>
      }
    >
      <ListState loading={board.loading} error={board.error} empty={rows.length === 0} emptyText="No appointments today" testId="dashboard-today">
        <Table verticalSpacing={4} fz="sm">
          <Table.Tbody>
            {rows.map((a) => {
              const { primary } = rowActions(a.status);
              return (
                <Table.Tr key={a.uuid} data-testid="dashboard-visit">
                  <Table.Td dir="ltr" w={60}>
                    {hourMinute(rowTime(a))}
                  </Table.Td>
                  <Table.Td>
                    <Text size="sm" fw={500}>
                      {a.patientName}
                    </Text>
                    <Text size="xs" c="dimmed">
                      {[a.practitionerName, t(visitTypeLabel(a.visitType))].filter(Boolean).join(" · ")}
                    </Text>
                  </Table.Td>
                  <Table.Td>
                    <StatusBadge status={a.status} />
                  </Table.Td>
                  <Table.Td ta="end">
                    {primary && (
                      <Button size="compact-xs" loading={moves.busy === a.uuid} onClick={() => confirmMove(t, primary, () => void run(a, primary))}>
                        {t(actionLabel(primary))}
                      </Button>
                    )}
                  </Table.Td>
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      </ListState>
      {moves.dialogs}
      <ConsultationSheet request={opened} onClose={() => setOpened(null)} />
    </Card>
  );
}

function ConsultationLine({ c, kind }: { c: DashboardConsultation; kind: "unfinished" | "followUp" }) {
  const { t, i18n } = useTranslation();
  return (
    <Group justify="space-between" wrap="nowrap" data-testid={kind === "unfinished" ? "dashboard-unfinished" : "dashboard-follow-up"}>
      <Stack gap={0}>
        <Text size="sm" fw={500}>
          {c.patientName}
        </Text>
        {c.motif && (
          <Text size="xs" c="dimmed">
            {c.motif}
          </Text>
        )}
      </Stack>
      {kind === "followUp" ? (
        <Badge variant="light" data-testid="follow-up-date">
          {formatDay(followUpDay(c.followUpDate), i18n.language)}
        </Badge>
      ) : (
        <Badge variant="light" color="violet">
          {t("In Consultation")}
        </Badge>
      )}
    </Group>
  );
}

function ClinicalCard({ profile }: { profile: ProfileState }) {
  const { t } = useTranslation();
  const practitionerUuid = profile.uuid;
  const list = useServerList<DashboardConsultation[]>(
    () => api.Get("consultations/list", { practitionerUuid: practitionerUuid ?? "", limit: kConsultationWindow }),
    [practitionerUuid],
    "Failed to load consultations",
    practitionerUuid !== null,
  );
  useEntityChange("consultation", () => list.reload());
  useEntityChange("appointment", () => list.reload());
  if (profile.state === "none") {
    return (
      <Card title="My clinical follow-ups" testId="dashboard-clinical">
        <Text size="sm" c="dimmed" data-testid="dashboard-link-profile">
          {t(kLinkProfileText)}
        </Text>
      </Card>
    );
  }
  const picked = clinicalSelection(Array.isArray(list.data) ? list.data : null, practitionerUuid, localDay());
  const unfinished = picked.linked ? picked.unfinished : [];
  const followUps = picked.linked ? picked.followUps : [];
  return (
    <Card title="My clinical follow-ups" testId="dashboard-clinical">
      <ListState
        loading={profile.state === "loading" || list.loading}
        error={profile.state === "error" ? profile.error : list.error}
        empty={unfinished.length + followUps.length === 0}
        emptyText="No unfinished visit and no follow-up planned"
        testId="dashboard-clinical"
      >
        <Stack gap="xs">
          {unfinished.length > 0 && (
            <Text size="xs" fw={600} c="dimmed" tt="uppercase">
              {t("Unfinished visits")}
            </Text>
          )}
          {unfinished.map((c) => (
            <ConsultationLine key={c.uuid} c={c} kind="unfinished" />
          ))}
          {followUps.length > 0 && (
            <Text size="xs" fw={600} c="dimmed" tt="uppercase">
              {t("Planned follow-ups")}
            </Text>
          )}
          {followUps.map((c) => (
            <ConsultationLine key={c.uuid} c={c} kind="followUp" />
          ))}
        </Stack>
      </ListState>
    </Card>
  );
}

type ProfileState = { state: "loading"; uuid: null } | { state: "none"; uuid: null } | { state: "error"; uuid: null; error: string } | { state: "linked"; uuid: string };

// practitioners/me answers 404 when the account has no profile of its own.
function useProfileState(): ProfileState {
  const me = useServerList<{ uuid: string } | null>(
    async () => {
      const answer = await api.Get<{ uuid: string }>("practitioners/me");
      return answer.status === 404 ? { status: 200, data: null } : answer;
    },
    [],
    "Failed to load your practitioner profile",
  );
  useEntityChange("practitioner", () => me.reload());
  if (me.loading) return { state: "loading", uuid: null };
  if (me.error) return { state: "error", uuid: null, error: me.error };
  if (!me.data?.uuid) return { state: "none", uuid: null };
  return { state: "linked", uuid: me.data.uuid };
}

interface LabResultItem {
  uuid: string;
  name: string;
  patientName: string;
  createdAt: string;
}

function LabCard() {
  const { t, i18n } = useTranslation();
  const list = useServerList<{ items?: LabResultItem[] | null; pagination?: { total?: number } }>(
    () => api.Get("lab-requests/results", { pendingOnly: true, page: 1, perPage: 10 }),
    [],
    "Failed to load laboratory results",
  );
  useEntityChange("lab_request", () => list.reload());
  const items = list.data?.items ?? [];
  const total = list.data?.pagination?.total ?? items.length;
  return (
    <Card title="Pending laboratory results" testId="dashboard-labs" action={total > 0 ? <Badge data-testid="dashboard-labs-count">{total}</Badge> : undefined}>
      <ListState loading={list.loading} error={list.error} empty={items.length === 0} emptyText="No result is pending" testId="dashboard-labs">
        <Stack gap={4}>
          {items.map((i) => (
            <Group key={i.uuid} justify="space-between" wrap="nowrap" data-testid="dashboard-lab">
              <Text size="sm">
                {i.patientName} · {i.name}
              </Text>
              <Text size="xs" c="dimmed">
                {formatDateTime(i.createdAt, i18n.language)}
              </Text>
            </Group>
          ))}
        </Stack>
      </ListState>
      {total > items.length && (
        <Text size="xs" c="dimmed" mt="xs">
          {t("{{count}} more", { count: total - items.length })}
        </Text>
      )}
    </Card>
  );
}

function RemindersCard({ profile }: { profile: ProfileState }) {
  const { t } = useTranslation();
  const { role, base } = useBase();
  const access = roleAccessStore.use((s) => s);
  const drugs = useServerList<{ total?: number }>(() => api.Get("drugs/stats"), [], "Failed to load the drug statistics");
  const services = useServerList<{ services?: unknown[] | null; pagination?: { total?: number } }>(
    () => api.Get("services/list", { page: 1, perPage: 1 }),
    [],
    "Failed to load services",
  );
  useEntityChange("drug", () => drugs.reload());
  useEntityChange("service", () => services.reload());
  const serviceCount = services.data ? (services.data.pagination?.total ?? services.data.services?.length ?? 0) : null;
  const reminders = setupReminders({
    drugCount: drugs.data ? (drugs.data.total ?? 0) : null,
    serviceCount,
    hasProfile: !seesPractitionerCards(role, profile.state === "linked")
      ? null
      : profile.state === "linked" ? true : profile.state === "none" ? false : null,
  });
  const errors = [drugs.error, services.error, profile.state === "error" && seesPractitionerCards(role, false) ? profile.error : null].filter((e): e is string => !!e);
  const allowed = allowedKeys(access, role);
  const loading = drugs.loading || services.loading || profile.state === "loading";
  return (
    <Card title="Set-up reminders" testId="dashboard-reminders">
      <ListState loading={loading} empty={reminders.length === 0 && errors.length === 0} emptyText="The clinic is set up" testId="dashboard-reminders">
        <Stack gap="xs">
          {reminders.map((r) => {
            const path = destinationLink(r.destination, allowed, kBuiltPages[base]);
            return (
              <Group key={r.destination} justify="space-between" data-testid="dashboard-reminder">
                <Text size="sm">{t(r.text)}</Text>
                {path && (
                  <Anchor component={Link} to={`${base}${path}`} size="sm">
                    {t("Open")}
                  </Anchor>
                )}
              </Group>
            );
          })}
          {errors.map((e) => (
            <Text key={e} size="sm" c="red" data-testid="dashboard-reminders-error">
              {t(e)}
            </Text>
          ))}
        </Stack>
      </ListState>
    </Card>
  );
}

function BackupsCard() {
  const { t, i18n } = useTranslation();
  const runs = useServerList<BackupRun[]>(() => listBackupRuns(), [], "Failed to load backup history");
  const list = (runs.data ?? []).slice(0, 5);
  return (
    <Card title="Last backups" testId="dashboard-backups">
      {runs.error === kNotAvailable ? (
        <Text size="sm" c="dimmed" data-testid="dashboard-backups-unavailable">
          {t(kNotAvailable)}
        </Text>
      ) : (
      <ListState loading={runs.loading} error={runs.error} empty={list.length === 0} emptyText="No backup yet" testId="dashboard-backups">
        <Stack gap={4}>
          {list.map((r) => (
            <Group key={r.uuid} justify="space-between" wrap="nowrap" data-testid="dashboard-backup">
              <Text size="sm">{formatDateTime(r.createdAt, i18n.language)}</Text>
              <Group gap={4}>
                <Text size="xs" c="dimmed" dir="ltr">
                  {formatSize(r.sizeBytes)}
                </Text>
                <Badge color={r.status === "completed" ? "green" : "red"} variant="light">
                  {t(r.status === "completed" ? "Completed" : "Backup failed")}
                </Badge>
              </Group>
            </Group>
          ))}
        </Stack>
      </ListState>
      )}
    </Card>
  );
}

// Today's clinic at a glance: each card reads its own source, loads and fails on its own,
// and follows the live changes of what it shows.
export function DashboardPage() {
  const { t, i18n } = useTranslation();
  const user = sessionStore.use((s) => s.user);
  // Both the follow-ups and the reminders depend on one's own profile: it is read once.
  const profile = useProfileState();
  const { role, base } = useBase();
  const access = roleAccessStore.use((s) => s);
  const billing = destinationLink("billing", allowedKeys(access, role), kBuiltPages[base]);
  return (
    <Stack gap="md" data-testid="dashboard-page">
      <Group gap="sm" align="baseline">
        <Title order={3}>{t("Dashboard")}</Title>
        <Text c="dimmed">{formatDay(localDay(), i18n.language)}</Text>
        {user?.fullName && <Text c="dimmed">· {user.fullName}</Text>}
      </Group>
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <TodayCard />
        {seesPractitionerCards(role, profile.state === "linked") && <ClinicalCard profile={profile} />}
        <DashboardRevenue paymentsPath={billing && `${base}${billing}`} />
        <LabCard />
        <RemindersCard profile={profile} />
        <BackupsCard />
      </SimpleGrid>
    </Stack>
  );
}
