import { Alert, Button, Group, Paper, Radio, Stack, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { call } from "../../bridge";
import type { GeneratedPDFAnswer } from "../../bridge/types";
import { DateField } from "../../components/DateField";
import { answerError } from "../../components/ListState";
import { exportQuery, fileNameOf, kExports, type ExportKind } from "./dataExports";

// "Data Export": one of the four CSV files, with its period when it has one, saved where
// the user chooses.
export function ExportSection() {
  const { t } = useTranslation();
  const [kind, setKind] = useState<ExportKind>("patients");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const chosen = kExports.find((e) => e.kind === kind)!;

  const run = async () => {
    const asked = exportQuery(kind, from, to);
    if ("problem" in asked) return setProblem(asked.problem);
    setProblem(null);
    setBusy(true);
    try {
      const answer = await api.Get<string>(`exports/${fileNameOf(kind)}`, asked.query);
      const error = answerError(answer, "Failed to build the export");
      if (error || typeof answer.data !== "string") return setProblem(error ?? "Failed to build the export");
      const saved = await call<GeneratedPDFAnswer>("SaveGeneratedCSV", answer.data, fileNameOf(kind));
      if (!saved?.success) return setProblem(saved?.error || saved?.message || "Failed to write the CSV file");
      if (!saved.data) return; // the user cancelled the dialog
      notifications.show({ color: "green", message: t("Exported to {{path}}", { path: saved.data }) });
    } catch (e) {
      setProblem(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Stack gap="sm" data-testid="exports-section">
      <Title order={4}>{t("Data Export")}</Title>
      <Text size="sm" c="dimmed">
        {t("Each file opens in a spreadsheet. It is saved where you choose.")}
      </Text>
      <Radio.Group value={kind} onChange={(v) => setKind(v as ExportKind)}>
        <Stack gap="xs">
          {kExports.map((e) => (
            <Paper key={e.kind} withBorder p="sm" radius="md" data-testid={`export-${e.kind}`}>
              <Radio value={e.kind} label={t(e.label)} description={t(e.description)} />
            </Paper>
          ))}
        </Stack>
      </Radio.Group>
      {chosen.period && (
        <Group gap="sm" align="flex-end">
          <DateField clearable label={t("From")} value={from} onChange={setFrom} />
          <DateField clearable label={t("To")} value={to} onChange={setTo} />
          <Text size="xs" c="dimmed" pb={8}>
            {t("Leave the period empty to export everything.")}
          </Text>
        </Group>
      )}
      {problem && (
        <Alert color="red" data-testid="export-error">
          {t(problem)}
        </Alert>
      )}
      <Group>
        <Button onClick={run} loading={busy} data-testid="export-run">
          {t("Export {{file}}", { file: fileNameOf(kind) })}
        </Button>
      </Group>
    </Stack>
  );
}
