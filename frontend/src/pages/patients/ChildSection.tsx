import { ActionIcon, Alert, Badge, Button, Checkbox, Group, Menu, Modal, Paper, Select, SimpleGrid, Stack, Text, Textarea, TextInput } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { label } from "./labels";
import { checkChild, childBody, type ChildKind, type Problem } from "./model";
import { DateField } from "../../components/DateField";
import { NumberField } from "../../components/NumberField";

export type FieldKind = "text" | "textarea" | "date" | "select" | "checkbox" | "number";

export interface ChildField {
  name: string;
  label: string;
  kind: FieldKind;
  required?: boolean;
  options?: { value: string; label: string }[];
  // A field with its own input (the class picker, the ICD-10 search).
  render?: (value: unknown, set: (v: unknown) => void, error: string | undefined) => ReactNode;
  initial?: unknown;
  wide?: boolean;
}

export type Row = Record<string, unknown> & { uuid?: string };

// What a save may do first: go on, or stop and show a warning the user can save past.
export type BeforeSave = (record: Row) => Promise<{ go: true } | { go: false; warning: ReactNode }>;

export interface ChildSectionProps {
  kind: ChildKind;
  patientUuid: string;
  title: string;
  addLabel: string;
  emptyText: string;
  rows: Row[];
  loading?: boolean;
  error?: string | null;
  fields: ChildField[];
  // The row's line in the list.
  describe: (row: Row) => ReactNode;
  badges?: (row: Row) => ReactNode;
  canDelete: boolean;
  beforeSave?: BeforeSave;
  // Further row actions (stop, complete), each a change sent as a save of the row.
  actions?: (row: Row) => { label: string; change: Row }[];
  onChanged: () => void;
}

const kUpsertPath: Record<ChildKind, string> = {
  allergies: "patients/allergies/upsert",
  conditions: "patients/conditions/upsert",
  "medical-history": "patients/medical-history/upsert",
  "emergency-contacts": "patients/emergency-contacts/upsert",
  vaccinations: "patients/vaccinations/upsert",
  medications: "patients/medications/upsert",
  conventions: "patients/conventions/upsert",
};

// The fields of a row that the form edits, with its uuid.
function editable(fields: ChildField[], row: Row | null): Row {
  const out: Row = {};
  if (row?.uuid) out.uuid = row.uuid;
  for (const f of fields) {
    const v = row ? row[f.name] : f.initial;
    if (v !== undefined && v !== null) out[f.name] = v;
  }
  return out;
}

export async function saveChild(kind: ChildKind, patientUuid: string, record: Row): Promise<string | null> {
  const answer = await api.Post(kUpsertPath[kind], childBody(kind, patientUuid, record));
  return answerError(answer, "Failed to save");
}

// One kind of a patient's child records: its list, its form with the kind's checks, and
// its delete when the kind has one. Every change reads the patient again (onChanged).
export function ChildSection(props: ChildSectionProps) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState<Row | "new" | null>(null);

  const remove = (row: Row) =>
    modals.openConfirmModal({
      title: t("Delete"),
      children: <Text size="sm">{t("Delete this entry?")}</Text>,
      labels: { confirm: t("Delete"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`patients/${props.kind}/${encodeURIComponent(String(row.uuid))}`);
        const error = answerError(answer, "Failed to delete");
        notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t("Entry deleted") });
        props.onChanged();
      },
    });

  const act = async (row: Row, change: Row) => {
    const error = await saveChild(props.kind, props.patientUuid, { ...editable(props.fields, row), ...change });
    notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t("Saved") });
    props.onChanged();
  };

  return (
    <Stack gap="xs" data-testid={`section-${props.kind}`}>
      <Group justify="space-between">
        <Text fw={600}>{t(props.title)}</Text>
        <Button size="compact-sm" variant="light" onClick={() => setEditing("new")}>
          {t(props.addLabel)}
        </Button>
      </Group>
      <ListState
        loading={props.loading ?? false}
        error={props.error}
        empty={props.rows.length === 0}
        emptyText={props.emptyText}
        testId={props.kind}
      >
        {props.rows.map((row) => (
          <Paper key={String(row.uuid)} withBorder p="xs" data-testid={`${props.kind}-row`}>
            <Group justify="space-between" wrap="nowrap">
              <Stack gap={2} style={{ minWidth: 0 }}>
                {props.describe(row)}
              </Stack>
              <Group gap="xs" wrap="nowrap">
                {props.badges?.(row)}
                <Menu position="bottom-end">
                  <Menu.Target>
                    <ActionIcon variant="subtle" aria-label={t("Actions")}>
                      ⋯
                    </ActionIcon>
                  </Menu.Target>
                  <Menu.Dropdown>
                    <Menu.Item onClick={() => setEditing(row)}>{t("Edit")}</Menu.Item>
                    {props.actions?.(row).map((a) => (
                      <Menu.Item key={a.label} onClick={() => void act(row, a.change)}>
                        {t(a.label)}
                      </Menu.Item>
                    ))}
                    {props.canDelete && (
                      <Menu.Item color="red" onClick={() => remove(row)}>
                        {t("Delete")}
                      </Menu.Item>
                    )}
                  </Menu.Dropdown>
                </Menu>
              </Group>
            </Group>
          </Paper>
        ))}
      </ListState>
      <ChildForm
        {...props}
        row={editing === "new" ? null : editing}
        opened={editing !== null}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          props.onChanged();
        }}
      />
    </Stack>
  );
}

