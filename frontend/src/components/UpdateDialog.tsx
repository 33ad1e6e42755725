import { Alert, Badge, Button, Group, List, Modal, Progress, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../bridge";
import type { update } from "../bridge/generated";
import { i18n } from "../i18n";
import { applyProgress, attemptText, decideOffer, kIdleProgress, noteLines, perFrame, type ProgressView } from "../lib/update";
import { errorText, secretValue, storageValue } from "../lib/stores";
import { createStore } from "../state/store";

export interface UpdateOffer {
  info: update.UpdateInfo;
  mandatory: boolean;
  // The station runs the clinic server: installing restarts it for every station.
  onServer: boolean;
}

export const updateStore = createStore<{ offer: UpdateOffer | null }>({ offer: null });

// The start's update check, with the account's credentials when they are known. Anything
// that goes wrong (no network, no release, a refused signature) shows nothing.
export async function checkForUpdate(): Promise<void> {
  await reportLastAttempt();
  try {
    const [accountId, apiKey] = await Promise.all([secretValue("account_id"), secretValue("api_key")]);
    if (!accountId || !apiKey) return;
    const info = await bridge.call<update.UpdateInfo | null>("CheckForUpdate", accountId, apiKey);
    if (!info?.version) return;
    const [current, dismissed, mode] = await Promise.all([
      bridge.GetCurrentAppVersion(),
      storageValue("dismissedUpdate"),
      secretValue("server_mode"),
    ]);
    const decision = decideOffer(current, info.version, dismissed);
    if (decision.show) updateStore.set({ offer: { info, mandatory: decision.mandatory, onServer: mode === "server" } });
  } catch {
    // The check costs the start nothing.
  }
}

// What the previous program left of its update attempt, read before the check replaces it:
// an update that didn't start and was put back says so at this start.
async function reportLastAttempt(): Promise<void> {
  try {
    const status = await bridge.call<update.UpdateStatus>("GetUpdateStatus");
    if (status?.state !== "error" || !status.error) return;
    const said = attemptText(status.error);
    notifications.show({
      id: "last-update",
      color: "orange",
      autoClose: false,
      title: i18n.t("About the last update"),
      message: <span data-testid="update-last-attempt">{i18n.t(said.text, said.values)}</span>,
    });
  } catch {
    // Nothing to report.
  }
}

function sizeText(bytes: number): string {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

const kStateTexts: Record<string, string> = {
  downloading: "Downloading the update",
  backing_up: "Backing up the clinic's data",
  applying: "Installing the update",
  restarting: "Restarting Norvessa",
};

// The update offer and, once "Install" is pressed, its progress as "update:progress" tells
// it, redrawn at most once per frame.
export function UpdateDialog() {
  const { t } = useTranslation();
  const offer = updateStore.use((s) => s.offer);
  const [view, setView] = useState<ProgressView>(kIdleProgress);
  const [callError, setCallError] = useState("");
  const [starting, setStarting] = useState(false);

  useEffect(() => {
    let current = kIdleProgress;
    const redraw = perFrame<ProgressView>(setView);
    return bridge.on("update:progress", (data) => {
      current = applyProgress(current, data as update.UpdateStatus);
      redraw(current);
    });
  }, []);

  const notes = useMemo(() => noteLines(offer?.info.releaseNotes), [offer]);
  if (!offer) return null;
  const { info, mandatory, onServer } = offer;
  const busy = starting || view.running;

  const install = async () => {
    setCallError("");
    setStarting(true);
    try {
      await bridge.call("DownloadAndInstall");
    } catch (e) {
      // "update already in progress", a restore being prepared, or the attempt's failure.
      setCallError(errorText(e));
    } finally {
      setStarting(false);
    }
  };
  const later = async () => {
    await bridge.SetStorage("dismissedUpdate", info.version).catch(() => undefined);
    updateStore.set({ offer: null });
  };
  const error = callError || view.error;
  const warning = attemptText(view.warning);
  const { bar } = view;

  return (
    <Modal
      opened
      onClose={() => (mandatory || busy ? undefined : void later())}
      withCloseButton={false}
      closeOnClickOutside={false}
      closeOnEscape={false}
      title={t("An update is available")}
      centered
    >
      <Stack gap="sm" data-testid="update-dialog">
        <Group gap="xs">
          <Text fw={600} dir="ltr" data-testid="update-version">
            {info.version}
          </Text>
          {info.releaseDate && (
            <Text size="sm" c="dimmed" dir="ltr">
              {info.releaseDate}
            </Text>
          )}
          {mandatory && <Badge color="red">{t("Required update")}</Badge>}
          {info.isMandatory && !mandatory && <Badge variant="outline">{t("Marked as required by the release")}</Badge>}
        </Group>
        {notes.length > 0 && (
          <List size="sm" data-testid="update-notes">
            {notes.map((line, i) => (
              <List.Item key={i}>
                <Text span size="sm" dir="auto">
                  {line}
                </Text>
              </List.Item>
            ))}
          </List>
        )}
        {onServer && (
          <Alert color="yellow" data-testid="update-server-note">
            {t("Installing restarts this computer's Norvessa. The other computers lose the connection for a moment and reconnect by themselves.")}
          </Alert>
        )}
        {view.state !== "idle" && view.state !== "error" && (
          <Stack gap={4} data-testid="update-progress" data-state={view.state}>
            <Text size="sm">{t(kStateTexts[view.state] ?? view.state)}</Text>
            {bar.kind === "indeterminate" && <Progress value={100} animated striped aria-label={t(kStateTexts[view.state] ?? view.state)} />}
            {bar.kind === "percent" && (
              <>
                <Progress value={bar.percent} aria-label={t(kStateTexts[view.state] ?? view.state)} />
                <Text size="xs" c="dimmed" dir="ltr" data-testid="update-bytes">
                  {bar.bytesTotal
                    ? `${sizeText(bar.bytesDone ?? 0)} / ${sizeText(bar.bytesTotal)} (${Math.floor(bar.percent)}%)`
                    : `${Math.floor(bar.percent)}%`}
                </Text>
              </>
            )}
          </Stack>
        )}
        {view.warning && (
          <Alert color="orange" data-testid="update-warning">
            <Text size="sm" dir="auto">
              {t(warning.text, warning.values)}
            </Text>
          </Alert>
        )}
        {error && (
          <Alert color="red" title={t("The update failed")} data-testid="update-error">
            <Text size="sm" dir="auto">
              {error}
            </Text>
          </Alert>
        )}
        <Group justify="flex-end">
          {!mandatory && (
            <Button variant="default" disabled={busy} onClick={() => void later()}>
              {t("Later")}
            </Button>
          )}
          <Button disabled={busy} loading={busy} onClick={() => void install()}>
            {t("Install")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
