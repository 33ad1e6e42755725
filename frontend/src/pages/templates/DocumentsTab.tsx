import { Alert, Badge, Button, Checkbox, Code, Group, Menu, ActionIcon, Modal, Select, Stack, Table, Text, Textarea, TextInput } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import {
  checkTemplate,
  draftOf,
  emptyTemplate,
  docTypeLabel,
  kDocTypes,
  templateRequest,
  type DocumentTemplate,
  type FieldErrors,
  type PractitionerChoice,
  type TemplateDraft,
} from "./model";
import { practitionerLabel, PrintSettingsPanel, usePractitioners } from "./PrintSettingsPanel";

export const kPlaceholders = [
  "[PATIENT_FIRST_NAME]", "[PATIENT_LAST_NAME]", "[PATIENT_DOB]", "[PATIENT_AGE]", "[PATIENT_ADDRESS]",
  "[PATIENT_NATIONAL_ID]", "[DATE]", "[DOCTOR_NAME]", "[DOCTOR_TITLE]", "[DOCTOR_ORDRE_NUMBER]",
  "[CABINET_NAME]", "[CABINET_ADDRESS]", "[MOTIF]", "[DIAGNOSIS]", "[PLAN]", "[REST_START_DATE]",
  "[REST_END_DATE]", "[REST_DAYS]", "[REFERRAL_TO]", "[REFERRAL_REASON]", "[CUSTOM_1]", "[CUSTOM_2]",
];

const typeLabel = docTypeLabel;

export function DocumentsTab() {
  const { t } = useTranslation();
  const practitioners = usePractitioners();
  const [editing, setEditing] = useState<TemplateDraft | null>(null);
  const [importing, setImporting] = useState(false);
  const list = useServerList<DocumentTemplate[]>(() => api.Get("document-templates/list"), [], "Failed to list templates");
  useEntityChange("document_template", () => list.reload());
  const rows = list.data ?? [];
  const ownerOf = (row: DocumentTemplate) => {
    if (!row.practitionerUuid) return t("Whole clinic");
    const p = practitioners.rows.find((x) => x.uuid === row.practitionerUuid);
    return p ? practitionerLabel(p) : t("Another practitioner");
  };

  const importDefaults = async () => {
    setImporting(true);
    const answer = await api.Post<{ imported?: number }>("document-templates/import", {});
    setImporting(false);
    const error = answerError(answer, "Failed to import templates");
    if (error) notifications.show({ color: "red", message: t(error) });
    else notifications.show({ color: "green", message: t("{{count}} starter template(s) imported", { count: answer.data?.imported ?? 0 }) });
    list.reload();
  };

  const remove = (row: DocumentTemplate) =>
    modals.openConfirmModal({
      title: t("Delete template"),
      children: <Text size="sm">{t("Delete the template {{name}}?", { name: row.name })}</Text>,
      labels: { confirm: t("Delete"), cancel: t("Cancel") },
      confirmProps: { color: "red", "data-testid": "template-delete-confirm" },
      onConfirm: async () => {
        const answer = await api.Delete(`document-templates/${encodeURIComponent(row.uuid)}`);
        const error = answerError(answer, "Failed to delete the template");
        if (error) notifications.show({ color: "red", message: t(error) });
        else notifications.show({ color: "green", message: t("Template deleted") });
        list.reload();
      },
    });

  return (
    <Stack gap="md">
      <Group justify="space-between">
        <Text c="dimmed" size="sm">
          {t("Certificates and document templates")}
        </Text>
        <Group>
          <Button variant="light" onClick={() => void importDefaults()} loading={importing} data-testid="templates-import">
            {t("Import the defaults")}
          </Button>
          <Button onClick={() => setEditing(emptyTemplate())} data-testid="templates-add">
            {t("Add template")}
          </Button>
        </Group>
      </Group>
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No templates yet" testId="templates">
        <Table highlightOnHover verticalSpacing="xs" data-testid="templates-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Name")}</Table.Th>
              <Table.Th>{t("Document type")}</Table.Th>
              <Table.Th>{t("Owner")}</Table.Th>
              <Table.Th />
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((row) => (
              <Table.Tr key={row.uuid} data-testid="template-row" data-uuid={row.uuid}>
                <Table.Td>
                  <Text size="sm" fw={500} data-testid="template-name">
                    {row.name}
                  </Text>
                </Table.Td>
                <Table.Td data-testid="template-type">{t(typeLabel(row.docType))}</Table.Td>
                <Table.Td data-testid="template-owner">{ownerOf(row)}</Table.Td>
                <Table.Td>
                  {row.isDefault && (
                    <Badge variant="light" data-testid="template-default">
                      {t("Default")}
                    </Badge>
                  )}
                </Table.Td>
                <Table.Td>
                  <Menu position="bottom-end">
                    <Menu.Target>
                      <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: row.name })} data-testid="template-actions">
                        ⋯
                      </ActionIcon>
                    </Menu.Target>
                    <Menu.Dropdown>
                      <Menu.Item onClick={() => setEditing(draftOf(row))}>{t("Edit")}</Menu.Item>
                      <Menu.Item color="red" onClick={() => remove(row)}>
                        {t("Delete")}
                      </Menu.Item>
                    </Menu.Dropdown>
                  </Menu>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      <TemplateEditor
        draft={editing}
        practitioners={practitioners.rows}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
        }}
      />
      <PrintSettingsPanel base="document-templates" title="Document print settings" testId="document-print" />
    </Stack>
  );
}

