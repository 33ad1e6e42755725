import { Badge, Group, Pagination, Select, Stack, Switch, Table, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDateTime } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { createStore } from "../../state/store";
import { addDays, localDay } from "../consultations/model";
import type { Pagination as Paging } from "../documents/model";
import { useCanWriteClinical } from "../documents/VisitDocuments";
import { LabRequestViewer } from "./LabRequestViewer";
import { isPending, resultsQuery, type LabResultRow, type ResultsFilter } from "./model";
import { DateField } from "../../components/DateField";

const labResultsStore = createStore<ResultsFilter>({ search: "", pendingOnly: false, from: addDays(localDay(), -30), to: localDay(), page: 1, perPage: 50 });
const kPageSizes = ["25", "50", "100", "200"];

// The laboratory's work list: the analyses requested over a date range, the pending ones
// on demand; a line opens its request, where results are entered and the request printed.
export function LabResultsPage() {
  const { t, i18n } = useTranslation();
  const f = labResultsStore.use((s) => s);
  const [typed] = useDebouncedValue(f.search, 250);
  const canWrite = useCanWriteClinical();
  const [viewing, setViewing] = useState<string | null>(null);
  const list = useServerList<{ items: LabResultRow[]; pagination?: Paging }>(
    () => api.Get("lab-requests/results", resultsQuery({ ...f, search: typed })),
    [typed, f.pendingOnly, f.from, f.to, f.page, f.perPage],
    "Failed to list lab results",
  );
  useEntityChange("lab_request", () => list.reload());
  const rows = list.data?.items ?? [];
  const totalPages = list.data?.pagination?.totalPages ?? 1;
  const set = (patch: Partial<ResultsFilter>) => labResultsStore.set({ page: 1, ...patch });

  return (
    <Stack gap="sm" data-testid="lab-results-page">
      <Title order={3}>{t("Lab Results")}</Title>
      <Group grow align="flex-end">
        <TextInput label={t("Search")} placeholder={t("Patient, phone or analysis")} value={f.search} onChange={(e) => set({ search: e.currentTarget.value })} />
        <DateField clearable label={t("From")} value={f.from} onChange={(v) => set({ from: v })} />
        <DateField clearable label={t("To")} value={f.to} onChange={(v) => set({ to: v })} />
        <Switch label={t("Pending only")} checked={f.pendingOnly} onChange={(e) => set({ pendingOnly: e.currentTarget.checked })} />
      </Group>
      <ListState
        loading={list.loading}
        error={list.error}
        empty={rows.length === 0}
        emptyText={f.pendingOnly ? "No pending analysis" : "No analyses over these dates"}
        testId="lab-results"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="lab-results-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Requested on")}</Table.Th>
              <Table.Th>{t("Patient")}</Table.Th>
              <Table.Th>{t("Phone")}</Table.Th>
              <Table.Th>{t("Analysis")}</Table.Th>
              <Table.Th>{t("Result")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r) => (
              <Table.Tr key={r.uuid} style={{ cursor: "pointer" }} onClick={() => setViewing(r.labRequestUuid)} data-testid="lab-result-row">
                <Table.Td>{formatDateTime(r.createdAt, i18n.language)}</Table.Td>
                <Table.Td>{r.patientName}</Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr" span>
                    {r.patientPhone ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td data-testid="lab-result-name">{r.name}</Table.Td>
                <Table.Td>
                  <Text size="sm" lineClamp={1}>
                    {r.resultText ?? (r.resultUpload ? t("Result file") : "")}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Badge variant="light" color={isPending(r) ? "yellow" : "green"}>
                    {t(isPending(r) ? "Pending" : "Result in")}
                  </Badge>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      <Group justify="space-between">
        {totalPages > 1 ? <Pagination total={totalPages} value={f.page} onChange={(n) => labResultsStore.set({ page: n })} /> : <span />}
        <Select
          aria-label={t("Rows per page")}
          data={kPageSizes}
          value={String(f.perPage)}
          onChange={(v) => v && set({ perPage: Number(v) })}
          allowDeselect={false}
          w={90}
          comboboxProps={{ withinPortal: true }}
        />
      </Group>
      <LabRequestViewer uuid={viewing} canWrite={canWrite} onClose={() => setViewing(null)} onChanged={() => list.reload()} />
    </Stack>
  );
}
