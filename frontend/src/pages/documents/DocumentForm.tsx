import { Alert, Button, Group, Paper, Select, SimpleGrid, Stack, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { practitionerOptions, useMyPractitioner, usePractitioners } from "../appointments/practitioners";
import { localDay } from "../consultations/model";
import {
  emptyFillIns,
  fillInsAskedBy,
  firstTemplate,
  issueBody,
  kDocTypes,
  kFillIns,
  previewBody,
  withTemplate,
  type DocumentContext,
  type DocumentDraft,
  type DocumentTemplate,
  type FillInKey,
  type IssuedDocument,
} from "./model";
import { DateField } from "../../components/DateField";

// The document form: a type, one of its templates (the default first), the values its
// placeholders ask for, a preview resolved by the server for the patient, and the issue.
export function DocumentForm({
  context,
  start,
  onIssued,
}: {
  context: DocumentContext;
  // Values the visit already holds (its motif, diagnosis and plan).
  start?: Partial<Record<FillInKey, string>>;
  onIssued?: (doc: IssuedDocument) => void;
}) {
  const { t } = useTranslation();
  const mine = useMyPractitioner();
  const practitioners = usePractitioners();
  const [practitionerUuid, setPractitionerUuid] = useState<string | null>(context.practitionerUuid ?? null);
  const practitioner = practitionerUuid ?? mine?.uuid ?? null;
  const [draft, setDraft] = useState<DocumentDraft>(() => ({
    docType: "certificate_general",
    template: null,
    title: "",
    body: "",
    issuedAt: localDay(),
    values: { ...emptyFillIns(), ...Object.fromEntries(Object.entries(start ?? {}).map(([k, v]) => [k, v ?? ""])) },
  }));
  const [preview, setPreview] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<"preview" | "issue" | null>(null);

  const templates = useServerList<DocumentTemplate[] | null>(
    () => api.Get("document-templates/list", { docType: draft.docType, practitionerUuid: practitioner ?? "" }),
    [draft.docType, practitioner],
    "Failed to list templates",
  );
  const rows = templates.data ?? [];
  // The templates of a type chosen anew start the draft from its first one, once, but a
  // title or body typed while the list was on its way stays as typed; a list read again
  // (another practitioner) keeps what is typed unless its template is gone.
  const startedFor = useRef<string | null>(null);
  useEffect(() => {
    if (templates.loading || templates.data === null) return;
    if (startedFor.current !== draft.docType) {
      startedFor.current = draft.docType;
      setDraft((d) => {
        const started = withTemplate(d, firstTemplate(rows));
        return { ...started, title: d.title || started.title, body: d.body || started.body };
      });
    } else {
      setDraft((d) => (d.template && !rows.some((r) => r.uuid === d.template?.uuid) ? withTemplate(d, firstTemplate(rows)) : d));
    }
  }, [templates.data, templates.loading]);

  const asked = useMemo(() => fillInsAskedBy(draft.body), [draft.body]);
  const ctx: DocumentContext = { ...context, practitionerUuid: practitioner ?? undefined };
  const change = (fn: (d: DocumentDraft) => DocumentDraft) => {
    setDraft(fn);
    setPreview(null);
  };

  const runPreview = async () => {
    setError(null);
    const checked = previewBody(ctx, draft);
    if (!checked.ok) return setError(checked.error);
    setBusy("preview");
    try {
      const answer = await api.Post<{ body: string }>("documents/preview", checked.body);
      const refused = answerError(answer, "Failed to preview the document");
      if (refused) return setError(refused);
      setPreview(answer.data?.body ?? "");
    } finally {
      setBusy(null);
    }
  };

  const issue = async () => {
    setError(null);
    const checked = issueBody(ctx, draft);
    if (!checked.ok) return setError(checked.error);
    setBusy("issue");
    try {
      const answer = await api.Post<IssuedDocument>("documents/create", checked.body);
      const refused = answerError(answer, "Failed to save the document");
      if (refused || !answer.data) return setError(refused ?? "Failed to save the document");
      notifications.show({ color: "green", message: t("Document issued successfully") });
      onIssued?.(answer.data);
    } finally {
      setBusy(null);
    }
  };

  const templateOptions = rows.map((r) => ({ value: r.uuid, label: r.name }));
  return (
    <Stack gap="sm" data-testid="document-form">
      <SimpleGrid cols={3}>
        <Select
          label={t("Document type")}
          data={kDocTypes.map((d) => ({ value: d.value, label: t(d.label) }))}
          value={draft.docType}
          onChange={(v) => v && change((d) => withTemplate({ ...d, docType: v }, null))}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
          data-testid="document-type"
        />
        <Select
          label={t("Template")}
          placeholder={t(templates.loading ? "Loading" : rows.length === 0 ? "No template for this type" : "No template")}
          data={templateOptions}
          value={draft.template?.uuid ?? null}
          onChange={(v) => change((d) => withTemplate(d, rows.find((r) => r.uuid === v) ?? null))}
          clearable
          comboboxProps={{ withinPortal: true }}
          error={templates.error ? t(templates.error) : undefined}
          data-testid="document-template"
        />
        <Select
          label={t("Practitioner")}
          data={practitionerOptions(practitioners)}
          value={practitioner}
          onChange={(v) => {
            setPractitionerUuid(v);
            setPreview(null);
          }}
          comboboxProps={{ withinPortal: true }}
        />
      </SimpleGrid>
      <SimpleGrid cols={2}>
        <TextInput label={t("Document title")} value={draft.title} maxLength={200} onChange={(e) => { const v = e.currentTarget.value; change((d) => ({ ...d, title: v })); }} />
        <DateField label={t("Issued on")} value={draft.issuedAt} onChange={(v) => { change((d) => ({ ...d, issuedAt: v })); }} />
      </SimpleGrid>
      <Textarea
        label={t("Body")}
        autosize
        minRows={5}
        maxRows={14}
        value={draft.body}
        onChange={(e) => { const v = e.currentTarget.value; change((d) => ({ ...d, body: v })); }}
        dir="auto"
        data-testid="document-body-input"
      />
      {asked.length > 0 && (
        <SimpleGrid cols={2}>
          {kFillIns
            .filter((f) => asked.includes(f.key))
            .map((f) => (
              <TextInput
                key={f.key}
                type={f.kind === "date" ? "date" : "text"}
                label={t(f.label)}
                value={draft.values[f.key]}
                onChange={(e) => { const v = e.currentTarget.value; change((d) => ({ ...d, values: { ...d.values, [f.key]: v } })); }}
              />
            ))}
        </SimpleGrid>
      )}
      {error && (
        <Alert color="red" data-testid="document-form-error">
          {t(error)}
        </Alert>
      )}
      <Group justify="flex-end">
        <Button variant="light" loading={busy === "preview"} disabled={busy !== null} onClick={() => void runPreview()}>
          {t("Preview")}
        </Button>
        <Button loading={busy === "issue"} disabled={busy !== null} onClick={() => void issue()}>
          {t("Issue document")}
        </Button>
      </Group>
      {preview !== null && (
        <Paper withBorder p="md" data-testid="document-preview">
          <Text size="xs" c="dimmed" mb={4}>
            {t("Preview")}
          </Text>
          <Text size="sm" style={{ whiteSpace: "pre-wrap" }} dir="auto" data-testid="document-preview-body">
            {preview}
          </Text>
        </Paper>
      )}
    </Stack>
  );
}