function TemplateEditor({
  draft,
  practitioners,
  onClose,
  onSaved,
}: {
  draft: TemplateDraft | null;
  practitioners: PractitionerChoice[];
  onClose: () => void;
  onSaved: () => void;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState<TemplateDraft>(emptyTemplate());
  const [errors, setErrors] = useState<FieldErrors>({});
  const [refusal, setRefusal] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (draft) setForm(draft);
    setErrors({});
    setRefusal(null);
  }, [draft]);
  const set = (patch: Partial<TemplateDraft>) => setForm((f) => ({ ...f, ...patch }));

  const save = async () => {
    const found = checkTemplate(form);
    setErrors(found);
    setRefusal(null);
    if (Object.keys(found).length) return;
    setSaving(true);
    const answer = await api.Post("document-templates/upsert", templateRequest(form));
    setSaving(false);
    const error = answerError(answer, "Failed to save the template");
    if (error) {
      setRefusal(error);
      return;
    }
    notifications.show({ color: "green", message: t("Template saved") });
    onSaved();
  };

  const owners = [{ value: "", label: t("Whole clinic") }, ...practitioners.map((p) => ({ value: p.uuid, label: practitionerLabel(p) }))];
  // An existing template cannot become the clinic's again; it keeps its practitioner.
  const ownerFixed = !!draft?.uuid && !!draft.practitionerUuid;

  return (
    <Modal opened={draft !== null} onClose={onClose} title={t(form.uuid ? "Edit template" : "New template")} size="xl">
      <Stack gap="sm" data-testid="template-editor">
        <Group grow>
          <Select
            label={t("Owner")}
            data={ownerFixed ? owners.filter((o) => o.value) : owners}
            value={form.practitionerUuid}
            onChange={(v) => set({ practitionerUuid: v ?? "" })}
            allowDeselect={false}
            data-testid="template-owner-select"
          />
          <Select
            label={t("Document type")}
            data={kDocTypes.map((d) => ({ value: d.value, label: t(d.label) }))}
            value={form.docType}
            onChange={(v) => set({ docType: v ?? "" })}
            allowDeselect={false}
            error={errors.docType && t(errors.docType)}
            data-testid="template-type-select"
          />
        </Group>
        <TextInput
          label={t("Name")}
          required
          value={form.name}
          onChange={(e) => set({ name: e.currentTarget.value })}
          error={errors.name && t(errors.name)}
          data-testid="template-name-input"
        />
        <Textarea
          label={t("Body")}
          required
          autosize
          minRows={8}
          maxRows={16}
          value={form.body}
          onChange={(e) => set({ body: e.currentTarget.value })}
          error={errors.body && t(errors.body)}
          data-testid="template-body-input"
        />
        <Stack gap={4}>
          <Text size="xs" c="dimmed">
            {t("Placeholders filled in when a document is issued:")}
          </Text>
          <Group gap={4} dir="ltr">
            {kPlaceholders.map((p) => (
              <Code key={p} style={{ cursor: "pointer" }} onClick={() => set({ body: form.body + p })}>
                {p}
              </Code>
            ))}
          </Group>
        </Stack>
        <Checkbox
          label={t("Default template of its type")}
          checked={form.isDefault}
          onChange={(e) => set({ isDefault: e.currentTarget.checked })}
          data-testid="template-default-input"
        />
        {refusal && (
          <Alert color="red" data-testid="template-refusal">
            {t(refusal)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button onClick={() => void save()} loading={saving} data-testid="template-save">
            {t("Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
