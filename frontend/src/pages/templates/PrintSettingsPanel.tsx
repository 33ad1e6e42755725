import { Alert, Button, Group, Paper, Select, Stack, Switch, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import type { SheetPrintSettings } from "../../print/records";
import { settingsOf, settingsRequest, type PractitionerChoice } from "./model";

// The clinic's active practitioners, for the owner and practitioner choices.
export function usePractitioners() {
  const list = useServerList<{ practitioners?: PractitionerChoice[] | null }>(
    () => api.Get("practitioners/list"),
    [],
    "Failed to list practitioners",
  );
  useEntityChange("practitioner", () => list.reload());
  const rows = (list.data?.practitioners ?? []).filter((p) => p.isActive !== false);
  return { ...list, rows };
}

export const practitionerLabel = (p: PractitionerChoice) => [p.title, p.fullName].filter(Boolean).join(" ");

export function PractitionerSelect({
  practitioners,
  value,
  onChange,
  testId,
  error,
}: {
  practitioners: PractitionerChoice[];
  value: string | null;
  onChange: (uuid: string | null) => void;
  testId: string;
  error?: string;
}) {
  const { t } = useTranslation();
  return (
    <Select
      label={t("Practitioner")}
      placeholder={t("Choose a practitioner")}
      data={practitioners.map((p) => ({ value: p.uuid, label: practitionerLabel(p) }))}
      value={value}
      onChange={onChange}
      allowDeselect={false}
      searchable
      w={320}
      data-testid={testId}
      error={error ? t(error) : undefined}
    />
  );
}

// Whether a practitioner's printed documents or laboratory requests carry the barcode and
// a watermark. `base` is the route group ("document-templates" or "lab-requests").
export function PrintSettingsPanel({ base, title, testId }: { base: string; title: string; testId: string }) {
  const { t } = useTranslation();
  const practitioners = usePractitioners();
  const [chosen, setChosen] = useState<string | null>(null);
  const [settings, setSettings] = useState<SheetPrintSettings | null>(null);
  const [state, setState] = useState<{ loading: boolean; error: string | null }>({ loading: false, error: null });
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);

  useEffect(() => {
    if (!chosen && practitioners.rows.length) setChosen(practitioners.rows[0].uuid);
  }, [practitioners.rows, chosen]);

  useEffect(() => {
    if (!chosen) return;
    let live = true;
    setState({ loading: true, error: null });
    setSaveError(null);
    void api.Get<SheetPrintSettings>(`${base}/print-settings/${encodeURIComponent(chosen)}`).then((answer) => {
      if (!live) return;
      const error = answerError(answer, "Failed to load the print settings");
      setState({ loading: false, error });
      setSettings(error ? null : settingsOf(answer.data, chosen));
    });
    return () => {
      live = false;
    };
  }, [base, chosen]);

  const save = async () => {
    if (!settings) return;
    setSaving(true);
    setSaveError(null);
    const answer = await api.Post(`${base}/print-settings/upsert`, settingsRequest(settings));
    setSaving(false);
    const error = answerError(answer, "Failed to save the print settings");
    if (error) setSaveError(error);
    else notifications.show({ color: "green", message: t("Print settings saved") });
  };

  return (
    <Paper withBorder p="md" data-testid={testId}>
      <Stack gap="sm">
        <Title order={5}>{t(title)}</Title>
        <ListState
          loading={practitioners.loading}
          error={practitioners.error}
          empty={practitioners.rows.length === 0}
          emptyText="No doctors yet"
          testId={`${testId}-practitioners`}
        >
          <PractitionerSelect practitioners={practitioners.rows} value={chosen} onChange={setChosen} testId={`${testId}-practitioner`} />
          <ListState loading={state.loading} error={state.error} empty={!settings} emptyText="Choose a practitioner" testId={`${testId}-settings`}>
            {settings && (
              <Stack gap="xs">
                <Switch
                  label={t("Print the barcode")}
                  checked={settings.showBarcode}
                  onChange={(e) => setSettings({ ...settings, showBarcode: e.currentTarget.checked })}
                  data-testid={`${testId}-barcode`}
                />
                <Switch
                  label={t("Show a watermark")}
                  checked={settings.watermark.visible}
                  onChange={(e) => setSettings({ ...settings, watermark: { ...settings.watermark, visible: e.currentTarget.checked } })}
                  data-testid={`${testId}-watermark`}
                />
                <TextInput
                  label={t("Watermark text")}
                  value={settings.watermark.text ?? ""}
                  onChange={(e) => setSettings({ ...settings, watermark: { ...settings.watermark, text: e.currentTarget.value } })}
                  w={320}
                  data-testid={`${testId}-watermark-text`}
                />
                {saveError && (
                  <Alert color="red" data-testid={`${testId}-save-error`}>
                    {t(saveError)}
                  </Alert>
                )}
                <Group>
                  <Button onClick={() => void save()} loading={saving} data-testid={`${testId}-save`}>
                    {t("Save print settings")}
                  </Button>
                </Group>
                <Text size="xs" c="dimmed">
                  {t("These settings apply to every sheet this practitioner prints.")}
                </Text>
              </Stack>
            )}
          </ListState>
        </ListState>
      </Stack>
    </Paper>
  );
}
