import { Badge, Group, Pagination, Stack, Switch, Table, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { createStore } from "../../state/store";
import { addDays, localDay } from "../consultations/model";
import { DocumentViewer } from "./DocumentViewer";
import { docTypeLabel, documentListQuery, type DocumentSummary, type Pagination as Paging } from "./model";
import { useCanWriteClinical } from "./VisitDocuments";
import { DateField } from "../../components/DateField";

const documentsStore = createStore({ search: "", from: addDays(localDay(), -30), to: localDay(), includeVoided: false, page: 1 });

// The clinic's issued documents over a date range, searched by number, title or patient.
export function DocumentsPage() {
  const { t, i18n } = useTranslation();
  const f = documentsStore.use((s) => s);
  const [typed] = useDebouncedValue(f.search, 250);
  const canWrite = useCanWriteClinical();
  const [viewing, setViewing] = useState<string | null>(null);
  const list = useServerList<{ documents: DocumentSummary[]; pagination?: Paging }>(
    () => api.Get("documents/list", documentListQuery({ ...f, search: typed, perPage: 50 })),
    [typed, f.from, f.to, f.includeVoided, f.page],
    "Failed to list documents",
  );
  useEntityChange("document", () => list.reload());
  const rows = list.data?.documents ?? [];
  const totalPages = list.data?.pagination?.totalPages ?? 1;
  const set = (patch: Partial<typeof f>) => documentsStore.set({ page: 1, ...patch });

  return (
    <Stack gap="sm" data-testid="documents-page">
      <Title order={3}>{t("Documents")}</Title>
      <Group grow align="flex-end">
        <TextInput label={t("Search")} placeholder={t("Number, title or patient")} value={f.search} onChange={(e) => set({ search: e.currentTarget.value })} />
        <DateField clearable label={t("From")} value={f.from} onChange={(v) => set({ from: v })} />
        <DateField clearable label={t("To")} value={f.to} onChange={(v) => set({ to: v })} />
        <Switch label={t("Show voided")} checked={f.includeVoided} onChange={(e) => set({ includeVoided: e.currentTarget.checked })} />
      </Group>
      <ListState
        loading={list.loading}
        error={list.error}
        empty={rows.length === 0}
        emptyText={typed.trim() ? "No document matches this search" : "No documents over these dates"}
        testId="documents"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="documents-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Issued on")}</Table.Th>
              <Table.Th>{t("Number")}</Table.Th>
              <Table.Th>{t("Document title")}</Table.Th>
              <Table.Th>{t("Document type")}</Table.Th>
              <Table.Th>{t("Patient")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((d) => (
              <Table.Tr key={d.uuid} style={{ cursor: "pointer" }} onClick={() => setViewing(d.uuid)} data-testid="documents-row">
                <Table.Td>{formatDay(d.issuedAt, i18n.language)}</Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr" span>
                    {d.documentNumber}
                  </Text>
                </Table.Td>
                <Table.Td>{d.title}</Table.Td>
                <Table.Td>{t(docTypeLabel(d.docType))}</Table.Td>
                <Table.Td data-testid="documents-patient">{d.patientName}</Table.Td>
                <Table.Td>{d.voidedAt && <Badge color="red">{t("Voided")}</Badge>}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      {totalPages > 1 && <Pagination total={totalPages} value={f.page} onChange={(n) => documentsStore.set({ page: n })} />}
      <DocumentViewer uuid={viewing} canWrite={canWrite} onClose={() => setViewing(null)} />
    </Stack>
  );
}
