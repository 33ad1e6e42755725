import { Alert, Button, Group, Modal, Stack, Table, Text, TextInput } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../bridge";
import { inNativeWindow } from "../bridge/transport";
import {
  describeBackupFile,
  pickAndRecoverBackupFile,
  pickAndRestoreBackupFile,
  restoreFromBackup,
  type BackupAnswer,
  type BackupRun,
} from "../lib/backupChannel";
import { backupBusyStore, withProgress } from "../lib/backupProgress";
import { formatDateTime } from "../lib/format";
import { formatNumber } from "../lib/numbers";
import { detailsFromDescription, detailsFromRun, kCountLabels, timeAgo, type RestoreDetails } from "../lib/restoreQuestion";
import { kindText } from "../pages/settings/backupForms";
import { BackupProgress } from "./BackupProgress";
import { Refusal, type Problem } from "./Refusal";

const kRecoverText =
  "It can be recovered here with this computer's clinic account: the account ID and API key must be those of the clinic that made it.";
const kUnusableText =
  "Only a transferable backup, or the clinic's cloud copy, can be brought onto a new computer. Make a transferable backup on the computer that made this one.";

// What the question is about: an entry of this station's history, or a file to choose.
export type RestoreSource = { from: "run"; run: BackupRun } | { from: "file" };

export const kReplacesText =
  "This replaces the clinic's current data. A backup of the current data is made first, and Norvessa restarts.";

