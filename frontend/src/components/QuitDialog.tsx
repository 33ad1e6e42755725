import { Alert, Button, Group, Modal, Stack, Text } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../bridge";
import { runBackupNow, type BackupAnswer, type BackupRun } from "../lib/backupChannel";
import { backupBusyStore, withProgress } from "../lib/backupProgress";
import { createStore } from "../state/store";
import { BackupProgress } from "./BackupProgress";

export const quitDialogStore = createStore<{ open: boolean }>({ open: false });

export interface QuitDeps {
  backUp: () => Promise<BackupAnswer<BackupRun> | null>;
  quit: () => Promise<void>;
}

// "Back up and quit": the program quits only after the backup answered a success; any
// other answer keeps it open and says why. Answers the refusal, or null once quitting.
export async function backUpThenQuit(deps: QuitDeps): Promise<{ message?: string; error?: string } | null> {
  const answer = await deps.backUp();
  if (!answer) return { error: "A backup is already running" };
  if (answer.status !== 200) return { message: answer.message, error: answer.error };
  await deps.quit();
  return null;
}

// Quitting from the interface. On the server station it offers a backup first.
export function QuitDialog({ serverStation }: { serverStation: boolean }) {
  const { t } = useTranslation();
  const open = quitDialogStore.use((s) => s.open);
  const busy = backupBusyStore.use((s) => s.progress !== null);
  const [refusal, setRefusal] = useState<{ message?: string; error?: string } | null>(null);
  const [quitting, setQuitting] = useState(false);
  const close = () => {
    if (busy) return;
    setRefusal(null);
    quitDialogStore.set({ open: false });
  };
  const quit = async () => {
    setQuitting(true);
    await bridge.QuitApplication().catch(() => undefined);
  };
  const backUpAndQuit = async () => {
    setRefusal(null);
    const refused = await backUpThenQuit({ backUp: () => withProgress("backup", true, () => runBackupNow()), quit });
    setRefusal(refused);
  };
  return (
    <Modal opened={open} onClose={close} title={t("Quit Norvessa")} centered closeOnClickOutside={!busy} withCloseButton={!busy} data-testid="quit-dialog">
      <Stack>
        <Text size="sm">
          {serverStation
            ? t("This computer runs the clinic server: other stations lose their connection when it quits.")
            : t("Quit Norvessa on this computer?")}
        </Text>
        {serverStation && <BackupProgress withEvents operations={["backup"]} />}
        {refusal && (
          <Alert color="red" data-testid="quit-backup-failed" title={t("The backup failed, so Norvessa did not quit.")}>
            {refusal.message && <Text size="sm" fw={600}>{t(refusal.message)}</Text>}
            {refusal.error && refusal.error !== refusal.message && (
              <Text size="sm" dir="auto" style={{ unicodeBidi: "plaintext" }}>
                {t(refusal.error)}
              </Text>
            )}
          </Alert>
        )}
        {quitting && <Text size="sm" c="dimmed" data-testid="quit-quitting">{t("Quitting...")}</Text>}
        <Group justify="flex-end">
          <Button variant="default" onClick={close} disabled={busy || quitting}>
            {t("Cancel")}
          </Button>
          <Button variant={serverStation ? "default" : "filled"} color={serverStation ? undefined : "red"} onClick={() => void quit()} disabled={busy || quitting} data-testid="quit-now">
            {t("Quit")}
          </Button>
          {serverStation && (
            <Button onClick={() => void backUpAndQuit()} loading={busy} disabled={quitting} data-testid="quit-back-up">
              {t("Back up and quit")}
            </Button>
          )}
        </Group>
      </Stack>
    </Modal>
  );
}
