import { ActionIcon, Alert, Badge, Button, Checkbox, Group, Menu, Modal, Select, Stack, Switch, Table, Text, Textarea, TextInput, Title } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatMoney } from "../../lib/format";
import { formatNumber } from "../../lib/numbers";
import { useEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import type { Service } from "../services/model";
import { ServicePicker } from "../services/ServicePicker";
import {
  canWriteConventions,
  checkConvention,
  conventionBody,
  conventionFormOf,
  emptyConventionForm,
  kCoverageModes,
  kPayerTypes,
  type Convention,
  type ConventionForm,
  type Problem,
} from "./conventions";
import { NumberField } from "../../components/NumberField";

const labelOf = (list: readonly { value: string; label: string }[], value: string) => list.find((v) => v.value === value)?.label ?? value;

export function coverageText(c: Pick<Convention, "coverageMode" | "coverageValue">, language: string): string {
  if (typeof c.coverageValue !== "number") return "";
  return c.coverageMode === "fixed_amount" ? formatMoney(c.coverageValue, language) : `${formatNumber(c.coverageValue, {}, language)} %`;
}

// "Billing conventions": the payer agreements, written by the administrator; other roles
// read them and their covered services.
export function ConventionsSection() {
  const { t, i18n } = useTranslation();
  const role = sessionStore.use((s) => s.user?.role?.name);
  const canWrite = canWriteConventions(role);
  const [activeOnly, setActiveOnly] = useState(false);
  const [editing, setEditing] = useState<ConventionForm | null>(null);
  const [covering, setCovering] = useState<Convention | null>(null);

  const list = useServerList<Convention[]>(
    () => api.Get("conventions/list", activeOnly ? { activeOnly: true } : {}),
    [activeOnly],
    "Failed to load conventions",
  );
  useEntityChange("convention", () => list.reload());
  const rows = list.data ?? [];

  const remove = (c: Convention) =>
    modals.openConfirmModal({
      title: t("Delete convention"),
      children: <Text size="sm">{t("Delete the convention {{name}}?", { name: c.name })}</Text>,
      labels: { confirm: t("Delete"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`conventions/${encodeURIComponent(c.uuid)}`);
        const error = answerError(answer, "Failed to delete the convention");
        notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t("Convention deleted") });
        list.reload();
      },
    });

  return (
    <Stack gap="sm" data-testid="conventions-section">
      <Group justify="space-between">
        <Title order={4}>{t("Billing conventions")}</Title>
        {canWrite && <Button onClick={() => setEditing(emptyConventionForm())}>{t("Add convention")}</Button>}
      </Group>
      <Checkbox label={t("Active only")} checked={activeOnly} onChange={(e) => setActiveOnly(e.currentTarget.checked)} />
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No conventions yet" testId="conventions">
        <Table highlightOnHover verticalSpacing="xs" data-testid="conventions-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Name")}</Table.Th>
              <Table.Th>{t("Payer type")}</Table.Th>
              <Table.Th>{t("Payer reference")}</Table.Th>
              <Table.Th>{t("Coverage")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((c) => (
              <Table.Tr key={c.uuid} data-testid="convention-row">
                <Table.Td>
                  <Text size="sm" fw={500} data-testid="convention-name">
                    {c.name}
                  </Text>
                </Table.Td>
                <Table.Td>{t(labelOf(kPayerTypes, c.payerType))}</Table.Td>
                <Table.Td>{c.payerReference ?? ""}</Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr" span data-testid="convention-coverage">
                    {coverageText(c, i18n.language)}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Badge color={c.isActive ? "green" : "gray"} variant="light">
                    {t(c.isActive ? "Active" : "Inactive")}
                  </Badge>
                </Table.Td>
                <Table.Td>
                  <Menu position="bottom-end">
                    <Menu.Target>
                      <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: c.name })}>
                        ⋯
                      </ActionIcon>
                    </Menu.Target>
                    <Menu.Dropdown>
                      <Menu.Item onClick={() => setCovering(c)}>{t("Covered services")}</Menu.Item>
                      {canWrite && <Menu.Item onClick={() => setEditing(conventionFormOf(c))}>{t("Edit")}</Menu.Item>}
                      {canWrite && (
                        <Menu.Item color="red" onClick={() => remove(c)}>
                          {t("Delete")}
                        </Menu.Item>
                      )}
                    </Menu.Dropdown>
                  </Menu>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      <ConventionFormModal
        form={editing}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
        }}
      />
      <CoveredServicesModal convention={covering} canWrite={canWrite} onClose={() => setCovering(null)} />
    </Stack>
  );
}

