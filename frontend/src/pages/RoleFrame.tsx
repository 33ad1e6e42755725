import { Alert, Badge, Box, Button, Group, Menu, Modal, Stack, Text } from "@mantine/core";
import { modals } from "@mantine/modals";
import { Spotlight, type SpotlightActionData } from "@mantine/spotlight";
import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { Navigate, Outlet, useLocation, useNavigate } from "react-router-dom";
import { api } from "../api/client";
import * as bridge from "../bridge";
import { SupportButton } from "../components/SupportChat";
import { entityKey } from "../live/entities";
import { callNextStore, checkServerHealth, databaseDamageStore, liveChannel } from "../live/live";
import { areaBase } from "../lib/setup";
import { allowedKeys, navigationFor, roleAccessStore } from "../nav/access";
import { type Destination } from "../nav/destinations";
import { kBuiltPages } from "./registry";
import { queryClient } from "../state/queryClient";
import { sessionStore } from "../state/session";
import { loadPractitioners, logout } from "../state/sessionActions";
import { stationStore } from "../state/station";
import { useStatusMoves } from "./appointments/statusMoves";
import { loadStationState } from "./settings/device";
import { useServerStation } from "../components/BackupProgress";
import { QuitDialog, quitDialogStore } from "../components/QuitDialog";
import { RestoreIncidentDialog } from "../components/RestoreIncidentDialog";
import { ClockSkewBanner } from "../components/ClockSkewBanner";

const ignore = () => undefined;

// Role access is read once per window.
let roleAccessRequested = false;
async function loadRoleAccess(): Promise<void> {
  if (roleAccessRequested) return;
  roleAccessRequested = true;
  const answer = await api.Get<{ roles?: { roleName: string; navKeys: string[] | null }[] }>("role-access/list");
  if (answer.status !== 200) {
    roleAccessRequested = false;
    return;
  }
  const keysByRole: Record<string, string[]> = {};
  for (const r of answer.data?.roles ?? []) keysByRole[r.roleName] = r.navKeys ?? [];
  roleAccessStore.set({ keysByRole, loaded: true });
}

interface InboxNotification {
  uuid?: string;
  type?: string;
  isRead?: boolean;
}

// An unread reminder that the transferable backup is overdue is marked read and opened.
export async function openStaleBackupReminder(list: unknown[], open: () => void): Promise<void> {
  const stale = (list as InboxNotification[]).find((n) => n?.type === "transferable_backup_stale" && !n.isRead && n.uuid);
  if (!stale?.uuid) return;
  const read = await api.Post(`notifications/${stale.uuid}/read`, {});
  if (read.status === 200) {
    queryClient.setQueryData<InboxNotification[]>(entityKey("notifications"), (old) =>
      (old ?? []).map((n) => (n?.uuid === stale.uuid ? { ...n, isRead: true } : n)),
    );
  }
  open();
}

async function openFrame(openBackupReminder: () => void): Promise<void> {
  const [list, business] = await Promise.all([api.Get<unknown>("notifications/list"), api.Get<unknown>("business/details")]);
  if (list.status === 200) {
    const data = list.data as { notifications?: unknown[] } | unknown[] | undefined;
    const notifications = Array.isArray(data) ? data : (data?.notifications ?? []);
    queryClient.setQueryData(entityKey("notifications"), notifications);
    void openStaleBackupReminder(notifications, openBackupReminder);
  }
  if (business.status === 200) queryClient.setQueryData(entityKey("business"), business.data ?? null);
  bridge.WindowSetSize(1280, 720).catch(ignore);
  await Promise.all([loadPractitioners(), loadRoleAccess(), loadStationState()]);
  // A damage met before this sign-in: the alert that told of it went to the windows open then.
  if (sessionStore.get().user?.role?.name === "admin") await checkServerHealth();
}