function ChildForm(
  props: ChildSectionProps & { row: Row | null; opened: boolean; onClose: () => void; onSaved: () => void },
) {
  const { t } = useTranslation();
  const [record, setRecord] = useState<Row>({});
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [warning, setWarning] = useState<ReactNode | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!props.opened) return;
    setRecord(editable(props.fields, props.row));
    setProblem(null);
    setServerError(null);
    setWarning(null);
  }, [props.opened, props.row?.uuid]);

  const set = (name: string, value: unknown) => {
    setRecord((r) => ({ ...r, [name]: value }));
    setWarning(null);
    if (problem?.field === name) setProblem(null);
  };

  const save = async () => {
    const found = checkChild(props.kind, record);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      if (props.beforeSave && warning === null) {
        const outcome = await props.beforeSave(record);
        if (!outcome.go) {
          setWarning(outcome.warning);
          return;
        }
      }
      const error = await saveChild(props.kind, props.patientUuid, record);
      if (error) {
        setServerError(error);
        return;
      }
      notifications.show({ color: "green", message: t("Saved") });
      props.onSaved();
    } finally {
      setBusy(false);
    }
  };

  const input = (f: ChildField) => {
    const value = record[f.name];
    const error = problem?.field === f.name ? t(problem.message) : undefined;
    const label = t(f.label);
    if (f.render) return f.render(value, (v) => set(f.name, v), error);
    switch (f.kind) {
      case "textarea":
        return <Textarea label={label} autosize minRows={2} value={(value as string) ?? ""} onChange={(e) => set(f.name, e.currentTarget.value)} error={error} />;
      case "select":
        return (
          <Select
            label={label}
            withAsterisk={f.required}
            data={(f.options ?? []).map((o) => ({ value: o.value, label: t(o.label) }))}
            value={(value as string) ?? null}
            onChange={(v) => set(f.name, v ?? undefined)}
            error={error}
            clearable={!f.required}
            comboboxProps={{ withinPortal: true }}
          />
        );
      case "checkbox":
        return <Checkbox mt="lg" label={label} checked={Boolean(value)} onChange={(e) => set(f.name, e.currentTarget.checked)} />;
      case "number":
        return (
          <NumberField
            label={label}
            decimals={0}
            min={1}
            value={(value as number) ?? ""}
            onChange={(v) => set(f.name, typeof v === "number" ? v : undefined)}
            error={error}
          />
        );
      case "date":
        return (
          <DateField
            label={label}
            withAsterisk={f.required}
            clearable={!f.required}
            value={(value as string) ?? ""}
            onChange={(v) => set(f.name, v)}
            error={error}
          />
        );
      default:
        return (
          <TextInput
            label={label}
            withAsterisk={f.required}
            value={(value as string) ?? ""}
            onChange={(e) => set(f.name, e.currentTarget.value)}
            error={error}
          />
        );
    }
  };

  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t(props.row ? "Edit" : props.addLabel)} size="lg" centered>
      <Stack gap="sm" data-testid={`${props.kind}-form`}>
        <SimpleGrid cols={2}>
          {props.fields
            .filter((f) => !f.wide)
            .map((f) => (
              <div key={f.name}>{input(f)}</div>
            ))}
        </SimpleGrid>
        {props.fields
          .filter((f) => f.wide)
          .map((f) => (
            <div key={f.name}>{input(f)}</div>
          ))}
        {problem && (
          <Alert color="red" data-testid="child-form-error">
            {t(problem.message)}
          </Alert>
        )}
        {serverError && (
          <Alert color="red" data-testid="child-form-error">
            {t(serverError)}
          </Alert>
        )}
        {warning && (
          <Alert color="orange" data-testid="child-form-warning">
            {warning}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("Cancel")}
          </Button>
          <Button loading={busy} color={warning ? "orange" : undefined} onClick={() => void save()}>
            {t(warning ? "Save anyway" : "Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export function StatusBadge({ value, colors }: { value?: unknown; colors: Record<string, string> }) {
  const { t } = useTranslation();
  if (!value) return null;
  const v = String(value);
  return (
    <Badge variant="light" color={colors[v] ?? "gray"}>
      {t(label(v))}
    </Badge>
  );
}
