import { Group, Paper, Progress as Bar, Stack, Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { backupBusyStore, elapsedText, kOperationTexts, phaseText, type BackupOperation } from "../lib/backupProgress";
import { stationStore } from "../state/station";

// Whether this station runs the clinic server: its backups are its own, and the program's
// steps reach this window.
export function useServerStation(): boolean {
  return stationStore.use((s) => s.stationIsServer && s.isServerRunning);
}

// The backup running from this window: its name, and either its phase with a bar (the
// server station, which hears the program's steps) or the time since it started. A place
// that shows some operations only names them in `operations`.
export function BackupProgress({ withEvents, operations }: { withEvents: boolean; operations?: BackupOperation[] }) {
  const { t } = useTranslation();
  const progress = backupBusyStore.use((s) => s.progress);
  const startedAt = backupBusyStore.use((s) => s.startedAt);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!progress || withEvents) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [progress !== null, withEvents]);
  if (!progress || (operations && !operations.includes(progress.operation))) return null;
  const indeterminate = progress.fraction === null;
  return (
    <Paper withBorder p="sm" radius="md" data-testid="backup-progress" data-operation={progress.operation}>
      <Stack gap={6}>
        <Group justify="space-between" gap="xs">
          <Text fw={600} size="sm">
            {t(kOperationTexts[progress.operation])}
          </Text>
          {withEvents ? (
            <Text size="sm" c={progress.error ? "red" : "dimmed"} data-testid="backup-progress-phase" data-phase={progress.phase ?? ""}>
              {progress.error ? t(progress.error) : progress.phase ? t(phaseText(progress.operation, progress.phase)) : t("Starting")}
            </Text>
          ) : (
            <Text size="sm" c="dimmed" dir="ltr" data-testid="backup-progress-elapsed">
              {elapsedText(startedAt, now)}
            </Text>
          )}
        </Group>
        {withEvents ? (
          <Bar
            value={indeterminate ? 100 : Math.round((progress.fraction ?? 0) * 100)}
            striped={indeterminate}
            animated={indeterminate}
            color={progress.error ? "red" : undefined}
            aria-label={t(kOperationTexts[progress.operation])}
            data-testid="backup-progress-bar"
            data-indeterminate={indeterminate ? "true" : "false"}
          />
        ) : (
          <Bar value={100} striped animated aria-label={t(kOperationTexts[progress.operation])} />
        )}
        {!withEvents && (
          <Text size="xs" c="dimmed">
            {t("The clinic's main computer is making the backup. This can take a few minutes.")}
          </Text>
        )}
      </Stack>
    </Paper>
  );
}