// The backup's time (local, and how long ago), the computer that made it, its kind and
// what it holds.
export function RestoreDetailsView({ details, now = Date.now() }: { details: RestoreDetails; now?: number }) {
  const { t, i18n } = useTranslation();
  const ago = timeAgo(details.createdAt, now, i18n.language);
  return (
    <Stack gap={6} data-testid="restore-details">
      <Group gap="xs" wrap="nowrap">
        <Text size="sm" fw={600}>{t("Backup time")}:</Text>
        <Text size="sm" data-testid="restore-time">
          {formatDateTime(details.createdAt, i18n.language)}
          {ago && ` (${ago})`}
        </Text>
      </Group>
      <Group gap="xs" wrap="nowrap">
        <Text size="sm" fw={600}>{t("Computer")}:</Text>
        <Text size="sm" data-testid="restore-station" c={details.stationName ? undefined : "dimmed"}>
          {details.stationName ?? t("Not named in the backup")}
        </Text>
      </Group>
      <Group gap="xs" wrap="nowrap">
        <Text size="sm" fw={600}>{t("Kind")}:</Text>
        <Text size="sm" data-testid="restore-kind">{t(kindText(details.kind))}</Text>
      </Group>
      {details.counts ? (
        <Table withTableBorder data-testid="restore-counts">
          <Table.Tbody>
            {details.counts.map(({ table, count }) => (
              <Table.Tr key={table} data-testid={`restore-count-${table}`}>
                <Table.Td>{t(kCountLabels[table])}</Table.Td>
                <Table.Td ta="end" style={{ fontVariantNumeric: "tabular-nums" }}>{formatNumber(count, { decimals: 0 }, i18n.language)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      ) : (
        <Text size="sm" c="dimmed" data-testid="restore-counts-none">
          {t("This backup does not say how many records it holds.")}
        </Text>
      )}
    </Stack>
  );
}

type View =
  | { step: "path" }
  | { step: "reading" }
  | { step: "question"; details: RestoreDetails }
  | { step: "working"; details: RestoreDetails }
  // `message` null: the program said it restarts now, before its answer (which a restart
  // may cut short).
  | { step: "scheduled"; message: string | null };

export interface RestoreDialogProps {
  source: RestoreSource | null;
  onClose: () => void;
  // Set-up: the station has no data of its own yet, so every usable file is recovered,
  // and the set-up's own stores are written around the call.
  setup?: { before: () => Promise<void>; undo: () => Promise<void> };
}

const problemOf = (a: BackupAnswer<unknown>): Problem => ({ message: a.message, error: a.error });

// "Restore this backup?": the backup's details first, then what restoring it does. A file
// is read before the question (the program's open dialog in the window, a path field in
// browser mode); a file from another computer is recovered when it carries the keys, and
// otherwise nothing is offered that would fail.
export function RestoreDialog({ source, onClose, setup }: RestoreDialogProps) {
  const { t } = useTranslation();
  const native = inNativeWindow();
  const busy = backupBusyStore.use((s) => s.progress !== null);
  const [view, setView] = useState<View>({ step: "path" });
  const [path, setPath] = useState("");
  const [problem, setProblem] = useState<Problem>(null);

  const read = async (chosen: string) => {
    setProblem(null);
    setView({ step: "reading" });
    const answer = await describeBackupFile(chosen);
    if (answer.status === 204) return onClose();
    if (answer.status !== 200 || !answer.data) {
      setProblem(problemOf(answer));
      // In the window the dialog was the only way in: nothing is left to retry from.
      return setView({ step: "path" });
    }
    setView({ step: "question", details: detailsFromDescription(answer.data) });
  };

  useEffect(() => {
    setProblem(null);
    setPath("");
    if (!source) return;
    if (source.from === "run") return setView({ step: "question", details: detailsFromRun(source.run) });
    setView({ step: "path" });
    if (native) void read("");
  }, [source]);

  const act = async (details: RestoreDetails) => {
    setProblem(null);
    const recover = setup !== undefined || details.action === "recover";
    const work = (): Promise<BackupAnswer<string>> => {
      if (source?.from === "run") return restoreFromBackup(details.path);
      return recover ? pickAndRecoverBackupFile(details.path) : pickAndRestoreBackupFile(details.path);
    };
    setView({ step: "working", details });
    await setup?.before();
    // The restart is announced as the program begins it: its answer may not outlive it.
    let restarting = false;
    const off = bridge.on("backup:progress", (data) => {
      const e = data as { operation?: string; phase?: string } | null;
      if (e?.operation !== "restore" || e.phase !== "restarting") return;
      restarting = true;
      setView({ step: "scheduled", message: null });
    });
    const answer = await withProgress("restore", true, work).finally(off);
    if (answer && answer.status === 200 && answer.message !== "Cancelled") {
      return setView({ step: "scheduled", message: answer.message || "Restore scheduled -- the app will restart" });
    }
    if (restarting) {
      // Scheduled, but the program could not restart itself: the next start applies it,
      // so the set-up's mark stays.
      if (answer) setProblem(problemOf(answer));
      return setView({ step: "scheduled", message: null });
    }
    await setup?.undo();
    if (answer && answer.status !== 200) setProblem(problemOf(answer));
    setView({ step: "question", details });
  };

  const locked = view.step === "working" || view.step === "scheduled";
  const title = view.step === "path" || view.step === "reading" ? t("Restore a backup file") : t("Restore this backup?");
  return (
    <Modal
      opened={source !== null}
      onClose={() => !locked && onClose()}
      withCloseButton={!locked}
      closeOnEscape={!locked}
      closeOnClickOutside={false}
      title={title}
      size="lg"
      centered
      data-testid="restore-dialog"
    >
      <Stack gap="sm" data-step={view.step} data-testid="restore-dialog-body">
        {view.step === "path" && !native && (
          <Group align="flex-end" gap="sm">
            <TextInput
              label={t("Backup file path")}
              placeholder="/media/usb/norvessa-backup.zip"
              dir="ltr"
              style={{ flex: 1 }}
              value={path}
              onChange={(e) => setPath(e.currentTarget.value)}
              data-testid="restore-path"
            />
            <Button disabled={!path.trim()} onClick={() => void read(path.trim())} data-testid="restore-read">
              {t("Read the file")}
            </Button>
          </Group>
        )}
        {view.step === "reading" && <Text size="sm" c="dimmed" data-testid="restore-reading">{t("Reading the backup file")}</Text>}
        {(view.step === "question" || view.step === "working") && <Question details={view.details} />}
        {view.step === "working" && <BackupProgress withEvents operations={["restore"]} />}
        {view.step === "scheduled" && !problem && (
          <Alert color="green" data-testid="restore-scheduled">
            <Text size="sm" fw={600} data-testid="restore-scheduled-message">{t(view.message ?? "Norvessa is restarting to finish the restore")}</Text>
            <Text size="sm">{t("Norvessa closes now and opens again on the restored data.")}</Text>
          </Alert>
        )}
        <Refusal answer={problem} testId="restore-error" />
        {view.step === "question" && (
          <Group justify="flex-end" gap="sm">
            <Button variant="default" onClick={onClose} data-testid="restore-cancel">
              {t(view.details.action === "none" ? "Close" : "Cancel")}
            </Button>
            {view.details.action !== "none" && (
              <Button color="red" disabled={busy} onClick={() => void act(view.details)} data-testid="restore-confirm">
                {t(view.details.action === "recover" ? "Recover" : "Restore")}
              </Button>
            )}
          </Group>
        )}
        {view.step === "path" && (native || problem) && (
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose} data-testid="restore-cancel">
              {t("Close")}
            </Button>
          </Group>
        )}
      </Stack>
    </Modal>
  );
}

function Question({ details }: { details: RestoreDetails }) {
  const { t } = useTranslation();
  return (
    <>
      <RestoreDetailsView details={details} />
      {details.action !== "restore" && (
        <Alert
          color={details.action === "recover" ? "blue" : "orange"}
          variant="light"
          data-testid={details.action === "recover" ? "restore-elsewhere" : "restore-elsewhere-unusable"}
        >
          <Text size="sm" fw={600}>{t("This backup was made on another computer.")}</Text>
          <Text size="sm">{t(details.action === "recover" ? kRecoverText : kUnusableText)}</Text>
        </Alert>
      )}
      {details.action !== "none" && (
        <Text size="sm" fw={600} data-testid="restore-warning">
          {t(kReplacesText)}
        </Text>
      )}
    </>
  );
}
