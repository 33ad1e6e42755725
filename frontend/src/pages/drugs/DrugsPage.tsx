import {
  ActionIcon,
  Alert,
  Badge,
  Button,
  Checkbox,
  Group,
  Menu,
  Modal,
  Pagination,
  Paper,
  Select,
  SimpleGrid,
  Stack,
  Table,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatNumber } from "../../lib/numbers";
import { useEntityChange } from "../../live/events";
import { createStore } from "../../state/store";
import {
  drugBody,
  drugFormOf,
  drugFormRefusal,
  drugQuery,
  emptyDrugFilter,
  kKinds,
  kListLabels,
  kLists,
  kOrigins,
  kStatuses,
  type CatalogueDrug,
  type DrugFilter,
  type DrugForm,
  type DrugStats,
  isSampleEdition,
  kSampleCatalogueNotice,
} from "./model";

export const drugListStore = createStore<DrugFilter>(emptyDrugFilter());

const kStatusColor: Record<string, string> = { active: "green", not_renewed: "orange", withdrawn: "red" };
const statusLabel = (s: string) => kStatuses.find(([v]) => v === s)?.[1] ?? s;

export function DrugsPage() {
  const { t, i18n } = useTranslation();
  const filter = drugListStore.use((s) => s);
  const [typed] = useDebouncedValue(filter.search, 250);
  const [typedCode] = useDebouncedValue(filter.code, 250);
  const [editing, setEditing] = useState<CatalogueDrug | "new" | null>(null);
  const [importing, setImporting] = useState(false);
  const list = useServerList<{ drugs: CatalogueDrug[] | null; pagination?: { totalPages?: number } } | null>(
    () => api.Get("drugs/list", drugQuery({ ...filter, search: typed, code: typedCode })),
    [typed, typedCode, filter.status, filter.list, filter.retailOnly, filter.manualOnly, filter.activeOnly, filter.page],
    "Failed to load the drug catalogue",
  );
  const statsList = useServerList<DrugStats | null>(() => api.Get("drugs/stats"), [], "Failed to load the catalogue counts");
  const [stats, setStats] = useState<DrugStats | null>(null);
  useEffect(() => setStats(statsList.data), [statsList.data]);
  useEntityChange("drug", () => {
    list.reload();
    statsList.reload();
  });
  const rows = list.data?.drugs ?? [];
  const totalPages = list.data?.pagination?.totalPages ?? 0;
  const set = (patch: Partial<DrugFilter>) => drugListStore.set({ page: 1, ...patch });
  const count = (n: number | undefined) => formatNumber(n ?? 0, { decimals: 0 }, i18n.language);

  const runImport = async () => {
    setImporting(true);
    try {
      const answer = await api.Post<{ imported: number; total: number; edition: string; stats: DrugStats }>("drugs/import", {});
      const error = answerError(answer, "Failed to import the drug catalogue");
      if (error || !answer.data) {
        notifications.show({ color: "red", message: t(error ?? "Failed to import the drug catalogue") });
        return;
      }
      setStats(answer.data.stats);
      notifications.show({
        color: "green",
        message: t("{{imported}} drugs imported from the {{edition}} nomenclature", {
          imported: count(answer.data.imported),
          edition: answer.data.edition,
        }),
      });
      list.reload();
    } finally {
      setImporting(false);
    }
  };

  const remove = (d: CatalogueDrug) =>
    modals.openConfirmModal({
      title: t("Delete drug"),
      children: <Text size="sm">{t("Delete {{name}} from the catalogue?", { name: d.brand })}</Text>,
      labels: { confirm: t("Delete"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`drugs/${encodeURIComponent(d.uuid)}`);
        const error = answerError(answer, "Failed to delete the drug");
        notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t("Drug deleted") });
        list.reload();
        statsList.reload();
      },
    });

  return (
    <Stack gap="sm" data-testid="drugs-page">
      <Group justify="space-between">
        <Title order={3}>{t("Drug Catalogue")}</Title>
        <Group gap="xs">
          <Button variant="default" loading={importing} onClick={() => void runImport()}>
            {t("Import the national nomenclature")}
          </Button>
          <Button onClick={() => setEditing("new")}>{t("Add a drug")}</Button>
        </Group>
      </Group>
      {statsList.error && !stats ? (
        <Alert color="red" data-testid="drug-stats-error">
          {t(statsList.error)}
        </Alert>
      ) : (
        <SimpleGrid cols={7} data-testid="drug-stats">
          {(
            [
              ["Total", stats?.total, "total"],
              ["Active", stats?.active, "active"],
              ["Not renewed", stats?.notRenewed, "notRenewed"],
              ["Withdrawn", stats?.withdrawn, "withdrawn"],
              ["Entered by hand", stats?.manual, "manual"],
              ["Retail", stats?.retail, "retail"],
              ["Narcotics", stats?.narcotics, "narcotics"],
            ] as const
          ).map(([label, value, key]) => (
            <Paper withBorder p="xs" key={key}>
              <Text size="xs" c="dimmed">
                {t(label)}
              </Text>
              <Text fw={600} data-testid={`drug-stat-${key}`}>
                {count(value)}
              </Text>
            </Paper>
          ))}
        </SimpleGrid>
      )}
      {isSampleEdition(stats?.catalogEdition) && (
        <Alert color="orange" data-testid="sample-catalogue">
          {t(kSampleCatalogueNotice)}
        </Alert>
      )}
      {stats?.catalogEdition && (
        <Text size="xs" c="dimmed" data-testid="drug-edition">
          {t("Nomenclature edition: {{edition}}", { edition: stats.catalogEdition })}
        </Text>
      )}
      <Group gap="sm" align="flex-end">
        <TextInput style={{ flex: 2 }} label={t("Search")} placeholder={t("Brand, molecule or code")} value={filter.search} onChange={(e) => set({ search: e.currentTarget.value })} />
        <TextInput style={{ flex: 1 }} label={t("Code")} value={filter.code} onChange={(e) => set({ code: e.currentTarget.value })} dir="ltr" />
        <Select
          style={{ flex: 1 }}
          label={t("Status")}
          placeholder={t("All")}
          data={kStatuses.map(([value, label]) => ({ value, label: t(label) }))}
          value={filter.status || null}
          onChange={(v) => set({ status: v ?? "" })}
          clearable
          comboboxProps={{ withinPortal: true }}
        />
        <Select
          style={{ flex: 1 }}
          label={t("List")}
          placeholder={t("All")}
          data={kLists.map((value) => ({ value, label: t(kListLabels[value]) }))}
          value={filter.list || null}
          onChange={(v) => set({ list: v ?? "" })}
          clearable
          comboboxProps={{ withinPortal: true }}
        />
      </Group>
      <Group gap="lg">
        <Checkbox label={t("Retail only")} checked={filter.retailOnly} onChange={(e) => set({ retailOnly: e.currentTarget.checked })} />
        <Checkbox label={t("Entered by hand only")} checked={filter.manualOnly} onChange={(e) => set({ manualOnly: e.currentTarget.checked })} />
        <Checkbox label={t("Active only")} checked={filter.activeOnly} onChange={(e) => set({ activeOnly: e.currentTarget.checked })} />
      </Group>
      <ListState
        loading={list.loading}
        error={list.error}
        empty={rows.length === 0}
        emptyText={filter.search.trim() || filter.code.trim() ? "No drug matches this search" : "The catalogue is empty"}
        testId="drugs"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="drugs-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Brand")}</Table.Th>
              <Table.Th>{t("Molecule (DCI)")}</Table.Th>
              <Table.Th>{t("Form")}</Table.Th>
              <Table.Th>{t("Dosage")}</Table.Th>
              <Table.Th>{t("List")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((d) => (
              <Table.Tr key={d.uuid} data-testid="drug-row">
                <Table.Td>
                  <Group gap={6} wrap="nowrap">
                    <Text size="sm" fw={500} dir="ltr" data-testid="drug-row-brand">
                      {d.brand}
                    </Text>
                    {d.isManual && (
                      <Badge size="xs" variant="light">
                        {t("By hand")}
                      </Badge>
                    )}
                  </Group>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr">
                    {d.dci ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr">
                    {d.form ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr">
                    {d.dosage ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td>{d.list ? t(kListLabels[d.list] ?? d.list) : ""}</Table.Td>
                <Table.Td>
                  <Badge size="sm" variant="light" color={kStatusColor[d.status] ?? "gray"}>
                    {t(statusLabel(d.status))}
                  </Badge>
                </Table.Td>
                <Table.Td>
                  <Menu position="bottom-end">
                    <Menu.Target>
                      <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: d.brand })}>
                        ⋯
                      </ActionIcon>
                    </Menu.Target>
                    <Menu.Dropdown>
                      <Menu.Item onClick={() => setEditing(d)}>{t("Edit")}</Menu.Item>
                      <Menu.Item color="red" onClick={() => remove(d)}>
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
      {totalPages > 1 && (
        <Group justify="center">
          <Pagination total={totalPages} value={filter.page} onChange={(n) => drugListStore.set({ page: n })} />
        </Group>
      )}
      <DrugFormModal
        drug={editing === "new" ? null : editing}
        opened={editing !== null}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
          statsList.reload();
        }}
      />
    </Stack>
  );
}

