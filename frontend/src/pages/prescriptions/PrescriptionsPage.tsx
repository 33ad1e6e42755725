import { Badge, Group, Pagination, Stack, Switch, Table, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { createStore } from "../../state/store";
import { addDays, localDay } from "../consultations/model";
import { PrintButtons } from "./PrescriptionDetails";
import { PrescriptionSheet } from "./PrescriptionSheet";
import { kDefaultPerPage, listQuery, patientNameOf, replaceSummary, type PrescriptionSummary } from "./model";
import { DateField } from "../../components/DateField";

// The filter outlives the page, so coming back finds it as it was left.
export const prescriptionListStore = createStore<{ search: string; from: string; to: string; includeVoided: boolean; page: number }>({
  search: "",
  from: addDays(localDay(), -30),
  to: localDay(),
  includeVoided: false,
  page: 1,
});

interface Paging {
  totalPages?: number;
  total?: number;
}

export function PrescriptionsPage() {
  const { t, i18n } = useTranslation();
  const { search, from, to, includeVoided, page } = prescriptionListStore.use((s) => s);
  const [typed] = useDebouncedValue(search, 250);
  const [opened, setOpened] = useState<string | null>(null);
  const list = useServerList<{ prescriptions: PrescriptionSummary[] | null; pagination?: Paging } | null>(
    () => api.Get("prescriptions/list", listQuery({ search: typed, from, to, includeVoided, page, perPage: kDefaultPerPage })),
    [typed, from, to, includeVoided, page],
    "Failed to load the prescriptions",
  );
  useEntityChange("prescription", () => list.reload());
  const [rows, setRows] = useState<PrescriptionSummary[]>([]);
  useEffect(() => setRows(list.data?.prescriptions ?? []), [list.data]);
  const totalPages = list.data?.pagination?.totalPages ?? 0;
  const set = (patch: Partial<ReturnType<typeof prescriptionListStore.get>>) => prescriptionListStore.set({ page: 1, ...patch });

  return (
    <Stack gap="sm" data-testid="prescriptions-page">
      <Title order={3}>{t("Prescriptions")}</Title>
      <Group grow align="flex-end">
        <TextInput label={t("Search")} placeholder={t("Patient, number or diagnosis")} value={search} onChange={(e) => set({ search: e.currentTarget.value })} />
        <DateField clearable label={t("From")} value={from} onChange={(v) => set({ from: v })} />
        <DateField clearable label={t("To")} value={to} onChange={(v) => set({ to: v })} />
        <Switch label={t("Show voided")} checked={includeVoided} onChange={(e) => set({ includeVoided: e.currentTarget.checked })} mb={8} />
      </Group>
      <ListState
        loading={list.loading}
        error={list.error}
        empty={rows.length === 0}
        emptyText={typed.trim() ? "No prescription matches this search" : "No prescriptions over these dates"}
        testId="prescriptions"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="prescriptions-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Number")}</Table.Th>
              <Table.Th>{t("Date")}</Table.Th>
              <Table.Th>{t("Patient")}</Table.Th>
              <Table.Th>{t("Practitioner")}</Table.Th>
              <Table.Th>{t("Diagnosis")}</Table.Th>
              <Table.Th>{t("Drugs")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r) => (
              <Table.Tr key={r.uuid} style={{ cursor: "pointer" }} onClick={() => setOpened(r.uuid)} data-testid="prescription-row" data-voided={r.isVoided ? "true" : "false"}>
                <Table.Td>
                  <Group gap="xs" wrap="nowrap">
                    <Text size="sm" dir="ltr" span data-testid="prescription-row-number">
                      {r.ordonnanceNumber}
                    </Text>
                    {r.isVoided && (
                      <Badge size="xs" color="red">
                        {t("Voided")}
                      </Badge>
                    )}
                  </Group>
                </Table.Td>
                <Table.Td>{formatDay(r.prescribedAt, i18n.language)}</Table.Td>
                <Table.Td>
                  <Text size="sm" fw={500} data-testid="prescription-row-patient">
                    {patientNameOf(r)}
                  </Text>
                </Table.Td>
                <Table.Td>{r.practitionerName ?? ""}</Table.Td>
                <Table.Td>
                  <Text size="sm" lineClamp={1}>
                    {r.diagnosis ?? ""}
                  </Text>
                </Table.Td>
                <Table.Td data-testid="prescription-row-count">{r.itemCount}</Table.Td>
                <Table.Td onClick={(e) => e.stopPropagation()}>
                  <Group gap={4} wrap="nowrap" justify="flex-end">
                    <PrintButtons uuid={r.uuid} />
                  </Group>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      {totalPages > 1 && (
        <Group justify="center">
          <Pagination total={totalPages} value={page} onChange={(n) => prescriptionListStore.set({ page: n })} />
        </Group>
      )}
      <PrescriptionSheet uuid={opened} onClose={() => setOpened(null)} onChanged={(p) => setRows((r) => replaceSummary(r, p))} />
    </Stack>
  );
}