// The frame of every page of the role areas: navigation, the live channel, the session.
export function RoleFrame() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const user = sessionStore.use((s) => s.user);
  const role = user?.role?.name;
  const base = areaBase(role);
  const accessState = roleAccessStore.use((s) => s);
  const nav = useMemo(() => navigationFor(allowedKeys(accessState, role), kBuiltPages[base]), [accessState, role, base]);
  const connectionLost = stationStore.use((s) => s.connectionLost);
  const online = stationStore.use((s) => s.onlineCount);
  const damage = databaseDamageStore.use((s) => s.reason);
  const serverStation = useServerStation();

  useEffect(() => {
    if (!user) return;
    void liveChannel.open();
    void openFrame(() => navigate(`${base}/settings?section=backup&focus=transferable`));
    return () => liveChannel.close();
    // The frame opens once per sign-in.
  }, [user?.uuid]);

  if (!user) return <Navigate to="/auth/login" replace />;

  const go = (d: Destination) => navigate(base + d.path);
  // A destination still to come is listed greyed, saying so; opening it shows that page.
  const actions: SpotlightActionData[] = nav.all.map((d) => ({
    id: d.key,
    label: t(d.label),
    description: d.notAvailable ? t("Not available yet") : t(d.description),
    keywords: [d.label, ...(d.tags ?? [])],
    onClick: () => go(d),
    ...(d.notAvailable ? { style: { opacity: 0.55 }, "data-not-available": true } : {}),
  }));
  const active = (d: Destination) => location.pathname === base + d.path.split("?")[0];

  const confirmLogout = () =>
    modals.openConfirmModal({
      title: t("Logout"),
      children: <Text size="sm">{t("Are you sure you want to logout")}</Text>,
      labels: { confirm: t("Logout"), cancel: t("Cancel") },
      onConfirm: async () => {
        await logout();
        navigate("/auth/login", { replace: true });
      },
    });

  return (
    <Stack gap={0} h="100%" data-testid="role-frame">
      <Group px="md" py="xs" gap="xs" style={{ borderBottom: "1px solid var(--mantine-color-gray-3)" }}>
        {nav.primary.map((d) => (
          <Button key={d.key} size="compact-sm" variant={active(d) ? "filled" : "subtle"} onClick={() => go(d)}>
            {t(d.label)}
          </Button>
        ))}
        {nav.menus.map((m) => (
          <Menu key={m.label} position="bottom-start">
            <Menu.Target>
              <Button size="compact-sm" variant="subtle">
                {t(m.label)}
              </Button>
            </Menu.Target>
            <Menu.Dropdown>
              {m.items.map((d) =>
                d.notAvailable ? (
                  <Menu.Item
                    key={d.key}
                    c="dimmed"
                    onClick={() => go(d)}
                    rightSection={<Text size="xs" c="dimmed">{t("Not available yet")}</Text>}
                    data-not-available
                  >
                    {t(d.label)}
                  </Menu.Item>
                ) : (
                  <Menu.Item key={d.key} onClick={() => go(d)}>
                    {t(d.label)}
                  </Menu.Item>
                ),
              )}
            </Menu.Dropdown>
          </Menu>
        ))}
        {/* The user's own block stays whole at the row's end, also when the menus wrap. */}
        <Group gap="xs" wrap="nowrap" ms="auto">
          {/* No sync badge: this program has no cloud sync yet, so there is no state to report. */}
          <Badge variant="outline" data-testid="online-count">
            {t("{{count}} online", { count: online })}
          </Badge>
          <SupportButton />
          <Text size="sm" fw={600} data-testid="signed-in-user">
            {user.fullName || user.username}
          </Text>
          <Button size="compact-sm" variant="default" onClick={confirmLogout}>
            {t("Logout")}
          </Button>
          <Button size="compact-sm" variant="subtle" color="red" onClick={() => quitDialogStore.set({ open: true })} data-testid="quit-open">
            {t("Quit")}
          </Button>
        </Group>
      </Group>
      {role === "admin" && damage !== null && (
        <Alert color="red" radius={0} variant="filled" data-testid="database-damaged" title={t("The clinic's database is damaged. Stop entering data and restore the last good backup.")}>
          {damage ? <Text size="xs" dir="ltr" style={{ unicodeBidi: "plaintext" }}>{damage}</Text> : null}
        </Alert>
      )}
      {connectionLost && (
        <Alert color="red" radius={0} data-testid="connection-lost">
          {t("Connection to the clinic server was lost. Trying to reconnect...")}
        </Alert>
      )}
      <ClockSkewBanner />
      {/* Every page's side margins, kept here once: logical padding, the same on both
          sides whatever the direction. */}
      <Box p="md" style={{ flex: 1, overflow: "auto" }} data-testid="area-page">
        <Outlet />
      </Box>
      <Spotlight
        actions={actions}
        shortcut={["mod + K", "F1"]}
        nothingFound={t("Nothing found")}
        searchProps={{ placeholder: t("Search pages") }}
        highlightQuery
      />
      <CallNextDialog />
      <QuitDialog serverStation={serverStation} />
      <RestoreIncidentDialog serverStation={serverStation} frameKey={user.uuid} />
    </Stack>
  );
}

// The desk's "bring the next patient in" dialog; "Start Consultation" moves that visit on,
// asking for its services first when the server wants them.
function CallNextDialog() {
  const { t } = useTranslation();
  const call = callNextStore.use((s) => s.call);
  const moves = useStatusMoves();
  const close = () => callNextStore.set({ call: null });
  const start = async () => {
    if (!call) return;
    const outcome = await moves.move({ uuid: call.uuid, status: "arrived", patientName: call.patientName }, "in_consultation");
    if (outcome.ok) close();
  };
  return (
    <>
      <Modal opened={call !== null} onClose={close} title={t("Bring the next patient in")} centered data-testid="call-next-dialog">
        <Stack>
          <Text>{t("{{patient}} to {{practitioner}}", { patient: call?.patientName ?? "", practitioner: call?.practitionerName ?? "" })}</Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={close}>
              {t("Got it")}
            </Button>
            <Button loading={moves.busy !== null} onClick={() => void start()}>
              {t("Start Consultation")}
            </Button>
          </Group>
        </Stack>
      </Modal>
      {moves.dialogs}
    </>
  );
}
