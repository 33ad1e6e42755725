import { Alert, Badge, Button, Group, Paper, PasswordInput, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router-dom";
import { inNativeWindow } from "../../bridge/transport";
import { BackupProgress, useServerStation } from "../../components/BackupProgress";
import { CloudRestoreDialog } from "../../components/CloudRestoreDialog";
import { ListState } from "../../components/ListState";
import { RestoreDialog, type RestoreSource } from "../../components/RestoreDialog";
import { Refusal, type Problem } from "../../components/Refusal";
import { useServerList } from "../../components/useServerList";
import {
  backupMethodAvailable,
  clearSecondaryFolder,
  generateTransferableBackup,
  getNagDays,
  getSecondaryFolder,
  historyRestoreAllowed,
  kListFailure,
  kNotAvailable,
  listBackupRuns,
  localMethodAvailable,
  pickSecondaryFolder,
  runBackupNow,
  setNagDays,
  type BackupAnswer,
  type BackupRun,
  type SecondaryFolder,
} from "../../lib/backupChannel";
import { backupBusyStore, withProgress } from "../../lib/backupProgress";
import { formatDateTime, formatSize } from "../../lib/format";
import { checkNagDays, checkPasswords, kindText, lastMirrorLine } from "./backupForms";

const problemOf = (a: BackupAnswer<unknown>): Problem => (a.status === 200 ? null : { message: a.message, error: a.error });

function Card({ title, testId, children }: { title: string; testId: string; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="md" radius="md" data-testid={testId}>
      <Stack gap="sm">
        <Title order={5}>{t(title)}</Title>
        {children}
      </Stack>
    </Paper>
  );
}

function History({ runs, onRestore }: { runs: { loading: boolean; error: string | null; data: BackupRun[] | null }; onRestore: ((run: BackupRun) => void) | null }) {
  const { t, i18n } = useTranslation();
  const busy = backupBusyStore.use((s) => s.progress !== null);
  const list = runs.data ?? [];
  return (
    <ListState loading={runs.loading} error={runs.error} empty={list.length === 0} emptyText="No backup yet" testId="backup-history">
      <Table striped withTableBorder data-testid="backup-history">
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("Kind")}</Table.Th>
            <Table.Th>{t("Backup time")}</Table.Th>
            <Table.Th>{t("Size")}</Table.Th>
            <Table.Th>{t("Status")}</Table.Th>
            <Table.Th>{t("Computer")}</Table.Th>
            {onRestore && <Table.Th />}
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {list.map((r) => (
            <Table.Tr key={r.uuid} data-testid="backup-run" data-uuid={r.uuid} data-status={r.status}>
              <Table.Td>{t(kindText(r.kind))}</Table.Td>
              <Table.Td>
                <Text size="sm">{formatDateTime(r.createdAt, i18n.language)}</Text>
                {r.restoredAt && (
                  <Badge size="sm" variant="light" color="grape" data-testid="backup-run-restored">
                    {t("Restored {{time}}", { time: formatDateTime(r.restoredAt, i18n.language) })}
                  </Badge>
                )}
              </Table.Td>
              <Table.Td dir="ltr">{formatSize(r.sizeBytes)}</Table.Td>
              <Table.Td>
                <Badge color={r.status === "completed" ? "green" : "red"} variant="light">
                  {t(r.status === "completed" ? "Completed" : "Backup failed")}
                </Badge>
                {r.error && (
                  <Text size="xs" c="red" dir="auto" style={{ unicodeBidi: "plaintext" }} data-testid="backup-run-error">
                    {r.error}
                  </Text>
                )}
              </Table.Td>
              <Table.Td data-testid="backup-run-station">{r.stationName || "—"}</Table.Td>
              {onRestore && (
                <Table.Td>
                  {r.status === "completed" && (
                    <Button size="compact-sm" variant="light" color="red" disabled={busy} onClick={() => onRestore(r)} data-testid="backup-run-restore">
                      {t("Restore")}
                    </Button>
                  )}
                </Table.Td>
              )}
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </ListState>
  );
}

function TransferableCard({ focused, serverStation }: { focused: boolean; serverStation: boolean }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  const busy = backupBusyStore.use((s) => s.progress !== null);
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const [formError, setFormError] = useState<string | null>(null);
  const [problem, setProblem] = useState<Problem>(null);
  const available = backupMethodAvailable("GenerateTransferableBackup");

  useEffect(() => {
    if (focused) ref.current?.scrollIntoView({ block: "start" });
  }, [focused]);

  const make = async () => {
    const wrong = checkPasswords(password, again);
    if (wrong) return setFormError(wrong.error);
    setFormError(null);
    setProblem(null);
    const typed = password;
    // The password lives only until the answer.
    setPassword("");
    setAgain("");
    const answer = await withProgress("transferable", serverStation, () => generateTransferableBackup(typed));
    if (!answer) return;
    if (answer.status !== 200) return setProblem(problemOf(answer));
    if (!answer.data) return notifications.show({ message: t(answer.message || "Cancelled") });
    notifications.show({ color: "green", title: t(answer.message || "Transferable backup saved"), message: answer.data });
  };

  return (
    <Paper ref={ref} withBorder p="md" radius="md" data-testid="backup-transferable" data-focused={focused ? "true" : "false"} style={focused ? { borderColor: "var(--mantine-color-orange-5)" } : undefined}>
      <Stack gap="sm">
        <Title order={5}>{t("Transferable backup")}</Title>
        <Text size="sm" c="dimmed">
          {t("A copy that another computer of the clinic can recover, protected by the clinic's account. Save it on another disk.")}
        </Text>
        <Alert color="yellow" variant="light" data-testid="backup-key-change-note">
          {t("After the clinic's API key changes, make a new transferable backup: earlier ones can no longer be recovered.")}
        </Alert>
        {available ? (
          <>
            <Group align="flex-end" gap="sm">
              <PasswordInput
                label={t("Your password")}
                value={password}
                onChange={(e) => setPassword(e.currentTarget.value)}
                autoComplete="off"
                data-testid="transferable-password"
              />
              <PasswordInput
                label={t("Password again")}
                value={again}
                onChange={(e) => setAgain(e.currentTarget.value)}
                autoComplete="off"
                data-testid="transferable-password-again"
              />
              <Button onClick={() => void make()} disabled={busy} data-testid="transferable-make">
                {t("Make a transferable backup")}
              </Button>
            </Group>
            {!serverStation && (
              <Text size="xs" c="dimmed">
                {t("The save dialog opens on the clinic's main computer: someone there chooses where the file goes.")}
              </Text>
            )}
            {formError && (
              <Text size="sm" c="red" data-testid="transferable-form-error">
                {t(formError)}
              </Text>
            )}
            <Refusal answer={problem} testId="transferable-error" />
          </>
        ) : (
          <Text size="sm" c="dimmed" data-testid="transferable-unavailable">
            {t(kNotAvailable)}
          </Text>
        )}
        <NagDays />
      </Stack>
    </Paper>
  );
}

function NagDays() {
  const { t } = useTranslation();
  const current = useServerList<number>(() => getNagDays(), [], "Failed to load the reminder period");
  const [typed, setTyped] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [problem, setProblem] = useState<Problem>(null);
  const [saving, setSaving] = useState(false);
  const shown = typed ?? (current.data !== null ? String(current.data) : "");

  const save = async () => {
    const checked = checkNagDays(shown);
    if ("error" in checked) return setFormError(checked.error);
    setFormError(null);
    setProblem(null);
    setSaving(true);
    const answer = await setNagDays(checked.days);
    setSaving(false);
    if (answer.status !== 200) return setProblem(problemOf(answer));
    setTyped(null);
    current.reload();
    notifications.show({ color: "green", message: t(answer.message || "Reminder period updated") });
  };

  return (
    <Stack gap={4} data-testid="backup-nag-days">
      {current.error === kNotAvailable ? (
        <Text size="sm" c="dimmed">
          {t(kNotAvailable)}
        </Text>
      ) : current.error && !current.loading ? (
        <Refusal answer={{ error: current.error }} testId="nag-days-load-error" />
      ) : (
        <Group align="flex-end" gap="sm">
          <TextInput
            label={t("Remind me after (days)")}
            description={t("A reminder appears when the last transferable backup is older than this.")}
            value={shown}
            disabled={current.loading}
            onChange={(e) => setTyped(e.currentTarget.value)}
            inputMode="numeric"
            dir="ltr"
            w={260}
            error={formError ? t(formError) : undefined}
            data-testid="nag-days-input"
          />
          <Button variant="default" onClick={() => void save()} loading={saving} disabled={current.loading} data-testid="nag-days-save">
            {t("Save")}
          </Button>
        </Group>
      )}
      <Refusal answer={problem} testId="nag-days-error" />
    </Stack>
  );
}

function SecondaryFolderCard({ mirrorRound }: { mirrorRound: number }) {
  const { t, i18n } = useTranslation();
  const native = inNativeWindow();
  const [state, setState] = useState<{ loading: boolean; data: SecondaryFolder | null; error: string | null }>({ loading: true, data: null, error: null });
  const [path, setPath] = useState("");
  const [problem, setProblem] = useState<Problem>(null);
  const [working, setWorking] = useState(false);
  const available = localMethodAvailable("GetSecondaryBackupFolder");

  const load = async () => {
    const answer = await getSecondaryFolder();
    setState(answer.status === 200 ? { loading: false, data: answer.data ?? null, error: null } : { loading: false, data: null, error: answer.error ?? kListFailure });
    return answer.data ?? null;
  };

  useEffect(() => {
    if (!available) return;
    void load();
  }, []);

  // The copy into the folder runs after the backup's answer: the line follows it for a while.
  useEffect(() => {
    if (!available || mirrorRound === 0) return;
    const before = state.data?.lastMirrorAt;
    let tries = 0;
    const timer = setInterval(async () => {
      tries += 1;
      const now = await load();
      if (tries >= 20 || (now?.lastMirrorAt && now.lastMirrorAt !== before)) clearInterval(timer);
    }, 500);
    return () => clearInterval(timer);
  }, [mirrorRound]);

  const act = async (work: () => Promise<BackupAnswer<string>>) => {
    setProblem(null);
    setWorking(true);
    const answer = await work();
    setWorking(false);
    if (answer.status !== 200) return setProblem(problemOf(answer));
    if (answer.message) notifications.show({ color: "green", message: t(answer.message) });
    setPath("");
    await load();
  };

  if (!available) {
    return (
      <Card title="Secondary backup folder" testId="backup-secondary">
        <Text size="sm" c="dimmed">{t(kNotAvailable)}</Text>
      </Card>
    );
  }
  const folder = state.data?.folder ?? "";
  const line = lastMirrorLine(state.data);
  return (
    <Card title="Secondary backup folder" testId="backup-secondary">
      <Text size="sm" c="dimmed">
        {t("Every backup is also copied into this folder, on another disk, a USB drive or a network share.")}
      </Text>
      {state.loading ? (
        <Text size="sm" c="dimmed" data-testid="secondary-loading">{t("Loading")}</Text>
      ) : state.error ? (
        <Refusal answer={{ error: state.error }} testId="secondary-load-error" />
      ) : (
        <>
          <Group gap="xs" wrap="nowrap">
            <Text size="sm" fw={600}>{t("Folder")}:</Text>
            {folder ? (
              <Text size="sm" dir="ltr" data-testid="secondary-folder" style={{ wordBreak: "break-all" }}>
                {folder}
              </Text>
            ) : (
              <Text size="sm" c="dimmed" data-testid="secondary-folder-none">{t("No secondary folder is set")}</Text>
            )}
          </Group>
          {line && (
            <Text size="sm" c={line.ok ? "green" : "red"} data-testid="secondary-last-mirror" data-ok={line.ok ? "true" : "false"} style={{ unicodeBidi: "plaintext" }}>
              {t(line.text, { ...line.values, ...(line.ok ? { time: formatDateTime(line.values.time, i18n.language) } : {}) })}
            </Text>
          )}
        </>
      )}
      <Group align="flex-end" gap="sm">
        {native ? (
          <Button variant="default" loading={working} onClick={() => void act(() => pickSecondaryFolder(""))} data-testid="secondary-pick">
            {t("Choose a folder")}
          </Button>
        ) : (
          <>
            <TextInput
              label={t("Folder path")}
              placeholder="/media/usb/norvessa"
              dir="ltr"
              w={320}
              value={path}
              onChange={(e) => setPath(e.currentTarget.value)}
              data-testid="secondary-path"
            />
            <Button variant="default" loading={working} disabled={!path.trim()} onClick={() => void act(() => pickSecondaryFolder(path.trim()))} data-testid="secondary-set">
              {t("Use this folder")}
            </Button>
          </>
        )}
        {folder && (
          <Button variant="subtle" color="red" disabled={working} onClick={() => void act(() => clearSecondaryFolder())} data-testid="secondary-clear">
            {t("Stop copying there")}
          </Button>
        )}
      </Group>
      <Refusal answer={problem} testId="secondary-error" />
      <Text size="xs" c="dimmed" data-testid="secondary-fat-note">
        {t("A USB disk formatted FAT32 or exFAT keeps no file permissions: keep it as safe as a transferable backup.")}
      </Text>
    </Card>
  );
}

// Restoring a file acts on this station's own data, so it is offered on every station.
function RestoreCard({ onOpen }: { onOpen: () => void }) {
  const { t } = useTranslation();
  const busy = backupBusyStore.use((s) => s.progress !== null);
  return (
    <Card title="Restore" testId="backup-restore">
      <Group justify="space-between" align="flex-start">
        <Text size="sm" c="dimmed">
          {t("Put back a backup file: one of this computer's, or a transferable backup made on another computer of the clinic.")}
        </Text>
        {localMethodAvailable("DescribeBackupFile") ? (
          <Button variant="default" disabled={busy} onClick={onOpen} data-testid="restore-file">
            {t("Restore a backup file")}
          </Button>
        ) : (
          <Text size="sm" c="dimmed">{t(kNotAvailable)}</Text>
        )}
      </Group>
    </Card>
  );
}

// The cloud copy is the clinic's, not the server's: any station can take it back.
function CloudRestoreCard() {
  const { t } = useTranslation();
  const busy = backupBusyStore.use((s) => s.progress !== null);
  const [open, setOpen] = useState(false);
  return (
    <Card title="Restore from cloud" testId="backup-cloud-restore">
      <Group justify="space-between" align="flex-start">
        <Text size="sm" c="dimmed">
          {t("Bring the clinic's records back from its cloud copy, the one sync keeps up to date.")}
        </Text>
        {localMethodAvailable("RestoreFromCloud") && localMethodAvailable("CheckCloudRestoreAvailable") ? (
          <Button variant="default" disabled={busy} onClick={() => setOpen(true)} data-testid="cloud-restore-open">
            {t("Restore from cloud")}
          </Button>
        ) : (
          <Text size="sm" c="dimmed">{t(kNotAvailable)}</Text>
        )}
      </Group>
      <CloudRestoreDialog opened={open} inUse onClose={() => setOpen(false)} />
    </Card>
  );
}

// "Backup": the history with its restores, a backup now, restoring a file or the cloud
// copy, the transferable backup with its reminder, and the secondary folder.
export function BackupSection() {
  const { t } = useTranslation();
  const [params] = useSearchParams();
  const serverStation = useServerStation();
  const busy = backupBusyStore.use((s) => s.progress !== null);
  const runs = useServerList<BackupRun[]>(() => listBackupRuns(), [serverStation], kListFailure);
  const [problem, setProblem] = useState<Problem>(null);
  const [mirrorRound, setMirrorRound] = useState(0);
  const [restoring, setRestoring] = useState<RestoreSource | null>(null);
  const canRun = backupMethodAvailable("RunBackupNow");
  const restoreListed = serverStation && historyRestoreAllowed();

  const backUp = async () => {
    setProblem(null);
    const answer = await withProgress("backup", serverStation, () => runBackupNow());
    if (!answer) return;
    runs.reload();
    if (answer.status !== 200) return setProblem(problemOf(answer));
    notifications.show({ color: "green", message: t(answer.message || "Backup completed successfully") });
    setMirrorRound((n) => n + 1);
  };

  return (
    <Stack gap="md" data-testid="backup-section">
      <Title order={4}>{t("Backup")}</Title>
      <BackupProgress withEvents={serverStation} operations={["backup", "transferable"]} />
      <Card title="Backup history" testId="backup-history-card">
        <Group justify="space-between" align="flex-start">
          <Text size="sm" c="dimmed">
            {t("Recent local recovery points available on this device.")}
          </Text>
          {canRun ? (
            <Button onClick={() => void backUp()} disabled={busy} data-testid="backup-now">
              {t("Back up now")}
            </Button>
          ) : (
            <Text size="sm" c="dimmed">{t(kNotAvailable)}</Text>
          )}
        </Group>
        <Refusal answer={problem} testId="backup-run-failure" />
        {!serverStation && (
          <Text size="sm" c="dimmed" data-testid="backup-restore-elsewhere">
            {t("Restore backups on the clinic's main computer")}
          </Text>
        )}
        {runs.error === kNotAvailable ? (
          <Text size="sm" c="dimmed">{t(kNotAvailable)}</Text>
        ) : (
          <History runs={runs} onRestore={restoreListed ? (run) => setRestoring({ from: "run", run }) : null} />
        )}
      </Card>
      <RestoreCard onOpen={() => setRestoring({ from: "file" })} />
      <RestoreDialog source={restoring} onClose={() => setRestoring(null)} />
      <CloudRestoreCard />
      <TransferableCard focused={params.get("focus") === "transferable"} serverStation={serverStation} />
      <SecondaryFolderCard mirrorRound={mirrorRound} />
    </Stack>
  );
}
