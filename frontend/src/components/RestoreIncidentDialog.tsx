import { Button, Group, Modal, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  dismissRestoreIncident,
  getPendingRestoreIncident,
  localMethodAvailable,
  retryRestoreUploads,
  type BackupAnswer,
} from "../lib/backupChannel";
import { readIncident, type IncidentView } from "../lib/restoreQuestion";
import { Refusal, type Problem } from "./Refusal";

const kIncidentTexts: Record<string, string> = {
  uploads: "The clinic's data was restored, but its images could not be put back. Retry once the problem below is solved, or dismiss this notice to keep the images as they are.",
  not_applied: "The restore was not applied: the clinic's data is as it was before. Dismissing this notice withdraws the restore.",
};

// The server station's notice of a restore that stopped: asked once when the frame opens.
// An incomplete image restore can be tried again; a restore that never happened can only be
// dismissed, which withdraws it.
export function RestoreIncidentDialog({ serverStation, frameKey }: { serverStation: boolean; frameKey: string | undefined }) {
  const { t } = useTranslation();
  const [incident, setIncident] = useState<IncidentView | null>(null);
  const [problem, setProblem] = useState<Problem>(null);
  const [working, setWorking] = useState<"retry" | "dismiss" | null>(null);

  useEffect(() => {
    if (!serverStation || !frameKey || !localMethodAvailable("GetPendingRestoreIncident")) return;
    let current = true;
    void (async () => {
      const answer = await getPendingRestoreIncident();
      if (!current) return;
      if (answer.status !== 200) {
        // Whether a restore stopped is not known: said once, rather than left unsaid.
        const message = answer.message || answer.error || "";
        const details = answer.error && answer.error !== message ? `${t("Details")}: ${t(answer.error)}` : "";
        notifications.show({ color: "red", title: t(message), message: details || t(message), autoClose: false });
        return;
      }
      setIncident(readIncident(answer.data));
    })();
    return () => {
      current = false;
    };
  }, [serverStation, frameKey]);

  const act = async (which: "retry" | "dismiss", call: () => Promise<BackupAnswer<string>>) => {
    setProblem(null);
    setWorking(which);
    const answer = await call();
    setWorking(null);
    if (answer.status !== 200) return setProblem({ message: answer.message, error: answer.error });
    setIncident(null);
    notifications.show({ color: "green", message: t(answer.message || (which === "retry" ? "Uploads restored" : "Dismissed")) });
  };

  if (!incident) return null;
  const text = kIncidentTexts[incident.kind];
  return (
    <Modal
      opened
      onClose={() => undefined}
      withCloseButton={false}
      closeOnEscape={false}
      closeOnClickOutside={false}
      title={t("The last restore didn't fully complete")}
      centered
    >
      <Stack gap="sm" data-testid="restore-incident" data-kind={incident.kind}>
        {text && <Text size="sm">{t(text)}</Text>}
        {incident.error && (
          <Text size="sm" c="red" dir="auto" style={{ unicodeBidi: "plaintext" }} data-testid="restore-incident-error">
            {incident.error}
          </Text>
        )}
        <Refusal answer={problem} testId="restore-incident-failure" />
        <Group justify="flex-end" gap="sm">
          <Button variant="default" loading={working === "dismiss"} disabled={working !== null} onClick={() => void act("dismiss", dismissRestoreIncident)} data-testid="restore-incident-dismiss">
            {t("Dismiss")}
          </Button>
          {incident.canRetry && (
            <Button loading={working === "retry"} disabled={working !== null} onClick={() => void act("retry", retryRestoreUploads)} data-testid="restore-incident-retry">
              {t("Retry")}
            </Button>
          )}
        </Group>
      </Stack>
    </Modal>
  );
}