function DrugFormModal({ drug, opened, onClose, onSaved }: { drug: CatalogueDrug | null; opened: boolean; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<DrugForm>(() => drugFormOf(drug));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (opened) {
      setForm(drugFormOf(drug));
      setError(null);
    }
  }, [opened, drug]);
  const text = (key: keyof DrugForm, label: string) => (
    <TextInput label={t(label)} value={String(form[key] ?? "")} onChange={(e) => setForm({ ...form, [key]: e.currentTarget.value })} dir="ltr" />
  );
  const choice = (key: "list" | "kind" | "origin" | "status", label: string, data: { value: string; label: string }[], clearable = true) => (
    <Select
      label={t(label)}
      data={data}
      value={form[key] || null}
      onChange={(v) => setForm({ ...form, [key]: v ?? "" })}
      clearable={clearable}
      allowDeselect={clearable}
      comboboxProps={{ withinPortal: true }}
    />
  );
  const save = async () => {
    const refusal = drugFormRefusal(form);
    if (refusal) {
      setError(refusal);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const answer = await api.Post("drugs/upsert", drugBody(form));
      const failed = answerError(answer, "Failed to save the drug");
      if (failed) {
        setError(failed);
        return;
      }
      notifications.show({ color: "green", message: t("Drug saved successfully") });
      onSaved();
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal opened={opened} onClose={onClose} title={t(drug ? "Edit drug" : "Add a drug")} size="lg" data-testid="drug-form">
      <Stack gap="sm">
        <SimpleGrid cols={2}>
          <TextInput
            label={t("Brand")}
            withAsterisk
            value={form.brand}
            onChange={(e) => setForm({ ...form, brand: e.currentTarget.value })}
            dir="ltr"
          />
          {text("dci", "Molecule (DCI)")}
          {text("form", "Form")}
          {text("dosage", "Dosage")}
          {text("packaging", "Packaging")}
          {text("registration", "Registration number")}
          {text("code", "Code")}
          {choice("list", "List", kLists.map((value) => ({ value, label: t(kListLabels[value]) })))}
          {choice("kind", "Kind", kKinds.map(([value, label]) => ({ value, label: t(label) })))}
          {choice("origin", "Origin", kOrigins.map(([value, label]) => ({ value, label: t(label) })))}
          {text("laboratory", "Laboratory")}
          {text("country", "Country")}
          {choice("status", "Status", kStatuses.map(([value, label]) => ({ value, label: t(label) })), false)}
        </SimpleGrid>
        <Group gap="lg">
          <Checkbox label={t("Hospital")} checked={form.hospital} onChange={(e) => setForm({ ...form, hospital: e.currentTarget.checked })} />
          <Checkbox label={t("Retail")} checked={form.retail} onChange={(e) => setForm({ ...form, retail: e.currentTarget.checked })} />
        </Group>
        {error && (
          <Alert color="red" data-testid="drug-form-error">
            {t(error)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t("Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
