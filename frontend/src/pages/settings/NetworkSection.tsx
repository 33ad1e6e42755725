import { Alert, Badge, Button, Group, Loader, Paper, Stack, Text, Title } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api } from "../../api/client";
import { connectAsServer, restartAsServer, stopServer, type ConnectResult } from "../../api/connect";
import * as bridge from "../../bridge";
import type { ServerInfo } from "../../bridge/types";
import { errorText } from "../../lib/stores";
import { stationStore } from "../../state/station";
import { kSwitchWarning, startStationChecks, switchMode } from "./network";

type ServerView = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "ready"; status: string; info: ServerInfo | null };
type Connection = { kind: "checking" } | { kind: "fine"; accountId: string } | { kind: "failed"; error: string };

function failureText(result: ConnectResult): string | null {
  if (result.ok) return null;
  return "reason" in result ? result.reason : result.kind;
}

// This station's part on the network: its mode, its own server when it is the server
// station, and the connection to the server in use.
export function NetworkSection() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const isServer = stationStore.use((s) => s.stationIsServer);
  const server = stationStore.use((s) => s.server);
  const [serverView, setServerView] = useState<ServerView>({ kind: "loading" });
  const [connection, setConnection] = useState<Connection>({ kind: "checking" });
  const [health, setHealth] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);

  const readServer = useCallback(async () => {
    try {
      const status = await bridge.GetServerStatus();
      let info: ServerInfo | null = null;
      try {
        info = await bridge.GetServerInfo();
      } catch {
        // The address is only shown.
      }
      setServerView({ kind: "ready", status, info });
    } catch (e) {
      setServerView({ kind: "failed", error: errorText(e) });
    }
  }, []);

  const checkWho = useCallback(async () => {
    setConnection({ kind: "checking" });
    const answer = await api.Get<{ account_id?: string }>("whoami");
    if (answer.status === 200 && !answer.error) setConnection({ kind: "fine", accountId: answer.data?.account_id ?? "" });
    else setConnection({ kind: "failed", error: answer.error || answer.message || `status ${answer.status}` });
  }, []);

  useEffect(() => {
    if (isServer) void readServer();
  }, [isServer, readServer]);
  useEffect(() => {
    void checkWho();
  }, [checkWho, server?.address]);
  useEffect(() => startStationChecks((text) => setHealth(text)), []);

  const act = async (name: string, run: () => Promise<ConnectResult | void>) => {
    setBusy(name);
    try {
      const result = await run();
      const failed = result ? failureText(result) : null;
      if (failed) notifications.show({ color: "red", message: t(failed) });
      else setHealth(null);
    } catch (e) {
      notifications.show({ color: "red", message: t(errorText(e)) });
    } finally {
      setBusy(null);
      await readServer();
      await checkWho();
    }
  };

  const askSwitch = () => {
    const to = isServer ? "client" : "server";
    modals.openConfirmModal({
      title: t(to === "client" ? "Switch to client mode" : "Switch to server mode"),
      children: <Text size="sm">{t(kSwitchWarning)}</Text>,
      labels: { confirm: t("Change mode"), cancel: t("Cancel") },
      onConfirm: async () => {
        setBusy("switch");
        const outcome = await switchMode(to);
        setBusy(null);
        if (outcome.switched) {
          notifications.show({ color: "green", message: t(outcome.message) });
          navigate("/auth/login", { replace: true });
        } else {
          notifications.show({ color: "red", message: t(outcome.message) });
        }
      },
    });
  };

  const running = serverView.kind === "ready" && serverView.status === "running";

  return (
    <Stack gap="md" maw={720} data-testid="network-section">
      <Title order={4}>{t("Network")}</Title>
      <Paper withBorder p="md">
        <Stack gap="xs">
          <Group justify="space-between">
            <Stack gap={2}>
              <Text fw={600}>{t("This station")}</Text>
              <Text data-testid="network-mode">{t(isServer ? "Server mode: this computer runs the clinic server" : "Client mode: this computer connects to the clinic server")}</Text>
            </Stack>
            <Button variant="default" loading={busy === "switch"} disabled={busy !== null} onClick={askSwitch} data-testid="network-switch">
              {t(isServer ? "Switch to client mode" : "Switch to server mode")}
            </Button>
          </Group>
          <Text size="xs" c="dimmed">
            {t(kSwitchWarning)}
          </Text>
        </Stack>
      </Paper>
      {health && (
        <Alert color="red" data-testid="network-health">
          {t(health)}
        </Alert>
      )}
      {isServer && (
        <Paper withBorder p="md" data-testid="network-server">
          <Stack gap="xs">
            <Text fw={600}>{t("Clinic server")}</Text>
            {serverView.kind === "loading" && <Loader size="sm" />}
            {serverView.kind === "failed" && (
              <Text c="red" dir="auto">
                {t(serverView.error)}
              </Text>
            )}
            {serverView.kind === "ready" && (
              <>
                <Group gap="xs">
                  <Text>{t("Status")}:</Text>
                  <Badge color={serverView.status === "running" ? "green" : "gray"} data-testid="network-server-status">
                    {t(serverStatusLabel(serverView.status))}
                  </Badge>
                </Group>
                <Group gap="xs">
                  <Text>{t("LAN address")}:</Text>
                  <Text dir="ltr" data-testid="network-lan-address">
                    {lanAddress(serverView.info) || t("Unknown")}
                  </Text>
                </Group>
              </>
            )}
            <Group gap="xs">
              <Button size="xs" loading={busy === "start"} disabled={busy !== null || running} onClick={() => void act("start", connectAsServer)}>
                {t("Start the server")}
              </Button>
              <Button size="xs" variant="default" loading={busy === "restart"} disabled={busy !== null} onClick={() => void act("restart", restartAsServer)}>
                {t("Restart the server")}
              </Button>
              <Button size="xs" color="red" variant="light" loading={busy === "stop"} disabled={busy !== null || !running} onClick={() => void act("stop", stopServer)}>
                {t("Stop the server")}
              </Button>
            </Group>
          </Stack>
        </Paper>
      )}
      <Paper withBorder p="md" data-testid="network-connection">
        <Stack gap="xs">
          <Text fw={600}>{t("Connection to the server")}</Text>
          <Group gap="xs">
            <Text>{t("Server in use")}:</Text>
            <Text dir="ltr" data-testid="network-server-address">
              {server?.address ?? t("No server in use")}
            </Text>
          </Group>
          <Group gap="xs">
            {connection.kind === "checking" && <Loader size="xs" />}
            {connection.kind === "fine" && (
              <Badge color="green" data-testid="network-connected">
                {t("Connected")}
              </Badge>
            )}
            {connection.kind === "failed" && (
              <Text c="red" dir="auto" data-testid="network-connection-error">
                {t(connection.error)}
              </Text>
            )}
            <Button size="xs" variant="subtle" disabled={connection.kind === "checking"} onClick={() => void checkWho()}>
              {t("Check connection")}
            </Button>
          </Group>
        </Stack>
      </Paper>
    </Stack>
  );
}

function serverStatusLabel(status: string): string {
  switch (status) {
    case "running":
      return "Running";
    case "stopped":
      return "Stopped";
    case "starting":
      return "Starting";
    case "stopping":
      return "Stopping";
    case "error":
      return "Server error";
    default:
      return status || "Unknown";
  }
}

function lanAddress(info: ServerInfo | null): string {
  if (!info) return "";
  if (info.address) return info.address;
  return info.host ? `${info.host}:${info.port}` : "";
}