function ConventionFormModal({ form: start, onClose, onSaved }: { form: ConventionForm | null; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<ConventionForm>(emptyConventionForm());
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!start) return;
    setForm(start);
    setProblem(null);
    setServerError(null);
  }, [start]);

  const set = <K extends keyof ConventionForm>(key: K, value: ConventionForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (problem?.field === key) setProblem(null);
  };
  const errorOf = (field: string) => (problem?.field === field ? t(problem.message) : undefined);
  const choices = (list: readonly { value: string; label: string }[]) => list.map((v) => ({ value: v.value, label: t(v.label) }));

  const save = async () => {
    const found = checkConvention(form);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      const answer = await api.Post("conventions/upsert", conventionBody(form));
      const error = answerError(answer, "Failed to save the convention");
      if (error) {
        setServerError(error);
        return;
      }
      notifications.show({ color: "green", message: t(form.uuid ? "Convention updated" : "Convention created") });
      onSaved();
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened={start !== null} onClose={onClose} title={t(form.uuid ? "Edit convention" : "Add convention")} size="lg">
      <Stack gap="sm" data-testid="convention-form">
        <TextInput label={t("Name")} required value={form.name} onChange={(e) => set("name", e.currentTarget.value)} error={errorOf("name")} />
        <Select
          label={t("Payer type")}
          data={choices(kPayerTypes)}
          value={form.payerType}
          onChange={(v) => set("payerType", v ?? "")}
          allowDeselect={false}
          error={errorOf("payerType")}
          comboboxProps={{ withinPortal: true }}
        />
        <TextInput label={t("Payer reference")} value={form.payerReference} onChange={(e) => set("payerReference", e.currentTarget.value)} />
        <Group grow>
          <Select
            label={t("Coverage mode")}
            data={choices(kCoverageModes)}
            value={form.coverageMode}
            onChange={(v) => set("coverageMode", v ?? "")}
            allowDeselect={false}
            error={errorOf("coverageMode")}
            comboboxProps={{ withinPortal: true }}
          />
          <NumberField
            label={t(form.coverageMode === "fixed_amount" ? "Amount covered (DA)" : "Share covered (%)")}
            value={form.coverageValue}
            onChange={(v) => set("coverageValue", typeof v === "number" ? v : v === "" ? "" : Number(v))}
            decimals={2}
            min={0}
            error={errorOf("coverageValue")}
          />
        </Group>
        <Switch label={t("Active")} checked={form.isActive} onChange={(e) => set("isActive", e.currentTarget.checked)} />
        <Textarea label={t("Notes")} value={form.notes} onChange={(e) => set("notes", e.currentTarget.value)} autosize minRows={2} />
        {serverError && (
          <Alert color="red" data-testid="convention-form-error">
            {t(serverError)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button onClick={() => void save()} loading={busy}>
            {t("Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

// The services a convention covers; none covers every service.
function CoveredServicesModal({ convention, canWrite, onClose }: { convention: Convention | null; canWrite: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState<Service[]>([]);
  const [busy, setBusy] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const uuid = convention?.uuid ?? "";
  const covered = useServerList<Service[]>(
    () => api.Get(`conventions/${encodeURIComponent(uuid)}/services`),
    [uuid],
    "Failed to load the covered services",
    uuid !== "",
  );
  useEffect(() => {
    setChosen(covered.data ?? []);
    setSaveError(null);
  }, [covered.data]);

  const save = async () => {
    setBusy(true);
    try {
      const answer = await api.Post(`conventions/${encodeURIComponent(uuid)}/services`, { serviceUuids: chosen.map((s) => s.uuid) });
      const error = answerError(answer, "Failed to save the covered services");
      if (error) {
        setSaveError(error);
        return;
      }
      notifications.show({ color: "green", message: t("Covered services saved") });
      onClose();
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened={convention !== null} onClose={onClose} title={t("Covered services of {{name}}", { name: convention?.name ?? "" })} size="lg">
      <Stack gap="sm" data-testid="covered-services">
        <ListState loading={covered.loading} error={covered.error} empty={false} emptyText="" testId="covered-services">
          {canWrite ? (
            <ServicePicker label="Covered services" value={chosen} onChange={setChosen} testId="covered-services-picker" />
          ) : chosen.length > 0 ? (
            <Stack gap={4} data-testid="covered-services-list">
              {chosen.map((s) => (
                <Text key={s.uuid} size="sm" data-testid="covered-service">
                  {s.name}
                </Text>
              ))}
            </Stack>
          ) : null}
          {chosen.length === 0 && (
            <Text size="sm" c="dimmed" data-testid="covered-services-empty">
              {t("No service chosen: the convention covers every service.")}
            </Text>
          )}
        </ListState>
        {saveError && (
          <Alert color="red" data-testid="covered-services-error">
            {t(saveError)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t(canWrite ? "Cancel" : "Close")}
          </Button>
          {canWrite && (
            <Button onClick={() => void save()} loading={busy} disabled={covered.loading || !!covered.error}>
              {t("Save")}
            </Button>
          )}
        </Group>
      </Stack>
    </Modal>
  );
}
