import { Alert, Badge, Button, Group, Loader, Paper, ScrollArea, Select, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../../bridge";
import type { LogEntry, LogFileInfo } from "../../bridge/types";
import { errorText } from "../../lib/stores";
import { kEntriesShown, levelColor, localTime, sendingText, sizeText } from "./logs";

type Files = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "ready"; files: LogFileInfo[] };
type Entries = { kind: "idle" } | { kind: "loading" } | { kind: "failed"; error: string } | { kind: "ready"; entries: LogEntry[] };

// This device's log files and their entries, and the submission of the last day's lines.
export function LogsPage() {
  const { t } = useTranslation();
  const [files, setFiles] = useState<Files>({ kind: "loading" });
  const [chosen, setChosen] = useState<string | null>(null);
  const [entries, setEntries] = useState<Entries>({ kind: "idle" });
  const [sending, setSending] = useState(false);

  const loadFiles = useCallback(async () => {
    setFiles({ kind: "loading" });
    try {
      const list = (await bridge.ListLogFiles()) ?? [];
      setFiles({ kind: "ready", files: list });
      setChosen((current) => (current && list.some((f) => f.name === current) ? current : (list[0]?.name ?? null)));
    } catch (e) {
      setFiles({ kind: "failed", error: errorText(e) });
    }
  }, []);

  const loadEntries = useCallback(async (name: string) => {
    setEntries({ kind: "loading" });
    try {
      setEntries({ kind: "ready", entries: (await bridge.ReadLogEntries(name, kEntriesShown)) ?? [] });
    } catch (e) {
      setEntries({ kind: "failed", error: errorText(e) });
    }
  }, []);

  useEffect(() => {
    void loadFiles();
  }, [loadFiles]);
  useEffect(() => {
    if (chosen) void loadEntries(chosen);
    else setEntries({ kind: "idle" });
  }, [chosen, loadEntries]);

  const send = async () => {
    setSending(true);
    try {
      const said = sendingText(await bridge.SendLogsToServer());
      notifications.show({ color: "green", message: t(said.text, said.values) });
    } catch (e) {
      notifications.show({ color: "red", message: t(errorText(e)) });
    } finally {
      setSending(false);
    }
  };

  const refresh = () => {
    void loadFiles();
    if (chosen) void loadEntries(chosen);
  };

  return (
    <Stack gap="sm" data-testid="logs-page">
      <Group justify="space-between">
        <Title order={3}>{t("Logs")}</Title>
        <Group gap="xs">
          <Button variant="default" onClick={refresh}>
            {t("Reload logs")}
          </Button>
          <Button loading={sending} onClick={() => void send()} data-testid="logs-send">
            {t("Send last 24h to server")}
          </Button>
        </Group>
      </Group>
      {files.kind === "loading" && <Loader size="sm" data-testid="logs-loading" />}
      {files.kind === "failed" && (
        <Alert color="red" data-testid="logs-error">
          <Text dir="auto">{t(files.error)}</Text>
        </Alert>
      )}
      {files.kind === "ready" && files.files.length === 0 && (
        <Text c="dimmed" data-testid="logs-empty">
          {t("This device has no log files yet")}
        </Text>
      )}
      {files.kind === "ready" && files.files.length > 0 && (
        <>
          <Select
            label={t("Log file")}
            maw={520}
            allowDeselect={false}
            value={chosen}
            onChange={setChosen}
            data={files.files.map((f) => ({ value: f.name, label: `${f.name} · ${sizeText(f.sizeBytes)} · ${localTime(f.modifiedAt)}` }))}
            data-testid="logs-file"
          />
          <EntriesView entries={entries} />
        </>
      )}
    </Stack>
  );
}

function EntriesView({ entries }: { entries: Entries }) {
  const { t } = useTranslation();
  if (entries.kind === "idle") return null;
  if (entries.kind === "loading") return <Loader size="sm" data-testid="logs-entries-loading" />;
  if (entries.kind === "failed") {
    return (
      <Alert color="red" data-testid="logs-entries-error">
        <Text dir="auto">{t(entries.error)}</Text>
      </Alert>
    );
  }
  if (entries.entries.length === 0) {
    return (
      <Text c="dimmed" data-testid="logs-entries-empty">
        {t("This file has no entries")}
      </Text>
    );
  }
  return (
    <Paper withBorder>
      <ScrollArea h={480}>
        <Table striped stickyHeader highlightOnHover data-testid="logs-entries">
          <Table.Thead>
            <Table.Tr>
              <Table.Th w={170}>{t("Time")}</Table.Th>
              <Table.Th w={90}>{t("Level")}</Table.Th>
              <Table.Th>{t("Message")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {entries.entries.map((e, i) => (
              <Table.Tr key={`${e.time}-${i}`} data-testid="log-entry">
                <Table.Td dir="ltr" style={{ whiteSpace: "nowrap" }}>
                  {localTime(e.time)}
                </Table.Td>
                <Table.Td>
                  <Badge size="sm" variant="light" color={levelColor(e.level)}>
                    {e.level}
                  </Badge>
                </Table.Td>
                <Table.Td dir="ltr" style={{ wordBreak: "break-word", fontFamily: "monospace", fontSize: 12 }}>
                  {e.component && e.component !== "app" ? `[${e.component}] ` : ""}
                  {e.message}
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ScrollArea>
    </Paper>
  );
}
